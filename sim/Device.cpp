// SPDX-License-Identifier: Apache-2.0
#include "Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DriverLog.h"
#include "ParamBlock.h"
#include "SimOptions.h"

namespace rmidsim {
namespace {

// Blocks carry this much of the stream at most, so that low rates still give a lively stream.
constexpr double kBlockSeconds = 0.01;
// The capture file's ring holds this much of the stream, enough to ride out the page cache's writeback
// pauses, up to what a card's driver would keep in host memory; never less than a block. Recording 4 GB
// into tmpfs, a ring of 256 MiB did as well as one of 1 GiB or better (1.52 against 1.46 GB/s raw, 1.38
// against 1.22 to 1.30 GB/s DDC), and it competes less with tmpfs for memory.
constexpr double kFileBufferSeconds = 2.0;
constexpr double kLargestFileBuffer = 256.0 * 1024.0 * 1024.0;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string MaskText(std::uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(mask));
    return text;
}

// Takes the smallest of the lively block, what fits the registered size and the whole capture. At
// 1,000,000 frames/s the first is 10,000 frames; with 4-byte frames and 20,000 registered bytes it
// drops to 5,000. A rate of 50 gives 0.5, raised to 1. The result is 0 when the registered size is
// below one frame, which Prepare refuses.
std::size_t BlockFrames(const StreamFormat& format, int registeredBytes) {
    const auto wanted =
        static_cast<std::uint64_t>(std::max(1.0, std::floor(format.frameRate * kBlockSeconds)));
    std::uint64_t frames =
        std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(registeredBytes) / format.frameBytes);
    if (format.totalFrames != 0) frames = std::min(frames, format.totalFrames);
    return static_cast<std::size_t>(frames);
}

}  // namespace

// The log goes first, so nothing said while the acquisition winds down reaches the host.
void Device::Shutdown() {
    InstallLog(nullptr);
    // This path does not take lifecycle_: another thread may hold it while waiting for this very
    // thread.
    if (BlockDelivery* current = BlockDelivery::OnThisThread()) {
        // Process exit from inside the data function: that thread cannot wait for itself.
        current->RequestStop(true);
        // Ownership is dropped without destroying, because the delivery is still on this thread's
        // stack. The destructor's later call then finds both pointers empty.
        static_cast<void>(delivery_.release());
        static_cast<void>(lingering_.release());
        return;
    }
    std::lock_guard<std::mutex> lock(lifecycle_);
    delivery_.reset();
    lingering_.reset();
}

// Replaces the settings only after the whole block has passed. A running acquisition keeps the
// plan it was built with; new settings count from the next Start.
bool Device::WriteParams(const void* block) {
    if (block == nullptr) {
        Refuse("RMidWriteParams: refused, null parameter block; previous settings kept");
        return false;
    }
    if (ReadSimOptions().refuseParams) {
        Refuse(
            "RMidWriteParams: refused, the card rejects every block (fault switch refuse-params); previous "
            "settings kept");
        return false;
    }
    std::vector<ParamEntry> entries;
    AcquisitionSettings settings;
    std::string error;
    // Validation sees only a fully decoded list, and error holds the reason of whichever step
    // failed.
    if (!DecodeParamBlock(static_cast<const unsigned char*>(block), entries, error) ||
        !ValidateSettings(entries, settings, error)) {
        Refuse("RMidWriteParams: refused, " + error + "; previous settings kept");
        return false;
    }
    const StreamFormat format = StreamFormatOf(settings);
    {
        // The lock covers just the copy. The log call below runs host code, which may call back
        // into the card and would block on state_.
        std::lock_guard<std::mutex> lock(state_);
        settings_ = settings;
    }
    Log(LogLevel::kInfo,
        "RMidDriver: settings accepted: " + std::string(format.ddc ? "DDC" : "raw") + ", channels " +
            MaskText(settings.channelMask) + ", " + Number(settings.sampleRate) + " samples/s, " +
            Number(format.frameRate * static_cast<double>(format.frameBytes)) + " bytes/s, " +
            (settings.capMode == kCaptureFile ? "record to file" : "stream") + ", " +
            (settings.capSize > 0 ? Number(settings.capSize) + " s" : "until stopped"));
    return true;
}

int Device::SetFetchDataCallback(int tag, RMidFetchDataFunc fetch, int bufferCount, int blockBytes) {
    std::lock_guard<std::mutex> lock(state_);
    // Unregistering keeps the buffer count and block size, because recording to a file still uses
    // them. After a registration with 65536 bytes and then a null function, recorded blocks are
    // still held to 65536 bytes.
    if (fetch == nullptr) {
        registration_.fetch = nullptr;
        registration_.tag = tag;
        return 0;
    }
    if (bufferCount < 1 || blockBytes < 1) {
        Refuse("RMidSetADCardFetchDataCallback: refused, buffer count " + std::to_string(bufferCount) +
               " and block size " + std::to_string(blockBytes) + " must both be at least 1");
        return -1;
    }
    registration_ = Registration{tag, fetch, bufferCount, blockBytes};
    return 0;
}

bool Device::Start(int flag) {
    if (flag != 0 && flag != 1) {
        Refuse("RMidStartADCard: refused, flag " + std::to_string(flag) + " (must be 0 or 1)");
        return false;
    }
    // Checked before the lock, since the code below may wait for the delivery thread, which here
    // would be waiting for itself.
    if (BlockDelivery::OnThisThread() != nullptr) {
        Refuse("RMidStartADCard: refused, called from the driver's own delivery thread");
        return false;
    }
    std::lock_guard<std::mutex> lock(lifecycle_);
    // A late acquisition is ended first, so its blocks cannot mix with those of the new one.
    lingering_.reset();
    if (delivery_ && delivery_->Running()) {
        Refuse("RMidStartADCard: refused, already acquiring; call RMidStopADCard first");
        return false;
    }
    // An acquisition that ended by itself still leaves its object here. It is destroyed before
    // Prepare, which may create a file at the same path.
    delivery_.reset();
    delivery_ = Prepare();
    return delivery_ != nullptr;
}

std::unique_ptr<BlockDelivery> Device::Prepare() {
    std::optional<AcquisitionSettings> settings;
    Registration registration;
    {
        std::lock_guard<std::mutex> lock(state_);
        settings = settings_;
        registration = registration_;
    }
    if (!settings) {
        Refuse("RMidStartADCard: refused, no accepted settings; call RMidWriteParams first");
        return nullptr;
    }
    const bool toFile = settings->capMode == kCaptureFile;
    if (!toFile && registration.fetch == nullptr) {
        Refuse("RMidStartADCard: refused, capMode 0 streams to the data function but none is registered");
        return nullptr;
    }
    DeliveryPlan plan;
    plan.format = StreamFormatOf(*settings);
    plan.capSize = settings->capSize;
    plan.blockFrames = BlockFrames(plan.format, registration.blockBytes);
    if (plan.blockFrames == 0) {
        Refuse("RMidStartADCard: refused, registered block size " + std::to_string(registration.blockBytes) +
               " is smaller than one frame of " + std::to_string(plan.format.frameBytes) + " bytes");
        return nullptr;
    }
    const SimOptions options = ReadSimOptions();
    for (const std::string& unknown : options.unknownFaults)
        Log(LogLevel::kWarning, "RMidDriver: unknown fault switch " + Quoted(unknown) + " ignored");
    for (const std::string& invalid : options.invalidBursts) {
        Log(LogLevel::kWarning, "RMidDriver: burst time " + Quoted(invalid) +
                                    " ignored (RMID_SIM_BURSTS takes seconds >= 0, such as 0.25)");
    }
    if (options.failStart) {
        Refuse("RMidStartADCard: refused, the card failed to start (fault switch fail-start)");
        return nullptr;
    }
    plan.bufferCount = registration.bufferCount;
    plan.fast = options.fast;
    plan.pace = options.slow ? 2.0 : 1.0;
    plan.threads = options.multiThread && !toFile ? kDeliveryThreads : 1;
    plan.stopGrace = options.lateCallbacks ? kLateStopGrace : std::chrono::milliseconds(0);
    plan.stopGraceBlocks = options.lateCallbacks ? kLateStopBlocks : 0;
    plan.device = this;
    plan.tag = registration.tag;
    plan.fetch = registration.fetch;
    // Channel 0 comes first in a frame when it is enabled: its one raw sample, or its I and Q.
    const bool channelZero = !plan.format.channels.empty() && plan.format.channels.front() == 0;
    plan.bursts = BlockBursts(BurstSpans(options.burstSeconds, plan.format.frameRate),
                              plan.format.frameBytes / sizeof(std::int16_t),
                              channelZero ? (plan.format.ddc ? 2 : 1) : 0);
    std::string destination = "streaming to the data function";
    if (toFile) {
        std::string error;
        // The card adds ".dat" to a path from which the plug-in removed every ".dat"
        // (src/ParameterRules.cpp); vorn-acquire predicts both (tool/AcquisitionPlan.cpp). Copies on purpose.
        const std::string name = settings->path + ".dat";
        const std::size_t blockBytes = plan.blockFrames * plan.format.frameBytes;
        const double bufferBytes =
            std::min(kLargestFileBuffer, kFileBufferSeconds * plan.format.frameRate *
                                             static_cast<double>(plan.format.frameBytes));
        const std::uint64_t expectedBytes = plan.format.totalFrames * plan.format.frameBytes;
        // Delivering as fast as the file takes the blocks, the card waits for each write anyway: no ring,
        // the blocks written straight from the signal table.
        const std::size_t ringBytes =
            plan.fast ? 0 : std::max(blockBytes, static_cast<std::size_t>(bufferBytes));
        plan.file = CaptureFile::Create(name, ringBytes, plan.format.frameBytes, expectedBytes,
                                        options.directIo, error);
        if (!plan.file) {
            Refuse("RMidStartADCard: refused, cannot create " + Quoted(name) + " (" + error + ")");
            return nullptr;
        }
        destination = "recording to " + Quoted(name);
    }
    SignalPeriod signal = SynthesiseSignal(*settings, plan.blockFrames);
    const std::size_t blockBytes = plan.blockFrames * plan.format.frameBytes;
    Log(LogLevel::kInfo, "RMidDriver: acquisition started, " + destination + " in blocks of " +
                             std::to_string(blockBytes) + " bytes" +
                             (plan.fast ? ", as fast as possible" : ", in real time"));
    return std::make_unique<BlockDelivery>(std::move(plan), std::move(signal));
}

// Returns true even when nothing is running, so a host may stop twice.
bool Device::Stop() {
    if (BlockDelivery* current = BlockDelivery::OnThisThread()) {
        // From inside the data function: the delivery thread ends once the function returns.
        current->RequestStop();
        return true;
    }
    std::lock_guard<std::mutex> lock(lifecycle_);
    // A second Stop ends an acquisition that the first one left delivering.
    lingering_.reset();
    if (delivery_ && delivery_->StopsLate()) {
        // Fault switch late-callbacks: return while blocks keep coming for a while.
        delivery_->RequestStop();
        // Moving it out leaves delivery_ empty, so the next Start is not refused as already
        // acquiring.
        lingering_ = std::move(delivery_);
        return true;
    }
    // Destroying the delivery waits for its thread, so the data function is not called once Stop
    // has returned.
    delivery_.reset();
    return true;
}

}  // namespace rmidsim
