// The live progress line on standard error.
#ifndef VORN_ACQUIRE_PROGRESS_H
#define VORN_ACQUIRE_PROGRESS_H

#include <cstdint>
#include <string>

namespace vorn_acquire {

struct ProgressSnapshot {
    double elapsedSeconds = 0.0;
    std::uint64_t bytes = 0;
    bool blocksKnown = true;  // false when the driver records to its own file: no blocks, no drops
    std::uint64_t blocks = 0;
    std::uint64_t drops = 0;
};

// "12.5 MB" style, decimal units.
std::string formatBytes(double bytes);
std::string formatProgress(const ProgressSnapshot& snapshot);

class ProgressLine {
public:
    // Shows anything only when standard error is a terminal.
    ProgressLine();
    void show(const ProgressSnapshot& snapshot);
    // Removes the line so that later output starts on a clean line.
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
};

}  // namespace vorn_acquire

#endif
