// SPDX-License-Identifier: Apache-2.0
#include "SetAsideFile.h"

#include <system_error>

#include "FileIdentity.h"

namespace vorn_acquire {
namespace {

namespace fs = std::filesystem;

// The names an old file of `path` goes by beside it: ".<name>.vorn-acquire-old", then with "-2", "-3", ...
fs::path AsideNameFor(const fs::path& path, int number) {
    // Number 1 gives the plain name and 2 the first suffixed one, "-2".
    const fs::path base = path.parent_path() / ("." + path.filename().string() + ".vorn-acquire-old");
    return number < 2 ? base : fs::path(base.string() + "-" + std::to_string(number));
}

// The file a run replaces: what a link names, or the path itself.
fs::path Replaced(const std::string& path) {
    std::error_code code;
    // symlink_status looks at the link itself; status would follow it and never report a link.
    return fs::is_symlink(fs::symlink_status(path, code)) ? vorn_cli::ResolvedTarget(path) : fs::path(path);
}

// A name beside `path` that nothing has.
fs::path FreeAsideName(const fs::path& path) {
    for (int number = 1;; ++number) {
        std::error_code error;
        const fs::path candidate = AsideNameFor(path, number);
        // Not following links here means that even a dangling link counts as a taken name.
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

}  // namespace

// The object exists before anything is moved, but holds nothing until the rename has succeeded, so
// destroying it on an early return moves no file.
std::unique_ptr<SetAsideFile> SetAsideFile::SetAside(const std::string& path, std::string& error) {
    std::error_code code;
    const bool link = fs::is_symlink(fs::symlink_status(path, code));
    std::unique_ptr<SetAsideFile> file(new SetAsideFile(Replaced(path).string()));
    const fs::file_status status = fs::symlink_status(file->path_, code);
    // Nothing to move is not a failure: the caller gets an object whose Discard, Restore and Leave
    // have no effect. Null is kept for a failed rename.
    if (!fs::is_regular_file(status)) return file;
    if (link) file->linkTarget_ = file->path_;
    file->bytes_ = fs::file_size(file->path_, code);
    const fs::path aside = FreeAsideName(file->path_);
    // The new name is in the same directory, so this only renames and copies no data.
    fs::rename(file->path_, aside, code);
    if (code) {
        error = "cannot move the existing " + path + " aside for the run: " + code.message();
        return nullptr;
    }
    file->aside_ = aside;
    file->moved_ = true;
    file->holding_ = true;
    return file;
}

std::vector<fs::path> SetAsideFile::LeftOver(const std::string& path) {
    const fs::path replaced = Replaced(path);
    std::vector<fs::path> found;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception. A bare file name has an empty parent path, hence ".".
    for (const fs::directory_entry& entry : fs::directory_iterator(
             replaced.parent_path().empty() ? fs::path(".") : replaced.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        const std::string base = AsideNameFor(replaced.filename(), 1).string();
        // Accepts the plain name or the name followed by "-" and digits: a suffix of "-2" matches,
        // "-2x" does not.
        if (name == base || (name.rfind(base + "-", 0) == 0 &&
                             name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos))
            found.push_back(replaced.parent_path() / name);
    }
    return found;
}

// After Discard, Leave or a successful Restore nothing is held and this does nothing. A failure
// cannot be reported from here, so the result is dropped.
SetAsideFile::~SetAsideFile() { static_cast<void>(Restore()); }

void SetAsideFile::Discard() {
    if (!holding_) return;
    std::error_code ignored;
    fs::remove(aside_, ignored);
    // Cleared even if the removal failed; otherwise the destructor would move the old file over
    // the run's new data.
    holding_ = false;
}

bool SetAsideFile::Restore() {
    if (!holding_) return true;
    std::error_code error;
    fs::rename(aside_, path_, error);
    // Still holding after a failure, so a later call, at the latest the destructor's, tries again.
    if (error) return false;
    holding_ = false;
    return true;
}

// moved_ stays true, so Moved still tells that an old file was set aside.
void SetAsideFile::Leave() { holding_ = false; }

}  // namespace vorn_acquire
