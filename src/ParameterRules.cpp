// SPDX-License-Identifier: Apache-2.0
#include "ParameterRules.h"

#include <string_view>

namespace vorn {

int AdjustedChannelCount(int channelCount, bool hasCallback) {
    return (hasCallback && channelCount == 3) ? 4 : channelCount;
}

std::uint32_t ChannelMask(int channelCount) {
    if (channelCount <= 0) return 0;
    if (channelCount >= 32) return 0xFFFFFFFFu;
    return (std::uint32_t{1} << channelCount) - 1;
}

namespace {
int SwapZeroAndOne(int source) {
    if (source == 0) return 1;
    if (source == 1) return 0;
    return source;
}
}  // namespace

int ClockMode(int clockSource) { return SwapZeroAndOne(clockSource); }
int TriggerMode(int triggerSource) { return SwapZeroAndOne(triggerSource); }
int DataType(int ddcFactor) { return ddcFactor != 0 ? 0 : 2; }

std::string DriverPath(const std::string& fileName) {
    // Removing the leftmost ".dat" and searching again from the start gives the
    // same text as dropping each ".dat" the moment it completes while copying:
    // the pattern cannot overlap itself. The copy takes linear time where the
    // search from the start would take quadratic time on nested names.
    static constexpr std::string_view kSuffix = ".dat";
    std::string path;
    path.reserve(fileName.size());
    for (const char byte : fileName) {
        path.push_back(byte);
        if (path.size() >= kSuffix.size() &&
            std::string_view(path).substr(path.size() - kSuffix.size()) == kSuffix) {
            path.resize(path.size() - kSuffix.size());
        }
    }
    return path;
}

}  // namespace vorn
