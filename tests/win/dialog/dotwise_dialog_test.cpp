// dotwise.exe --dialog as a user runs it: the settings given on the command
// line are where the dialog starts; OK writes the image and the preset of
// what was chosen, Cancel writes nothing and exits 130.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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
        for (const char* name : {"in.pam", "out.pam", "chosen.json", "errors.txt"}) DeleteFileA(File(name).c_str());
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
}  // namespace
