// SPDX-License-Identifier: Apache-2.0
#include "NumberRun.h"

namespace vorn_acquire {

// Advances a run of consecutive numbers, flagging early arrivals until the hole before them is
// filled.
NumberRun::NumberRun(std::size_t window) : ahead_(window, false) {}

void NumberRun::Note(std::int64_t number) {
    const auto window = static_cast<std::int64_t>(ahead_.size());
    if (number > next_ && number - next_ < window) {
        ahead_[static_cast<std::size_t>(number % window)] = true;
        return;
    }
    if (number != next_) return;
    // After 1 and 2, noting 0 moves next_ to 3; passed slots are cleared for reuse by later
    // numbers.
    for (++next_; ahead_[static_cast<std::size_t>(next_ % window)]; ++next_)
        ahead_[static_cast<std::size_t>(next_ % window)] = false;
}

}  // namespace vorn_acquire
