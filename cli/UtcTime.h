// SPDX-License-Identifier: Apache-2.0
// A moment as the tools record it: ISO 8601 in UTC with microseconds and a "Z"
// ("2026-12-23T10:04:05.123456Z"), as SigMF's core:datetime takes it: the microseconds are those
// after the whole second the time falls in, never rounded up into the next.
//
// It goes through std::gmtime, whose result is shared by the process: call it from one thread only
// (vorn-acquire calls it on its main thread).
#ifndef VORN_CLI_UTC_TIME_H
#define VORN_CLI_UTC_TIME_H

#include <chrono>
#include <string>

namespace vorn_cli {

std::string FormatUtc(std::chrono::system_clock::time_point time);

}  // namespace vorn_cli

#endif
