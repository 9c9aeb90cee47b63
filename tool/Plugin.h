// Loads the VornCarder plug-in and finds its two entry points.
#ifndef VORN_ACQUIRE_PLUGIN_H
#define VORN_ACQUIRE_PLUGIN_H

#include <string>

class CardInterface;

namespace vorn_acquire {

class Plugin {
public:
    using CreateFunction = CardInterface* (*)();
    using DestroyFunction = void (*)();

    // Loads path; on failure ok() is false and error() holds the path and the loader's reason.
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ok() const { return create_ != nullptr && destroy_ != nullptr; }
    const std::string& error() const { return error_; }
    CardInterface* createCarder() const { return create_(); }
    void distoryCarder() const { destroy_(); }
    // Leaves the plug-in loaded at the end, for a card object that lives until the process ends.
    void keepLoaded() { keepLoaded_ = true; }

private:
    void* handle_ = nullptr;
    CreateFunction create_ = nullptr;
    DestroyFunction destroy_ = nullptr;
    bool keepLoaded_ = false;
    std::string error_;
};

// The plug-in next to the running executable (or in ../lib, the build and install layout on POSIX systems).
std::string defaultPluginPath();

}  // namespace vorn_acquire

#endif
