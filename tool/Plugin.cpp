// SPDX-License-Identifier: Apache-2.0
#include "Plugin.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "PluginLoader.h"

namespace vorn_acquire {
namespace {

namespace fs = std::filesystem;

fs::path ProgramDirectory() {
    const std::string executable = loader::ExecutablePath();
    return executable.empty() ? fs::path(".") : fs::path(executable).parent_path();
}

// Relative to the program's directory, from the install layout (tool/CMakeLists.txt).
fs::path InstalledFile(const char* directory, const char* file) {
    return (ProgramDirectory() / directory / file).lexically_normal();
}

// Files, in the order they are tried; the last is the bare SONAME, for the loader to search.
std::vector<std::string> PluginCandidates() {
    const fs::path beside = (ProgramDirectory() / loader::kPluginFile).lexically_normal();
    const fs::path installed = InstalledFile(VORN_ACQUIRE_LIBDIR, loader::kPluginFile);
    std::vector<std::string> candidates{beside.string()};
    if (installed != beside) candidates.push_back(installed.string());
    candidates.emplace_back(loader::kPluginFile);
    return candidates;
}

}  // namespace

Plugin::Plugin(const std::string& path, bool simulator) {
    const std::string simulatorFile = InstalledFile(VORN_ACQUIRE_SIMULATOR_DIR, loader::kDriverFile).string();
    if (simulator) {
        std::string why;
        driver_ = loader::Open(simulatorFile, why);
        if (driver_ == nullptr) {
            error_ = "cannot load the simulated card '" + simulatorFile + "': " + why +
                     "\n(it is installed with the component Simulator)";
            return;
        }
    }
    const std::string loaded = Load(path);
    if (handle_ == nullptr) {
        std::error_code error;
        if (lacksDriver_ && !simulator) {
            error_ += "\nThe plug-in needs the card's driver " + std::string(loader::kDriverFile) +
                      ": install the vendor's driver, or drive the simulated card with --simulator" +
                      (fs::exists(simulatorFile, error) ? " (" + simulatorFile + ")."
                                                        : " (not installed here: the component Simulator).");
        } else if (path.empty()) {
            error_ += "\nName the plug-in's file with --library PATH.";
        }
        return;
    }
    std::string why;
    create_ = reinterpret_cast<CreateFunction>(loader::Find(handle_, "CreateCarder", why));
    if (create_ == nullptr) {
        error_ = "plug-in '" + loaded + "' has no CreateCarder: " + why;
        return;
    }
    destroy_ = reinterpret_cast<DestroyFunction>(loader::Find(handle_, "DistoryCarder", why));
    if (destroy_ == nullptr) error_ = "plug-in '" + loaded + "' has no DistoryCarder: " + why;
}

std::string Plugin::Load(const std::string& path) {
    std::string why;
    if (!path.empty()) {
        handle_ = loader::Open(path, why);
        if (handle_ == nullptr) {
            error_ = "cannot load plug-in '" + path + "': " + why;
            lacksDriver_ = loader::LacksDriver(path, why);
        }
        return path;
    }
    std::string tried;
    for (const std::string& candidate : PluginCandidates()) {
        const bool bareName = candidate == loader::kPluginFile;
        std::error_code error;
        if (!bareName && !fs::exists(candidate, error)) {
            tried += "\n  " + candidate + ": not found";
            continue;
        }
        handle_ = loader::Open(candidate, why);
        if (handle_ != nullptr) return candidate;
        tried += "\n  " + candidate + (bareName ? " (the loader's search path): " : ": ") + why;
        lacksDriver_ = loader::LacksDriver(candidate, why);
        if (!bareName) break;
    }
    error_ = "cannot load the plug-in " + std::string(loader::kPluginFile) + "; tried:" + tried;
    return std::string();
}

Plugin::~Plugin() {
    if (keepLoaded_) return;
    if (handle_ != nullptr) loader::Close(handle_);
    if (driver_ != nullptr) loader::Close(driver_);
}

}  // namespace vorn_acquire
