#include "Plugin.h"

#include <filesystem>

#include "PluginLoader.h"

namespace vorn_acquire {

Plugin::Plugin(const std::string& path) {
    std::string why;
    handle_ = loader::open(path, why);
    if (handle_ == nullptr) {
        error_ = "cannot load plug-in '" + path + "': " + why;
        return;
    }
    create_ = reinterpret_cast<CreateFunction>(loader::find(handle_, "CreateCarder", why));
    if (create_ == nullptr) {
        error_ = "plug-in '" + path + "' has no CreateCarder: " + why;
        return;
    }
    destroy_ = reinterpret_cast<DestroyFunction>(loader::find(handle_, "DistoryCarder", why));
    if (destroy_ == nullptr) error_ = "plug-in '" + path + "' has no DistoryCarder: " + why;
}

Plugin::~Plugin() {
    if (handle_ != nullptr && !keepLoaded_) loader::close(handle_);
}

std::string defaultPluginPath() {
    namespace fs = std::filesystem;
    const std::string executable = loader::executablePath();
    const fs::path directory = executable.empty() ? fs::path(".") : fs::path(executable).parent_path();
    const fs::path beside = directory / loader::kPluginFile;
    const fs::path inLib = directory / ".." / "lib" / loader::kPluginFile;
    std::error_code error;
    if (!fs::exists(beside, error) && fs::exists(inLib, error)) return inLib.string();
    return beside.string();
}

}  // namespace vorn_acquire
