// SPDX-License-Identifier: Apache-2.0
// One run owns a data file at a time: an advisory lock on a hidden file beside the file the data go to
// (".<name>.vorn-acquire-lock", beside the link's target when the name is a link), holding the owner's
// process id so that a second run can name it. The lock goes with the process, also when it is killed;
// the lock file is removed when the run ends normally. Only regular files (or names not yet taken) are
// locked: a FIFO or a device has no file to keep whole. Where no lock file can be made (a directory
// that is not there or not writable), the run goes on without one: its own data file cannot be made
// there either, and the run's error then says why.
#ifndef VORN_ACQUIRE_RUN_LOCK_H
#define VORN_ACQUIRE_RUN_LOCK_H

#include <memory>
#include <string>

namespace vorn_acquire {

class RunLock {
public:
    // Takes the lock for the data file `path`. Null with `error` set when another run holds it, naming
    // that run's process.
    static std::unique_ptr<RunLock> Take(const std::string& path, std::string& error);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The lock file's name beside the data file `path` (after following links).
    static std::string LockFileFor(const std::string& path);

private:
    RunLock() = default;
    // What a second run is told; `lockText` is what the lock file holds (the first run's process id
    // and a line end), empty when unknown.
    static std::string Busy(const std::string& path, const std::string& lockText);

    std::string lockFile_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace vorn_acquire

#endif
