// SPDX-License-Identifier: Apache-2.0
// The live progress line on standard error: what has come so far and, when the run's length is known,
// how much of it and the time left; fitted to the terminal's width so that it never wraps, and
// redrawn in place. It never waits for the terminal: an update the terminal cannot take at once is
// skipped, so that a terminal that stopped reading (Ctrl-S) cannot hold the run.
#ifndef VORN_ACQUIRE_PROGRESS_H
#define VORN_ACQUIRE_PROGRESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn_acquire {

struct ProgressSnapshot {
    double elapsedSeconds = 0.0;
    std::uint64_t bytes = 0;
    bool blocksKnown = true;  // false when the driver records to its own file: no blocks, no drops
    std::uint64_t blocks = 0;
    std::uint64_t drops = 0;
    std::uint64_t expectedBytes = 0;  // the capture's size; 0 when it runs until stopped
    double durationSeconds = 0.0;     // when the run stops by time; 0 for none
    // The card's rate as set; 0 when unknown. The time left is reckoned at no less than it, so that the
    // slow first moments of a run (the card starting, the first block on its way) do not make the rest
    // look longer than the card takes.
    double expectedBytesPerSecond = 0.0;
};

// "42 s", "3:07", "1:02:03".
std::string FormatDuration(double seconds);

// At most columns - 1 characters (the last column would wrap on some terminals): the parts that
// matter most are kept (share done, time left, drops, time, bytes, rate, blocks, in that order).
std::string FormatProgress(const ProgressSnapshot& snapshot, std::size_t columns);

class ProgressLine {
public:
    // Shows anything only when standard error is a terminal.
    ProgressLine();
    void Show(const ProgressSnapshot& snapshot);
    // Removes the line so that later output starts on a clean line.
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
};

}  // namespace vorn_acquire

#endif
