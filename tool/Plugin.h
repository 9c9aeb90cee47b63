// SPDX-License-Identifier: Apache-2.0
// Loads the VornCarder plug-in and finds its two entry points. Without a path the plug-in is looked
// for beside the program, then in the library directory of the program's installation (the install
// layout configured at build time, relative to the program's directory; the build tree has the same
// layout), then by its SONAME through the loader's own search. With the simulator asked for, the
// simulated card installed with the program is loaded first, from its private directory, and the
// plug-in binds to it as its RMidDriver: the loader never finds it there on its own.
#ifndef VORN_ACQUIRE_PLUGIN_H
#define VORN_ACQUIRE_PLUGIN_H

#include <memory>
#include <string>

class CardInterface;

namespace vorn_acquire {

class Plugin {
public:
    using CreateFunction = CardInterface* (*)();
    using DestroyFunction = void (*)();

    // Loads path (empty: looks for the plug-in). A file found that does not load is reported, not
    // passed over. Null on failure, with `error` naming every place tried with the loader's reasons,
    // and what to do when it is the card's driver that is missing.
    static std::unique_ptr<Plugin> Load(const std::string& path, bool simulator, std::string& error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    CardInterface* CreateCarder() const { return create_(); }
    void DistoryCarder() const { destroy_(); }
    // Leaves the plug-in loaded at the end, for a card object that lives until the process ends.
    void KeepLoaded() { keepLoaded_ = true; }

private:
    Plugin() = default;
    // Loads the plug-in into handle_, or leaves handle_ null with the reason in `error` and
    // `lacksDriver` set when the card's driver is what is missing; answers the file loaded.
    std::string Open(const std::string& path, bool& lacksDriver, std::string& error);

    void* driver_ = nullptr;
    void* handle_ = nullptr;
    CreateFunction create_ = nullptr;
    DestroyFunction destroy_ = nullptr;
    bool keepLoaded_ = false;
};

}  // namespace vorn_acquire

#endif
