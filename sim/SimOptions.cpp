// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rmidsim {

SimOptions ReadSimOptions() {
    SimOptions options;
    const char* fast = std::getenv("RMID_SIM_FAST");
    options.fast = fast != nullptr && std::strcmp(fast, "1") == 0;
    const char* directIo = std::getenv("RMID_SIM_DIRECT_IO");
    options.directIo = directIo == nullptr || std::strcmp(directIo, "0") != 0;
    const char* faults = std::getenv("RMID_SIM_FAULTS");
    std::istringstream list(faults != nullptr ? faults : "");
    const struct {
        const char* name;
        bool SimOptions::*flag;
    } known[] = {{"no-device", &SimOptions::noDevice},           {"refuse-params", &SimOptions::refuseParams},
                 {"fail-start", &SimOptions::failStart},         {"slow", &SimOptions::slow},
                 {"late-callbacks", &SimOptions::lateCallbacks}, {"multi-thread", &SimOptions::multiThread}};
    for (std::string name; std::getline(list, name, ',');) {
        if (name.empty()) continue;
        bool found = false;
        for (const auto& fault : known) {
            if (name != fault.name) continue;
            options.*fault.flag = true;
            found = true;
        }
        if (!found) options.unknownFaults.push_back(name);
    }
    const char* bursts = std::getenv("RMID_SIM_BURSTS");
    std::istringstream times(bursts != nullptr ? bursts : "");
    for (std::string time; std::getline(times, time, ',');) {
        if (time.empty()) continue;
        // from_chars reads the same in every locale, and all of the text or nothing.
        double seconds = 0.0;
        const char* end = time.data() + time.size();
        const auto [stop, error] = std::from_chars(time.data(), end, seconds);
        if (error == std::errc() && stop == end && std::isfinite(seconds) && seconds >= 0.0) {
            options.burstSeconds.push_back(seconds);
        } else {
            options.invalidBursts.push_back(time);
        }
    }
    return options;
}

}  // namespace rmidsim
