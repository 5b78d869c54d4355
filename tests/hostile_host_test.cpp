// Host records built to be wrong, through PluginMain: a mode the engine
// cannot read, a buffer that cannot hold the rectangle it is said to hold, a
// filter rectangle past the image, suites with missing procs. Each must end
// with its result code, read nothing outside the buffers and leave the
// output as the host delivered it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "host/Platform.h"
#include "screens/Screens.h"
#include "tests/HostileHost.h"
#include "tests/PluginTestHost.h"
#include "tests/TestHost.h"

namespace {
class HostileRecord : public ::testing::Test {
  protected:
    void SetUp() override { HostId = kHostOther; }
    void TearDown() override { HostId = kHostOther; }
};

void FreeInstance(void* record) { FreeLockedMovable(record); }

struct NativeHost : HostileHost {
    NativeHost(int16_t mode, int planes, int width = 13, int height = 9)
        : HostileHost(PluginMain, mode, planes, width, height) {
        releaseInstance = FreeInstance;
    }
};

class HostFaults : public ::testing::TestWithParam<std::tuple<HostLayout, HostFaultCase>> {};

TEST_P(HostFaults, EndWithParamErrAndTheOutputAsDelivered) {
    const HostLayout layout = std::get<0>(GetParam());
    NativeHost host(layout.mode, layout.planes);
    host.fault = std::get<1>(GetParam()).fault;
    ExpectDeliveryRefused(host);
}

TEST_P(HostFaults, AnHonestHostOfTheSameLayoutIsServed) {
    const HostLayout layout = std::get<0>(GetParam());
    NativeHost host(layout.mode, layout.planes);
    ExpectDeliveryServed(host);
}

INSTANTIATE_TEST_SUITE_P(, HostFaults,
                         ::testing::Combine(::testing::ValuesIn(kHostLayouts), ::testing::ValuesIn(kHostFaultCases)),
                         [](const ::testing::TestParamInfo<HostFaults::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class UnreadableMode : public ::testing::TestWithParam<std::tuple<int16_t, bool>> {};

// Refused at start before any pixel is asked for; a host that goes on to
// continue with the image delivered its own way gets the same code and no
// sample read.
TEST_P(UnreadableMode, EndsWithFilterBadModeBeforeAnyPixel) {
    const int16_t mode = std::get<0>(GetParam());
    NativeHost host(mode, 1);
    if (std::get<1>(GetParam())) host.Call(filterSelectorParameters);
    ExpectModeRefused(host);
}

INSTANTIATE_TEST_SUITE_P(, UnreadableMode,
                         ::testing::Combine(::testing::ValuesIn(kUnreadableModes), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<UnreadableMode::ParamType>& info) {
                             return ModeTestName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_dialog" : "_playback");
                         });

// The dialog asks for the whole image; a filter rectangle that reaches past
// it is processed where it meets the image, and the same pixels come out as
// for the image's own rectangle.
TEST_F(HostileRecord, DialogFilterRectanglePastTheImageIsCutToTheImage) {
    NativeHost reference(plugInModeRGBColor, 3);
    reference.Call(filterSelectorParameters);
    ASSERT_EQ(reference.Start(), noErr);
    ASSERT_EQ(reference.Continue(), noErr);

    for (const Rect filter : {Rect{-4, -3, 9 + 5, 13 + 6}, Rect{0, 0, 32000, 32000}, Rect{9 + 5, 13 + 6, -4, -3}}) {
        NativeHost host(plugInModeRGBColor, 3);
        host.record.filterRect = filter;
        host.Call(filterSelectorParameters);
        ASSERT_EQ(host.Start(), noErr);
        EXPECT_EQ(host.Continue(), noErr);
        EXPECT_EQ(host.out.Bytes(), reference.out.Bytes());
    }
}

TEST_F(HostileRecord, DialogFilterRectangleOutsideTheImageRendersNothing) {
    NativeHost host(plugInModeRGBColor, 3);
    host.record.filterRect = Rect{20, 30, 40, 50};
    host.Call(filterSelectorParameters);
    ASSERT_EQ(host.Start(), noErr);
    EXPECT_EQ(host.Continue(), noErr);
    EXPECT_TRUE(host.OutputUntouched());
}

// A parameters handle whose first word is null has no block to render with
// or to record from.
TEST_F(HostileRecord, ParametersHandleWithoutItsBlock) {
    NativeHost host(plugInModeGrayScale, 1);
    host.blockMaster = nullptr;
    ASSERT_EQ(host.Start(), noErr);
    EXPECT_EQ(host.Continue(), paramErr);
    EXPECT_TRUE(host.OutputUntouched());
}

// A Fireworks-style suite that passes the version and count test with a null
// lock or unlock proc is not used: the instance record lives in the
// emulation instead, and nothing is called through null.
TEST_F(HostileRecord, HandleSuiteWithANullLockOrUnlockProcIsNotUsed) {
    for (int missing = 0; missing < 2; ++missing) {
        HostId = kHostFireworks;
        PluginHost host(plugInModeRGBColor, 3, 8, 6);
        if (missing == 0)
            host.handleProcs.lockProc = nullptr;
        else
            host.handleProcs.unlockProc = nullptr;
        EXPECT_FALSE(HandleSuiteUsable(&host.handleProcs));
        host.Run(false);
        EXPECT_EQ(host.result, noErr) << missing;
        EXPECT_EQ(host.newCalls, 0);
        EXPECT_EQ(host.lockCalls, 0);
        host.Run(false);  // the record found again in the emulated handle
        EXPECT_EQ(host.result, noErr) << missing;
    }
}

// The write suite is tested by its count only: a missing put proc makes the
// finish selector record nothing instead of calling through null.
TEST_F(HostileRecord, WriteSuiteWithANullPutProcRecordsNothing) {
    PluginHost host(plugInModeRGBColor, 3, 8, 6);
    host.record.descriptorParameters = &host.descriptorParameters;
    host.writeProcs.putIntegerProc = nullptr;
    host.Run(false);
    EXPECT_EQ(host.result, noErr);
    EXPECT_TRUE(host.written.empty());
    EXPECT_EQ(host.closeWriteCalls, 0);
}

// CMYK64 and Lab48 hold 16-bit samples: each plane comes out as a Gray16
// image of the same samples does.
TEST(SixteenBitModes, ScreenTheirSamplesAsGray16Does) {
    for (const auto& [mode, planes] : {std::pair<int16_t, int>{plugInModeCMYK64, 4}, {plugInModeLab48, 3}}) {
        TestHost gray(plugInModeGray16, 1, 11, 7, 150);
        TestHost colour(mode, planes, 11, 7, 150);
        gray.parameters.lines = colour.parameters.lines = 40;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) {
                const uint16_t value = uint16_t((x * 2900 + y * 1300) % 32769);
                gray.SetIn(x, y, 0, value);
                for (int c = 0; c < planes; ++c) colour.SetIn(x, y, c, value);
            }
        colour.parameters.angle2 = colour.parameters.angle3 = colour.parameters.angle4 = gray.parameters.angle1 =
            colour.parameters.angle1;
        RunHalftone(&gray.instance);
        RunHalftone(&colour.instance);
        ASSERT_EQ(gray.result, noErr);
        ASSERT_EQ(colour.result, noErr);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x)
                for (int c = 0; c < planes; ++c) ASSERT_EQ(colour.Out(x, y, c), gray.Out(x, y, 0)) << mode << " " << c;
    }
}
}  // namespace
