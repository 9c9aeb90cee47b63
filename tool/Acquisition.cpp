// SPDX-License-Identifier: Apache-2.0
#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "AcquisitionPlan.h"
#include "BlockSink.h"
#include "ByteFormat.h"
#include "CardLimits.h"
#include "FileIdentity.h"
#include "OutputFile.h"
#include "Progress.h"
#include "RunLock.h"
#include "RunMetadata.h"
#include "RunTargets.h"
#include "RunVerdict.h"
#include "RunView.h"
#include "SetAsideFile.h"
#include "Sha512.h"
#include "StopRequest.h"
#include "ViewTap.h"
#include "VornCarder.h"

namespace vorn_acquire {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::milliseconds kProgressInterval{250};

std::uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends the plug-in's instance (which stops the card) and detaches the sink, at the latest on scope exit.
class CarderRelease {
public:
    explicit CarderRelease(Plugin& plugin) : plugin_(plugin) {}
    ~CarderRelease() { Now(); }
    CarderRelease(const CarderRelease&) = delete;
    CarderRelease& operator=(const CarderRelease&) = delete;

    // Leaves the plug-in's instance alone until the process ends (the sink is not set yet).
    void KeepCard() {
        released_ = true;
        plugin_.KeepLoaded();
    }

    void Now() {
        if (released_) return;
        released_ = true;
        plugin_.DistoryCarder();
        BlockSink::SetActive(nullptr);
    }

private:
    Plugin& plugin_;
    bool released_ = false;
};

// The shell command that puts `aside` back as `name`, each quoted for the shell.
std::string RestoreHint(const std::string& aside, const std::string& name) {
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    return "mv -- " + quoted(aside) + " " + quoted(name);
}

// Deletes the earlier file the recording replaces once the run has ended well, puts it back when the run
// recorded nothing, and otherwise leaves it where it was kept; says which for the summary.
std::string SettleEarlierFile(SetAsideFile& earlier, std::uint64_t recordedBytes, bool endedWell,
                              const std::string& name) {
    const std::string size = std::to_string(earlier.Bytes()) + " bytes" +
                             (earlier.LinkTarget().empty()
                                  ? ""
                                  : ", " + earlier.LinkTarget().string() + ", which the link --file names");
    if (recordedBytes > 0 && endedWell) {
        earlier.Discard();
        return "replaced an earlier file of " + size;
    }
    const std::string aside = earlier.AsideName().string();
    const std::string original = earlier.LinkTarget().empty() ? name : earlier.LinkTarget().string();
    if (recordedBytes > 0) {
        earlier.Leave();
        return "the earlier file (" + size + ") is kept as " + aside +
               ", since this recording is not whole; to restore it: " + RestoreHint(aside, original);
    }
    if (!earlier.Restore()) {
        return "no data came, and the earlier file (" + size + ") could not be put back: it is " + aside;
    }
    return "no data came: the earlier file (" + size + ") is back in place";
}

// Says what runs that did not end (killed, say) left aside for the data file and its description, and how
// to put it back; the run goes on, keeping its own earlier file under another name.
void NoteLeftOvers(const std::string& dataFile, const std::string& metadataFile) {
    for (const std::string& name : {dataFile, metadataFile}) {
        if (name.empty()) continue;
        for (const std::filesystem::path& aside : SetAsideFile::LeftOver(name)) {
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(aside, error);
            std::fprintf(stderr,
                         "vorn-acquire: note: %s (%s bytes) is an earlier %s that a run which did not end "
                         "kept aside, and this run leaves alone; to put it back: %s\n",
                         aside.string().c_str(), error ? "?" : std::to_string(bytes).c_str(), name.c_str(),
                         RestoreHint(aside.string(), name).c_str());
        }
    }
}

// The report's part that the settings give.
RunReport PlannedReport(const AcquireOptions& options, const AcquisitionPlan& plan) {
    RunReport report;
    report.callbackMode = options.useCallback;
    report.channels = plan.channels;
    report.channelsAsked = options.channels;
    report.expectedBytesPerSecond = plan.bytesPerSecond;
    report.expectedBytes = plan.expectedBytes;
    report.file = plan.dataFile;
    return report;
}

// What RunAcquisition answers: a report, or none with the error set.
using Answer = std::optional<RunReport>;

// What a run that did not start answers.
Answer NotStarted(std::string& error, std::string why) {
    error = std::move(why);
    return std::nullopt;
}

// Everything one run holds. The members go in the reverse of their order here, the card's release first:
// until DistoryCarder has returned, a delivery may still be writing into the sink, and the view outlives
// the sink, whose writer thread offers it what it writes.
struct Acquisition {
    Acquisition(const AcquireOptions& given, Plugin& host)
        : options(given),
          plugin(host),
          plan(PlanAcquisition(given)),
          metadata(given, plan),
          verdict(given, plan) {}

    const AcquireOptions& options;
    Plugin& plugin;
    const AcquisitionPlan plan;
    RunMetadata metadata;
    RunVerdict verdict;
    // Held to the end, so that a second run into the same file is refused before it starts.
    std::unique_ptr<RunLock> lock;
    std::unique_ptr<vorn_view::LiveView> view;
    std::unique_ptr<ViewTap> viewTap;  // the view's consumer of the sink's blocks
    std::unique_ptr<OutputFile> output;
    // Fed on the writer thread, in file order, with every byte handed to the file.
    std::unique_ptr<Sha512> digest;
    std::string digestError;  // why there is none, when one was wanted
    std::size_t ringBytes = 0;
    std::unique_ptr<BlockSink> sink;
    // An existing file of the data file's name, until the run has data of its own; it goes back in place
    // after the card's release on every way out that leaves it held.
    std::unique_ptr<SetAsideFile> earlier;
    // With --no-callback: the driver's file as Start left it, and the most of it seen while it grew.
    vorn_cli::FileStamp driverFile;
    std::uint64_t driverBytesSeen = 0;
    CardInterface* card = nullptr;
    std::optional<CarderRelease> release;  // from CreateCarder on
};

// Polls until the capture is complete, the duration has passed, a signal came or the data stopped.
StopReason WaitForEnd(Acquisition& run, Clock::time_point started, Clock::time_point running) {
    const AcquisitionPlan& plan = run.plan;
    ProgressLine progress;
    Clock::time_point lastProgress{};
    for (;;) {
        std::this_thread::sleep_for(kPollInterval);
        RunSight sight;
        sight.elapsedSeconds = SecondsSince(started);
        ProgressSnapshot snapshot;
        snapshot.elapsedSeconds = sight.elapsedSeconds;
        snapshot.expectedBytes = plan.expectedBytes;
        snapshot.durationSeconds = run.options.durationSeconds;
        snapshot.expectedBytesPerSecond = plan.bytesPerSecond;
        if (run.sink) {
            sight.sink = run.sink->Counts();
            snapshot.bytes = sight.sink->bytesReceived;
            snapshot.blocks = sight.sink->blocks;
            snapshot.drops = sight.sink->droppedBlocks;
            if (run.view) run.view->Report(ViewProgress(*sight.sink, sight.elapsedSeconds));
        } else {
            snapshot.bytes = FileSize(plan.dataFile);
            snapshot.blocksKnown = false;
            run.driverBytesSeen = std::max(run.driverBytesSeen, snapshot.bytes);
            // A driver that makes its file after Start returned.
            if (!run.driverFile.known && snapshot.bytes > 0)
                run.driverFile = vorn_cli::StampOf(plan.dataFile);
        }
        sight.bytes = snapshot.bytes;
        if (Clock::now() - lastProgress >= kProgressInterval) {
            progress.Show(snapshot);
            lastProgress = Clock::now();
        }
        sight.stopRequested = StopRequested();
        sight.deliveringSeconds = SecondsSince(running);
        if (const std::optional<StopReason> reason = run.verdict.Look(sight)) {
            progress.Show(snapshot);
            progress.Clear();
            return *reason;
        }
    }
}

// Opens the card and sets it up. The answer when that fails; empty when the card is ready.
std::optional<Answer> OpenCard(Acquisition& run, std::string& error) {
    const AcquireOptions& options = run.options;
    run.card = run.plugin.CreateCarder();
    run.release.emplace(run.plugin);
    if (run.card == nullptr) return NotStarted(error, "CreateCarder returned no card");
    if (const int code = run.card->OpenCard(); code != 0) {
        // Nothing was opened, so nothing needs stopping: releasing the card object would stop a card
        // without a device, which the driver reports as a refused call. The object, and the plug-in
        // holding it, stay until the process ends.
        run.release->KeepCard();
        return NotStarted(error, "the card was not found (OpenCard answered " + std::to_string(code) +
                                     "): check that it is installed and powered, that its driver RMidDriver "
                                     "is installed and its service running, and that no other program uses "
                                     "the card; the driver's message is above");
    }
    const DataCallback callback = options.useCallback ? &BlockSink::Deliver : nullptr;
    if (const int code = run.card->SetPara(options.clockSource, options.triggerSource, options.ddcFreq,
                                           options.sampleRate, options.ddcFactor, options.channels,
                                           options.lengthSeconds, options.fileName, callback);
        code != 0) {
        const std::string explanation = ExplainRefusal(options);
        return NotStarted(
            error, "SetPara refused the settings (result " + std::to_string(code) + "); " +
                       (explanation.empty() ? "the driver's reason is in the output above" : explanation));
    }
    return std::nullopt;
}

// Opens the data file and puts the ring between it and the card. The answer when that fails; empty when
// the sink is ready and active.
std::optional<Answer> MakeSink(Acquisition& run, std::string& error) {
    const AcquisitionPlan& plan = run.plan;
    OutputSettings settings{plan.expectedBytes, run.options.directIo, [&plan] {
                                std::fprintf(stderr, "vorn-acquire: waiting for a reader of %s\n",
                                             plan.dataFile.c_str());
                            }};
    run.output = OutputFile::Open(plan.dataFile, settings, error);
    if (!run.output && StopRequested()) {
        // Ctrl-C while a FIFO waited for its reader: a run interrupted before its start.
        RunReport report = PlannedReport(run.options, plan);
        report.reason = StopReason::kInterrupted;
        if (run.earlier && run.earlier->Moved())
            report.earlierFile = SettleEarlierFile(*run.earlier, 0, false, plan.dataFile);
        return Answer{std::move(report)};
    }
    if (!run.output) return Answer{};
    if (run.options.sha512) run.digest = Sha512::Create(run.digestError);
    Sha512* hash = run.digest.get();
    run.ringBytes = RingCapacity(run.options, plan, PhysicalMemoryBytes());
    OutputFile* out = run.output.get();
    std::vector<BlockConsumer*> taps;
    if (run.view) {
        run.viewTap = std::make_unique<ViewTap>(*run.view);
        taps.push_back(run.viewTap.get());
    }
    try {
        run.sink = std::make_unique<BlockSink>(
            run.ringBytes, run.options.cardPacing,
            RoomWait{plan.bytesPerSecond, static_cast<double>(kDriverBufferCount)},
            [out, hash](const unsigned char* data, std::size_t size) {
                if (hash != nullptr) hash->Update(data, size);
                return out->Write(data, size);
            },
            taps);
    } catch (const std::bad_alloc&) {
        run.output->Discard();
        return NotStarted(error, "cannot allocate a buffer of " +
                                     vorn_cli::FormatBytes(static_cast<double>(run.ringBytes)) +
                                     "; choose a smaller one with --buffer");
    }
    BlockSink::SetActive(run.sink.get());
    return std::nullopt;
}

// Everything up to Start: the checks that touch nothing, the card, the data file and the sink. The answer
// when the run ends before it starts; empty when it is ready to.
std::optional<Answer> Prepare(Acquisition& run, std::string& error) {
    const AcquisitionPlan& plan = run.plan;
    if (!run.metadata.CheckNoConflict(error)) return Answer{};
    const bool regularFile = StreamKind(plan.dataFile).empty();
    if (regularFile) {
        run.lock = RunLock::Take(plan.dataFile, error);
        if (!run.lock) return Answer{};
        NoteLeftOvers(plan.dataFile, run.options.writeMetadata ? run.metadata.PlannedPath() : "");
    }
    // Listening before the card is touched, so that a port in use leaves the card alone.
    run.view = StartRunView(run.options, plan, error);
    if (!run.view && !error.empty()) return Answer{};
    if (std::optional<Answer> failed = OpenCard(run, error)) return failed;

    // An existing file is held aside: a run that does not start destroys nothing, and the data go into a
    // new file whose room is reserved up front. With --no-callback the driver creates its file itself, and
    // the run's end is seen from the size of that file.
    if (regularFile) {
        run.earlier = SetAsideFile::SetAside(plan.dataFile, error);
        if (!run.earlier) return Answer{};
    }
    if (run.options.useCallback) return MakeSink(run, error);
    return std::nullopt;
}

// Starts the card, waits for the run's end, stops and releases the card. The report so far; none, with
// the error set, when the card did not start.
Answer Run(Acquisition& run, std::string& error) {
    const Clock::time_point started = Clock::now();
    const auto startedUtc = std::chrono::system_clock::now();
    const bool startAccepted = run.card->Start();
    // The card may take a while inside Start (the simulated card synthesises its signal there).
    const Clock::time_point running = Clock::now();
    if (!startAccepted) {
        if (run.sink) {
            // No data came: the file made for them goes, so that no run seems to have left one.
            run.release->Now();
            run.sink.reset();
            run.output->Discard();
        }
        std::string why = "Start failed; the driver's reason is in the output above";
        if (run.earlier && run.earlier->Holding() && !run.earlier->Restore()) {
            why += "; the earlier " + run.plan.dataFile + " could not be put back and is kept as " +
                   run.earlier->AsideName().string();
        }
        return NotStarted(error, why);
    }
    if (!run.options.useCallback) run.driverFile = vorn_cli::StampOf(run.plan.dataFile);
    run.metadata.Begin(startedUtc);

    RunReport report = PlannedReport(run.options, run.plan);
    report.reason = WaitForEnd(run, started, running);
    // Timed to the end of the run, not of Stop: the driver's last lines may wait for a terminal that
    // stopped reading.
    report.seconds = SecondsSince(started);
    report.deliverySeconds = SecondsSince(running);
    run.card->Stop();
    run.release->Now();
    return report;
}

// After the card's release: writes out the rest, closes the data file and completes the report, the earlier
// file and the description.
void Settle(Acquisition& run, RunReport& report) {
    const AcquireOptions& options = run.options;
    const AcquisitionPlan& plan = run.plan;
    if (run.sink) {
        run.sink->Finish();
        const SinkCounts counts = run.sink->Counts();
        report.blocks = counts.blocks;
        report.gaps = counts.gaps;
        report.missingBlocks = counts.missingBlocks;
        report.droppedBlocks = counts.droppedBlocks;
        report.droppedBytes = counts.droppedBytes;
        report.bufferBytes = run.ringBytes;
        report.heldBackSeconds = counts.waitSeconds;
        const bool closed = run.output->Close();
        report.writeFailed = counts.outputFailed || !closed;
        report.writeError = run.output->Error();
        report.readerGone = run.output->ReaderGone();
        // What went out counts, not the size a FIFO or a device shows afterwards.
        report.fileBytes = run.output->BytesWritten();
        if (run.output->Stamp().known && report.fileBytes > 0) {
            const std::string became =
                vorn_cli::WhatBecameOf(plan.dataFile, run.output->Stamp(), report.fileBytes);
            if (!became.empty()) report.fileProblem = plan.dataFile + " " + became;
        }
    } else {
        report.fileBytes = FileSize(plan.dataFile);
        if (run.driverFile.known) {
            const std::uint64_t recorded = std::max(run.driverBytesSeen, report.fileBytes);
            const std::string became = vorn_cli::WhatBecameOf(plan.dataFile, run.driverFile, recorded);
            std::string why;
            if (!became.empty()) {
                report.fileProblem = plan.dataFile + " " + became;
            } else if (report.fileBytes > 0 && !vorn_cli::FlushFileData(plan.dataFile, why)) {
                report.writeFailed = true;
                report.writeError = "flushing to the disk failed: " + why;
            }
        }
    }
    report.reason = run.verdict.Settle(report.reason, report.fileBytes);

    std::string sha512;
    if (options.sha512) {
        std::string why;
        bool hashed = false;
        if (report.writeFailed) {
            why = "the data file is cut short";
        } else if (!options.useCallback) {
            // The driver's recording is read back.
            hashed = Sha512OfFile(plan.dataFile, sha512, why);
        } else if (run.digest) {
            // Streamed bytes were hashed as they were written.
            hashed = run.digest->FinishHex(sha512, why);
        } else {
            why = run.digestError;
        }
        if (!hashed) {
            sha512.clear();
            run.metadata.Fail("no SHA-512 of " + plan.dataFile + ": " + why);
        }
    }
    // A run that recorded nothing leaves the data file's description as it found it.
    const std::string notWhole = !report.fileProblem.empty() ? report.fileProblem
                                 : report.writeFailed        ? FindProblem(report)
                                                             : "";
    if (report.fileBytes == 0) {
        run.metadata.Abandon();
    } else {
        run.metadata.Complete(run.sink ? run.sink->GapRecords() : std::vector<SinkGap>{}, sha512,
                              notWhole.empty() ? "" : "not whole: " + notWhole);
    }
    report.metadataFile = run.metadata.Path();
    report.metadataError = run.metadata.Error();

    // The earlier recording goes only once this one is whole on the disk, its description with it.
    const bool endedWell = report.fileBytes > 0 && notWhole.empty() && report.metadataError.empty();
    if (run.earlier && run.earlier->Moved())
        report.earlierFile = SettleEarlierFile(*run.earlier, report.fileBytes, endedWell, plan.dataFile);
    if (const std::string aside = run.metadata.SettleEarlier(endedWell); !aside.empty()) {
        report.earlierFile += std::string(report.earlierFile.empty() ? "" : "; ") +
                              "the earlier description is kept as " + aside +
                              "; to restore it: " + RestoreHint(aside, run.metadata.PlannedPath());
    }
}

}  // namespace

std::optional<RunReport> RunAcquisition(const AcquireOptions& options, Plugin& plugin, std::string& error) {
    Acquisition run(options, plugin);
    try {
        if (std::optional<Answer> early = Prepare(run, error)) return *early;
        Answer report = Run(run, error);
        if (report) Settle(run, *report);
        return report;
    } catch (const std::exception& failure) {
        // Memory or a thread that could not be had: the card stops, the file made for the run goes and the
        // earlier one comes back (SetAsideFile, as `run` ends).
        if (run.release) run.release->Now();
        run.sink.reset();
        if (run.output) run.output->Discard();
        run.metadata.Abandon();
        return NotStarted(error, std::string("out of resources: ") + failure.what());
    }
}

}  // namespace vorn_acquire
