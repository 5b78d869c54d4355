// Flags, values and their errors; ranges come from the parameter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "tests/cli/CliTestSupport.h"

namespace {
bool Parse(std::vector<std::string> arguments, CommandLine* line, std::string* error) {
    arguments.insert(arguments.begin(), "dotwise");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    return ParseCommandLine(int(argv.size()), argv.data(), line, error);
}

int16_t Field(const CommandLine& line, const char* name) {
    for (int row = 0; row < kParameterCount; ++row)
        if (std::string(kParameterTable[row].field) == name) {
            EXPECT_TRUE(line.given[row]) << name << " was not set";
            return ParameterField(line.values, kParameterTable[row]);
        }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

struct GoodLine {
    std::vector<std::string> arguments;
    std::vector<std::pair<const char*, int16_t>> fields;
};

TEST(CommandLine, AcceptsEveryFlagWithItsValues) {
    const GoodLine cases[] = {
        {{"--type", "dot2", "in", "out"}, {{"type", 1}}},
        {{"--type=dot1", "in", "out"}, {{"type", 0}}},
        {{"--lines", "120", "--scale=100", "in", "out"}, {{"lines", 120}, {"scale", 100}}},
        {{"--angles", "30", "in", "out"}, {{"angle1", 30}, {"angle2", 30}, {"angle3", 30}, {"angle4", 30}}},
        {{"--angles=0,15,75,179", "in", "out"}, {{"angle1", 0}, {"angle2", 15}, {"angle3", 75}, {"angle4", 179}}},
        {{"--offset", "-100,100", "in", "out"}, {{"offsetX", -100}, {"offsetY", 100}}},
        {{"--density", "-50", "--aa-quality", "16", "in", "out"}, {{"density", -50}, {"aaQuality", 16}}},
        {{"--antialias", "--invert", "--accurate-density", "in", "out"},
         {{"antialias", 1}, {"invert", 1}, {"accurateDensity", 1}}},
        {{"--lines", "10", "--lines", "20", "in", "out"}, {{"lines", 20}}},  // the last one counts
    };
    for (const GoodLine& c : cases) {
        CommandLine line;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, &line, &error)) << c.arguments[0] << ": " << error;
        EXPECT_EQ(line.input, "in");
        EXPECT_EQ(line.output, "out");
        for (const auto& field : c.fields) EXPECT_EQ(Field(line, field.first), field.second) << field.first;
    }
}

TEST(CommandLine, TakesFilesAfterDoubleDashAndTheRest) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--quiet", "--rect", "1,2,3,4", "--resolution=300.5", "--threads", "3", "--", "-in", "--out"},
                      &line, &error))
        << error;
    EXPECT_TRUE(line.quiet);
    EXPECT_EQ(line.threads, 3);
    EXPECT_EQ(line.input, "-in");
    EXPECT_EQ(line.output, "--out");
    EXPECT_TRUE(line.hasRect);
    EXPECT_EQ(line.rectX, 1);
    EXPECT_EQ(line.rectY, 2);
    EXPECT_EQ(line.rectWidth, 3);
    EXPECT_EQ(line.rectHeight, 4);
    EXPECT_EQ(line.resolution, (300 << 16) | 32768);
    for (bool given : line.given) EXPECT_FALSE(given);
}

TEST(CommandLine, TakesPresetFiles) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--preset", "a.json", "--save-preset=b.json", "in", "out"}, &line, &error)) << error;
    EXPECT_EQ(line.preset, "a.json");
    EXPECT_EQ(line.savePreset, "b.json");
    for (bool given : line.given) EXPECT_FALSE(given);  // a preset's values are no flags
}

struct BadLine {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(CommandLine, RefusesBadLinesWithExitCode2AndAClearMessage) {
    const BadLine cases[] = {
        {{"--lines", "40000", "in", "out"}, "dotwise: --lines: 40000 is outside 1..32767"},
        {{"--lines", "12abc", "in", "out"}, "--lines: \"12abc\" is not a number"},
        {{"--lines", "", "in", "out"}, "--lines: \"\" is not a number"},
        {{"--lines", "99999999999999999999999", "in", "out"}, "is outside 1..32767"},
        {{"--lines"}, "--lines: missing value"},
        {{"--type", "dot3", "in", "out"}, "--type: \"dot3\" is not dot1 or dot2"},
        {{"--angles", "10,20", "in", "out"}, "--angles: expected 1, 3 or 4 comma-separated values (A1[,A2,A3,A4]), got 2"},
        {{"--angles", "10,20,30,40,50", "in", "out"}, "got 5"},
        {{"--angles", "10,,30,40", "in", "out"}, "--angles: \"\" is not a number"},
        {{"--offset", "5", "in", "out"}, "--offset: expected 2 comma-separated values (X,Y), got 1"},
        {{"--offset", "0,101", "in", "out"}, "--offset: 101 is outside -100..100"},
        {{"--invert=1", "in", "out"}, "--invert takes no value"},
        {{"--frobnicate", "in", "out"}, "unknown option --frobnicate"},
        {{"-x", "in", "out"}, "unknown option -x"},
        {{"--resolution", "0", "in", "out"}, "--resolution: 0 must be above 0 and below 32768"},
        {{"--resolution", "32768", "in", "out"}, "must be above 0 and below 32768"},
        {{"--resolution", "-72", "in", "out"}, "must be above 0"},
        {{"--resolution", "1e3", "in", "out"}, "--resolution: \"1e3\" is not a number"},
        {{"--resolution", "72.5.1", "in", "out"}, "is not a number"},
        {{"--rect", "1,2,3", "in", "out"}, "--rect: expected 4 comma-separated values (X,Y,WIDTH,HEIGHT), got 3"},
        {{"--rect", "0,0,0,5", "in", "out"}, "--rect: 0 is outside 1..32767"},
        {{"--rect", "-1,0,5,5", "in", "out"}, "--rect: -1 is outside 0..32767"},
        {{"--threads", "0", "in", "out"}, "--threads: 0 is outside 1..256"},
        {{"--threads=all", "in", "out"}, "--threads: \"all\" is not a whole number"},
        {{"--cell", "0", "in", "out"}, "--cell: 0 must be above 0 and at most 256"},
        {{"--cell", "256.5", "in", "out"}, "--cell: 256.5 must be above 0 and at most 256"},
        {{"--cell", "5px", "in", "out"}, "--cell: \"5px\" is not a number of pixels"},
        {{"-j", "0", "a", "b", "-o", "dir/"}, "--jobs: \"0\" is not a whole number in 1..256"},
        {{"-j"}, "-j: missing value"},
        {{"-o"}, "-o: missing value"},
        {{"-o", "", "in"}, "--output: missing file or folder name"},
        {{"-o", "out.png"}, "expected INPUT with -o OUTPUT"},
        {{"-o", "out.png", "--output-dir", "dir", "in"}, "-o and --output-dir: give one of them"},
        {{"-qV", "in", "out"}, "unknown option -qV"},
        {{"--help-all=yes"}, "--help-all takes no value"},
        {{"--preset"}, "--preset: missing value"},
        {{"--save-preset=", "in", "out"}, "--save-preset: missing file name"},
        {{"--plugin", "x.8bf", "in", "out"}, "--plugin: this build has the plug-in built in"},
        {{"--dialog", "in", "out"}, "--dialog: this build has no dialog"},
        {{"in"}, "expected INPUT and OUTPUT"},
        {{"a", "b", "c"}, "too many files"},
        // What was typed is quoted with its control characters escaped, so a
        // line break inside an argument keeps the message on one line.
        {{"-\x01linesrect--\nangles", "in", "out"}, "unknown option -\\x01linesrect--\\nangles (see --help)"},
        {{"--lines", "1\n2", "in", "out"}, "--lines: \"1\\n2\" is not a number"},
        {{"--frob\r", "in", "out"}, "unknown option --frob\\x0D"},
    };
    for (const BadLine& c : cases) {
        const RunResult run = RunTool(c.arguments);
        EXPECT_EQ(run.code, kExitBadArguments) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << "got: " << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
    }
}

// The flag's value with `value` in this field's place of its list and the
// defaults elsewhere: "--offset=7,0" for offsetX.
std::string FlagSetting(const ParameterInfo& info, int value) {
    std::string list;
    for (const ParameterInfo& other : kParameterTable) {
        if (other.flag == nullptr || std::string(other.flag) != info.flag) continue;
        list += (list.empty() ? "" : ",") + std::to_string(&other == &info ? value : other.defaultValue);
    }
    return list;
}

// Every field the table gives a flag takes its bounds and refuses one past them.
TEST(CommandLine, RangesAreTheParameterTables) {
    for (const ParameterInfo& info : kParameterTable) {
        if (info.flag == nullptr || info.scriptKind != ScriptKind::Integer) continue;
        // Rulings and angles take the settings record's ranges, with decimals (below).
        if (std::string(info.flag) == "lines" || std::string(info.flag) == "angles") continue;
        const std::string flag = std::string("--") + info.flag;
        for (int value : {int(info.minimum), int(info.maximum)}) {
            CommandLine line;
            std::string error;
            EXPECT_TRUE(Parse({flag + "=" + FlagSetting(info, value), "in", "out"}, &line, &error)) << error;
            EXPECT_EQ(ParameterField(line.values, info), value) << info.field;
        }
        for (int value : {info.minimum - 1, info.maximum + 1}) {
            const RunResult run = RunTool({flag, FlagSetting(info, value), "in", "out"});
            const std::string expected = flag + ": " + std::to_string(value) + " is outside " +
                                         std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
            EXPECT_EQ(run.code, kExitBadArguments);
            EXPECT_NE(run.errors.find(expected), std::string::npos) << "got: " << run.errors;
        }
    }
}

// Rulings and angles, whole or decimal, one for every plane or one per
// plane; the block takes the nearest whole value it holds. A bad value is
// exit 2 and one line.
TEST(CommandLine, RulingsAndAnglesPerPlaneWithDecimals) {
    struct Good {
        std::vector<std::string> arguments;
        std::vector<double> lines;   // the rulings of planes 0.. (the rest repeat the last)
        std::vector<double> angles;  // the angles given, planes 0..
        int16_t blockLines;
    };
    const Good good[] = {
        {{"--lines", "150"}, {150}, {}, 120},
        {{"--lines", "1"}, {1}, {}, 1},
        {{"--lines", "32767"}, {32767}, {}, 120},
        {{"--lines", "150,150,150,133.5"}, {150, 150, 150, 133.5}, {}, 120},
        {{"--lines", "20.4,30"}, {20.4, 30}, {}, 20},
        {{"--lines", "1,2,3,4,5,6,7,8"}, {1, 2, 3, 4, 5, 6, 7, 8}, {}, 1},
        {{"--angles", "22.5,52.5,7.5,82.5"}, {}, {22.5, 52.5, 7.5, 82.5}, 60},
        {{"--angles", "179.99"}, {}, {179.99, 179.99, 179.99, 179.99}, 60},
        {{"--angles", "0,15.25,75"}, {}, {0, 15.25, 75}, 60},
    };
    for (const Good& c : good) {
        CommandLine line;
        std::string error;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"in", "out"});
        ASSERT_TRUE(Parse(arguments, &line, &error)) << c.arguments[1] << ": " << error;
        ScreenSettings settings = ScreenSettingsFromParameters(line.values, 150.0);
        ApplyPlaneScreens(line.planes, &settings);
        for (int p = 0; p < kScreenPlanes; ++p) {
            if (!c.lines.empty())
                EXPECT_EQ(settings.lines[p], c.lines[std::min(size_t(p), c.lines.size() - 1)]) << c.arguments[1];
            if (size_t(p) < c.angles.size()) EXPECT_EQ(settings.angles[p], c.angles[p]) << c.arguments[1];
        }
        if (!c.lines.empty()) EXPECT_EQ(Field(line, "lines"), c.blockLines) << c.arguments[1];
        EXPECT_EQ(ScreenSettingsProblem(settings), nullptr) << c.arguments[1];
    }
    const BadLine bad[] = {
        {{"--lines", "0", "in", "out"}, "dotwise: --lines: 0 is outside 1..32767\n"},
        {{"--lines", "0.5", "in", "out"}, "dotwise: --lines: 0.5 is outside 1..32767\n"},
        {{"--lines", "32767.5", "in", "out"}, "dotwise: --lines: 32767.5 is outside 1..32767\n"},
        {{"--lines", "150,-3", "in", "out"}, "dotwise: --lines: -3 is outside 1..32767\n"},
        {{"--lines", "150,,133", "in", "out"}, "dotwise: --lines: \"\" is not a number\n"},
        {{"--lines", "1e3", "in", "out"}, "dotwise: --lines: \"1e3\" is not a number\n"},
        {{"--lines", "1,2,3,4,5,6,7,8,9", "in", "out"},
         "dotwise: --lines: expected 1 to 8 comma-separated values (N[,N2,...]), got 9\n"},
        {{"--angles", "180", "in", "out"}, "dotwise: --angles: 180 is outside 0 to below 180\n"},
        {{"--angles", "-0.5", "in", "out"}, "dotwise: --angles: -0.5 is outside 0 to below 180\n"},
        {{"--angles", "22.5.1", "in", "out"}, "dotwise: --angles: \"22.5.1\" is not a number\n"},
        {{"--angles", "nan", "in", "out"}, "dotwise: --angles: \"nan\" is not a number\n"},
    };
    for (const BadLine& c : bad) {
        const RunResult run = RunTool(c.arguments);
        EXPECT_EQ(run.code, kExitBadArguments) << c.arguments[1];
        EXPECT_EQ(run.errors, c.message);
    }
}

TEST(CommandLine, ResolutionBecomes16Dot16WithTheFractionRounded) {
    struct Case {
        double dpi;
        bool ok;
        Fixed expected;
    };
    const Case cases[] = {
        {72.0, true, 72 << 16},
        {300.5, true, (300 << 16) | 32768},
        {0.25, true, 16384},
        {299.999995, true, 300 << 16},            // the fraction rounds up into the integer part
        {32767.999995, false, 0},                 // ... and past the largest value
        {32767.5, true, (32767 << 16) | 32768},
        {0.000001, false, 0},                    // rounds to nothing
        {0.0, false, 0},
        {-1.0, false, 0},
    };
    for (const Case& c : cases) {
        Fixed resolution = 0;
        EXPECT_EQ(ResolutionToFixed(c.dpi, &resolution), c.ok) << c.dpi;
        if (c.ok) EXPECT_EQ(resolution, c.expected) << c.dpi;
    }
}

// Short options, -o as a file or a folder, angles by plane and --cell.
TEST(CommandLine, ReadsShortOptionsOutputsAnglesAndCell) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input, output, folder;  // folder: a batch into it, of `inputs`
        std::vector<std::string> inputs;
        std::vector<std::pair<const char*, int16_t>> fields;
        int angleCount = 0;
    };
    const Case cases[] = {
        {{"in.png", "-o", "out.png"}, "in.png", "out.png", "", {}, {}},
        {{"-oout.png", "in.png"}, "in.png", "out.png", "", {}, {}},
        {{"--output=out.png", "in.png"}, "in.png", "out.png", "", {}, {}},
        {{"in.png", "-o", "-"}, "in.png", "-", "", {}, {}},
        {{"in.png", "-o", "out/"}, "", "", "out", {"in.png"}, {}},
        {{"in.png", "-o", "."}, "", "", ".", {"in.png"}, {}},  // a folder already
        {{"a.png", "b.png", "-o", "out.png"}, "", "", "out.png", {"a.png", "b.png"}, {}},
        {{"a.png", "--output-dir", "out"}, "", "", "out", {"a.png"}, {}},
        {{"-q", "-j", "3", "a", "b", "-o", "d"}, "", "", "d", {"a", "b"}, {}},
        {{"--angles", "10,20,30", "in", "out"}, "in", "out", "", {}, {{"angle1", 10}, {"angle2", 20}, {"angle3", 30}}, 3},
        {{"--angles", "7", "in", "out"}, "in", "out", "", {}, {{"angle1", 7}, {"angle4", 7}}, 1},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, &line, &error)) << c.arguments[0] << ": " << error;
        EXPECT_EQ(line.input, c.input) << c.arguments[0];
        EXPECT_EQ(line.output, c.output) << c.arguments[0];
        EXPECT_EQ(line.batch.enabled, !c.folder.empty()) << c.arguments[0];
        EXPECT_EQ(line.batch.outputDir, c.folder) << c.arguments[0];
        EXPECT_EQ(line.inputs, c.inputs) << c.arguments[0];
        EXPECT_EQ(line.angleCount, c.angleCount) << c.arguments[0];
        for (const auto& field : c.fields) EXPECT_EQ(Field(line, field.first), field.second) << field.first;
    }
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"-q", "-j4", "--cell", "5", "--angles", "1,2,3", "a", "b", "-o", "d/"}, &line, &error)) << error;
    EXPECT_TRUE(line.quiet);
    EXPECT_EQ(line.batch.jobs, 4);
    EXPECT_EQ(line.cell, 5.0);
    for (int row = 0; row < kParameterCount; ++row)
        if (std::string(kParameterTable[row].field) == "angle4")
            EXPECT_FALSE(line.given[row]) << "a list of three leaves the fourth angle to the image";
    for (const char* help : {"-h", "--help"}) {
        CommandLine asked;
        EXPECT_TRUE(Parse({help}, &asked, &error) && asked.help) << help;
    }
    CommandLine all, version;
    EXPECT_TRUE(Parse({"--help-all"}, &all, &error) && all.helpAll && !all.help);
    EXPECT_TRUE(Parse({"-V"}, &version, &error) && version.version);
}

TEST(CommandLine, HelpListsTheCommonOptionsAndHelpAllEveryOneWithTheExitCodes) {
    ::testing::internal::CaptureStdout();
    const RunResult run = RunTool({"--help"});
    const std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.code, kExitOk);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(help, HelpText());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunTool({"--help-all"}).code, kExitOk);
    const std::string all = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(all, HelpAllText());
    EXPECT_LT(std::count(help.begin(), help.end(), '\n'), 70);
    for (const char* text : {"Screen options:\n  --lines N[,N2,...]", "last value repeating", "  --cell PX", "  --angles A1[,A2,A3,A4]",
                             "3 for RGB, 4 for CMYK", "15,75,0,45 (C,M,Y,K)",
                             "positive\n                            lightens", "  -o, --output PATH",
                             "  -j, --jobs N", "rounded to 8 bits", "  -q, --quiet", "  -h, --help", "  --help-all", "  -V, --version"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    for (const char* text : {"--offset", "--threads", "--gcr", "Exit codes:"})
        EXPECT_EQ(help.find(text), std::string::npos) << text << " is for --help-all";
    for (const ParameterInfo& info : kParameterTable)
        if (info.flag != nullptr) EXPECT_NE(all.find(std::string("--") + info.flag), std::string::npos) << info.flag;
    for (const char* text : {"--lines N", "1..32767, whole or", "whole or decimal (45 each)", "-100..100 each (0,0)", "--resolution",
                             "--rect X,Y,WIDTH,HEIGHT", "--output-dir DIR", "--threads N",
                             "farther apart than the cell (5.66 pixels", "reduced to 8 bits",
                             "(v * 32768 + 32767) / 65535", "(h * 65535 + 16384) / 32768",
                             "  2    bad arguments", "  3    unreadable", "  4    the output", "  130  cancelled",
                             "Outputs that exist already", "  a symbolic link ", "  a file of several names ",
                             "  a read-only file ", "  a FIFO or device "})
        EXPECT_NE(all.find(text), std::string::npos) << text;
    EXPECT_EQ(all.find("closer than the cell"), std::string::npos);
}
}  // namespace
