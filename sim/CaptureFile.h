// SPDX-License-Identifier: Apache-2.0
// The file of capture mode 1, written in one of two ways.
//   In real time the delivery thread must never wait for the disk: it copies each block into a
//   page-aligned ring, and a writer thread of the file's own writes what the ring holds in large spans
//   (see CaptureOutput for direct I/O and the file's reservation). At most the ring's capacity in bytes
//   waits to be written, so the card's pacing decides what is lost when the disk falls behind. Byte k of
//   the file sits at offset k modulo the capacity in the ring, and the capacity is whole pages, so every
//   span stands at the file's own offset from a page boundary.
//   A card that delivers as fast as the file takes its blocks waits for the disk anyway: without a ring,
//   Write writes each block from the caller's memory before it returns, so every byte is copied once, by
//   the system, and there is no writer thread. The card's memory is its page-aligned signal table: where
//   a period is whole pages (raw data always), each block stands at its file offset from a page boundary
//   and direct I/O takes it.
// The file holds whole frames however it ends: a write that fails part-way (a full disk) has the file
// cut back to the last whole frame.
//
// The hosts' rings (tool/BlockSink.h, soapy/BlockRing.h) do related work, but the card shares no code
// with its hosts (docs/architecture.md), and this ring needs less: one delivery thread, bytes in the
// order they came, no block numbers to order or gaps to record.
#ifndef RMID_SIM_CAPTUREFILE_H
#define RMID_SIM_CAPTUREFILE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CaptureOutput.h"

namespace rmidsim {

class CaptureFile {
public:
    using Clock = std::chrono::steady_clock;

    // Creates (or truncates) `name` and, with a ring, starts its writer thread; null with `error` set when it
    // cannot be opened. `capacityBytes` is how much may wait to be written at once (at least one block),
    // rounded up to whole pages, or 0 for no ring: Write then writes on the caller's thread, from its memory;
    // `frameBytes` the size of one frame (every block is whole frames);
    // `expectedBytes` the file's length, 0 when not known.
    static std::unique_ptr<CaptureFile> Create(const std::string& name, std::size_t capacityBytes,
                                               std::size_t frameBytes, std::uint64_t expectedBytes,
                                               bool directIo, std::string& error);
    // Closes the file if Close was not called: the queued bytes are written first.
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Waits until `bytes` (at most the capacity) more fit into the ring, or writing has failed: true. False
    // at `until` or after Wake, whichever comes first.
    bool WaitForRoom(std::size_t bytes, Clock::time_point until);
    // Makes a WaitForRoom in progress, or the next one, return false at once.
    void Wake();
    // Copies `bytes` from `data` into the ring (room for them having been waited for), or without a ring
    // writes them to the file; false once a write has failed.
    bool Write(const unsigned char* data, std::size_t bytes);
    // Writes what is queued, ends the writer thread and closes the file. Afterwards WriteError tells
    // why a write failed and CloseError why closing did, each empty when it did not, and the counts
    // say what reached the file.
    void Close();
    const std::string& WriteError() const { return writeError_; }
    const std::string& CloseError() const { return closeError_; }
    std::uint64_t WrittenSlices() const { return writtenSlices_; }
    std::uint64_t WrittenBytes() const { return writtenBytes_; }
    const std::string& Name() const { return name_; }

private:
    CaptureFile(std::unique_ptr<CaptureOutput> output, std::string name, std::size_t capacityBytes,
                std::size_t frameBytes);
    bool Queue(const unsigned char* data, std::size_t bytes);
    bool WriteThrough(const unsigned char* data, std::size_t bytes);
    void WriteQueued();
    // Counts `bytes` of a write of `span` as in the file; mutex_ held.
    void CountWritten(std::size_t span, std::size_t bytes, const std::string& error);

    std::unique_ptr<CaptureOutput> output_;
    const std::string name_;
    const std::size_t frameBytes_;
    const std::unique_ptr<PageMemory> ring_;  // null without a ring
    std::uint64_t copiedBytes_ = 0;           // bytes ever copied into the ring; the delivery thread's own
    std::mutex mutex_;                        // guards the members below up to writer_
    std::condition_variable queued_;          // the writer waits for bytes or the close
    std::condition_variable room_;            // the delivery thread waits for room
    std::deque<std::uint64_t> sliceEnds_;     // where each queued slice ends in the file
    std::size_t queuedBytes_ = 0;
    bool woken_ = false;
    bool closing_ = false;
    bool failed_ = false;
    std::string writeError_;  // set once, by the writer thread, with failed_
    std::uint64_t writtenSlices_ = 0;
    std::uint64_t writtenBytes_ = 0;
    std::string closeError_;
    std::thread writer_;  // only with a ring
};

}  // namespace rmidsim

#endif
