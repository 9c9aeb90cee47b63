// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "OutputFile.h"

namespace vorn_acquire {
namespace {

// Writes the recording through one C runtime descriptor, front to back, with no space reserved and
// no direct I/O. Open picks the descriptor, Write hands every span to WriteAt, and Close trims and
// flushes a regular file. Standard output is shared through this variable:
// ReserveStandardOutputForData has to change it before Open copies it, and neither Close nor the
// destructor closes that descriptor.
int dataStandardOutput = 1;

}  // namespace

// Windows raises no signal for a pipe whose reader has gone: the write fails.
void IgnoreBrokenPipes() {}

// Windows has no name that leads to standard output but "-".
bool NamesStandardOutput(const std::string& path) { return path == OutputFile::kStandardOutput; }

void ReserveStandardOutputForData(const std::string&) {
    const int kept = _dup(1);
    if (kept < 0) return;
    // In text mode the runtime would put a carriage return before each 0x0A byte and so corrupt
    // binary samples.
    _setmode(kept, _O_BINARY);
    dataStandardOutput = kept;
    _dup2(2, 1);
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, const OutputSettings&,
                                             std::string& error) {
    std::unique_ptr<OutputFile> output(new OutputFile);
    output->path_ = path;
    if (path == kStandardOutput) {
        output->fd_ = dataStandardOutput;
        return output;
    }
    // _O_EXCL makes this succeed just for a new file, which is how created_ knows what Discard may
    // remove.
    output->fd_ = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    output->created_ = output->fd_ >= 0;
    if (output->fd_ < 0 && errno == EEXIST) output->fd_ = _open(path.c_str(), _O_WRONLY | _O_BINARY);
    if (output->fd_ < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct _stat64 info {};
    output->regular_ = _fstat64(output->fd_, &info) == 0 && (info.st_mode & _S_IFREG) != 0;
    return output;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && fd_ != dataStandardOutput) _close(fd_);
}

bool OutputFile::Write(const unsigned char* data, std::size_t size) { return WriteAt(fd_, data, size); }

bool OutputFile::WriteAt(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        // _write returns its count as an int, so larger spans are split: 5368709120 bytes go as
        // 2147483647, 2147483647 and 1073741826 when each piece is written whole.
        const auto piece = static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX));
        const int done = _write(fd, data, piece);
        if (done <= 0) {
            readerGone_ = done < 0 && errno == EPIPE;
            error_ = readerGone_ ? "the reader went away"
                     : done < 0  ? std::strerror(errno)
                                 : "nothing written";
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
    // An existing file is opened without being emptied, so 4 MB written over 10 MB leaves an old
    // tail to cut off.
    if (regular_ && written_ > 0 && _chsize_s(fd_, static_cast<__int64>(written_)) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    if (regular_ && written_ > 0 && _commit(fd_) != 0 && ok) {
        error_ = std::string("flushing to the disk failed: ") + std::strerror(errno);
        ok = false;
    }
    if (fd_ >= 0 && fd_ != dataStandardOutput && _close(fd_) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    fd_ = -1;
    return ok;
}

// Closed first, because Windows refuses to delete a file the runtime still holds open.
void OutputFile::Discard() {
    Close();
    if (created_) _unlink(path_.c_str());
}

}  // namespace vorn_acquire
