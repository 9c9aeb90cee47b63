// SPDX-License-Identifier: Apache-2.0
// Lines on the host's standard output.
#ifndef VORNCARDER_CONSOLE_H
#define VORNCARDER_CONSOLE_H

#include <string_view>

namespace vorn {

// Writes text and a newline in one stream operation, then flushes, so that
// lines from several threads never split or join.
void WriteConsoleLine(std::string_view text) noexcept;

// The log function handed to the driver: one line per message, unchanged.
void OnDriverLog(int level, const char* text) noexcept;

}  // namespace vorn

#endif
