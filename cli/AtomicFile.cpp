// SPDX-License-Identifier: Apache-2.0
#include "AtomicFile.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace vorn_cli {
namespace {

#ifdef _WIN32
constexpr int kCreateNew = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;
int OpenFile(const char* name, int flags, int mode) { return _open(name, flags, mode); }
int WriteBytes(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
int CloseFile(int fd) { return _close(fd); }
int FlushFile(int fd) { return _commit(fd); }
// A rename is the directory's own on Windows' file systems.
bool FlushDirectory(const std::filesystem::path&) { return true; }
#else
// Exclusive creation fails on any name that is taken, a symbolic link too, wherever it points.
constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileMode = 0666;
int OpenFile(const char* name, int flags, int mode) { return open(name, flags, mode); }
ssize_t WriteBytes(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
int CloseFile(int fd) { return close(fd); }
int FlushFile(int fd) { return fsync(fd); }
// A rename reaches the disk with its directory.
bool FlushDirectory(const std::filesystem::path& directory) {
    const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}
#endif

// The temporary files' names keep this much of the final name, so that a name that fits fits with
// the temporary one's additions too.
constexpr std::size_t kKeptNameBytes = 64;

// Makes a new file beside `path` under a name nothing had (".<name>.<random>.tmp"), never opening a
// file or following a link that was there; its descriptor, or -1 with `error` set.
int CreateTemporaryBeside(const std::string& path, std::string& temporary, std::string& error) {
    const std::filesystem::path final(path);
    const std::string kept = final.filename().string().substr(0, kKeptNameBytes);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        temporary = (final.parent_path() / ("." + kept + suffix)).string();
        const int fd = OpenFile(temporary.c_str(), kCreateNew, kNewFileMode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = "cannot create a temporary file beside " + path + " (" + temporary + "): " + std::strerror(errno);
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto count = WriteBytes(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    std::string temporary;
    const int fd = CreateTemporaryBeside(path, temporary, error);
    if (fd < 0) return false;
    // The text on the disk before the name leads to it.
    bool written = WriteAll(fd, text) && FlushFile(fd) == 0;
    const int writeErrno = written ? 0 : errno;
    if (CloseFile(fd) != 0 && written) {
        written = false;
    }
    if (!written) {
        error = "writing " + temporary + " failed: " + std::strerror(writeErrno != 0 ? writeErrno : errno);
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        error = "cannot rename " + temporary + " to " + path + ": " + renameError.message();
        std::remove(temporary.c_str());
        return false;
    }
    if (!FlushDirectory(std::filesystem::path(path).parent_path())) {
        error = "flushing the directory of " + path + " to the disk failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CanWriteFileAtomically(const std::string& path, std::string& error) {
    std::string temporary;
    const int fd = CreateTemporaryBeside(path, temporary, error);
    if (fd < 0) return false;
    CloseFile(fd);
    std::remove(temporary.c_str());
    // The final name is tried too: the system may refuse it (too long, say) where the shorter temporary
    // name passed.
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ignored);
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) return true;
    if (std::filesystem::exists(status)) {
        error = "cannot replace " + path + ": it is not a file";
        return false;
    }
    const int probe = OpenFile(path.c_str(), kCreateNew, kNewFileMode);
    if (probe < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    CloseFile(probe);
    std::remove(path.c_str());
    return true;
}

}  // namespace vorn_cli
