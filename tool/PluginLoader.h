// SPDX-License-Identifier: Apache-2.0
// The system's dynamic loader as the tool uses it: dlopen on POSIX systems (PluginLoaderPosix.cpp),
// LoadLibrary on Windows (PluginLoaderWindows.cpp).
#ifndef VORN_ACQUIRE_PLUGIN_LOADER_H
#define VORN_ACQUIRE_PLUGIN_LOADER_H

#include <string>

namespace vorn_acquire {
namespace loader {

using Function = void (*)();

// The plug-in's file name on this system.
extern const char kPluginFile[];
// The file name of the card's driver the plug-in imports.
extern const char kDriverFile[];

// The loaded library, or null with the loader's reason in error.
void* Open(const std::string& path, std::string& error);
// Whether open(path) failed with error for want of the card's driver, which the plug-in imports.
bool LacksDriver(const std::string& path, const std::string& error);
// The exported function of that name, or null with the loader's reason in error.
Function Find(void* library, const char* name, std::string& error);
void Close(void* library);

// The running executable's own file, or "" when the system does not say.
std::string ExecutablePath();

}  // namespace loader
}  // namespace vorn_acquire

#endif
