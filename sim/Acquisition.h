// One running acquisition: its own delivery thread hands out slices of the precomputed signal, to the
// data function (capture mode 0) or to the capture file (mode 1), paced in real time or as fast as
// possible, and logs one line with its totals when it ends.
#ifndef RMID_SIM_ACQUISITION_H
#define RMID_SIM_ACQUISITION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CaptureFile.h"
#include "RMidDriver.h"
#include "Settings.h"
#include "SignalSynthesis.h"

namespace rmidsim {

struct AcquisitionPlan {
    StreamFormat format;
    double capSize = 0.0;
    std::size_t blockFrames = 0;
    int bufferCount = 0;  // blocks the card holds for a slow host before it loses the oldest
    bool fast = false;
    void* device = nullptr;
    int tag = 0;
    RMidFetchDataFunc fetch = nullptr;  // used in capture mode 0
    std::unique_ptr<CaptureFile> file;  // used in capture mode 1
};

class Acquisition {
public:
    Acquisition(AcquisitionPlan plan, SignalPeriod signal);
    // Requests the end and waits for the delivery thread; never to be destroyed on that thread.
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Asks the delivery thread to end after the block in hand; returns at once. Any thread.
    void RequestStop();
    // Waits until the delivery thread has ended. Not on the delivery thread.
    void Join();
    // True until the delivery thread has logged its end.
    bool Running() const { return running_.load(); }

    // The acquisition whose delivery thread is the calling thread, or null.
    static Acquisition* OnThisThread();

private:
    enum class EndReason { kStopped, kCaptureComplete, kWriteFailed };
    void Run();
    // Waits until `frames` frames of the stream exist; false when a stop was requested meanwhile.
    bool WaitForFrames(std::uint64_t frames);
    // Skips the oldest blocks beyond the card's buffers when delivery has fallen behind real time.
    void DropOverflowedBlocks();
    void LogEnd(EndReason reason, const std::string& writeError);

    AcquisitionPlan plan_;
    SignalPeriod signal_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{true};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point start_;
    // Owned by the delivery thread.
    std::uint64_t position_ = 0;  // stream frames handed out or lost
    std::uint64_t sequence_ = 0;
    std::uint64_t blocks_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t lost_ = 0;
    std::thread thread_;
};

}  // namespace rmidsim

#endif
