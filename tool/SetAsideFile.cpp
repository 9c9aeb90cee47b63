// SPDX-License-Identifier: Apache-2.0
#include "SetAsideFile.h"

#include <system_error>

#include "FileIdentity.h"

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

std::unique_ptr<SetAsideFile> SetAsideFile::SetAside(const std::string& path, std::string& error) {
    std::error_code code;
    const bool link = fs::is_symlink(fs::symlink_status(path, code));
    std::unique_ptr<SetAsideFile> file(
        new SetAsideFile(link ? vorn_cli::ResolvedTarget(path).string() : path));
    const fs::file_status status = fs::symlink_status(file->path_, code);
    if (!fs::is_regular_file(status)) return file;
    if (link) file->linkTarget_ = file->path_;
    file->bytes_ = fs::file_size(file->path_, code);
    const fs::path aside = FreeAsideName(file->path_);
    fs::rename(file->path_, aside, code);
    if (code) {
        error = "cannot move the existing " + path + " aside for the run: " + code.message();
        return nullptr;
    }
    file->aside_ = aside;
    file->moved_ = true;
    return file;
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
