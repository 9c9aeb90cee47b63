// SPDX-License-Identifier: Apache-2.0
// The system's side of the capture file: the file the card writes and the page-aligned memory it is
// written from.
//
// A regular file of known length is reserved on opening where that pays, and trimmed to what was
// written on closing. With direct I/O, the part of each write that is aligned in the file bypasses the
// page cache and the unaligned ends go through it, provided that the memory stands at the same offset
// from a page boundary as the file's end does (as slices of a PageMemory written in turn from its start
// do); a write whose memory does not, and every write where the file system refuses direct I/O, goes
// through the page cache whole.
// A FIFO or a device gets plain writes. Write is called from one thread at a time.
#ifndef RMID_SIM_CAPTUREOUTPUT_H
#define RMID_SIM_CAPTUREOUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rmidsim {

// The alignment direct I/O wants of memory, file offsets and lengths; a page covers the devices in use.
constexpr std::size_t kPageBytes = 4096;

class PageMemory {
public:
    // At least `bytes`, rounded up to whole pages; untouched until used. Throws std::bad_alloc.
    explicit PageMemory(std::size_t bytes);
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

class CaptureOutput {
public:
    // Creates (or truncates) `name`; `expectedBytes` is 0 when the length is not known. Null with
    // `error` set when it cannot be opened.
    static std::unique_ptr<CaptureOutput> Open(const std::string& name, std::uint64_t expectedBytes,
                                               bool directIo, std::string& error);
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // Appends `bytes`; returns how many were written, fewer with `error` set when a write failed.
    std::size_t Write(const unsigned char* data, std::size_t bytes, std::string& error);
    // Makes a regular file end after its first `bytes` (fewer than were written); nothing more is
    // written. A FIFO or a device keeps what it was given.
    void CutTo(std::uint64_t bytes);
    // Trims a regular file to what was written and closes it; false with `error` set when that failed.
    bool Close(std::string& error);

private:
    CaptureOutput() = default;
    std::size_t WriteWith(int fd, const unsigned char* data, std::size_t bytes, std::string& error);

    int fd_ = -1;
    int directFd_ = -1;     // the same file opened for direct I/O, or -1
    bool regular_ = false;  // written at offsets and trimmed
    std::uint64_t written_ = 0;
};

}  // namespace rmidsim

#endif
