// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "RunLock.h"

namespace vorn_acquire {
namespace {

// What the lock file holds: the owner's process id and a line end, or nothing.
std::string OwnerOf(int fd) {
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

}  // namespace

std::unique_ptr<RunLock> RunLock::Take(const std::string& path, std::string& error) {
    std::unique_ptr<RunLock> lock(new RunLock);
    lock->lockFile_ = LockFileFor(path);
    // A run that ends removes the lock file while it holds the lock; one that opened that file just
    // before then holds a lock on a file no longer there, and so opens the new one again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(lock->lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return lock;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            const std::string owner = OwnerOf(fd);
            close(fd);
            if (code != EWOULDBLOCK) return lock;
            error = Busy(path, owner);
            return nullptr;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && stat(lock->lockFile_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            // Without the id the lock holds all the same; a second run then names no process.
            const std::string pid = std::to_string(getpid()) + "\n";
            const bool identified = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) > 0;
            static_cast<void>(identified);
            lock->fd_ = fd;
            return lock;
        }
        close(fd);
    }
    return lock;
}

RunLock::~RunLock() {
    if (fd_ < 0) return;
    unlink(lockFile_.c_str());
    close(fd_);
}

}  // namespace vorn_acquire
