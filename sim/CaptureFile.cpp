// SPDX-License-Identifier: Apache-2.0
#include "CaptureFile.h"

#include <cerrno>
#include <system_error>

namespace rmidsim {
namespace {
std::string LastError() { return std::generic_category().message(errno); }
}  // namespace

std::unique_ptr<CaptureFile> CaptureFile::Create(const std::string& name, std::size_t capacityBytes,
                                                 std::string& error) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        error = LastError();
        return nullptr;
    }
    // Unbuffered: each slice goes to the file in one write, without a copy into a stream buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::unique_ptr<CaptureFile>(new CaptureFile(file, name, capacityBytes));
}

CaptureFile::CaptureFile(std::FILE* file, std::string name, std::size_t capacityBytes)
    : file_(file), name_(std::move(name)), capacity_(capacityBytes), writer_([this] { WriteQueued(); }) {}

CaptureFile::~CaptureFile() { Close(); }

bool CaptureFile::WaitForRoom(std::size_t bytes, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (woken_) {
            woken_ = false;
            return false;
        }
        // An empty buffer takes any slice, so a block larger than the capacity still goes out.
        if (failed_ || queuedBytes_ == 0 || queuedBytes_ + bytes <= capacity_) return true;
        if (room_.wait_until(lock, until) == std::cv_status::timeout) return false;
    }
}

void CaptureFile::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    room_.notify_all();
}

bool CaptureFile::Write(const unsigned char* data, std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
        queue_.push_back(Slice{data, bytes});
        queuedBytes_ += bytes;
    }
    queued_.notify_one();
    return true;
}

// The writer thread: one write per slice, its room given back as soon as it is in the file.
void CaptureFile::WriteQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        const Slice slice = queue_.front();
        lock.unlock();
        const std::size_t bytes = std::fwrite(slice.data, 1, slice.bytes, file_);
        const bool written = bytes == slice.bytes;
        const std::string error = written ? std::string() : LastError();
        lock.lock();
        queue_.pop_front();
        queuedBytes_ -= slice.bytes;
        writtenBytes_ += bytes;
        if (written) ++writtenSlices_;
        if (!written) {
            // Nothing more reaches the file: the rest of the queue is given up.
            writeError_ = error;
            failed_ = true;
            queue_.clear();
            queuedBytes_ = 0;
        }
        room_.notify_all();
        if (failed_) return;
    }
}

void CaptureFile::Close() {
    if (file_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    queued_.notify_one();
    writer_.join();
    if (std::fclose(file_) != 0) closeError_ = LastError();
    file_ = nullptr;
}

}  // namespace rmidsim
