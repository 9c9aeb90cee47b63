// SPDX-License-Identifier: Apache-2.0
// Where a recording's samples stand in the acquisition: the capture segments of its description, worked
// out from the places where data are missing or out of order (SigmfRecording.h).
//
// A segment says that from file sample `sample` on, up to the next segment, file sample sample + k is the
// acquisition's sample globalIndex + k. There is always one at sample 0 (globalIndex 0 unless the run's
// first blocks are missing), and one more wherever the file goes on after a gap at another index than
// the samples before it run on to: after the samples missing at a gap, globalIndex has moved on by them;
// after a block written out of its order, it is where the stream stood before that block, whose own
// samples belong somewhere earlier that the file does not record. Segments are sorted by sample, no two
// at one sample, and none that only runs on from the one before.
#ifndef VORN_SIGMF_CAPTURES_H
#define VORN_SIGMF_CAPTURES_H

#include <cstdint>
#include <vector>

#include "SigmfRecording.h"

namespace vorn_sigmf {

struct CaptureSegment {
    std::uint64_t sample = 0;
    std::uint64_t globalIndex = 0;
    bool operator==(const CaptureSegment& other) const {
        return sample == other.sample && globalIndex == other.globalIndex;
    }
};

// The segments of a file with these gaps, given in any order.
std::vector<CaptureSegment> CaptureSegmentsOf(std::vector<DataGap> gaps);

}  // namespace vorn_sigmf

#endif
