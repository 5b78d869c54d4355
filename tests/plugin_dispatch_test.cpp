// The selector sequences of a filter run, driven through PluginMain by a test
// host the way a host application drives the plug-in.
#include <ostream>
#include <gtest/gtest.h>

#include <string>

#include "screens/Screens.h"
#include "tests/PluginTestHost.h"
#include "tests/TestHost.h"

namespace {
constexpr Rect kEmpty = {0, 0, 0, 0};

// HostId and the movable allocation countdown are globals shared by the whole test program, so
// they are put back both before and after a test; one that stops at a failed ASSERT then leaves
// nothing for the next.
class PluginDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        HostId = kHostOther;
        FailMovableAllocationAfter(-1);
    }
    void TearDown() override {
        HostId = kHostOther;
        FailMovableAllocationAfter(-1);
    }
};

// The record is packed: its handle is read by value, since a reference to the
// field (as the assertion macros take) may be misaligned.
Handle ParameterBlock(const PluginHost& host) { return host.record.parameters; }

// The comparisons are done before the macro sees them: it then holds a bool and no reference to a
// field of the packed record.
void ExpectRequestedRects(const PluginHost& host, Rect rect) {
    EXPECT_TRUE(host.record.inRect == rect);
    EXPECT_TRUE(host.record.outRect == rect);
    EXPECT_TRUE(host.record.maskRect == rect);
}

TEST_F(PluginDispatch, AboutBeforeAnythingElseCreatesNoInstance) {
#ifdef _WIN32
    GTEST_SKIP() << "the About box is a real dialog here; the DLL tests open and close it";
#endif
    PluginHost host(plugInModeRGBColor, 3, 8, 8);
    AboutRecord about{};
    // A stale result, so the 0 below shows that the call wrote it.
    host.result = 99;
    // The About selector receives an AboutRecord in place of the filter record, so the plug-in
    // must not look for an instance or parameters in it.
    PluginMain(filterSelectorAbout, &about, &host.data, &host.result);
    EXPECT_EQ(host.result, 0);
    EXPECT_EQ(host.data, 0);
    EXPECT_EQ(ParameterBlock(host), nullptr);
}

TEST_F(PluginDispatch, StartWithoutParametersRequestsTheFilterRectangle) {
    PluginHost host(plugInModeRGBColor, 3, 40, 30);
    // Top, left, bottom, right: 20 rows of 24 pixels away from the corner, so image and buffer
    // coordinates differ.
    host.record.filterRect = Rect{5, 6, 25, 30};
    // Set here so that the check below can see the plug-in turn it off.
    host.record.supportsPadding = true;
    host.Call(filterSelectorPrepare);
    EXPECT_EQ(host.record.bufferSpace, 0);
    EXPECT_EQ(host.record.maxSpace, 0);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    ASSERT_EQ(host.requests.size(), 1u);
    ExpectFullPlaneRequest(host.requests[0], host.record.filterRect, 3);
    ExpectRequestedRects(host, host.record.filterRect);  // kept for continue
    // The buffer holds just the filter rectangle, so the rectangle to process is counted from the
    // buffer's corner: 25 - 5 = 20 rows and 30 - 6 = 24 columns.
    EXPECT_TRUE(host.Instance()->processRect == (Rect{0, 0, 20, 24}));
    EXPECT_FALSE(host.record.supportsPadding);
    ASSERT_NE(ParameterBlock(host), nullptr);
    EXPECT_EQ(host.Block()->lines, 60);
    host.Call(filterSelectorContinue);
    EXPECT_EQ(host.result, 0);
    // Empty rectangles tell the host that no further part is wanted; left filled they would ask
    // for another continue.
    ExpectRequestedRects(host, kEmpty);
    EXPECT_EQ(host.requests.size(), 1u);
}

TEST_F(PluginDispatch, ParametersThenStartTakesTheDialogPath) {
    PluginHost host(plugInModeCMYKColor, 4, 40, 30);
    host.record.filterRect = Rect{5, 6, 25, 30};
    host.Call(filterSelectorParameters);
    ASSERT_EQ(host.result, 0);
    // The parameters selector only notes that the dialog is due; the start selector shows it and
    // clears the note.
    EXPECT_EQ(host.Instance()->showDialog, 1);
    host.Call(filterSelectorPrepare);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    // The dialog's whole-image request, then the one after OK.
    const Rect whole = {0, 0, 30, 40};
    ASSERT_EQ(host.requests.size(), 2u);
    for (const PixelRequest& r : host.requests) ExpectFullPlaneRequest(r, whole, 4);
    // With the whole image in the buffer, buffer and image coordinates agree, and the filter
    // rectangle is used unshifted.
    EXPECT_TRUE(host.Instance()->processRect == host.record.filterRect);
    EXPECT_EQ(host.Instance()->showDialog, 0);
}

// The dialog's flag as the host's playback information leaves it.
struct PlayInfoCase {
    // Whether the parameters selector runs before start, which by itself asks for the dialog.
    bool parametersFirst;
    int16_t playInfo;
    bool dialogShown;
};

class PluginPlayInfo : public PluginDispatch, public ::testing::WithParamInterface<PlayInfoCase> {};

TEST_P(PluginPlayInfo, DecidesTheDialog) {
    const PlayInfoCase c = GetParam();
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    host.record.filterRect = Rect{2, 3, 8, 13};
    host.Play({{FourCC("Linm"), typeInteger, 33}}, c.playInfo);
    // The playback information outranks this call: don't-display and silent suppress a dialog that
    // was asked for, and display brings one up even without the selector.
    if (c.parametersFirst) host.Call(filterSelectorParameters);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    EXPECT_EQ(host.Block()->lines, 33);
    ASSERT_FALSE(host.requests.empty());
    if (c.dialogShown) {
        EXPECT_TRUE(host.requests[0].in == (Rect{0, 0, 10, 20}));
        EXPECT_TRUE(host.Instance()->processRect == host.record.filterRect);
    } else {
        // Without the dialog there is one request, for the filter rectangle of 6 rows by 10
        // columns alone, and the processing rectangle is shifted to start at 0, 0.
        EXPECT_EQ(host.requests.size(), 1u);
        EXPECT_TRUE(host.requests[0].in == host.record.filterRect);
        EXPECT_TRUE(host.Instance()->processRect == (Rect{0, 0, 6, 10}));
    }
}

INSTANTIATE_TEST_SUITE_P(, PluginPlayInfo,
                         ::testing::Values(PlayInfoCase{true, plugInDialogDontDisplay, false},
                                           PlayInfoCase{true, plugInDialogSilent, false},
                                           PlayInfoCase{false, plugInDialogDisplay, true},
                                           PlayInfoCase{true, plugInDialogDisplay, true}));

TEST_F(PluginDispatch, NoDescriptorSuiteKeepsTheParametersSelectorsDialog) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // Without descriptor parameters there is no playback information to overrule the flag, so the
    // whole image is requested first for the dialog.
    host.record.descriptorParameters = nullptr;
    host.Call(filterSelectorParameters);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_TRUE(host.requests[0].in == (Rect{0, 0, 10, 20}));
}

TEST_F(PluginDispatch, EmptyFilterRectangleRendersNothing) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // Top equals bottom: ten columns but no rows.
    host.record.filterRect = Rect{4, 3, 4, 13};
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    const std::vector<uint8_t> before = host.outBuffer;
    host.record.inRect = host.record.outRect = host.record.maskRect = Rect{1, 1, 2, 2};
    host.Call(filterSelectorContinue);
    EXPECT_EQ(host.result, 0);
    ExpectRequestedRects(host, kEmpty);
    EXPECT_EQ(host.outBuffer, before);
}

TEST_F(PluginDispatch, UnknownSelectorDoesNothingElse) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    host.record.inRect = Rect{1, 2, 3, 4};
    host.record.bufferSpace = 77;
    // The marker values show that a selector outside the known ones leaves the record alone;
    // prepare, for instance, would have set bufferSpace to 0.
    host.Call(6);
    EXPECT_EQ(host.result, filterBadParameters);
    EXPECT_TRUE(host.requests.empty());
    EXPECT_TRUE(host.record.inRect == (Rect{1, 2, 3, 4}));
    EXPECT_EQ(host.record.bufferSpace, 77);
}

// On Windows the alert is a real message box; the DLL tests cover it there and close it.
#ifndef _WIN32
TEST_F(PluginDispatch, HostWithoutAdvanceStateIsCancelled) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // With no way to request pixels the filter can't run: start ends as a cancel and empties the
    // rectangles set next.
    host.record.advanceState = nullptr;
    host.record.inRect = host.record.outRect = host.record.maskRect = Rect{1, 2, 3, 4};
    host.Call(filterSelectorParameters);
    host.Call(filterSelectorStart);
    EXPECT_EQ(host.result, userCanceledErr);
    ExpectRequestedRects(host, kEmpty);
}
#endif

TEST_F(PluginDispatch, FailedPixelRequestEmptiesTheRectangles) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // The host's own error has to come back unchanged as the result of the selector.
    host.advanceResult = -30001;
    host.Call(filterSelectorStart);
    EXPECT_EQ(host.result, -30001);
    ExpectRequestedRects(host, kEmpty);
}

// The dialog goes on whatever its whole-image request returned and ends with
// OK; the start selector's own request then decides the result.
TEST_F(PluginDispatch, FailedWholeImageRequestInTheDialogStillEndsWithOk) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // No recorded values, but the dialog is asked for, so start makes the dialog's request and
    // then its own; both fail with the same code.
    host.Play({}, plugInDialogDisplay);
    host.advanceResult = userCanceledErr;
    host.Call(filterSelectorStart);
    EXPECT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.result, userCanceledErr);
    ExpectRequestedRects(host, kEmpty);
}

// Out of memory at the first call, for the instance record or the parameter
// block of a new record, in both instance schemes. `failAfter` successful
// movable allocations come first.
struct AllocationCase {
    const char* what;
    int hostId;
    bool handleSuite;
    int failAfter;
    int16_t result;
    // Whether the host's data still refers to an instance after the failure.
    bool instanceKept;
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.what; }

class PluginAllocation : public PluginDispatch, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(PluginAllocation, ReportsOutOfMemory) {
    const AllocationCase c = GetParam();
    HostId = c.hostId;
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    host.SetHandleSuite(c.handleSuite);
    // Armed only after the host is built, so the countdown covers the plug-in's allocations from
    // the next call on.
    FailMovableAllocationAfter(c.failAfter);
    host.Call(filterSelectorPrepare);
    FailMovableAllocationAfter(-1);
    EXPECT_EQ(host.result, c.result);
    EXPECT_EQ(host.data != 0, c.instanceKept);
    EXPECT_EQ(ParameterBlock(host), nullptr);
    // The next start tries again and gets through.
    host.Call(filterSelectorStart);
    EXPECT_EQ(host.result, 0);
    EXPECT_NE(ParameterBlock(host), nullptr);
}

// The counts follow from what each scheme allocates. By address, the record takes one movable
// block and the parameter handle two, master and data, so 0, 1 and 2 hit them in turn. With
// Fireworks and no handle suite the instance is itself an emulated handle, hit at 0 and 1; with
// the suite the host allocates it, and 0 is already the parameter block.
INSTANTIATE_TEST_SUITE_P(
    , PluginAllocation,
    ::testing::Values(AllocationCase{"InstanceRecord", kHostOther, true, 0, memFullErr, false},
                      AllocationCase{"InstanceHandle", kHostFireworks, false, 0, memFullErr, false},
                      AllocationCase{"InstanceHandleData", kHostFireworks, false, 1, memFullErr, false},
                      // A new record's failed block: the address scheme's own result replaces it...
                      AllocationCase{"BlockOfNewRecord", kHostOther, true, 1, noErr, true},
                      AllocationCase{"BlockDataOfNewRecord", kHostOther, true, 2, noErr, true},
                      // ...the handle scheme keeps it.
                      AllocationCase{"BlockOfNewHandleRecord", kHostFireworks, true, 0, memFullErr, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A record without a block (its creation failed): the parameters and start
// selectors end with -108 when the block fails again, and do nothing else.
struct BlockFailureCase {
    int16_t selector;
    int failAfter;  // 0: the master record fails, 1: the data block
};

class PluginBlockFailure : public PluginDispatch, public ::testing::WithParamInterface<BlockFailureCase> {};

TEST_P(PluginBlockFailure, EndsTheSelector) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // One success covers the instance record, so prepare leaves an instance without a parameter
    // block.
    FailMovableAllocationAfter(1);
    host.Call(filterSelectorPrepare);
    ASSERT_EQ(ParameterBlock(host), nullptr);
    // Sets a new countdown for the second attempt at the block, which the selector under test
    // makes.
    FailMovableAllocationAfter(GetParam().failAfter);
    host.Call(GetParam().selector);
    EXPECT_EQ(host.result, memFullErr);
    EXPECT_TRUE(host.requests.empty());
    // The flag stays clear because the parameters selector ends before it asks for a dialog.
    EXPECT_EQ(host.Instance()->showDialog, 0);
}

INSTANTIATE_TEST_SUITE_P(, PluginBlockFailure,
                         ::testing::Values(BlockFailureCase{filterSelectorParameters, 0},
                                           BlockFailureCase{filterSelectorParameters, 1},
                                           BlockFailureCase{filterSelectorStart, 0},
                                           BlockFailureCase{filterSelectorStart, 1}));

// A host that goes on to continue and finish after the block could not be
// created gets an out-of-memory result and no recording, not a crash.
TEST_F(PluginDispatch, ContinueAndFinishWithoutABlock) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10);
    // Gives the host what it needs to receive a recording, so that an empty list at the end comes
    // from the missing block and not from missing suites.
    host.SetDescriptorSuites();
    host.record.descriptorParameters = &host.descriptorParameters;
    FailMovableAllocationAfter(1);
    host.Call(filterSelectorPrepare);
    FailMovableAllocationAfter(-1);
    ASSERT_EQ(ParameterBlock(host), nullptr);
    host.record.inRect = host.record.outRect = host.record.maskRect = Rect{1, 2, 3, 4};
    host.Call(filterSelectorContinue);
    EXPECT_EQ(host.result, memFullErr);
    ExpectRequestedRects(host, kEmpty);
    host.Call(filterSelectorFinish);
    EXPECT_TRUE(host.written.empty());
}

TEST_F(PluginDispatch, SecondRunReusesTheBlockAndTheRecord) {
    PluginHost host(plugInModeGrayScale, 1, 20, 10, 300);
    host.Run(false);
    ASSERT_EQ(host.result, 0);
    const intptr_t instance = host.data;
    const Handle block = host.record.parameters;
    EXPECT_EQ(host.Block()->dpi, 300);
    // Changed between the runs as a user's setting would be, while the image's resolution drops
    // from 300 to 72. Both 17 and 300 must last: an existing block is not filled again.
    host.Block()->lines = 17;
    // Fixed has 16 fraction bits, so this is 72 dots per inch.
    host.record.imageHRes = Fixed(72) << 16;
    host.Run(true);
    EXPECT_EQ(host.result, 0);
    EXPECT_EQ(host.data, instance);
    EXPECT_EQ(ParameterBlock(host), block);
    EXPECT_EQ(host.Block()->lines, 17);
    EXPECT_EQ(host.Block()->dpi, 300);
}

TEST_F(PluginDispatch, FireworksKeepsTheRecordInAHostHandle) {
    HostId = kHostFireworks;
    PluginHost host(plugInModeRGBColor, 3, 20, 10);
    host.Call(filterSelectorParameters);
    ASSERT_EQ(host.result, 0);
    ASSERT_EQ(host.liveHandles.count(reinterpret_cast<Handle>(host.data)), 1u);
    // For this host the instance lives in a handle from the host's suite, so host.data is a handle
    // to look through and not the address of the record.
    auto* instance = static_cast<InstanceData*>(HandleData(reinterpret_cast<Handle>(host.data)));
    EXPECT_EQ(instance->showDialog, 1);
    EXPECT_EQ(instance->resultSlot, &host.result);
    host.Call(filterSelectorPrepare);
    host.Call(filterSelectorStart);
    EXPECT_EQ(host.requests.size(), 2u);  // the flag survived in the handle: dialog path
    EXPECT_EQ(host.newCalls, 1);
    // One lock and one unlock for each of the three calls; the handle is made once, and a missing
    // unlock would leave it locked after the call returns.
    EXPECT_EQ(host.lockCalls, 3);
    EXPECT_EQ(host.unlockCalls, 3);
    // The parameter block is the plug-in's own handle all the same.
    EXPECT_EQ(host.liveHandles.count(ParameterBlock(host)), 0u);
    EXPECT_EQ(reinterpret_cast<EmulatedHandleRecord*>(host.record.parameters)->tag, kEmulatedHandleTag);
}

TEST_F(PluginDispatch, FireworksWithoutAUsableSuiteUsesTheEmulation) {
    HostId = kHostFireworks;
    PluginHost host(plugInModeRGBColor, 3, 20, 10);
    host.SetHandleSuite(false);
    host.Run(true);
    EXPECT_EQ(host.result, 0);
    EXPECT_EQ(host.newCalls, 0);
    EXPECT_EQ(host.lockCalls, 0);
    // host.data then points at an emulated master record, whose data pointer leads to the
    // instance.
    auto* master = reinterpret_cast<EmulatedHandleRecord*>(host.data);
    EXPECT_EQ(master->tag, kEmulatedHandleTag);
    EXPECT_EQ(static_cast<InstanceData*>(master->data)->resultSlot, &host.result);
}

TEST_F(PluginDispatch, PremiereGetsWholeSizeCopied) {
    // Photoshop is the control: its wholeSize stays 0, while Premiere's gets the 10 rows and 20
    // columns of the image. HostId is set before the first call because the plug-in acts on it.
    for (int id : {kHostPremiere, kHostPhotoshop}) {
        HostId = id;
        PluginHost host(plugInModeGrayScale, 1, 20, 10);
        host.Call(filterSelectorPrepare);
        EXPECT_EQ(host.record.wholeSize.v, id == kHostPremiere ? 10 : 0);
        EXPECT_EQ(host.record.wholeSize.h, id == kHostPremiere ? 20 : 0);
    }
}

// The continue selector's pixels equal those of the render driver run on the
// same rectangle, with and without the dialog, for the image layouts.
struct LayoutCase {
    int16_t mode;
    int planes;
    int16_t type;
    bool dialog;
};

class PluginPixels : public PluginDispatch, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PluginPixels, EqualTheRenderDriver) {
    const LayoutCase c = GetParam();
    const Rect filter = {5, 6, 25, 30};
    PluginHost host(c.mode, c.planes, 40, 30);
    host.record.filterRect = filter;
    // The descriptor stores an enumerator code, not the number, so the table turns the type index
    // into the code the plug-in reads.
    host.Play({{FourCC("Type"), typeEnumerated, int32_t(kScreenTypeEnumerators[c.type])},
               {FourCC("Linm"), typeInteger, 20}},
              c.dialog ? plugInDialogDisplay : plugInDialogDontDisplay);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    host.Call(filterSelectorContinue);
    ASSERT_EQ(host.result, 0);

    // The dialog path works on the whole image; without it, on the filter rectangle.
    const Rect source = c.dialog ? Rect{0, 0, 30, 40} : filter;
    // The reference host has the size of the buffer the plug-in is given: 40 by 30 with the
    // dialog, 24 by 20 without. Its pixels are shifted to start at 0, 0.
    TestHost expected(c.mode, c.planes, source.right - source.left, source.bottom - source.top);
    for (int y = source.top; y < source.bottom; ++y)
        for (int x = source.left; x < source.right; ++x)
            for (int ch = 0; ch < c.planes; ++ch) expected.SetIn(x - source.left, y - source.top, ch, host.Pixel(x, y, ch));
    expected.parameters.type = c.type;
    expected.parameters.lines = 20;
    expected.record.abortProc = nullptr;
    // The driver takes the rectangle in buffer coordinates, and bufferOrigin says where the
    // buffer's corner lies in the image: 0, 0 for the whole image, row 5 and column 6 for the
    // filter rectangle. Without that origin the screen would be anchored at the buffer's corner
    // and the dots could differ.
    expected.instance.processRect = c.dialog ? filter : Rect{0, 0, 20, 24};
    expected.instance.bufferOrigin = c.dialog ? Point{0, 0} : Point{filter.top, filter.left};
    RunHalftone(&expected.instance);
    ASSERT_EQ(expected.result, 0);
    EXPECT_EQ(host.outBuffer, expected.output);
    // Rules out two paths that agree because neither changed a pixel.
    EXPECT_NE(host.outBuffer, host.inBuffer);
}

INSTANTIATE_TEST_SUITE_P(, PluginPixels,
                         ::testing::Values(LayoutCase{plugInModeGrayScale, 1, 0, false},
                                           LayoutCase{plugInModeRGBColor, 3, 1, false},
                                           LayoutCase{plugInModeCMYKColor, 4, 0, true},
                                           LayoutCase{plugInModeGray16, 1, 1, true},
                                           LayoutCase{plugInModeRGB48, 3, 0, false}));

// A selection away from the image's corner gets the same dots whether the
// dialog ran (whole image delivered) or a recorded action is played back
// without it (only the selection delivered): the screen is anchored at the
// image's corner on both paths.
class SelectionAnchoring : public PluginDispatch, public ::testing::WithParamInterface<int16_t> {};

TEST_P(SelectionAnchoring, DialogAndPlaybackPlaceTheSameDots) {
    const Rect filter = {7, 11, 33, 50};
    // Indexed by the dialog flag: 0 is the playback, 1 the dialog run.
    std::vector<uint8_t> selections[2];
    for (bool dialog : {false, true}) {
        PluginHost host(plugInModeRGBColor, 3, 60, 40);
        host.record.filterRect = filter;
        // The angle and offsets make a misplaced screen hard to hide behind the repeat of the
        // pattern.
        host.Play({{FourCC("Type"), typeEnumerated, int32_t(kScreenTypeEnumerators[GetParam()])},
                   {FourCC("Linm"), typeInteger, 12},
                   {FourCC("Ang1"), typeInteger, 30},
                   {FourCC("OffX"), typeInteger, 3},
                   {FourCC("OffY"), typeInteger, -2}},
                  dialog ? plugInDialogDisplay : plugInDialogDontDisplay);
        host.Call(filterSelectorStart);
        ASSERT_EQ(host.result, 0);
        host.Call(filterSelectorContinue);
        ASSERT_EQ(host.result, 0);
        // The output buffer holds the whole image with the dialog, only the
        // selection without it.
        const Rect buffer = dialog ? Rect{0, 0, 40, 60} : filter;
        // The same image pixel sits at different places: x = 11, y = 7 is at (7 * 60 + 11) * 3 =
        // 1293 in the whole image and at 0 in the selection's buffer, which is 39 pixels wide.
        const int bufferWidth = buffer.right - buffer.left;
        for (int y = filter.top; y < filter.bottom; ++y)
            for (int x = filter.left; x < filter.right; ++x)
                for (int c = 0; c < 3; ++c)
                    selections[dialog].push_back(
                        host.outBuffer[(size_t(y - buffer.top) * bufferWidth + (x - buffer.left)) * 3 + c]);
    }
    // Each list holds 26 rows * 39 columns * 3 channels = 3042 samples, in the same order.
    EXPECT_EQ(selections[0], selections[1]);
}

INSTANTIATE_TEST_SUITE_P(, SelectionAnchoring, ::testing::Values(int16_t(0), int16_t(1)));

struct HostNameCase {
    const char* path;
    int id;
};

class IdentifyHostName : public ::testing::TestWithParam<HostNameCase> {};

// The name after the last backslash decides, and it must match in full: a trailing backslash
// leaves an empty name, a further extension another name. Case follows the known spelling:
// premiere.exe is recognised, Premiere.exe is not.
TEST_P(IdentifyHostName, IsExactAndCaseSensitive) { EXPECT_EQ(IdentifyHost(GetParam().path), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(, IdentifyHostName,
                         ::testing::Values(HostNameCase{"C:\\Program Files\\Adobe\\Photoshop.exe", kHostPhotoshop},
                                           HostNameCase{"Photoshp.exe", kHostPhotoshop},
                                           HostNameCase{"photoshop.exe", kHostOther},
                                           HostNameCase{"D:\\Fireworks.exe", kHostFireworks},
                                           HostNameCase{"AfterFX.exe", kHostAfterEffects},
                                           HostNameCase{"C:\\x\\premiere.exe", kHostPremiere},
                                           HostNameCase{"C:\\x\\Premiere.exe", kHostOther},
                                           HostNameCase{"Photoshop.exe\\", kHostOther},
                                           HostNameCase{"C:\\Photoshop.exe.bak", kHostOther},
                                           HostNameCase{"", kHostOther}));

#ifndef _WIN32
TEST_F(PluginDispatch, HostIdComesFromTheExecutablePath) {
    // The path stands in for the real one and lasts beyond the test, as TearDown resets only
    // HostId and the countdown; the empty path set below is what stays behind.
    SetHostExecutablePathForTesting("C:\\Apps\\Fireworks.exe");
    SetHostIdFromExecutable();
    EXPECT_EQ(HostId, kHostFireworks);
    SetHostExecutablePathForTesting("");
    SetHostIdFromExecutable();
    EXPECT_EQ(HostId, kHostOther);
}
#endif
}  // namespace
