// SPDX-License-Identifier: Apache-2.0
#include "Plugin.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "PluginHints.h"
#include "PluginLoader.h"

namespace vorn_acquire {
namespace {

namespace fs = std::filesystem;

// Loads the plug-in library, and on request the simulated driver before it, then looks up the two
// functions that create and destroy a card object. Load runs the sequence and leaves the choice of
// file to Open, which takes the caller's path or walks the candidate list. On failure Load returns
// null with the reason in error, and the half-built Plugin's destructor releases whatever was
// already loaded.
fs::path ProgramDirectory() {
    const std::string executable = loader::ExecutablePath();
    return executable.empty() ? fs::path(".") : fs::path(executable).parent_path();
}

// Relative to the program's directory, from the install layout (tool/CMakeLists.txt).
fs::path InstalledFile(const char* directory, const char* file) {
    // The path is tidied as text, without touching the disk: a program in /opt/a/bin with
    // directory "../lib" gives /opt/a/lib/ plus the file name.
    return (ProgramDirectory() / directory / file).lexically_normal();
}

// Files, in the order they are tried; the last is the bare SONAME, for the loader to search.
std::vector<std::string> PluginCandidates() {
    const fs::path beside = (ProgramDirectory() / loader::kPluginFile).lexically_normal();
    const fs::path installed = InstalledFile(VORN_ACQUIRE_LIBDIR, loader::kPluginFile);
    std::vector<std::string> candidates{beside.string()};
    // Both paths are normalized, so they compare equal when the library directory is the program's
    // own, and the same file is not tried twice.
    if (installed != beside) candidates.push_back(installed.string());
    candidates.emplace_back(loader::kPluginFile);
    return candidates;
}

}  // namespace

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, bool simulator, std::string& error) {
    std::unique_ptr<Plugin> plugin(new Plugin);
    const std::string simulatorFile = InstalledFile(VORN_ACQUIRE_SIMULATOR_DIR, loader::kDriverFile).string();
    if (simulator) {
        std::string why;
        // Loaded ahead of the plug-in, so that the driver is already in the process when the
        // plug-in that needs it is opened.
        plugin->driver_ = loader::Open(simulatorFile, why);
        if (plugin->driver_ == nullptr) {
            error = "cannot load the simulated card '" + simulatorFile + "': " + why +
                    "\n(it is installed with the component Simulator)";
            return nullptr;
        }
    }
    bool lacksDriver = false;
    const std::string loaded = plugin->Open(path, lacksDriver, error);
    // The handle decides, not the returned name: Open returns a path it was given even when
    // loading it failed.
    if (plugin->handle_ == nullptr) {
        std::error_code code;
        if (lacksDriver && !simulator) {
            error += "\n" + vorn_cli::MissingDriverHint(loader::kDriverFile,
                                                        "drive the simulated card with --simulator",
                                                        simulatorFile, fs::exists(simulatorFile, code));
        } else if (path.empty()) {
            error += "\n" + vorn_cli::UnnamedPluginHint("--library PATH");
        }
        return nullptr;
    }
    std::string why;
    // The name is matched at run time against the plug-in's exports, so a changed spelling here
    // still compiles but fails to load.
    plugin->create_ = reinterpret_cast<CreateFunction>(loader::Find(plugin->handle_, "CreateCarder", why));
    if (plugin->create_ == nullptr) {
        error = "plug-in '" + loaded + "' has no CreateCarder: " + why;
        return nullptr;
    }
    plugin->destroy_ = reinterpret_cast<DestroyFunction>(loader::Find(plugin->handle_, "DistoryCarder", why));
    if (plugin->destroy_ == nullptr) {
        error = "plug-in '" + loaded + "' has no DistoryCarder: " + why;
        return nullptr;
    }
    return plugin;
}

std::string Plugin::Open(const std::string& path, bool& lacksDriver, std::string& error) {
    std::string why;
    // A path given by the caller is the only one tried; there is no fallback to the installed
    // copies.
    if (!path.empty()) {
        handle_ = loader::Open(path, why);
        if (handle_ == nullptr) {
            error = "cannot load plug-in '" + path + "': " + why;
            lacksDriver = loader::LacksDriver(path, why);
        }
        return path;
    }
    std::string tried;
    for (const std::string& candidate : PluginCandidates()) {
        const bool bareName = candidate == loader::kPluginFile;
        std::error_code code;
        // The bare name skips this check because the loader, not the current directory, decides
        // where it is found.
        if (!bareName && !fs::exists(candidate, code)) {
            tried += "\n  " + candidate + ": not found";
            continue;
        }
        handle_ = loader::Open(candidate, why);
        if (handle_ != nullptr) return candidate;
        tried += "\n  " + candidate + (bareName ? " (the loader's search path): " : ": ") + why;
        lacksDriver = loader::LacksDriver(candidate, why);
        // A file that exists but does not load ends the search, so its error is reported instead
        // of being hidden by another copy. If the first candidate is missing and the second fails,
        // the message lists those two and the bare name is never tried.
        if (!bareName) break;
    }
    error = "cannot load the plug-in " + std::string(loader::kPluginFile) + "; tried:" + tried;
    return std::string();
}

Plugin::~Plugin() {
    if (keepLoaded_) return;
    // The reverse of the loading order: the plug-in goes before the driver it uses.
    if (handle_ != nullptr) loader::Close(handle_);
    if (driver_ != nullptr) loader::Close(driver_);
}

}  // namespace vorn_acquire
