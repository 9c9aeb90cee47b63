// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "FileIdentity.h"
#include "OutputFile.h"

namespace vorn_acquire {
namespace {

// Direct I/O wants memory, file offsets and lengths in multiples of the device's block; 4096 covers
// the devices in use.
constexpr std::uintptr_t kDirectAlignment = 4096;

int dataStandardOutput = STDOUT_FILENO;
// The data file's name that stands for standard output besides "-", once reserved.
std::string standardOutputName = OutputFile::kStandardOutput;

// Opens a FIFO or device for writing. A FIFO without a reader is tried without waiting first, so that
// the wait can be announced; a signal ends the wait (the stop handlers do not restart calls).
int OpenStream(const std::string& path, bool fifo, const OutputSettings& settings) {
    if (!fifo) return open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    if (errno != ENXIO) return -1;
    if (settings.waitingForReader) settings.waitingForReader();
    return open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

}  // namespace

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool NamesStandardOutput(const std::string& path) {
    // Once reserved, the name leads to standard error instead.
    if (path == OutputFile::kStandardOutput || path == standardOutputName) return true;
    struct stat named {};
    struct stat output {};
    // A regular file of that name is a file of its own once the run has moved the old one aside.
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &output) == 0 && !S_ISREG(named.st_mode) &&
           named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

void ReserveStandardOutputForData(const std::string& dataFile) {
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return;
    dataStandardOutput = kept;
    standardOutputName = dataFile;
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, const OutputSettings& settings,
                                             std::string& error) {
    IgnoreBrokenPipes();
    std::unique_ptr<OutputFile> output(new OutputFile);
    output->path_ = path;
    struct stat info {};
    if (path == kStandardOutput || path == standardOutputName) {
        output->fd_ = dataStandardOutput;
    } else if (const vorn_cli::PathKind kind = vorn_cli::KindOf(path);
               kind != vorn_cli::PathKind::Regular && kind != vorn_cli::PathKind::Missing) {
        // A FIFO or a device is opened by the name given, which a link to a pipe (/dev/stdout, for
        // one) needs: the system resolves those links itself.
        output->fd_ = OpenStream(path, kind == vorn_cli::PathKind::Fifo, settings);
        if (output->fd_ < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
    } else {
        // Where a link leads; a link planted after this is not followed (O_NOFOLLOW).
        output->path_ = vorn_cli::ResolvedTarget(path).string();
        const char* target = output->path_.c_str();
        output->fd_ = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        output->created_ = output->fd_ >= 0;
        if (output->fd_ < 0 && errno == EEXIST) output->fd_ = open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (output->fd_ < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        // Standard output is written as a stream whatever it is, since the shell may have opened it
        // for appending.
        output->regular_ = fstat(output->fd_, &info) == 0 && S_ISREG(info.st_mode);
        output->stamp_ = vorn_cli::StampOf(output->fd_);
    }
    // The simulated card writes its own file the same way (sim/CaptureOutputPosix.cpp, a copy on purpose).
    // Reserved without changing the size, so the file never claims data it does not hold; where the file
    // system cannot reserve, the writes find room as they go. Measured: 4 GB to an ext4 disk with direct
    // I/O 15 % faster; into tmpfs, where reserving means filling memory, 1.4 times slower, so not there.
    struct statfs system {};
    const bool inMemory = fstatfs(output->fd_, &system) == 0 && system.f_type == TMPFS_MAGIC;
    if (output->regular_ && !inMemory && settings.expectedBytes > 0)
        (void)fallocate(output->fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(settings.expectedBytes));
    if (output->regular_ && settings.directIo) {
        output->directFd_ = open(output->path_.c_str(), O_WRONLY | O_DIRECT | O_NOFOLLOW | O_CLOEXEC);
    }
    return output;
}

OutputFile::~OutputFile() {
    if (directFd_ >= 0) close(directFd_);
    if (fd_ >= 0 && fd_ != dataStandardOutput) close(fd_);
}

namespace {

// Whether the file still holds all that was written to it; one fstat, against a write of megabytes.
bool Uncut(int fd, std::uint64_t written, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) >= written) return true;
    error = "the file was cut to " + std::to_string(info.st_size) + " of the " + std::to_string(written) +
            " bytes written, by something else during the run";
    return false;
}

}  // namespace

bool OutputFile::Write(const unsigned char* data, std::size_t size) {
    if (!regular_) return WriteAt(fd_, data, size);
    if (!Uncut(fd_, written_, error_)) return false;
    std::size_t direct = 0;
    std::size_t head = 0;
    if (directFd_ >= 0) {
        const std::uintptr_t memoryPhase = reinterpret_cast<std::uintptr_t>(data) % kDirectAlignment;
        const std::uintptr_t filePhase = static_cast<std::uintptr_t>(written_ % kDirectAlignment);
        if (memoryPhase == filePhase) {
            head = static_cast<std::size_t>((kDirectAlignment - filePhase) % kDirectAlignment);
            if (head < size) direct = (size - head) / kDirectAlignment * kDirectAlignment;
        }
    }
    if (direct == 0) return WriteAt(fd_, data, size);
    if (!WriteAt(fd_, data, head)) return false;
    const std::uint64_t before = written_;
    if (!WriteAt(directFd_, data + head, direct)) {
        // A direct write cut short (at a file size limit, say) cannot be aligned: the rest goes through
        // the page cache, which writes what can be written.
        if (errno != EINVAL) return false;
        close(directFd_);
        directFd_ = -1;
        error_.clear();
        return WriteAt(fd_, data + head + (written_ - before), size - head - (written_ - before));
    }
    return WriteAt(fd_, data + head + direct, size - head - direct);
}

bool OutputFile::WriteAt(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done =
            regular_ ? pwrite(fd, data, size, static_cast<off_t>(written_)) : write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            const int code = done < 0 ? errno : 0;
            readerGone_ = code == EPIPE;
            error_ = readerGone_ ? "the reader went away"
                     : code != 0 ? std::strerror(code)
                                 : "nothing written";
            errno = code;
            return false;
        }
        const auto count = static_cast<std::size_t>(done);
        data += count;
        size -= count;
        written_ += count;
    }
    return true;
}

bool OutputFile::Close() {
    bool ok = true;
    // A file cut short by someone else is not made whole again with zeros.
    if (regular_ && written_ > 0 && Uncut(fd_, written_, error_) &&
        ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    // On the disk before the run's summary calls the recording complete.
    if (regular_ && written_ > 0 && fdatasync(fd_) != 0 && ok) {
        error_ = std::string("flushing to the disk failed: ") + std::strerror(errno);
        ok = false;
    }
    if (directFd_ >= 0) {
        close(directFd_);
        directFd_ = -1;
    }
    if (fd_ >= 0 && fd_ != dataStandardOutput && close(fd_) != 0 && ok) {
        error_ = std::strerror(errno);
        ok = false;
    }
    fd_ = -1;
    return ok;
}

void OutputFile::Discard() {
    Close();
    if (created_) unlink(path_.c_str());
}

}  // namespace vorn_acquire
