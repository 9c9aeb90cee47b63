// SPDX-License-Identifier: Apache-2.0
#include "SignalBursts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rmidsim {
namespace {

constexpr double kLastFrame = 4611686018427387904.0;  // 2^62

std::int16_t Burst(std::int16_t plain) {
    return static_cast<std::int16_t>(
        std::lround(std::clamp(static_cast<double>(plain) * kBurstGain, -32768.0, 32767.0)));
}

}  // namespace

std::vector<BurstSpan> BurstSpans(const std::vector<double>& seconds, double frameRate) {
    const auto length = static_cast<std::uint64_t>(std::max(1.0, std::round(kBurstSeconds * frameRate)));
    std::vector<BurstSpan> spans;
    for (const double at : seconds) {
        const double first = std::round(at * frameRate);
        if (!(first >= 0.0 && first < kLastFrame)) continue;
        const auto start = static_cast<std::uint64_t>(first);
        spans.push_back({start, start + length});
    }
    std::sort(spans.begin(), spans.end(),
              [](const BurstSpan& a, const BurstSpan& b) { return a.first < b.first; });
    std::vector<BurstSpan> merged;
    for (const BurstSpan& span : spans) {
        if (!merged.empty() && span.first <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

BlockBursts::BlockBursts(std::vector<BurstSpan> spans, std::size_t frameSamples, std::size_t burstSamples)
    : spans_(burstSamples == 0 ? std::vector<BurstSpan>() : std::move(spans)),
      frameSamples_(frameSamples),
      burstSamples_(burstSamples) {}

bool BlockBursts::Touches(std::uint64_t first, std::uint64_t frames) const {
    // The first span that ends after `first`.
    const auto span = std::upper_bound(spans_.begin(), spans_.end(), first,
                                       [](std::uint64_t frame, const BurstSpan& s) { return frame < s.end; });
    return span != spans_.end() && span->first < first + frames;
}

void BlockBursts::Draw(std::uint64_t first, std::uint64_t frames, const std::int16_t* plain,
                       std::int16_t* out) const {
    std::memcpy(out, plain, static_cast<std::size_t>(frames) * frameSamples_ * sizeof(std::int16_t));
    const std::uint64_t end = first + frames;
    for (const BurstSpan& span : spans_) {
        for (std::uint64_t frame = std::max(first, span.first); frame < std::min(end, span.end); ++frame) {
            std::int16_t* const samples = out + static_cast<std::size_t>(frame - first) * frameSamples_;
            for (std::size_t k = 0; k < burstSamples_; ++k) samples[k] = Burst(samples[k]);
        }
    }
}

}  // namespace rmidsim
