// dotwise.exe --dialog as a user runs it: the settings given on the command
// line are where the dialog starts; OK writes the image and the preset of
// what was chosen, Cancel writes nothing and exits 130.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>
#include <sstream>
#include <string>

#include "cli/CommandLine.h"
#include "core/FilterParameters.h"
#include "tests/win/dialog/DialogHarness.h"

namespace {
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class DotwiseDialog : public testing::Test {
protected:
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        folder = std::string(base) + "dotwise-dialog-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        std::string error;
        ASSERT_EQ(WriteImageAtomically(File("in.pam"), TestImage(50, 40), &error, nullptr), WriteOutcome::Written)
            << error;
    }
    void TearDown() override {
        for (const char* name : {"in.pam", "out.pam", "chosen.json", "errors.txt", "in1.pam", "in2.pam", "in3.pam",
                                 "alone1.pam", "alone2.pam", "alone3.pam", "batch\\in1.pam", "batch\\in2.pam",
                                 "batch\\in3.pam"})
            DeleteFileA(File(name).c_str());
        RemoveDirectoryA(File("batch").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string File(const char* name) const { return folder + "\\" + name; }

    // Runs dotwise.exe with the arguments, drives its dialog from here, and
    // returns its exit code (-1 when it had to be ended).
    int Run(const std::string& arguments, const std::function<void(HWND)>& drive) {
        std::string line = "\"" + WindowsPath(DOTWISE_EXE_PATH) + "\" " + arguments;
        // Its messages go to a file, shown when a test fails.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE errors = CreateFileA(File("errors.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = errors;
        startup.hStdError = errors;
        PROCESS_INFORMATION process = {};
        const BOOL started =
            CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        CloseHandle(errors);
        if (!started) return -2;
        HWND window = nullptr;
        for (int i = 0; i < 1500 && window == nullptr; ++i) {
            window = FindWindowW(L"#32770", kDialogTitle);
            if (window == nullptr) {
                if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
            }
        }
        opened = window != nullptr;
        running = process.hProcess;
        if (opened) drive(window);
        DWORD code = DWORD(-1);
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        messages = ReadText(File("errors.txt"));
        return int(code);
    }

    std::string folder;
    HANDLE running = nullptr;  // the process, while drive runs
    bool opened = false;
    std::string messages;  // dotwise.exe's output
};

TEST_F(DotwiseDialog, OkWritesTheImageAndThePresetOfWhatWasChosen) {
    std::wstring linesShown;
    const int code = Run("--dialog --quiet --lines 33 --save-preset \"" + File("chosen.json") + "\" \"" +
                             File("in.pam") + "\" \"" + File("out.pam") + "\"",
                         [&](HWND dialog) {
                             linesShown = Text(dialog, 1011);
                             SetText(dialog, 1014, L"12");  // angle1
                             Click(dialog, IDOK);
                         });
    ASSERT_TRUE(opened) << "no dialog appeared; dotwise.exe ended with " << code << ": " << messages;
    EXPECT_EQ(linesShown, L"33");
    EXPECT_EQ(code, kExitOk);
    EXPECT_TRUE(Exists(File("out.pam")));
    const std::string preset = ReadText(File("chosen.json"));
    EXPECT_NE(preset.find("\"lines\": 33"), std::string::npos) << preset;
    EXPECT_NE(preset.find("\"angle1\": 12"), std::string::npos) << preset;
}

TEST_F(DotwiseDialog, CancelWritesNothingAndExits130) {
    const int code = Run("--dialog --quiet --save-preset \"" + File("chosen.json") + "\" \"" + File("in.pam") +
                             "\" \"" + File("out.pam") + "\"",
                         [&](HWND dialog) { Click(dialog, IDCANCEL); });
    ASSERT_TRUE(opened) << "no dialog appeared; dotwise.exe ended with " << code << ": " << messages;
    EXPECT_EQ(code, kExitCancelled);
    EXPECT_FALSE(Exists(File("out.pam")));
    EXPECT_FALSE(Exists(File("chosen.json")));
}
// The visible dialogs of another process.
struct ProcessDialogs {
    DWORD process;
    std::vector<HWND> found;
};
BOOL CALLBACK CollectProcessDialog(HWND window, LPARAM list) {
    auto* dialogs = reinterpret_cast<ProcessDialogs*>(list);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == dialogs->process && IsWindowVisible(window) && Text(window, 0) == kDialogTitle)
        dialogs->found.push_back(window);
    return TRUE;
}

// A batch with --dialog: one dialog for the whole batch, on its first input,
// however many jobs run; OK takes the choice to every file, Cancel writes none.
class DotwiseBatchDialog : public DotwiseDialog, public testing::WithParamInterface<bool> {};

TEST_P(DotwiseBatchDialog, OneDialogChoosesForEveryFile) {
    const bool confirm = GetParam();
    std::string error;
    const int sizes[3][2] = {{50, 40}, {44, 30}, {36, 52}};
    std::string inputs;
    for (int k = 0; k < 3; ++k) {
        const std::string name = "in" + std::to_string(k + 1) + ".pam";
        ASSERT_EQ(WriteImageAtomically(File(name.c_str()), TestImage(sizes[k][0], sizes[k][1]), &error, nullptr),
                  WriteOutcome::Written)
            << error;
        inputs += " \"" + File(name.c_str()) + "\"";
    }
    size_t mostAtOnce = 0, dialogs = 0;
    const int code = Run("--dialog --quiet --jobs 2 --output-dir \"" + File("batch") + "\"" + inputs, [&](HWND first) {
        ProcessDialogs open = {0, {}};
        GetWindowThreadProcessId(first, &open.process);
        std::vector<HWND> seen;
        for (int i = 0; i < 3000 && WaitForSingleObject(running, 10) == WAIT_TIMEOUT; ++i) {
            open.found.clear();
            EnumWindows(CollectProcessDialog, reinterpret_cast<LPARAM>(&open));
            mostAtOnce = std::max(mostAtOnce, open.found.size());
            for (HWND window : open.found) {
                if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
                seen.push_back(window);
                Sleep(700);  // long enough for a second dialog to appear beside it
                open.found.clear();
                EnumWindows(CollectProcessDialog, reinterpret_cast<LPARAM>(&open));
                mostAtOnce = std::max(mostAtOnce, open.found.size());
                SetText(window, 1014, L"12");  // angle1
                Click(window, confirm ? IDOK : IDCANCEL);
            }
        }
        dialogs = seen.size();
    });
    ASSERT_TRUE(opened) << "no dialog appeared; dotwise.exe ended with " << code << ": " << messages;
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(dialogs, 1u);
    if (!confirm) {
        EXPECT_EQ(code, kExitCancelled) << messages;
        for (const char* name : {"batch\\in1.pam", "batch\\in2.pam", "batch\\in3.pam"})
            EXPECT_FALSE(Exists(File(name))) << name;
        return;
    }
    ASSERT_EQ(code, kExitOk) << messages;
    // Each file as a run without the dialog renders it with the chosen angle.
    for (int k = 1; k <= 3; ++k) {
        const std::string in = File(("in" + std::to_string(k) + ".pam").c_str());
        const std::string alone = File(("alone" + std::to_string(k) + ".pam").c_str());
        EXPECT_EQ(Run("--quiet --angles 12,45,45,45 \"" + in + "\" \"" + alone + "\"", [](HWND) {}), kExitOk)
            << messages;
        const std::string batch = ReadText(File(("batch\\in" + std::to_string(k) + ".pam").c_str()));
        EXPECT_FALSE(batch.empty()) << k;
        EXPECT_TRUE(batch == ReadText(alone)) << "file " << k << " was not rendered with the choice";
    }
}

INSTANTIATE_TEST_SUITE_P(DotwiseDialog, DotwiseBatchDialog, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ok" : "Cancel"; });
}  // namespace
