// The Windows build: loads the .8bf and finds its entry point the way a host
// does, by the name in the property list ("PIPL" 16000): 'wx86' in 32-bit
// processes, '8664' in 64-bit ones.
#include <windows.h>

#include <cstring>

#include "cli/PluginLoader.h"

namespace {
#ifdef _WIN64
constexpr uint32_t kEntryProperty = PIWin64X86CodeProperty;
#else
constexpr uint32_t kEntryProperty = PIWin32X86CodeProperty;
#endif

std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(size_t(length - 1));
    return wide;
}

std::string Narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(size_t(length - 1));
    return narrow;
}

// The plug-in beside the executable.
std::wstring DefaultPluginPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + Widen(DOTWISE_DEFAULT_PLUGIN);
}

uint32_t Load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The entry point's name from the property list; false when the list is
// damaged or has no such property.
bool FindEntryName(const uint8_t* list, size_t size, std::string* name) {
    if (size < 10) return false;
    const uint32_t count = Load32(list + 6);
    size_t offset = 10;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - offset < 16) return false;
        const uint32_t key = Load32(list + offset + 4);
        const uint32_t length = Load32(list + offset + 12);
        offset += 16;
        if (length > size - offset) return false;
        if (key == kEntryProperty) {
            const char* text = reinterpret_cast<const char*>(list + offset);
            *name = std::string(text, strnlen(text, length));
            return !name->empty();
        }
        offset += length;
    }
    return false;
}

std::string ErrorText(DWORD code) { return "Windows error " + std::to_string(code); }
}  // namespace

void LimitPluginThreads(int threads) {
    if (threads <= 0) return;
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
    // The first `threads` processors of those the process may use.
    DWORD_PTR kept = 0;
    for (int count = 0; process != 0 && count < threads; ++count) {
        const DWORD_PTR lowest = process & (~process + 1);
        kept |= lowest;
        process &= ~lowest;
    }
    if (kept != 0) SetProcessAffinityMask(GetCurrentProcess(), kept);
}

bool LoadPluginEntry(const std::string& path, PluginMainProc* entry, std::string* error) {
    const std::wstring file = path.empty() ? DefaultPluginPath() : Widen(path);
    const std::string shown = Narrow(file);
    const std::string prefix = "cannot load plug-in " + shown + ": ";
    // The plug-in stays loaded for the life of the process, as in a host.
    HMODULE module = LoadLibraryW(file.c_str());
    if (module == nullptr) {
        *error = prefix + ErrorText(GetLastError());
        return false;
    }
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(16000), L"PIPL");
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* list = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (list == nullptr) {
        *error = prefix + "it has no property list (PIPL 16000)";
        FreeLibrary(module);
        return false;
    }
    std::string name;
    if (!FindEntryName(static_cast<const uint8_t*>(list), SizeofResource(module, resource), &name)) {
        *error = prefix + "its property list names no entry point for this process";
        FreeLibrary(module);
        return false;
    }
    FARPROC address = GetProcAddress(module, name.c_str());
    if (address == nullptr) {
        *error = prefix + "it exports no " + name;
        FreeLibrary(module);
        return false;
    }
    *entry = reinterpret_cast<PluginMainProc>(reinterpret_cast<void*>(address));
    return true;
}

// The plug-in's blocks are GlobalAlloc'ed movable memory, locked once while
// they live; global memory belongs to the process, not to the module.
bool PluginReadsInputFirst() { return false; }

void FreePluginBlock(void* address) {
    if (address == nullptr) return;
    HGLOBAL memory = GlobalHandle(address);
    if (memory == nullptr) return;
    GlobalUnlock(memory);
    GlobalFree(memory);
}
