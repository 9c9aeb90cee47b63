// SPDX-License-Identifier: Apache-2.0
// An existing file that a run is about to replace (its data file or its description), moved out of the way
// under a hidden name beside it until the run's own is whole on the disk. Nothing existing is lost by a run
// that does not end well: unless Discard or Leave is called, the old file goes back to its name (over
// whatever the run left there) when this object is destroyed, also when an exception ends the run; a run
// killed leaves it at ".<name>.vorn-acquire-old", where the next run finds it (LeftOver). Only regular files
// are moved; a FIFO, a device or a directory is left where it is (data written there go into it, or the write
// fails). A link is followed: the regular file it names is moved aside beside itself, and the link stays, so
// that the new data go where it points.
#ifndef VORN_ACQUIRE_SET_ASIDE_FILE_H
#define VORN_ACQUIRE_SET_ASIDE_FILE_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vorn_acquire {

class SetAsideFile {
public:
    // Moves the regular file `path` names aside (and holds nothing when it names none); null with
    // `error` set when it could not be moved.
    static std::unique_ptr<SetAsideFile> SetAside(const std::string& path, std::string& error);
    ~SetAsideFile();
    SetAsideFile(const SetAsideFile&) = delete;
    SetAsideFile& operator=(const SetAsideFile&) = delete;

    // True when an old file was moved aside, and while it is held there.
    bool Moved() const { return moved_; }
    bool Holding() const { return holding_; }
    // The old file's size, when one was moved aside.
    std::uintmax_t Bytes() const { return bytes_; }
    // Deletes the old file: the run has data of its own. Does nothing when none is held.
    void Discard();
    // Puts the old file back under its name; false, with the old file still at AsideName(), when that
    // failed. Does nothing when none is held.
    bool Restore();
    // Stops holding the old file, which stays at AsideName(): the run's own file is there but not whole,
    // and neither is put over the other.
    void Leave();

    // Old files that runs which did not end kept aside for `path` (a link followed, as SetAside does).
    static std::vector<std::filesystem::path> LeftOver(const std::string& path);
    const std::filesystem::path& AsideName() const { return aside_; }
    // The file moved aside when `path` was a link to it, or empty.
    const std::filesystem::path& LinkTarget() const { return linkTarget_; }

private:
    explicit SetAsideFile(const std::string& path) : path_(path) {}

    std::filesystem::path path_;
    std::filesystem::path aside_;  // where the old file went, when one was moved
    bool holding_ = false;
    std::filesystem::path linkTarget_;
    std::uintmax_t bytes_ = 0;
    bool moved_ = false;
};

}  // namespace vorn_acquire

#endif
