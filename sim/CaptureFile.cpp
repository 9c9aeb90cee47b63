// SPDX-License-Identifier: Apache-2.0
#include "CaptureFile.h"

#include <algorithm>
#include <cstring>

namespace rmidsim {
namespace {

// The most one write takes, so that room comes back while the disk is still busy with the rest.
constexpr std::size_t kLargestWrite = std::size_t{16} << 20;

}  // namespace

std::unique_ptr<CaptureFile> CaptureFile::Create(const std::string& name, std::size_t capacityBytes,
                                                 std::size_t frameBytes, std::uint64_t expectedBytes,
                                                 bool directIo, std::string& error) {
    std::unique_ptr<CaptureOutput> output = CaptureOutput::Open(name, expectedBytes, directIo, error);
    if (!output) return nullptr;
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(output), name, capacityBytes, frameBytes));
}

CaptureFile::CaptureFile(std::unique_ptr<CaptureOutput> output, std::string name, std::size_t capacityBytes,
                         std::size_t frameBytes)
    : output_(std::move(output)),
      name_(std::move(name)),
      frameBytes_(frameBytes == 0 ? 1 : frameBytes),
      ring_(capacityBytes == 0 ? nullptr : std::make_unique<PageMemory>(capacityBytes)) {
    if (ring_) writer_ = std::thread([this] { WriteQueued(); });
}

CaptureFile::~CaptureFile() { Close(); }

bool CaptureFile::WaitForRoom(std::size_t bytes, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (woken_) {
            woken_ = false;
            return false;
        }
        if (failed_ || !ring_ || queuedBytes_ + bytes <= ring_->Size()) return true;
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
    return ring_ ? Queue(data, bytes) : WriteThrough(data, bytes);
}

bool CaptureFile::Queue(const unsigned char* data, std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
    }
    // The room was waited for, so the writer thread reads none of the bytes copied here until they are
    // queued below.
    const auto at = static_cast<std::size_t>(copiedBytes_ % ring_->Size());
    const std::size_t first = std::min(bytes, ring_->Size() - at);
    std::memcpy(ring_->Data() + at, data, first);
    std::memcpy(ring_->Data(), data + first, bytes - first);
    copiedBytes_ += bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
        sliceEnds_.push_back(copiedBytes_);
        queuedBytes_ += bytes;
    }
    queued_.notify_one();
    return true;
}

// Without a ring the caller's thread writes, so nothing else touches the file meanwhile; the lock is
// not held across the write, which a FIFO's reader may hold up for as long as it likes.
bool CaptureFile::WriteThrough(const unsigned char* data, std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
        sliceEnds_.push_back(writtenBytes_ + bytes);
    }
    std::string error;
    const std::size_t written = output_->Write(data, bytes, error);
    std::lock_guard<std::mutex> lock(mutex_);
    CountWritten(bytes, written, error);
    return !failed_;
}

// The writer thread: what the ring holds, up to its end or kLargestWrite, in one write; the room given
// back as soon as it is in the file.
void CaptureFile::WriteQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return queuedBytes_ > 0 || closing_; });
        if (queuedBytes_ == 0) return;
        const auto at = static_cast<std::size_t>(writtenBytes_ % ring_->Size());
        const std::size_t span = std::min({queuedBytes_, ring_->Size() - at, kLargestWrite});
        lock.unlock();
        std::string error;
        const std::size_t bytes = output_->Write(ring_->Data() + at, span, error);
        lock.lock();
        queuedBytes_ -= bytes;
        CountWritten(span, bytes, error);
        room_.notify_all();
        if (failed_) return;
    }
}

void CaptureFile::CountWritten(std::size_t span, std::size_t bytes, const std::string& error) {
    writtenBytes_ += bytes;
    while (!sliceEnds_.empty() && sliceEnds_.front() <= writtenBytes_) {
        sliceEnds_.pop_front();
        ++writtenSlices_;
    }
    if (bytes == span) return;
    // Nothing more reaches the file: what is queued is given up, and the frame the write ended in goes
    // too.
    writtenBytes_ -= writtenBytes_ % frameBytes_;
    output_->CutTo(writtenBytes_);
    writeError_ = error;
    failed_ = true;
    sliceEnds_.clear();
    queuedBytes_ = 0;
}

void CaptureFile::Close() {
    if (!output_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    queued_.notify_one();
    if (writer_.joinable()) writer_.join();
    output_->Close(closeError_);
    output_.reset();
}

}  // namespace rmidsim
