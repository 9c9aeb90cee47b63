// SPDX-License-Identifier: Apache-2.0
#include "SigmfCaptures.h"

#include <algorithm>

namespace vorn_sigmf {

std::vector<CaptureSegment> CaptureSegmentsOf(std::vector<DataGap> gaps) {
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const DataGap& a, const DataGap& b) { return a.sample < b.sample; });
    std::vector<CaptureSegment> segments{{0, 0}};
    // The acquisition's index of file sample `sample` as the last segment runs on to it.
    const auto runOn = [&segments](std::uint64_t sample) {
        const CaptureSegment& last = segments.back();
        return sample >= last.sample ? last.globalIndex + (sample - last.sample)
                                     : last.globalIndex - std::min(last.globalIndex, last.sample - sample);
    };
    const auto place = [&segments, &runOn](std::uint64_t sample, std::uint64_t globalIndex) {
        if (segments.back().sample == sample) {
            segments.back().globalIndex = globalIndex;
            // Two places at one sample may cancel out: the segment then runs on from the one before.
            if (segments.size() > 1) {
                segments.pop_back();
                if (runOn(sample) != globalIndex) segments.push_back({sample, globalIndex});
            }
        } else if (runOn(sample) != globalIndex) {
            segments.push_back({sample, globalIndex});
        }
    };
    for (const DataGap& gap : gaps) {
        const std::uint64_t here = runOn(gap.sample);
        if (gap.kind == DataGap::Kind::kOutOfOrder) {
            place(gap.sample + gap.samples, here);
        } else {
            place(gap.sample, here + gap.samples);
        }
    }
    return segments;
}

}  // namespace vorn_sigmf
