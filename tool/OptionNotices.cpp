// SPDX-License-Identifier: Apache-2.0
#include "OptionNotices.h"

#include <cmath>

#include "AcquisitionPlan.h"
#include "RingMemory.h"

namespace vorn_acquire {

// Compares the options with the plan made from them and collects the messages in a fixed order:
// channels, DDC frequency, duration, ring size. It refuses nothing and changes no option. Warnings
// about an option look it up in `given`, so a default causes none and the text quotes the value as
// typed.
std::vector<std::string> OptionNotices(const AcquireOptions& options) {
    std::vector<std::string> notices;
    const AcquisitionPlan plan = PlanAcquisition(options);
    const int recorded = plan.channels;
    if (recorded != options.channels) {
        notices.push_back("note: " + std::to_string(options.channels) +
                          " channels asked, the plug-in streams " + std::to_string(recorded) +
                          " (channels 0 to " + std::to_string(recorded - 1) + "): the data file holds " +
                          std::to_string(recorded) + " channels (--no-callback records " +
                          std::to_string(options.channels) + ")");
    }
    const auto ddcFreq = options.given.find("--ddc-freq");
    // Asking `given` rather than the value means that an explicit frequency of 0 is reported too.
    if (ddcFreq != options.given.end() && options.ddcFactor == 0) {
        notices.push_back("warning: --ddc-freq " + ddcFreq->second +
                          " has no effect without --ddc-factor: raw samples are not down-converted");
    }
    const auto duration = options.given.find("--duration");
    // With an external trigger the capture may start late, and the duration bounds the wait for it.
    if (duration != options.given.end() && options.lengthSeconds > 0 && options.triggerSource == 0 &&
        options.durationSeconds > options.lengthSeconds) {
        // Rounded up because --length takes whole seconds: --length 2 --duration 2.5 suggests
        // --length 3. A length of 0 does not get here, as the duration then does end the run.
        const std::string seconds =
            std::to_string(static_cast<long long>(std::ceil(options.durationSeconds)));
        notices.push_back("warning: --duration " + duration->second +
                          " has no effect: the run ends when the " + std::to_string(options.lengthSeconds) +
                          " s capture is complete (--length); for a longer capture give --length " + seconds +
                          ", or --length 0 --duration " + duration->second + " to stop after " +
                          duration->second + " s");
    }
    // An empty string means there is nothing to say about the ring.
    if (std::string ring = RingSizeNotice(options, plan, PhysicalMemoryBytes()); !ring.empty())
        notices.push_back(std::move(ring));
    return notices;
}

}  // namespace vorn_acquire
