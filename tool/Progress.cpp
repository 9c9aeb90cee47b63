#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace vorn_acquire {

std::string formatBytes(double bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    while (bytes >= 1000.0 && unit + 1 < sizeof(units) / sizeof(units[0])) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string formatProgress(const ProgressSnapshot& snapshot) {
    const double rate =
        snapshot.elapsedSeconds > 0.0 ? static_cast<double>(snapshot.bytes) / snapshot.elapsedSeconds : 0.0;
    char text[160];
    std::snprintf(text, sizeof(text), "%6.1f s  %s  %s/s", snapshot.elapsedSeconds,
                  formatBytes(static_cast<double>(snapshot.bytes)).c_str(), formatBytes(rate).c_str());
    std::string line = text;
    if (snapshot.blocksKnown) {
        line += "  blocks " + std::to_string(snapshot.blocks) + "  drops " + std::to_string(snapshot.drops);
    } else {
        line += "  (recorded by the driver)";
    }
    return line;
}

ProgressLine::ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    // The cursor goes back to the line's start, so a line the plug-in prints meanwhile overwrites it
    // instead of being glued to its end.
    std::fprintf(stderr, "\r%s\033[K\r", formatProgress(snapshot).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace vorn_acquire
