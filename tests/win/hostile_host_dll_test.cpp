// The host records built to be wrong, against the real plug-in DLL: each
// buffer ends at an inaccessible page, so a read past it ends the test.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/HostileHost.h"
#include "tests/win/PluginDll.h"

namespace {

PluginEntry LoadEntry() {
    static HMODULE module = LoadLibraryW(PluginPath().c_str());
    return module ? reinterpret_cast<PluginEntry>(GetProcAddress(module, "PluginMain")) : nullptr;
}

// The plug-in keeps its instance record in locked movable global memory.
void FreeGlobalRecord(void* record) {
    HGLOBAL memory = GlobalHandle(record);
    GlobalUnlock(memory);
    GlobalFree(memory);
}

struct DllHost : HostileHost {
    DllHost(int16_t mode, int planes) : HostileHost(LoadEntry(), mode, planes, 13, 9) {
        releaseInstance = FreeGlobalRecord;
    }
};

class DllHostFaults : public ::testing::TestWithParam<std::tuple<HostLayout, HostFaultCase>> {};

TEST_P(DllHostFaults, EndWithParamErrAndTheOutputAsDelivered) {
    ASSERT_NE(LoadEntry(), nullptr) << "cannot load " << DOTWISE_PLUGIN_PATH;
    const HostLayout layout = std::get<0>(GetParam());
    DllHost host(layout.mode, layout.planes);
    host.fault = std::get<1>(GetParam()).fault;
    ExpectDeliveryRefused(host);
}

TEST_P(DllHostFaults, AnHonestHostOfTheSameLayoutIsServed) {
    ASSERT_NE(LoadEntry(), nullptr);
    const HostLayout layout = std::get<0>(GetParam());
    DllHost host(layout.mode, layout.planes);
    ExpectDeliveryServed(host);
}

INSTANTIATE_TEST_SUITE_P(, DllHostFaults,
                         ::testing::Combine(::testing::ValuesIn(kHostLayouts), ::testing::ValuesIn(kHostFaultCases)),
                         [](const ::testing::TestParamInfo<DllHostFaults::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class DllUnreadableMode : public ::testing::TestWithParam<int16_t> {};

TEST_P(DllUnreadableMode, EndsWithFilterBadModeBeforeAnyPixel) {
    ASSERT_NE(LoadEntry(), nullptr);
    DllHost host(GetParam(), 1);
    ExpectModeRefused(host);
}

INSTANTIATE_TEST_SUITE_P(, DllUnreadableMode, ::testing::ValuesIn(kUnreadableModes),
                         [](const ::testing::TestParamInfo<int16_t>& info) { return ModeTestName(info.param); });

// The plug-in knows Fireworks by the executable's name, so this test runs in
// a copy of the test program named Fireworks.exe.
bool RunningAs(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* base = std::strrchr(path, '\\');
    return std::strcmp(base != nullptr ? base + 1 : path, name) == 0;
}

DWORD RunCopyNamed(const char* name, const char* filter) {
    char self[MAX_PATH], temp[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "dotwise-as-host-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string copy = folder + "\\" + name;
    DWORD code = 1;
    if (CopyFileA(self, copy.c_str(), FALSE)) {
        std::string command = "\"" + copy + "\" --gtest_filter=" + filter;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        DeleteFileA(copy.c_str());
    }
    RemoveDirectoryA(folder.c_str());
    return code;
}

int hostHandleCalls = 0;
Handle DW_CALLBACK NewHostHandle(int32_t size) {
    ++hostHandleCalls;
    void** master = static_cast<void**>(std::calloc(1, sizeof(void*)));
    *master = std::calloc(size_t(size) + 1, 1);
    return reinterpret_cast<Handle>(master);
}
void DW_CALLBACK DisposeHostHandle(Handle handle) {
    ++hostHandleCalls;
    std::free(HandleData(handle));
    std::free(handle);
}
int32_t DW_CALLBACK HostHandleSize(Handle) { return 0; }
OSErr DW_CALLBACK SetHostHandleSize(Handle, int32_t) { return memFullErr; }
Ptr DW_CALLBACK LockHostHandle(Handle handle, Boolean) {
    ++hostHandleCalls;
    return static_cast<Ptr>(HandleData(handle));
}
void DW_CALLBACK UnlockHostHandle(Handle) { ++hostHandleCalls; }

// The record then lives in the plug-in's own emulated handle: a locked
// master record whose first word is the locked data block.
void FreeEmulatedRecord(void* handle) {
    FreeGlobalRecord(*static_cast<void**>(handle));
    FreeGlobalRecord(handle);
}

TEST(DllFireworks, HandleSuiteWithANullLockOrUnlockProcIsNotCalledThrough) {
    ASSERT_NE(LoadEntry(), nullptr);
    if (!RunningAs("Fireworks.exe")) {
        EXPECT_EQ(RunCopyNamed("Fireworks.exe", "DllFireworks.*"), 0u) << "the run as Fireworks.exe failed or crashed";
        return;
    }
    for (int missing = 0; missing < 2; ++missing) {
        HandleProcs procs = {1, 8, NewHostHandle, DisposeHostHandle, HostHandleSize, SetHostHandleSize,
                             missing == 0 ? nullptr : LockHostHandle, missing == 1 ? nullptr : UnlockHostHandle,
                             nullptr, nullptr};
        hostHandleCalls = 0;
        DllHost host(plugInModeRGBColor, 3);
        host.releaseInstance = FreeEmulatedRecord;
        host.record.handleProcs = &procs;
        ASSERT_EQ(host.Start(), noErr) << missing;
        EXPECT_EQ(host.Continue(), noErr) << missing;
        ASSERT_EQ(host.Start(), noErr) << missing;  // the record found again
        EXPECT_EQ(host.Continue(), noErr) << missing;
        EXPECT_EQ(hostHandleCalls, 0) << "the suite is not usable: " << missing;
    }
}

}  // namespace

#endif
