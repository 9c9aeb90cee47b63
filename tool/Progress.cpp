// SPDX-License-Identifier: Apache-2.0
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ByteFormat.h"
#include "Terminal.h"

namespace vorn_acquire {
namespace {

// Assumed when the terminal does not tell its width.
constexpr std::size_t kDefaultColumns = 80;

// One part of the line; the lower the rank, the longer it stays when the line is too long.
struct Part {
    int rank;
    std::string text;
};

}  // namespace

std::string FormatDuration(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof(text), "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof(text), "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

std::string FormatProgress(const ProgressSnapshot& snapshot, std::size_t columns) {
    const double elapsed = snapshot.elapsedSeconds;
    const auto bytes = static_cast<double>(snapshot.bytes);
    const double rate = elapsed > 0.0 ? bytes / elapsed : 0.0;

    // The share done and the time left, by size and by time; the run ends at whichever comes first.
    double done = -1.0;
    double left = -1.0;
    if (snapshot.expectedBytes > 0) {
        const auto expected = static_cast<double>(snapshot.expectedBytes);
        done = std::min(bytes / expected, 1.0);
        const double pace = std::max(rate, snapshot.expectedBytesPerSecond);
        if (pace > 0.0) left = std::max(expected - bytes, 0.0) / pace;
    }
    if (snapshot.durationSeconds > 0.0) {
        done = std::max(done, std::min(elapsed / snapshot.durationSeconds, 1.0));
        const double timeLeft = std::max(snapshot.durationSeconds - elapsed, 0.0);
        left = left < 0.0 ? timeLeft : std::min(left, timeLeft);
    }

    char number[64];
    std::vector<Part> parts;
    if (done >= 0.0) {
        std::snprintf(number, sizeof(number), "%3.0f%%", std::floor(done * 100.0));
        parts.push_back({0, number});
    }
    if (left >= 0.0) parts.push_back({1, FormatDuration(left) + " left"});
    std::snprintf(number, sizeof(number), "%.1f s", elapsed);
    parts.push_back({3, number});
    parts.push_back({4, vorn_cli::FormatBytes(bytes)});
    parts.push_back({5, vorn_cli::FormatBytes(rate) + "/s"});
    if (snapshot.blocksKnown) {
        parts.push_back({6, "blocks " + std::to_string(snapshot.blocks)});
        parts.push_back({2, "drops " + std::to_string(snapshot.drops)});
    } else {
        parts.push_back({6, "(recorded by the driver)"});
    }

    const std::size_t width = (columns > 0 ? columns : kDefaultColumns) - 1;
    const auto join = [&parts]() {
        std::string line;
        for (const Part& part : parts) line += (line.empty() ? "" : "  ") + part.text;
        return line;
    };
    std::string line = join();
    while (line.size() > width && parts.size() > 1) {
        parts.erase(std::max_element(parts.begin(), parts.end(),
                                     [](const Part& a, const Part& b) { return a.rank < b.rank; }));
        line = join();
    }
    if (line.size() > width) line.resize(width);
    return line;
}

ProgressLine::ProgressLine() : enabled_(StderrIsTerminal()) {}

void ProgressLine::Show(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    // The cursor goes back to the line's start, so a line the plug-in prints meanwhile overwrites it
    // instead of being glued to its end. The line is narrower than the terminal, so it never wraps
    // and the erase reaches all of it.
    // A terminal that does not take the line now (stopped with Ctrl-S) misses this update rather than
    // holding the run.
    if (WriteToStderrIfReady("\r" + FormatProgress(snapshot, StderrColumns()) + "\033[K\r")) shown_ = true;
}

void ProgressLine::Clear() {
    if (!shown_) return;
    if (WriteToStderrIfReady("\r\033[K")) shown_ = false;
}

}  // namespace vorn_acquire
