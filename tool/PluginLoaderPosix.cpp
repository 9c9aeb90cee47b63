// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "PluginHints.h"
#include "PluginLoader.h"

namespace vorn_acquire {
namespace loader {
namespace {

std::string DlerrorText() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

}  // namespace

// The SONAME: present wherever the library is installed, also without its development files.
const char kPluginFile[] = "libVornCarder.so.1";
const char kDriverFile[] = "libRMidDriver.so";

void* Open(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) error = DlerrorText();
    return library;
}

// The loader names the dependency it did not find.
bool LacksDriver(const std::string&, const std::string& error) {
    return vorn_cli::LoaderLacksLibrary(error, kDriverFile);
}

Function Find(void* library, const char* name, std::string& error) {
    // dlsym answers void*; POSIX guarantees it converts to a function pointer.
    const auto function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) error = DlerrorText();
    return function;
}

void Close(void* library) { dlclose(library); }

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace loader
}  // namespace vorn_acquire
