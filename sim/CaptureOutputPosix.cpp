// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "CaptureOutput.h"

namespace rmidsim {
namespace {

std::string ErrorText(int code) { return std::generic_category().message(code); }

std::size_t RoundUp(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

}  // namespace

PageMemory::PageMemory(std::size_t bytes) : size_(RoundUp(bytes == 0 ? 1 : bytes)) {
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
}

PageMemory::~PageMemory() { munmap(data_, size_); }

std::unique_ptr<CaptureOutput> CaptureOutput::Open(const std::string& name, std::uint64_t expectedBytes,
                                                   bool directIo, std::string& error) {
    std::unique_ptr<CaptureOutput> output(new CaptureOutput);
    output->fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output->fd_ < 0) {
        error = ErrorText(errno);
        return nullptr;
    }
    struct stat info {};
    output->regular_ = fstat(output->fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (!output->regular_) return output;
#if defined(__linux__)
    // Reserved without changing the size, so the file never claims data it does not hold. As the
    // recorder measured it (tool/OutputFilePosix.cpp, a copy on purpose): 15 % faster to an ext4 disk,
    // 1.4 times slower into tmpfs, where reserving means filling memory; so not there.
    struct statfs system {};
    const bool inMemory = fstatfs(output->fd_, &system) == 0 && system.f_type == TMPFS_MAGIC;
    if (!inMemory && expectedBytes > 0)
        (void)fallocate(output->fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(expectedBytes));
    // A file system that refuses direct I/O (tmpfs before Linux 6.6) fails the open: plain writes then.
    if (directIo) output->directFd_ = open(name.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
#else
    (void)expectedBytes;
    (void)directIo;
#endif
    return output;
}

CaptureOutput::~CaptureOutput() {
    std::string ignored;
    Close(ignored);
}

std::size_t CaptureOutput::Write(const unsigned char* data, std::size_t bytes, std::string& error) {
    const auto phase = static_cast<std::size_t>(written_ % kPageBytes);
    if (directFd_ < 0 || reinterpret_cast<std::uintptr_t>(data) % kPageBytes != phase)
        return WriteWith(fd_, data, bytes, error);
    const std::size_t head = std::min(bytes, (kPageBytes - phase) % kPageBytes);
    const std::size_t direct = (bytes - head) / kPageBytes * kPageBytes;
    std::size_t done = WriteWith(fd_, data, head, error);
    if (done < head) return done;
    if (direct > 0) {
        const std::size_t directDone = WriteWith(directFd_, data + done, direct, error);
        done += directDone;
        if (directDone < direct) {
            // A direct write cut short (at a file size limit, say) leaves the file unaligned: the rest
            // goes through the page cache, which writes what can be written.
            if (errno != EINVAL) return done;
            close(directFd_);
            directFd_ = -1;
            error.clear();
            return done + WriteWith(fd_, data + done, bytes - done, error);
        }
    }
    return done + WriteWith(fd_, data + done, bytes - done, error);
}

std::size_t CaptureOutput::WriteWith(int fd, const unsigned char* data, std::size_t bytes,
                                     std::string& error) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t count = regular_ ? pwrite(fd, data + done, bytes - done, static_cast<off_t>(written_))
                                       : write(fd, data + done, bytes - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int code = count < 0 ? errno : ENOSPC;
            error = ErrorText(code);
            errno = code;
            return done;
        }
        done += static_cast<std::size_t>(count);
        written_ += static_cast<std::uint64_t>(count);
    }
    return done;
}

void CaptureOutput::CutTo(std::uint64_t bytes) {
    // Close trims the file to written_.
    if (regular_ && bytes < written_) written_ = bytes;
}

bool CaptureOutput::Close(std::string& error) {
    if (fd_ < 0) return true;
    bool ok = true;
    if (regular_ && ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        error = ErrorText(errno);
        ok = false;
    }
    if (directFd_ >= 0) close(directFd_);
    directFd_ = -1;
    if (close(fd_) != 0 && ok) {
        error = ErrorText(errno);
        ok = false;
    }
    fd_ = -1;
    return ok;
}

}  // namespace rmidsim
