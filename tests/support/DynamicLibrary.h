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
        m_handle = LoadLibraryA(path);
        if (m_handle == nullptr) m_error = "LoadLibrary failed, error " + std::to_string(GetLastError());
#else
        m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) m_error = dlerror();
#endif
    }
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& Error() const { return m_error; }

    // The exported function of that name, or null.
    template <typename Function>
    Function Find(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(m_handle, name)));
#else
        return reinterpret_cast<Function>(dlsym(m_handle, name));
#endif
    }

    // Unloads the library; false when the system refused.
    bool Close() {
        if (m_handle == nullptr) return true;
#if defined(_WIN32)
        const bool closed = FreeLibrary(m_handle) != 0;
#else
        const bool closed = dlclose(m_handle) == 0;
#endif
        m_handle = nullptr;
        return closed;
    }

private:
#if defined(_WIN32)
    HMODULE m_handle;
#else
    void* m_handle;
#endif
    std::string m_error;
};

#endif
