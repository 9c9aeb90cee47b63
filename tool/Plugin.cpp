#include "Plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace vorn_acquire {
namespace {

const char kPluginFile[] = "libVornCarder.so";

std::string dlerrorText() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

Plugin::Plugin(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = "cannot load plug-in '" + path + "': " + dlerrorText();
        return;
    }
    // dlsym answers void*; POSIX guarantees it converts to a function pointer.
    create_ = reinterpret_cast<CreateFunction>(dlsym(handle_, "CreateCarder"));
    if (create_ == nullptr) {
        error_ = "plug-in '" + path + "' has no CreateCarder: " + dlerrorText();
        return;
    }
    destroy_ = reinterpret_cast<DestroyFunction>(dlsym(handle_, "DistoryCarder"));
    if (destroy_ == nullptr) error_ = "plug-in '" + path + "' has no DistoryCarder: " + dlerrorText();
}

Plugin::~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::string defaultPluginPath() {
    const std::string directory = executableDirectory();
    const std::string beside = directory + "/" + kPluginFile;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    const std::string inLib = directory + "/../lib/" + kPluginFile;
    if (access(inLib.c_str(), F_OK) == 0) return inLib;
    return beside;
}

}  // namespace vorn_acquire
