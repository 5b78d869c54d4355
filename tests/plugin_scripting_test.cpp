// Recording and playback of the parameter block through the descriptor
// suites, and played-back values far outside the dialog's ranges.
#include <ostream>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "host/ScriptingParameters.h"
#include "tests/PluginTestHost.h"

namespace {
// The keys in the order they are recorded; the tests address them by index. They follow the fields
// of the parameter block, except that dpi, the second field, has no key: key 1 belongs to lines,
// key 8 to scale, key 11 to invert.
constexpr DescriptorKeyID kKeys[14] = {FourCC("Type"), FourCC("Linm"), FourCC("Ang1"), FourCC("Ang2"),
                                       FourCC("Ang3"), FourCC("Ang4"), FourCC("OffX"), FourCC("OffY"),
                                       FourCC("Scl "), FourCC("Dnst"), FourCC("AAQu"), FourCC("Invr"),
                                       FourCC("AntA"), FourCC("ADen")};

// A host whose instance record and parameter block exist, as after a start.
class PluginScripting : public ::testing::Test {
  protected:
    PluginHost host{plugInModeGrayScale, 1, 16, 12};
    InstanceData* instance = nullptr;
    FilterParameters* block = nullptr;

    // The prepare call creates the instance record and the block, so the pointers can be fetched
    // only after it. showDialog starts at 1 so that a test can tell whether playback cleared it.
    void SetUp() override {
        HostId = kHostOther;
        host.Call(filterSelectorPrepare);
        ASSERT_EQ(host.result, 0);
        instance = host.Instance();
        block = host.Block();
        host.record.descriptorParameters = &host.descriptorParameters;
        instance->showDialog = 1;
    }
    // Puts the items in the host's descriptor and reads them at once, without going through a
    // selector. The default playInfo asks for no dialog, so showDialog ends at 0 unless a test
    // passes another value.
    void Play(std::vector<DescriptorItem> items, int16_t playInfo = plugInDialogDontDisplay) {
        host.Play(std::move(items), playInfo);
        ReadScriptParameters(instance);
    }
};

// The block has fifteen fields and fourteen keys: the 300 in the second field is the dpi, which is
// not recorded. The other values are distinct enough to expose swapped keys, such as the four
// angles 0, 15, 75 and 179.
TEST_F(PluginScripting, RecordsTheFourteenKeysInOrder) {
    *block = FilterParameters{1, 300, 85, 0, 15, 75, 179, -100, 7, 100, -50, 16, 1, 0, 256};
    // Starts at a value other than the expected one, so that the change to plugInDialogOptional
    // can be seen.
    host.descriptorParameters.recordInfo = plugInDialogRequired;
    host.Play({}, plugInDialogDontDisplay);  // an old descriptor, to be released
    // The handle is remembered now because recording replaces the field with the new descriptor.
    const Handle old = host.descriptorParameters.descriptor;
    // Recording happens inside the finish call; the test does not call WriteScriptParameters
    // itself.
    host.Call(filterSelectorFinish);
    EXPECT_EQ(host.result, 0);
    const std::vector<DescriptorItem> expected = {
        {kKeys[0], typeEnumerated, int32_t(FourCC("Dot2")), FourCC("type")},
        {kKeys[1], typeInteger, 85},   {kKeys[2], typeInteger, 0},    {kKeys[3], typeInteger, 15},
        {kKeys[4], typeInteger, 75},   {kKeys[5], typeInteger, 179},  {kKeys[6], typeInteger, -100},
        {kKeys[7], typeInteger, 7},    {kKeys[8], typeInteger, 100},  {kKeys[9], typeInteger, -50},
        {kKeys[10], typeInteger, 16},  {kKeys[11], typeBoolean, 1},   {kKeys[12], typeBoolean, 0},
        {kKeys[13], typeBoolean, 0},  // the low byte of 256
    };
    EXPECT_EQ(host.written, expected);
    EXPECT_EQ(host.descriptorParameters.recordInfo, plugInDialogOptional);
    // Exactly one handle is released, the old descriptor. The new one stays alive, since it now
    // belongs to the host.
    EXPECT_EQ(host.disposed, std::vector<Handle>{old});
    EXPECT_EQ(host.liveHandles.count(host.descriptorParameters.descriptor), 1u);
}

TEST_F(PluginScripting, RecordsDot1ForEveryOtherType) {
    // Only 1 is recorded as Dot2. The value 2 and the negative one show that the test is for
    // equality with 1, not for a nonzero or a positive type.
    for (int16_t type : {0, 2, -1}) {
        // Emptied for each type, so that the first entry checked below comes from this round.
        host.written.clear();
        block->type = type;
        WriteScriptParameters(instance);
        ASSERT_FALSE(host.written.empty());
        EXPECT_EQ(host.written[0].value, int32_t(FourCC("Dot1"))) << type;
    }
}

TEST_F(PluginScripting, PlaysBackEveryKey) {
    Play({{kKeys[0], typeEnumerated, int32_t(FourCC("Dot2"))}, {kKeys[1], typeInteger, 85},
          {kKeys[2], typeInteger, 1},     {kKeys[3], typeInteger, 2},   {kKeys[4], typeInteger, 3},
          {kKeys[5], typeInteger, 4},     {kKeys[6], typeInteger, -9},  {kKeys[7], typeInteger, 9},
          {kKeys[8], typeInteger, 50},    {kKeys[9], typeInteger, -20}, {kKeys[10], typeInteger, 8},
          {kKeys[11], typeBoolean, 1},    {kKeys[12], typeBoolean, 1},  {kKeys[13], typeBoolean, 1}});
    // The dpi is copied from the block because no key carries it and playback must leave it alone.
    const FilterParameters expected{1, block->dpi, 85, 1, 2, 3, 4, -9, 9, 50, -20, 8, 1, 1, 1};
    // Comparing the whole block also catches a write to a field that no key names.
    EXPECT_EQ(std::memcmp(block, &expected, sizeof expected), 0);
    EXPECT_EQ(host.keysListed, std::vector<DescriptorKeyID>(std::begin(kKeys), std::end(kKeys)));
    EXPECT_EQ(instance->showDialog, 0);
    // Playback uses the descriptor up: the handle is released once and the field cleared, so it
    // cannot be released a second time.
    EXPECT_EQ(host.descriptorParameters.descriptor, nullptr);
    EXPECT_EQ(host.disposed.size(), 1u);
}

TEST_F(PluginScripting, KeysNotInTheDescriptorKeepTheirValues) {
    block->invert = 1;
    const FilterParameters before = *block;
    // Two of the three items have keys the plug-in does not know and are passed over; the dpi
    // cannot be set by a script. Only invert changes, from 1 to 0, although the unknown item
    // stands before it.
    Play({{FourCC("Xtra"), typeInteger, 5}, {kKeys[11], typeBoolean, 0}, {FourCC("dpi "), typeInteger, 1}});
    FilterParameters expected = before;
    expected.invert = 0;
    EXPECT_EQ(std::memcmp(block, &expected, sizeof expected), 0);
}

// One key's played-back value and the field it leaves.
struct ValueCase {
    DescriptorItem item;
    int16_t FilterParameters::*field;
    int16_t stored;
};

class PlaybackValue : public PluginScripting, public ::testing::WithParamInterface<ValueCase> {};

// A single item is played back, and the field it names is read through the member pointer. Values
// out of range are narrowed, not clamped or refused.
TEST_P(PlaybackValue, IsStoredUnchecked) {
    Play({GetParam().item});
    EXPECT_EQ(block->*GetParam().field, GetParam().stored);
}

// Integers keep their low 16 bits: 65596 becomes 60, and 40000 becomes -25536. An enumerator other
// than Dot2 gives type 0, and a nonzero boolean is stored as 1, so 7 becomes 1.
INSTANTIATE_TEST_SUITE_P(
    , PlaybackValue,
    ::testing::Values(ValueCase{{kKeys[0], typeEnumerated, int32_t(FourCC("Dot2"))}, &FilterParameters::type, 1},
                      ValueCase{{kKeys[0], typeEnumerated, int32_t(FourCC("Dot3"))}, &FilterParameters::type, 0},
                      ValueCase{{kKeys[0], typeEnumerated, 1}, &FilterParameters::type, 0},
                      ValueCase{{kKeys[1], typeInteger, 65536 + 60}, &FilterParameters::lines, 60},
                      ValueCase{{kKeys[1], typeInteger, -5}, &FilterParameters::lines, -5},
                      ValueCase{{kKeys[9], typeInteger, 40000}, &FilterParameters::density, int16_t(40000 - 65536)},
                      ValueCase{{kKeys[12], typeBoolean, 7}, &FilterParameters::antialias, 1},
                      // The kind the host reports is not looked at.
                      ValueCase{{kKeys[8], typeBoolean, 30000}, &FilterParameters::scale, 30000}));

// Suites that fail the usability test: neither playback nor recording.
struct SuiteCase {
    const char* what;
    // Takes the whole host because the fields to spoil are spread over the descriptor parameters
    // and both proc tables.
    void (*spoil)(PluginHost&);
};
// Test listings name the case instead of dumping its bytes.
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.what; }

class UnusableDescriptorSuite : public PluginScripting, public ::testing::WithParamInterface<SuiteCase> {};

// One defect, even in the table for the other direction, switches off both playback and recording.
// A bad write table, for instance, also stops the reading.
TEST_P(UnusableDescriptorSuite, IsNotUsed) {
    GetParam().spoil(host);
    EXPECT_FALSE(DescriptorSuitesUsable(&host.descriptorParameters));
    // The 99 would show up in lines, and the playInfo set next would clear showDialog, if the
    // descriptor were looked at in spite of the failed test.
    host.stored = {{kKeys[1], typeInteger, 99}};
    host.descriptorParameters.playInfo = plugInDialogDontDisplay;
    ReadScriptParameters(instance);
    WriteScriptParameters(instance);
    // 60 is the value the block has held since the prepare call.
    EXPECT_EQ(block->lines, 60);
    EXPECT_EQ(instance->showDialog, 1);
    EXPECT_TRUE(host.keysListed.empty());
    EXPECT_TRUE(host.written.empty());
    EXPECT_EQ(host.closeWriteCalls, 0);
}

// A table is refused for a wrong version, for a count of 17 read or 15 write procs, for a missing
// table and for a null entry, even if the plug-in would never call that entry.
INSTANTIATE_TEST_SUITE_P(
    , UnusableDescriptorSuite,
    ::testing::Values(
        SuiteCase{"ReadCount17", [](PluginHost& h) { h.readProcs.numReadDescriptorProcs = 17; }},
        SuiteCase{"WriteCount15", [](PluginHost& h) { h.writeProcs.numWriteDescriptorProcs = 15; }},
        SuiteCase{"ParametersVersion1", [](PluginHost& h) { h.descriptorParameters.descriptorParametersVersion = 1; }},
        SuiteCase{"ReadVersion1", [](PluginHost& h) { h.readProcs.readDescriptorProcsVersion = 1; }},
        SuiteCase{"WriteVersion1", [](PluginHost& h) { h.writeProcs.writeDescriptorProcsVersion = 1; }},
        SuiteCase{"NoReadProcs", [](PluginHost& h) { h.descriptorParameters.readDescriptorProcs = nullptr; }},
        SuiteCase{"NoWriteProcs", [](PluginHost& h) { h.descriptorParameters.writeDescriptorProcs = nullptr; }},
        SuiteCase{"LastReadProcNull", [](PluginHost& h) { h.readProcs.getPinnedUnitFloatProc = nullptr; }},
        SuiteCase{"UnusedReadProcNull", [](PluginHost& h) { h.readProcs.getAliasProc = nullptr; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PluginScripting, NoDescriptorParametersLeavesTheDialogFlag) {
    host.record.descriptorParameters = nullptr;
    ReadScriptParameters(instance);
    WriteScriptParameters(instance);
    EXPECT_EQ(instance->showDialog, 1);
}

// Playback decides on the dialog apart from reading the values. When the open fails, lines keeps
// its 60, but the silent playInfo still turns the dialog off, and the descriptor stays where the
// host put it.
TEST_F(PluginScripting, FailedOpenStillTakesTheDialogFromPlayInfo) {
    host.openReadFails = true;
    host.Play({{kKeys[1], typeInteger, 99}}, plugInDialogSilent);
    const Handle descriptor = host.descriptorParameters.descriptor;
    ReadScriptParameters(instance);
    EXPECT_EQ(block->lines, 60);
    EXPECT_EQ(instance->showDialog, 0);
    EXPECT_EQ(host.descriptorParameters.descriptor, descriptor);
}

// closeError is what the host answers when the descriptor is closed after reading; result is what
// must then stand in the plug-in's result.
struct CloseCase {
    OSErr closeError;
    OSErr result;
};

class PlaybackClose : public PluginScripting, public ::testing::WithParamInterface<CloseCase> {};

// The error appears only at the close, after the values were stored, so lines is 20 in all four
// cases. A missing parameter is no failure, since keys left out keep their values; other errors
// are passed on.
TEST_P(PlaybackClose, KeepsTheErrorUnlessMissingParameter) {
    host.closeReadError = GetParam().closeError;
    Play({{kKeys[1], typeInteger, 20}}, plugInDialogDisplay);
    EXPECT_EQ(host.result, GetParam().result);
    EXPECT_EQ(block->lines, 20);
    EXPECT_EQ(instance->showDialog, 1);
}

INSTANTIATE_TEST_SUITE_P(, PlaybackClose,
                         ::testing::Values(CloseCase{noErr, noErr}, CloseCase{errMissingParameter, noErr},
                                           CloseCase{paramErr, paramErr}, CloseCase{memFullErr, memFullErr}));

// The descriptor is always the host's handle: it goes back through the host's
// suite, and without a usable suite it is left to the host instead of being
// freed as if the plug-in had made it.
class DescriptorRelease : public PluginScripting, public ::testing::WithParamInterface<bool> {};

// Runs one playback and one recording with the host's handle suite usable or not. The values pass
// through in both cases; what differs is whether the two handles come back to the host.
TEST_P(DescriptorRelease, GoesBackOnlyThroughTheHostsSuite) {
    const bool usable = GetParam();
    host.SetHandleSuite(usable);
    host.Play({{kKeys[1], typeInteger, 20}}, plugInDialogDontDisplay);
    const Handle played = host.descriptorParameters.descriptor;
    ReadScriptParameters(instance);
    EXPECT_EQ(block->lines, 20);
    // The field is cleared even when the handle could not be released.
    EXPECT_EQ(host.descriptorParameters.descriptor, nullptr);
    host.Play({}, plugInDialogDontDisplay);  // an old descriptor in place when recording
    const Handle old = host.descriptorParameters.descriptor;
    WriteScriptParameters(instance);
    EXPECT_EQ(host.written.size(), 14u);
    EXPECT_NE(host.descriptorParameters.descriptor, nullptr);
    // In the order of release: first the descriptor that was played back, then the one that
    // recording replaced.
    const std::vector<Handle> released = usable ? std::vector<Handle>{played, old} : std::vector<Handle>{};
    EXPECT_EQ(host.disposed, released);
    // Without the suite both handles must still be alive, which shows that the plug-in did not
    // free them by other means.
    if (!usable) EXPECT_EQ(host.liveHandles.count(played) + host.liveHandles.count(old), 2u);
}

INSTANTIATE_TEST_SUITE_P(, DescriptorRelease, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "UsableSuite" : "UnusableSuite"); });

// Values no dialog would store, played back and run through the whole
// protocol: the run completes or fails cleanly.
class AbsurdPlayback : public ::testing::TestWithParam<int> {};

// The parameter picks the screen type through its enumerator, so both screens meet the same
// values: no lines, a negative antialiasing quality, a scale of 30000 and the largest 16-bit
// density.
TEST_P(AbsurdPlayback, RunEndsCleanly) {
    HostId = kHostOther;
    PluginHost host(plugInModeRGBColor, 3, 24, 16);
    host.Play({{kKeys[0], typeEnumerated, int32_t(kScreenTypeEnumerators[GetParam()])},
               {kKeys[1], typeInteger, 0},
               {kKeys[10], typeInteger, -3},
               {kKeys[8], typeInteger, 30000},
               {kKeys[2], typeInteger, -75},
               {kKeys[9], typeInteger, 32767},
               {kKeys[12], typeBoolean, 1}},
              plugInDialogDontDisplay);
    host.Call(filterSelectorPrepare);
    host.Call(filterSelectorStart);
    ASSERT_EQ(host.result, 0);
    // Shows that the values had been played back by the end of the start call, and that the scale
    // was not limited on the way.
    EXPECT_EQ(host.Block()->scale, 30000);
    host.Call(filterSelectorContinue);
    // With values like these the render may succeed, run out of memory or be cancelled. Any other
    // result counts as a failure.
    EXPECT_TRUE(host.result == noErr || host.result == memFullErr || host.result == userCanceledErr) << host.result;
    host.Call(filterSelectorFinish);
    // Entry 1 is the lines key, so at least two entries must exist before it is read.
    ASSERT_GE(host.written.size(), 2u);
    EXPECT_EQ(host.written[1].value, 0);  // recorded as played back
}

INSTANTIATE_TEST_SUITE_P(, AbsurdPlayback, ::testing::Values(0, 1));
}  // namespace
