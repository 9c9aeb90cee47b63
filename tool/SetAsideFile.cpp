// SPDX-License-Identifier: Apache-2.0
#include "SetAsideFile.h"

#include <system_error>

namespace vorn_acquire {
namespace {

namespace fs = std::filesystem;

// A name beside `path` that nothing has: ".<name>.vorn-acquire-old", then with "-2", "-3", ...
fs::path FreeAsideName(const fs::path& path) {
    const fs::path base = path.parent_path() / ("." + path.filename().string() + ".vorn-acquire-old");
    fs::path candidate = base;
    for (int number = 2;; ++number) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
        candidate = base.string() + "-" + std::to_string(number);
    }
}

}  // namespace

SetAsideFile::SetAsideFile(const std::string& path) : path_(path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path_, error);
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return;
    if (fs::is_regular_file(status)) bytes_ = fs::file_size(path_, error);
    const fs::path aside = FreeAsideName(path_);
    fs::rename(path_, aside, error);
    if (error) {
        error_ = "cannot move the existing " + path + " aside for the run: " + error.message();
        return;
    }
    aside_ = aside;
    moved_ = true;
}

SetAsideFile::~SetAsideFile() { static_cast<void>(Restore()); }

void SetAsideFile::Discard() {
    if (aside_.empty()) return;
    std::error_code ignored;
    fs::remove(aside_, ignored);
    aside_.clear();
}

bool SetAsideFile::Restore() {
    if (aside_.empty()) return true;
    std::error_code error;
    fs::rename(aside_, path_, error);
    if (error) return false;
    aside_.clear();
    return true;
}

}  // namespace vorn_acquire
