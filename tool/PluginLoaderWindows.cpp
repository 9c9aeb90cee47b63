// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "PluginLoader.h"

namespace vorn_acquire {
namespace loader {
namespace {

std::string LastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

}  // namespace

const char kPluginFile[] = "VornCarder.dll";
const char kDriverFile[] = "RMidDriver.dll";

void* Open(const std::string& path, std::string& error) {
    const HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) error = LastErrorText();
    return reinterpret_cast<void*>(library);
}

// ERROR_MOD_NOT_FOUND for a file that is there: a DLL it imports is missing, and the plug-in's one
// import beyond the system's DLLs is the driver (the runtime is linked statically).
bool LacksDriver(const std::string& path, const std::string& error) {
    std::error_code ignored;
    return error.rfind("error 126:", 0) == 0 && std::filesystem::is_regular_file(path, ignored);
}

Function Find(void* library, const char* name, std::string& error) {
    // FARPROC and Function are both plain function pointers.
    const auto function = reinterpret_cast<Function>(GetProcAddress(static_cast<HMODULE>(library), name));
    if (function == nullptr) error = LastErrorText();
    return function;
}

void Close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ExecutablePath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string();
}

}  // namespace loader
}  // namespace vorn_acquire
