// SPDX-License-Identifier: Apache-2.0
// Windows: plain writes through the system's cache; nothing is reserved, so nothing is trimmed but a
// frame a failed write left in part.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <system_error>

#include "CaptureOutput.h"

namespace rmidsim {
namespace {

// Open, Write, CutTo and Close share one C runtime descriptor, and written_ counts the bytes
// accepted so far. Open, Write and Close turn errno into text right after the call that failed,
// before another can replace it. An fd_ of -1 marks a closed output.
std::string ErrorText(int code) { return std::generic_category().message(code); }

}  // namespace

// A request of 0 counts as 1 byte and still gets a page; 4097 bytes become 8192.
PageMemory::PageMemory(std::size_t bytes)
    : size_((std::max<std::size_t>(bytes, 1) + kPageBytes - 1) / kPageBytes * kPageBytes) {
    data_ = static_cast<unsigned char*>(_aligned_malloc(size_, kPageBytes));
    if (data_ == nullptr) throw std::bad_alloc();
}

PageMemory::~PageMemory() { _aligned_free(data_); }

std::unique_ptr<CaptureOutput> CaptureOutput::Open(const std::string& name, std::uint64_t, bool,
                                                   std::string& error) {
    std::unique_ptr<CaptureOutput> output(new CaptureOutput);
    output->fd_ = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (output->fd_ < 0) {
        error = ErrorText(errno);
        return nullptr;
    }
    return output;
}

CaptureOutput::~CaptureOutput() {
    std::string ignored;
    Close(ignored);
}

std::size_t CaptureOutput::Write(const unsigned char* data, std::size_t bytes, std::string& error) {
    return WriteWith(fd_, data, bytes, error);
}

std::size_t CaptureOutput::WriteWith(int fd, const unsigned char* data, std::size_t bytes,
                                     std::string& error) {
    std::size_t done = 0;
    while (done < bytes) {
        // _write returns an int, so no piece may exceed INT_MAX: 3 GiB goes out as 2147483647,
        // then 1073741825 bytes.
        const auto piece = static_cast<unsigned int>(std::min<std::size_t>(bytes - done, INT_MAX));
        const int count = _write(fd, data + done, piece);
        // A count of 0 would repeat this loop without progress, so it is reported as a full disk.
        if (count <= 0) {
            error = ErrorText(count < 0 ? errno : ENOSPC);
            return done;
        }
        done += static_cast<std::size_t>(count);
        written_ += static_cast<std::uint64_t>(count);
    }
    return done;
}

void CaptureOutput::CutTo(std::uint64_t bytes) {
    if (fd_ < 0 || bytes >= written_) return;
    struct _stat64 info {};
    if (_fstat64(fd_, &info) != 0 || (info.st_mode & _S_IFREG) == 0) return;
    // The cut happens here, not in Close; written_ keeps its old value when the cut fails.
    if (_chsize_s(fd_, static_cast<__int64>(bytes)) == 0) written_ = bytes;
}

bool CaptureOutput::Close(std::string& error) {
    if (fd_ < 0) return true;
    const bool ok = _close(fd_) == 0;
    if (!ok) error = ErrorText(errno);
    // Cleared even after a failed _close, so the destructor's Close leaves the descriptor alone.
    fd_ = -1;
    return ok;
}

}  // namespace rmidsim
