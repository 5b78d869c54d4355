// dotwise as the plug-in's host: presets through the recorded descriptor, the
// descriptor suites, and advanceState's delivery of rectangles and planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Dotwise.h"
#include "cli/PluginHost.h"
#include "cli/Preset.h"
#include "core/PixelPlanes.h"
#include "core/Memory.h"
#include "host/Handles.h"
#include "host/Platform.h"
#include "plugin/PluginMain.h"
#include "tests/cli/CliTestSupport.h"

namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using Presets = CliTest;

TEST_F(Presets, SavedPresetPlaysBackToTheSameSettingsAndPixels) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Rgb, 4, 8));
    const RunResult first = RunTool({"--quiet", "--type", "dot2", "--lines", "12", "--angles", "10,20,30,40",
                                     "--offset", "-3,4", "--scale", "25", "--density", "-7", "--aa-quality", "5",
                                     "--invert", "--antialias", "--accurate-density", "--save-preset",
                                     File("a.json"), File("in.pam"), File("a.pam")});
    ASSERT_EQ(first.code, kExitOk) << first.errors;
    const std::string saved = FileBytes(File("a.json"));
    EXPECT_EQ(saved,
              "{\n  \"type\": \"dot2\",\n  \"lines\": 12,\n  \"angle1\": 10,\n  \"angle2\": 20,\n  \"angle3\": 30,\n"
              "  \"angle4\": 40,\n  \"offsetX\": -3,\n  \"offsetY\": 4,\n  \"scale\": 25,\n  \"density\": -7,\n"
              "  \"aaQuality\": 5,\n  \"invert\": true,\n  \"antialias\": true,\n  \"accurateDensity\": true\n}\n");

    const RunResult second =
        RunTool({"--quiet", "--preset", File("a.json"), "--save-preset", File("b.json"), File("in.pam"), File("b.pam")});
    ASSERT_EQ(second.code, kExitOk) << second.errors;
    EXPECT_EQ(FileBytes(File("b.json")), saved);
    EXPECT_TRUE(LoadImage(File("b.pam")).pixels == LoadImage(File("a.pam")).pixels);
}

TEST_F(Presets, FlagsBesideAPresetOverrideItsValues) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Gray, 1, 8));
    WriteText(File("p.json"), R"({"lines": 30, "invert": true, "type": "dot2"})");
    const RunResult run = RunTool({"--quiet", "--preset", File("p.json"), "--lines", "15", "--save-preset",
                                   File("out.json"), File("in.pam"), File("out.pam")});
    ASSERT_EQ(run.code, kExitOk) << run.errors;
    const std::string saved = FileBytes(File("out.json"));
    EXPECT_NE(saved.find("\"lines\": 15,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"invert\": true,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"type\": \"dot2\","), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"angle1\": 45,"), std::string::npos) << saved;  // absent keys keep the defaults
}

TEST_F(Presets, BadPresetsExit2WithTheReason) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Gray, 1, 8));
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\"lines\": 30", "not a JSON preset"},
        {"[1, 2]", "a preset is a JSON object"},
        {R"({"colour": 3})", "\"colour\" is not a setting"},
        {R"({"dpi": 300})", "\"dpi\" is not a setting"},
        {R"({"lines": "30"})", "\"lines\" must be a number of lines or a list of 1 to 8 of them"},
        {R"({"lines": []})", "\"lines\" must be a number of lines or a list"},
        {R"({"lines": [1, 2, 3, 4, 5, 6, 7, 8, 9]})", "\"lines\" must be a number of lines or a list"},
        {R"({"lines": [60, "x"]})", "\"lines\" must be a number of lines or a list"},
        {R"({"lines": [60, 0.5]})", "\"lines\" is 0.5, outside 1..32767"},
        {R"({"lines": 4294967296})", "\"lines\" is 4294967296, outside 1..32767"},
        {R"({"angle2": [10]})", "\"angle2\" must be a number of degrees"},
        {R"({"angle3": 180.0})", "\"angle3\" is 180.0, outside 0 to below 180"},
        {R"({"scale": 2.5})", "\"scale\" must be a whole number"},
        {R"({"invert": 1})", "\"invert\" must be true or false"},
        {R"({"type": "dot3"})", "\"type\" must be \"dot1\" or \"dot2\""},
        {R"({"type": 1})", "\"type\" must be \"dot1\" or \"dot2\""},
        {R"({"two\nlines": 1})", "\"two\\nlines\" is not a setting"},
    };
    for (const Case& c : cases) {
        WriteText(File("p.json"), c.text);
        const RunResult run = RunTool({"--quiet", "--preset", File("p.json"), File("in.pam"), File("out.pam")});
        EXPECT_EQ(run.code, kExitBadArguments) << c.text;
        EXPECT_NE(run.errors.find(File("p.json") + ": "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.text << ": " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.text << ": " << run.errors;
    }
    const RunResult missing = RunTool({"--quiet", "--preset", File("none.json"), File("in.pam"), File("out.pam")});
    EXPECT_EQ(missing.code, kExitBadArguments);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.pam", "p.json"}));
}

// A preset keeps to the flags' ranges: a value past either end is refused
// with its key and range, and both ends play back, so whatever --save-preset
// records loads again.
TEST_F(Presets, ValuesOutsideTheFlagsRangesExit2WithTheKeyAndRange) {
    SaveImage(File("in.pam"), MakeImage(FileFormat::Pam, ColourModel::Gray, 1, 8, 12, 10));
    for (const ParameterInfo& info : kParameterTable) {
        if (info.scriptKind != ScriptKind::Integer) continue;
        const std::string key = std::string("\"") + info.field + "\"";
        // Rulings and angles keep to the settings record's ranges, as the flags do.
        const bool ruling = std::string(info.field) == "lines";
        const bool angle = std::string(info.field).rfind("angle", 0) == 0;
        const int maximum = ruling ? 32767 : angle ? 179 : info.maximum;
        const std::string range = std::to_string(info.minimum) + (angle ? " to below 180" : ".." + std::to_string(maximum));
        for (const int value : {int(info.minimum), maximum}) {
            WriteText(File("p.json"), "{" + key + ": " + std::to_string(value) + "}");
            const RunResult run = RunTool({"--quiet", "--preset", File("p.json"), "--save-preset", File("back.json"),
                                           File("in.pam"), File("out.pam")});
            EXPECT_EQ(run.code, kExitOk) << key << " " << value << ": " << run.errors;
            EXPECT_NE(FileBytes(File("back.json")).find(key + ": " + std::to_string(value)), std::string::npos);
            WriteText(File("p.json"), FileBytes(File("back.json")));
            EXPECT_EQ(RunTool({"--quiet", "--preset", File("p.json"), File("in.pam"), File("out.pam")}).code, kExitOk);
        }
        for (const int value : {info.minimum - 1, maximum + 1}) {
            WriteText(File("p.json"), "{" + key + ": " + std::to_string(value) + "}");
            ExpectRefused({{{"--preset", File("p.json"), File("in.pam"), File("none.pam")}, kExitBadArguments,
                            "dotwise: " + File("p.json") + ": " + key + " is " + std::to_string(value) +
                                ", outside " + range + "\n"}});
        }
    }
    EXPECT_EQ(access(File("none.pam").c_str(), F_OK), -1);
}

TEST(PlaybackDescriptor, TakesEachKeyFromFlagThenPresetThenDefaultAndTheAnglesByImage) {
    CommandLine line;
    for (int row = 0; row < kParameterCount; ++row)
        if (std::string(kParameterTable[row].field) == "lines") {
            line.given[row] = true;
            ParameterField(line.values, kParameterTable[row]) = 15;
        }
    const Descriptor preset = {{FourCC("Linm"), typeInteger, 30, 0}, {FourCC("Scl "), typeInteger, 70, 0},
                               {FourCC("Ang2"), typeInteger, 20, 0}};
    const Descriptor merged = MergeSettings(preset, line);
    // The angles neither gives are the image's to choose.
    EXPECT_EQ(merged.size(), 11u);
    struct Case {
        bool printLook;
        int32_t angles[4];
    };
    for (const Case& c : {Case{false, {45, 20, 45, 45}}, Case{true, {15, 20, 0, 45}}}) {
        const Descriptor items = WithDefaultAngles(merged, c.printLook);
        ASSERT_EQ(items.size(), 14u);
        size_t k = 0;
        int angle = 0;
        for (const ParameterInfo& info : kParameterTable) {
            if (info.scriptKind == ScriptKind::None) continue;
            const DescriptorItem& item = items[k++];
            EXPECT_EQ(item.key, info.scriptKey) << info.field;
            const std::string field = info.field;
            const int32_t expected = field == "lines"                   ? 15
                                     : field == "scale"                 ? 70
                                     : field == "type"                  ? int32_t(FourCC("Dot1"))
                                     : field.compare(0, 5, "angle") == 0 ? c.angles[angle++]
                                                                         : info.defaultValue;
            EXPECT_EQ(item.value, expected) << info.field << (c.printLook ? " (print look)" : "");
        }
    }
}

// ---- The host's record and suites, seen from the plug-in's side.
const Descriptor kNoSettings;

Image SmallImage(int channels) {
    Image image = MakeImage(FileFormat::Pam, ColourModel::Rgb, channels, 8, 8, 6);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i);  // every sample distinct
    return image;
}

PluginRun RunFor(Image* image, const Descriptor* playback = &kNoSettings) {
    PluginRun run{};
    run.image = image;
    run.filterRect = Rect{0, 0, int16_t(image->height), int16_t(image->width)};
    run.horizontalResolution = run.verticalResolution = 72 << 16;
    run.playback = playback;
    return run;
}

TEST(PluginHost, RecordsTheFourteenKeysInTableOrderWithTheirTypes) {
    Image image = SmallImage(3);
    const Descriptor playback = {{FourCC("Linm"), typeInteger, 70000, 0}, {FourCC("Invr"), typeBoolean, 1, 0}};
    PluginRun run = RunFor(&image, &playback);
    ASSERT_EQ(RunPlugin(PluginMain, &run), noErr);
    ASSERT_TRUE(run.hasRecorded);
    std::vector<DescriptorItem> expected;
    for (const ParameterInfo& info : kParameterTable) {
        if (info.scriptKind == ScriptKind::None) continue;
        expected.push_back({info.scriptKey, DescriptorTypeOf(info), info.defaultValue, 0});
    }
    ASSERT_EQ(run.recorded.size(), 14u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.recorded[i].key, expected[i].key) << i;
        EXPECT_EQ(run.recorded[i].type, expected[i].type) << i;
    }
    EXPECT_EQ(run.recorded[0].value, int32_t(FourCC("Dot1")));
    EXPECT_EQ(run.recorded[0].enumType, typeType);
    EXPECT_EQ(run.recorded[1].value, 70000 - 65536);  // the block keeps the low 16 bits
    EXPECT_EQ(run.recorded[11].value, 1);
}

// One descriptor gives one block, whether the plug-in plays it back or the
// command line reads it for its vector outputs: the same rule turns every
// value into its field.
TEST(PluginHost, PlaybackAndTheCommandLineMakeTheSameBlockOfADescriptor) {
    const DescriptorKeyID lines = FourCC("Linm"), type = FourCC("Type"), invert = FourCC("Invr");
    const std::vector<Descriptor> descriptors = {
        {{lines, typeInteger, 65596, 0}},  // the low 16 bits: 60
        {{lines, typeInteger, -5, 0}, {FourCC("Dnst"), typeInteger, 70000, 0}, {FourCC("Ang1"), typeInteger, -1, 0}},
        {{type, typeEnumerated, int32_t(FourCC("Dot2")), typeType}, {invert, typeBoolean, 256, 0}},
        {{type, typeEnumerated, int32_t(FourCC("Dot3")), typeType}},  // any other enumerator: type 0
        {{lines, typeBoolean, 1, 0}, {invert, typeInteger, 1, 0}},   // of another type: the defaults stay
    };
    for (size_t d = 0; d < descriptors.size(); ++d) {
        Image image = SmallImage(3);
        PluginRun run = RunFor(&image, &descriptors[d]);
        ASSERT_EQ(RunPlugin(PluginMain, &run), noErr) << d;
        ASSERT_TRUE(run.hasParameters);
        const FilterParameters read = ParametersFromSettings(descriptors[d], run.horizontalResolution);
        for (const ParameterInfo& info : kParameterTable)
            EXPECT_EQ(ParameterField(read, info), ParameterField(run.parameters, info)) << d << " " << info.field;
    }
    Image image = SmallImage(3);
    PluginRun run = RunFor(&image, &descriptors[0]);
    ASSERT_EQ(RunPlugin(PluginMain, &run), noErr);
    EXPECT_EQ(run.parameters.lines, 60);
}

// A plug-in that asks for what the real one never does: a sub-rectangle and
// only some planes, over two passes, and checks what arrives.
struct ProbeState {
    FilterRecord* record;
    bool inputRight, outputPrimed, handlesWork, descriptorsWork;
    int passes;
} probe;

uint8_t Expected(const Image& image, int x, int y, int channel) {
    return image.pixels[(size_t(y) * image.width + x) * image.channels + channel];
}

const Image* probeImage = nullptr;

void CheckBuffers(FilterRecord* record) {
    const Rect& r = record->inRect;
    const int planes = record->inHiPlane - record->inLoPlane + 1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int p = 0; p < planes; ++p) {
                const uint8_t* in = static_cast<uint8_t*>(record->inData) + (y - r.top) * record->inRowBytes +
                                    (x - r.left) * record->inColumnBytes + p;
                const uint8_t* out = static_cast<uint8_t*>(record->outData) + (y - r.top) * record->outRowBytes +
                                     (x - r.left) * record->outColumnBytes + p;
                probe.inputRight = probe.inputRight && *in == Expected(*probeImage, x, y, record->inLoPlane + p);
                probe.outputPrimed = probe.outputPrimed && *out == *in;
            }
}

void FillOutput(FilterRecord* record, uint8_t value) {
    const Rect& r = record->outRect;
    for (int y = 0; y < r.bottom - r.top; ++y)
        std::memset(static_cast<uint8_t*>(record->outData) + y * record->outRowBytes, value,
                    size_t(record->outRowBytes));
}

void DW_CALLBACK ProbePlugin(int16_t selector, void* data, intptr_t*, int16_t* result) {
    FilterRecord* record = static_cast<FilterRecord*>(data);
    *result = noErr;
    if (selector == filterSelectorStart) {
        // Handles: the suite is complete and its handles hold what is stored.
        HandleProcs* procs = record->handleProcs;
        probe.handlesWork = procs != nullptr && procs->handleProcsVersion == 1 && procs->numHandleProcs >= 8;
        if (probe.handlesWork) {
            Handle h = procs->newProc(4);
            std::memcpy(procs->lockProc(h, true), "abcd", 4);
            probe.handlesWork = procs->setSizeProc(h, 4000) == noErr && procs->getSizeProc(h) == 4000 &&
                                std::memcmp(HandleData(h), "abcd", 4) == 0 &&
                                static_cast<char*>(HandleData(h))[3999] == 0;
            procs->unlockProc(h);
            procs->disposeProc(h);
        }
        // Descriptors: what is written reads back in order, with its types.
        PIDescriptorParameters* d = record->descriptorParameters;
        PIWriteDescriptor w = d->writeDescriptorProcs->openWriteDescriptorProc();
        d->writeDescriptorProcs->putIntegerProc(w, FourCC("Linm"), -70000);
        d->writeDescriptorProcs->putBooleanProc(w, FourCC("Invr"), 7);
        d->writeDescriptorProcs->putEnumeratedProc(w, FourCC("Type"), typeType, FourCC("Dot2"));
        PIDescriptorHandle written = nullptr;
        d->writeDescriptorProcs->closeWriteDescriptorProc(w, &written);
        PIReadDescriptor r = d->readDescriptorProcs->openReadDescriptorProc(written, nullptr);
        DescriptorKeyID key;
        DescriptorTypeID type;
        int32_t flags, integer = 0;
        Boolean boolean = 0;
        DescriptorEnumID enumerated = 0;
        bool ok = d->readDescriptorProcs->getKeyProc(r, &key, &type, &flags) && key == FourCC("Linm") &&
                  type == typeInteger && d->readDescriptorProcs->getIntegerProc(r, &integer) == noErr &&
                  integer == -70000;
        ok = ok && d->readDescriptorProcs->getKeyProc(r, &key, &type, &flags) && key == FourCC("Invr") &&
             d->readDescriptorProcs->getBooleanProc(r, &boolean) == noErr && boolean == 1;
        ok = ok && d->readDescriptorProcs->getKeyProc(r, &key, &type, &flags) && type == typeEnumerated &&
             d->readDescriptorProcs->getIntegerProc(r, &integer) != noErr &&
             d->readDescriptorProcs->getEnumeratedProc(r, &enumerated) == noErr && enumerated == FourCC("Dot2");
        ok = ok && !d->readDescriptorProcs->getKeyProc(r, &key, &type, &flags);
        d->readDescriptorProcs->closeReadDescriptorProc(r);
        record->handleProcs->disposeProc(written);
        probe.descriptorsWork = ok;

        record->inRect = record->outRect = Rect{1, 2, 5, 7};
        record->inLoPlane = record->outLoPlane = 1;
        record->inHiPlane = record->outHiPlane = 3;
        *result = record->advanceState();
    } else if (selector == filterSelectorContinue) {
        ++probe.passes;
        CheckBuffers(record);
        if (probe.passes == 1) {
            FillOutput(record, 200);
            record->inRect = record->outRect = Rect{0, 0, 1, 3};  // the next pass: all planes
            record->inLoPlane = record->outLoPlane = 0;
            record->inHiPlane = record->outHiPlane = 4;
        } else {
            FillOutput(record, 100);
            record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
        }
    }
}

TEST(PluginHost, AdvanceStateDeliversTheRequestedRectangleAndPlanes) {
    Image image = SmallImage(5);
    const Image source = image;
    probeImage = &source;
    probe = {nullptr, true, true, false, false, 0};
    PluginRun run = RunFor(&image);
    ASSERT_EQ(RunPlugin(ProbePlugin, &run), noErr);
    EXPECT_EQ(probe.passes, 2);
    EXPECT_TRUE(probe.handlesWork);
    EXPECT_TRUE(probe.descriptorsWork);
    EXPECT_TRUE(probe.inputRight);
    EXPECT_TRUE(probe.outputPrimed);
    // Both passes' outputs are taken back, colour planes only into the file.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                const bool second = y < 1 && x < 3 && c < 3;
                const bool first = y >= 1 && y < 5 && x >= 2 && x < 7 && c >= 1 && c <= 3;
                const int expected = second ? 100 : first && c < 3 ? 200 : Expected(source, x, y, c);
                ASSERT_EQ(int(Sample(image, x, y, c)), expected) << x << "," << y << " channel " << c;
            }
}

TEST(PluginHost, ARequestOutsideTheImageIsRefused) {
    Image image = SmallImage(3);
    const Image source = image;
    PluginRun run = RunFor(&image);
    const PluginMainProc outside = [](int16_t selector, void* data, intptr_t*, int16_t* result) {
        FilterRecord* record = static_cast<FilterRecord*>(data);
        *result = noErr;
        if (selector != filterSelectorStart) return;
        record->inRect = Rect{0, 0, 7, 8};  // one row too many
        record->inHiPlane = 2;
        *result = record->advanceState();
    };
    EXPECT_EQ(RunPlugin(outside, &run), paramErr);
    EXPECT_TRUE(image.pixels == source.pixels);
}
// Done with the plug-in, the host frees what it left: an instance record in
// the data slot (a host handle, the Fireworks way, or locked movable memory),
// the parameter block (a host handle or the plug-in's own emulated one), and
// any host handle never given back. The host's handles are counted here;
// LeakSanitizer (the asan preset) sees the plug-in's own blocks.
TEST(PluginHost, FreesWhatThePluginLeavesBehind) {
    const PluginMainProc inHostHandles = [](int16_t selector, void* data, intptr_t* slot, int16_t* result) {
        FilterRecord* record = static_cast<FilterRecord*>(data);
        HandleProcs* procs = record->handleProcs;
        *result = noErr;
        if (selector != filterSelectorPrepare) return;
        *slot = reinterpret_cast<intptr_t>(procs->newProc(64));
        record->parameters = procs->newProc(30);
        procs->newProc(10);  // never given back
    };
    const PluginMainProc inOwnMemory = [](int16_t selector, void* data, intptr_t* slot, int16_t* result) {
        FilterRecord* record = static_cast<FilterRecord*>(data);
        *result = noErr;
        if (selector != filterSelectorPrepare) return;
        *slot = reinterpret_cast<intptr_t>(AllocLockedMovable(64));
        record->parameters = AllocEmulatedHandle(30);
    };
    for (const PluginMainProc plugin : {inHostHandles, inOwnMemory}) {
        Image image = SmallImage(3);
        PluginRun run = RunFor(&image);
        const size_t before = LiveBlockCount();
        EXPECT_EQ(RunPlugin(plugin, &run), noErr);
        EXPECT_EQ(LiveBlockCount(), before);
    }
    // The real plug-in, twice in one process, as a batch runs it.
    for (int pass = 0; pass < 2; ++pass) {
        Image image = SmallImage(3);
        PluginRun run = RunFor(&image);
        const size_t before = LiveBlockCount();
        EXPECT_EQ(RunPlugin(PluginMain, &run), noErr);
        EXPECT_EQ(LiveBlockCount(), before);
    }
}

// A run with the dialog, as a dialog plug-in sees it: the parameters selector
// first, a start whose playback asks for the dialog, the whole image with a
// fully selected mask, the host's stored block; a cancel writes nothing and
// the block after the run comes back either way.
struct DialogProbe {
    std::vector<int16_t> selectors;
    int32_t playInfo = -1;
    bool maskFull = false, wholeImage = false;
    intptr_t owner = -1;
    DisplayPixelsProc displayPixels = nullptr;
    bool cancel = false;
} dialogProbe;

OSErr DW_CALLBACK NoDisplay(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) { return noErr; }

void DW_CALLBACK DialogProbePlugin(int16_t selector, void* data, intptr_t*, int16_t* result) {
    FilterRecord* record = static_cast<FilterRecord*>(data);
    *result = noErr;
    dialogProbe.selectors.push_back(selector);
    if (selector == filterSelectorStart) {
        dialogProbe.playInfo = record->descriptorParameters->playInfo;
        dialogProbe.owner = record->platformData->hwnd;
        dialogProbe.displayPixels = record->displayPixels;
        const Rect whole = {0, 0, record->imageSize.v, record->imageSize.h};
        record->inRect = record->outRect = record->maskRect = whole;
        record->inLoPlane = record->outLoPlane = 0;
        record->inHiPlane = record->outHiPlane = int16_t(record->planes - 1);
        *result = record->advanceState();
        dialogProbe.wholeImage = *result == noErr && record->inData != nullptr && record->outData != nullptr;
        const uint8_t* mask = static_cast<const uint8_t*>(record->maskData);
        dialogProbe.maskFull = !record->haveMask && mask != nullptr && record->maskRowBytes == whole.right;
        for (int i = 0; dialogProbe.maskFull && i < whole.right * whole.bottom; ++i)
            dialogProbe.maskFull = mask[i] == 255;
        FilterParameters* block = static_cast<FilterParameters*>(HandleData(record->parameters));
        block->lines = 33;  // the user's choice
        if (dialogProbe.cancel) {
            *result = userCanceledErr;
            record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
        }
    } else if (selector == filterSelectorContinue) {
        FillOutput(record, 9);
        record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
    }
}

TEST(PluginHost, ADialogRunGetsTheWholeImageWithItsMaskAndGivesBackTheChosenBlock) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "OK");
        Image image = SmallImage(4);
        const Image source = image;
        FilterParameters stored{};
        stored.type = 5;
        stored.lines = 500;
        stored.density = -80;
        dialogProbe = DialogProbe{};
        dialogProbe.cancel = cancel;
        PluginRun run = RunFor(&image);
        run.showDialog = true;
        run.displayPixels = NoDisplay;
        run.parentWindow = 1234;
        run.storedParameters = &stored;
        EXPECT_EQ(RunPlugin(DialogProbePlugin, &run), cancel ? userCanceledErr : noErr);
        const std::vector<int16_t> selectors =
            cancel ? std::vector<int16_t>{filterSelectorParameters, filterSelectorPrepare, filterSelectorStart}
                   : std::vector<int16_t>{filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                                          filterSelectorContinue, filterSelectorFinish};
        EXPECT_EQ(dialogProbe.selectors, selectors);
        EXPECT_EQ(dialogProbe.playInfo, plugInDialogDisplay);
        EXPECT_EQ(dialogProbe.owner, 1234);
        EXPECT_EQ(dialogProbe.displayPixels, &NoDisplay);
        EXPECT_TRUE(dialogProbe.wholeImage);
        EXPECT_TRUE(dialogProbe.maskFull);
        ASSERT_TRUE(run.hasParameters);
        stored.lines = 33;
        EXPECT_EQ(std::memcmp(&run.parameters, &stored, sizeof stored), 0);
        if (cancel) EXPECT_TRUE(image.pixels == source.pixels);
        else EXPECT_EQ(int(Sample(image, 0, 0, 0)), 9);
    }
}

// Every plane of the whole image, in and out.
OSErr AskForTheWholeImage(FilterRecord* record) {
    record->inRect = record->outRect = Rect{0, 0, record->imageSize.v, record->imageSize.h};
    record->inLoPlane = record->outLoPlane = 0;
    record->inHiPlane = record->outHiPlane = int16_t(record->planes - 1);
    return record->advanceState();
}

// A plug-in that reads each sample of its input just before it writes that
// of its output, as the promise of outputOverInput allows: the output is the
// input's complement in the colour channels.
bool sharedBuffers = false, maskGiven = false;
void DW_CALLBACK ComplementPlugin(int16_t selector, void* data, intptr_t*, int16_t* result) {
    FilterRecord* record = static_cast<FilterRecord*>(data);
    *result = noErr;
    if (selector == filterSelectorStart) {
        record->maskRect = Rect{0, 0, record->imageSize.v, record->imageSize.h};
        *result = AskForTheWholeImage(record);
    } else if (selector == filterSelectorContinue) {
        sharedBuffers = record->inData == record->outData;
        maskGiven = record->maskData != nullptr;
        const bool deep = record->depth == 16;
        const Rect& r = record->outRect;
        // The colour channels; the others pass through, as the promise has it.
        const int colour = record->imageMode == plugInModeGrayScale || record->imageMode == plugInModeGray16 ? 1
                           : record->imageMode == plugInModeCMYKColor || record->imageMode == plugInModeCMYK64
                               ? 4
                               : 3;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                for (int p = 0; p < colour; ++p) {
                    const size_t at = size_t(x) * size_t(record->inColumnBytes) + size_t(p) * (deep ? 2 : 1);
                    const uint8_t* in = static_cast<uint8_t*>(record->inData) + y * record->inRowBytes + at;
                    uint8_t* out = static_cast<uint8_t*>(record->outData) + y * record->outRowBytes + at;
                    if (deep) StoreSample16(out, uint16_t(32768 - LoadSample16(in)));
                    else *out = uint8_t(255 - *in);
                }
        record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
    }
}

// Only on the plug-in's promise does the input's buffer (the image's own
// samples, or their converted copy for 16-bit and CMYK) take the output, and
// the image's own samples only without extra channels, which keep the file's
// samples; the result is the same either way. A mask asked for comes as none
// on the promise, else fully selected.
TEST(PluginHost, TheOutputSharesTheInputOnlyOnThePluginsPromise) {
    struct Case {
        const char* name;
        ColourModel model;
        int channels;
        int bits;
        bool shared;
    };
    const Case cases[] = {{"rgb8", ColourModel::Rgb, 3, 8, true},
                          {"gray8-alpha", ColourModel::Gray, 2, 8, false},
                          {"rgb16", ColourModel::Rgb, 3, 16, true},
                          {"cmyk8-extra", ColourModel::Cmyk, 5, 8, true},
                          {"cmyk16-extra", ColourModel::Cmyk, 5, 16, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> results[2];
        for (const bool promised : {false, true}) {
            Image image = MakeImage(FileFormat::Pam, c.model, c.channels, c.bits, 9, 5);
            PluginRun run = RunFor(&image);
            run.outputOverInput = promised;
            sharedBuffers = !promised;
            ASSERT_EQ(RunPlugin(ComplementPlugin, &run), noErr) << c.name;
            EXPECT_EQ(sharedBuffers, promised && c.shared) << c.name;
            EXPECT_EQ(maskGiven, !promised) << c.name;
            results[promised] = image.pixels;
        }
        EXPECT_TRUE(results[0] == results[1]) << c.name;
        EXPECT_FALSE(results[0] == MakeImage(FileFormat::Pam, c.model, c.channels, c.bits, 9, 5).pixels) << c.name;
    }
}

// The engine's promise holds where its output is the image's own samples,
// 16-bit ones and inverted inks converted where they lie: a run that fails,
// the plug-in's or the engine's own, wherever its memory runs out, leaves
// them as read, odd 16-bit samples included.
TEST(PluginHost, AFailedEngineRunOverTheImagesOwnSamplesLeavesThemAsRead) {
    struct Layout {
        const char* name;
        ColourModel model;
        int channels, bits;
    };
    const Layout layouts[] = {{"rgb8", ColourModel::Rgb, 3, 8},
                              {"rgb16", ColourModel::Rgb, 3, 16},
                              {"cmyk8", ColourModel::Cmyk, 4, 8},
                              {"cmyk16-extra", ColourModel::Cmyk, 5, 16}};
    for (const Layout& layout : layouts) {
        const Image source = MakeImage(FileFormat::Pam, layout.model, layout.channels, layout.bits, 40, 30);
        // The plug-in, then the engine directly on a rectangle.
        const ScreenSettings settings = ScreenSettingsFromParameters(ParametersFromSettings({}, 72 << 16), 72.0);
        for (const bool direct : {false, true}) {
            int failures = 0;
            for (int successes = 0; successes < 40; ++successes) {
                Image image = source;
                PluginRun run = RunFor(&image);
                run.outputOverInput = true;
                FailAllocationAfter(successes);
                const OSErr result = direct ? RenderDirect(&image, Rect{3, 5, 27, 31}, settings, false, true)
                                            : RunPlugin(PluginMain, &run);
                FailAllocationAfter(-1);
                if (result == noErr) break;
                ++failures;
                const std::string what = std::string(layout.name) + " " + std::to_string(successes) +
                                         (direct ? " direct" : "");
                EXPECT_EQ(result, memFullErr) << what;
                EXPECT_TRUE(image.pixels == source.pixels) << what;
            }
            EXPECT_GT(failures, 3) << layout.name << (direct ? " direct" : "");
        }
    }
    // Every 16-bit value, as gray samples and as an ink.
    for (const ColourModel model : {ColourModel::Gray, ColourModel::Cmyk}) {
        const int channels = model == ColourModel::Gray ? 1 : 4;
        Image source = MakeImage(FileFormat::Pam, model, channels, 16, 256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) SetSample(&source, x, y, 0, uint32_t(y * 256 + x));
        Image image = source;
        PluginRun run = RunFor(&image);
        run.outputOverInput = true;
        FailAllocationAfter(0);
        EXPECT_EQ(RunPlugin(PluginMain, &run), memFullErr);
        FailAllocationAfter(-1);
        EXPECT_TRUE(image.pixels == source.pixels) << channels;
    }
}

// A dialog's preview writes into the output buffer before the run's own
// request: the next delivery's input is still the image as read, and its
// output holds what was written.
struct RedeliveryProbe {
    bool inputIsSource = false, outputKept = false;
} redelivery;

void DW_CALLBACK RedeliveryPlugin(int16_t selector, void* data, intptr_t*, int16_t* result) {
    FilterRecord* record = static_cast<FilterRecord*>(data);
    *result = noErr;
    if (selector == filterSelectorStart) {
        *result = AskForTheWholeImage(record);
        FillOutput(record, 7);  // the preview
        *result = record->advanceState();
        const size_t bytes = size_t(record->inRowBytes) * size_t(record->imageSize.v);
        redelivery.inputIsSource = std::memcmp(record->inData, probeImage->pixels.data(), bytes) == 0;
        redelivery.outputKept = static_cast<uint8_t*>(record->outData)[0] == 7;
    } else if (selector == filterSelectorContinue) {
        record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
    }
}

TEST(PluginHost, TheInputIsAlwaysTheImageAsReadWhateverTheOutputGot) {
    Image image = SmallImage(3);  // RGB: the host's samples are the file's
    const Image source = image;
    probeImage = &source;
    redelivery = RedeliveryProbe{};
    PluginRun run = RunFor(&image);
    ASSERT_EQ(RunPlugin(RedeliveryPlugin, &run), noErr);
    EXPECT_TRUE(redelivery.inputIsSource);
    EXPECT_TRUE(redelivery.outputKept);
}

}  // namespace
