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
    const double rate = snapshot.elapsedSeconds > 0.0 ? snapshot.bytes / snapshot.elapsedSeconds : 0.0;
    const std::string blocks = snapshot.blocksKnown ? std::to_string(snapshot.blocks) : "-";
    char text[160];
    std::snprintf(text, sizeof(text), "%6.1f s  %s  %s/s  blocks %s  drops %llu", snapshot.elapsedSeconds,
                  formatBytes(static_cast<double>(snapshot.bytes)).c_str(), formatBytes(rate).c_str(),
                  blocks.c_str(), static_cast<unsigned long long>(snapshot.drops));
    return text;
}

ProgressLine::ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r%s\033[K", formatProgress(snapshot).c_str());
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
