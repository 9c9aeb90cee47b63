// SPDX-License-Identifier: Apache-2.0
#include "DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "FileIdentity.h"

namespace vornplot {
namespace {

// The file opened for reading, or null with errno set. On POSIX systems O_NONBLOCK makes a FIFO open at
// once instead of waiting for a writer; Windows has no FIFOs among its files.
std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
    return std::fopen(path.c_str(), "rb");
#else
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
    // closed here.
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

// Whether the open file is a regular file, and its size. False with errno set.
bool StatusOf(std::FILE* file, bool& regular, std::uint64_t& size) {
#ifdef _WIN32
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) return false;
    regular = (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) return false;
    regular = S_ISREG(status.st_mode);
#endif
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Offsets are in bytes and may pass 2 GiB, more than the 32-bit long of plain fseek holds on
// Windows, hence the 64-bit variants.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

std::unique_ptr<DataFile> DataFile::Open(const std::string& path, const CaptureLayout& layout,
                                         std::string& error) {
    // Comes first because the constructor divides by FrameBytes().
    if (!layout.Check(error)) return nullptr;
    FileHandle file(OpenForReading(path));
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    bool regular = false;
    std::uint64_t size = 0;
    if (!StatusOf(file.get(), regular, size)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The decision rests on the open file; KindOf(path) merely words the message.
    if (!regular) {
        error = path + " is " + vorn_cli::Describe(vorn_cli::KindOf(path)) +
                ", not a regular file: a plot reads parts of the data more than once and needs its size";
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<DataFile>(new DataFile(layout, std::move(file), size));
}

// Splits the size into whole frames and a rest: two raw channels make 4-byte frames, so 4002 bytes
// give 1000 frames and 2 trailing bytes.
DataFile::DataFile(const CaptureLayout& layout, FileHandle file, std::uint64_t size)
    : layout_(layout),
      file_(std::move(file)),
      frames_(size / layout.FrameBytes()),
      trailingBytes_(size % layout.FrameBytes()) {}

bool DataFile::Read(std::uint64_t first, std::size_t count, ChannelSamples& samples, std::string& error) {
    // Compared by subtraction because first + count could wrap around. With 1000 frames, first 990
    // and count 20 fail as 20 > 10; first 1000 with count 0 passes.
    if (first > frames_ || count > frames_ - first) {
        error = "read past the end of the data";
        return false;
    }
    // The buffer and the file position are shared between calls, so two threads must not call Read
    // on one DataFile at the same time.
    buffer_.resize(count * layout_.FrameBytes());
    // Seeking before each read lets callers take ranges in any order. A short read counts as
    // failure and leaves samples untouched.
    if (!SeekTo(file_.get(), first * layout_.FrameBytes()) ||
        std::fread(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
        error = "reading the data file failed";
        return false;
    }
    DecodeFrames(buffer_.data(), count, layout_, samples);
    return true;
}

}  // namespace vornplot
