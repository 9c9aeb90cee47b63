// SPDX-License-Identifier: Apache-2.0
// The built plug-in loaded the way a host loads it, with its two factory
// functions looked up: the start of every test that drives the library
// through its exported functions alone.
//
// Invariant: Ready() is true only while the library is loaded and both
// CreateCarder and DistoryCarder were found; otherwise Error() says which step
// failed.
#ifndef VORNCARDER_TESTS_LOADEDPLUGIN_H
#define VORNCARDER_TESTS_LOADEDPLUGIN_H

#include <string>

#include "DynamicLibrary.h"
#include "VornCarder.h"

class LoadedPlugin {
public:
    explicit LoadedPlugin(const char* path) : library_(path) {
        if (!library_.IsLoaded()) {
            error_ = library_.Error();
            return;
        }
        create_ = library_.Find<CardInterface* (*)()>("CreateCarder");
        destroy_ = library_.Find<void (*)()>("DistoryCarder");
        if (create_ == nullptr) error_ = std::string(path) + " exports no CreateCarder";
        if (destroy_ == nullptr) error_ = std::string(path) + " exports no DistoryCarder";
    }

    bool Ready() const { return create_ != nullptr && destroy_ != nullptr; }
    const std::string& Error() const { return error_; }

    // The library's own functions; only while Ready().
    CardInterface* CreateCarder() const { return create_(); }
    void DistoryCarder() const { destroy_(); }

    // Unloads the library; false when the system refused.
    bool Close() {
        create_ = nullptr;
        destroy_ = nullptr;
        return library_.Close();
    }

private:
    DynamicLibrary library_;
    CardInterface* (*create_)() = nullptr;
    void (*destroy_)() = nullptr;
    std::string error_;
};

#endif
