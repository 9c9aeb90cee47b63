// SPDX-License-Identifier: Apache-2.0
// Hands a copy of some of the recorded bytes from the writer thread to the view, never making the
// writer wait.
//
// The tap holds one buffer of a fixed size. While the view wants a snapshot, the writer copies the bytes
// it writes into the buffer, from the next whole frame on, until the buffer is full; then the view owns
// the buffer until it asks for the next one, and the writer copies nothing meanwhile. The hand-over is
// one atomic state, so the writer's cost is a load per span while the view is busy, and a copy of at
// most the buffer's size per snapshot. The snapshot's bytes follow one another in the file.
#ifndef VORN_VIEW_SNAPSHOT_TAP_H
#define VORN_VIEW_SNAPSHOT_TAP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorn_view {

class SnapshotTap {
public:
    // capacityBytes: a whole number of frames of frameBytes (both > 0).
    SnapshotTap(std::size_t capacityBytes, std::size_t frameBytes);

    // Writer thread: the next bytes of the file, in file order.
    void Offer(const unsigned char* data, std::size_t size);
    // Writer thread: the next bytes offered do not follow the last ones in the file (the writer passed
    // over whole frames); a buffer being filled is begun again.
    void Restart();

    // The view's thread: the full snapshot, or null while it is being filled.
    const unsigned char* Full() const;
    std::size_t Capacity() const { return capacity_; }
    // The view's thread: gives the buffer back to be filled with the next bytes.
    void Rearm();

private:
    enum State : int { kFilling, kFull };

    const std::size_t capacity_;
    const std::size_t frameBytes_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::atomic<int> state_{kFilling};
    // The writer's own: bytes offered so far, and bytes in the buffer.
    std::uint64_t offered_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace vorn_view

#endif
