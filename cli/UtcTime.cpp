// SPDX-License-Identifier: Apache-2.0
#include "UtcTime.h"

#include <cstdio>
#include <ctime>

namespace vorn_cli {

std::string FormatUtc(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      time - std::chrono::system_clock::from_time_t(seconds))
                      .count();
    std::time_t whole = seconds;
    if (micros < 0) {  // to_time_t may round up
        micros += 1000000;
        --whole;
    }
    // Called on the main thread only: std::gmtime's shared result is not raced.
    const std::tm* utc = std::gmtime(&whole);
    char text[64];
    const std::size_t length =
        utc == nullptr ? 0 : std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", utc);
    std::snprintf(text + length, sizeof text - length, ".%06ldZ", static_cast<long>(micros));
    return text;
}

}  // namespace vorn_cli
