// SPDX-License-Identifier: Apache-2.0
// What the page is sent, several times a second: one JSON text holding all it shows (the run's
// settings as lines of text, its progress by size and by time, per channel the spectrum on the card's
// absolute frequency axis and its peak),
// so that any one message replaces the one before and a client that misses some loses nothing else.
// The text is valid UTF-8 whatever bytes the names in it hold.
#ifndef VORN_VIEW_VIEW_MESSAGE_H
#define VORN_VIEW_VIEW_MESSAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "CaptureLayout.h"
#include "LiveSpectra.h"

namespace vorn_view {

// What stays the same for the whole run.
struct RunDescription {
    vornplot::CaptureLayout layout;
    std::string recording;              // the data file's name
    std::vector<std::string> settings;  // lines of text
    std::uint64_t expectedBytes = 0;    // 0 when the run lasts until stopped
    double durationSeconds = 0.0;       // the run stops after this time; 0: no limit
    double bytesPerSecond = 0.0;        // the rate the settings imply
};

// Where the run is.
struct RunProgress {
    double elapsedSeconds = 0.0;
    std::uint64_t bytes = 0;  // received from the card, dropped ones included
    std::uint64_t blocks = 0;
    std::uint64_t droppedBlocks = 0;  // found no room on the way to the file
    std::uint64_t missingBlocks = 0;  // never came from the card
    bool ended = false;
};

// spectra is empty until the first snapshot; then it holds one per channel, analysed with plan.
std::string ViewMessage(const RunDescription& run, const RunProgress& progress,
                        const std::vector<ChannelSpectrum>& spectra, const SnapshotPlan& plan,
                        std::uint64_t sequence);

}  // namespace vorn_view

#endif
