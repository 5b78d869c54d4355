// --true-tone on the command line and in presets: the engine runs it without
// the plug-in, whose block has no room for it, and presets carry it.
#include <gtest/gtest.h>

#include <string>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
using TrueToneOption = CliTest;

void WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A preset saved with --true-tone holds it and gives the same bytes played
// back; a preset without the key gives the plain screen, as before; and
// without the flag the engine's direct run is not taken at all.
TEST_F(TrueToneOption, PresetsCarryIt) {
    const Image ramp = MakeImage(FileFormat::Pnm, ColourModel::Gray, 1, 8, 120, 60);
    SaveImage(File("in.pgm"), ramp);
    const auto run = [&](std::vector<std::string> options, const std::string& output) {
        options.insert(options.begin(), "--quiet");
        options.insert(options.end(), {File("in.pgm"), File(output)});
        const RunResult result = RunTool(options);
        EXPECT_EQ(result.code, kExitOk) << result.errors;
    };
    run({"--true-tone", "--antialias", "--lines", "30", "--save-preset", File("tone.json")}, "flag.pgm");
    const std::string preset = FileBytes(File("tone.json"));
    EXPECT_NE(preset.find("\"trueTone\": true"), std::string::npos) << preset;
    run({"--preset", File("tone.json")}, "preset.pgm");
    EXPECT_EQ(FileBytes(File("flag.pgm")), FileBytes(File("preset.pgm")));

    run({"--antialias", "--lines", "30", "--save-preset", File("plain.json")}, "plain.pgm");
    EXPECT_EQ(FileBytes(File("plain.json")).find("trueTone"), std::string::npos);
    run({"--preset", File("plain.json")}, "plain-preset.pgm");
    EXPECT_EQ(FileBytes(File("plain.pgm")), FileBytes(File("plain-preset.pgm")));
    EXPECT_NE(FileBytes(File("plain.pgm")), FileBytes(File("flag.pgm")));

    // Written by hand: false is the plain screen, anything but a Boolean is refused.
    WriteText(File("off.json"), "{\"antialias\": true, \"lines\": 30, \"trueTone\": false}");
    run({"--preset", File("off.json")}, "off.pgm");
    EXPECT_EQ(FileBytes(File("plain.pgm")), FileBytes(File("off.pgm")));
    WriteText(File("bad.json"), "{\"trueTone\": 1}");
    ExpectRefused({{{"--preset", File("bad.json"), File("in.pgm"), File("bad.pgm")},
                    kExitBadArguments,
                    "\"trueTone\" must be true or false"}});
}
}  // namespace
