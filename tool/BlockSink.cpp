#include "BlockSink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vorn_acquire {
namespace {

std::atomic<BlockSink*> activeSink{nullptr};

// The producer notifies without the mutex so that it never blocks; a wake-up lost to that race
// only delays the writer by this much.
constexpr std::chrono::milliseconds kWriterPoll{5};

}  // namespace

BlockSink::BlockSink(std::size_t capacityBytes, Output output)
    : capacity_(capacityBytes), ring_(new unsigned char[capacityBytes]), output_(std::move(output)) {
    // Touch every page now so the driver's thread takes no page faults on first use.
    std::memset(ring_.get(), 0, capacity_);
    writer_ = std::thread(&BlockSink::writerLoop, this);
}

BlockSink::~BlockSink() {
    BlockSink* self = this;
    activeSink.compare_exchange_strong(self, nullptr);
    finish();
}

void BlockSink::onBlock(int number, const unsigned char* data, int size) {
    while (producerBusy_.test_and_set(std::memory_order_acquire)) {
    }
    if (number != expectedNumber_) {
        gaps_.fetch_add(1, std::memory_order_relaxed);
        if (number > expectedNumber_) {
            missingBlocks_.fetch_add(static_cast<std::uint64_t>(number - expectedNumber_),
                                     std::memory_order_relaxed);
        }
    }
    expectedNumber_ = static_cast<std::int64_t>(number) + 1;
    blocks_.fetch_add(1, std::memory_order_relaxed);

    const std::size_t bytes = size > 0 ? static_cast<std::size_t>(size) : 0;
    bytesReceived_.fetch_add(bytes, std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t free = capacity_ - (head - tail_.load(std::memory_order_acquire));
    if (bytes > free || (bytes > 0 && data == nullptr)) {
        droppedBlocks_.fetch_add(1, std::memory_order_relaxed);
        droppedBytes_.fetch_add(bytes, std::memory_order_relaxed);
    } else if (bytes > 0) {
        const std::size_t offset = static_cast<std::size_t>(head % capacity_);
        const std::size_t first = std::min(bytes, capacity_ - offset);
        std::memcpy(ring_.get() + offset, data, first);
        std::memcpy(ring_.get(), data + first, bytes - first);
        head_.store(head + bytes, std::memory_order_release);
        wake_.notify_one();
    }
    producerBusy_.clear(std::memory_order_release);
}

void BlockSink::finish() {
    if (!writer_.joinable()) return;
    finishing_.store(true, std::memory_order_release);
    wake_.notify_one();
    writer_.join();
}

SinkCounts BlockSink::counts() const {
    SinkCounts counts;
    counts.blocks = blocks_.load(std::memory_order_relaxed);
    counts.bytesReceived = bytesReceived_.load(std::memory_order_relaxed);
    counts.bytesWritten = bytesWritten_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    counts.bytesQueued = head_.load(std::memory_order_acquire) - tail;
    counts.droppedBlocks = droppedBlocks_.load(std::memory_order_relaxed);
    counts.droppedBytes = droppedBytes_.load(std::memory_order_relaxed);
    counts.gaps = gaps_.load(std::memory_order_relaxed);
    counts.missingBlocks = missingBlocks_.load(std::memory_order_relaxed);
    counts.outputFailed = outputFailed_.load(std::memory_order_relaxed);
    return counts;
}

void BlockSink::setActive(BlockSink* sink) { activeSink.store(sink, std::memory_order_release); }

void BlockSink::deliver(int number, const unsigned char* data, int size) {
    BlockSink* sink = activeSink.load(std::memory_order_acquire);
    if (sink != nullptr) sink->onBlock(number, data, size);
}

void BlockSink::writerLoop() {
    std::uint64_t tail = 0;
    for (;;) {
        const bool finishing = finishing_.load(std::memory_order_acquire);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        if (head != tail) {
            if (!writeRange(tail, head)) outputFailed_.store(true, std::memory_order_relaxed);
            tail = head;
            tail_.store(tail, std::memory_order_release);
            continue;
        }
        // finishing was read before head: everything copied in before finish() has been written.
        if (finishing) return;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, kWriterPoll, [&] {
            return head_.load(std::memory_order_acquire) != tail ||
                   finishing_.load(std::memory_order_acquire);
        });
    }
}

bool BlockSink::writeRange(std::uint64_t from, std::uint64_t to) {
    // After a failed write the rest is still consumed, so producers keep finding room; it is counted as lost.
    bool ok = !outputFailed_.load(std::memory_order_relaxed);
    while (from < to) {
        const std::size_t offset = static_cast<std::size_t>(from % capacity_);
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, capacity_ - offset));
        if (ok) {
            ok = output_(ring_.get() + offset, length);
            if (ok) bytesWritten_.fetch_add(length, std::memory_order_relaxed);
        }
        from += length;
    }
    return ok;
}

}  // namespace vorn_acquire
