// SPDX-License-Identifier: Apache-2.0
// A shared library loaded at run time, as a host loads the plug-in: dlopen on
// POSIX systems, LoadLibrary on Windows.
#ifndef VORNCARDER_TESTS_DYNAMICLIBRARY_H
#define VORNCARDER_TESTS_DYNAMICLIBRARY_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

class DynamicLibrary {
public:
    explicit DynamicLibrary(const char* path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path);
        if (handle_ == nullptr) error_ = "LoadLibrary failed, error " + std::to_string(GetLastError());
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) error_ = dlerror();
#endif
    }
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }

    // The exported function of that name, or null.
    template <typename Function>
    Function Find(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
    }

    // Unloads the library; false when the system refused.
    bool Close() {
        if (handle_ == nullptr) return true;
#if defined(_WIN32)
        const bool closed = FreeLibrary(handle_) != 0;
#else
        const bool closed = dlclose(handle_) == 0;
#endif
        handle_ = nullptr;
        return closed;
    }

private:
#if defined(_WIN32)
    HMODULE handle_;
#else
    void* handle_;
#endif
    std::string error_;
};

#endif
