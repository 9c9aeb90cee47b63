// SPDX-License-Identifier: Apache-2.0
#include "Console.h"

#include <cstdio>
#include <string>

namespace vorn {

void WriteConsoleLine(std::string_view text) noexcept {
    try {
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text);
        line.push_back('\n');
        // One fwrite holds the stream's lock for the whole line.
        std::fwrite(line.data(), 1, line.size(), stdout);
    } catch (...) {
        // Out of memory: the line is lost, the host's process is not.
    }
    std::fflush(stdout);
}

void OnDriverLog(int /*level*/, const char* text) noexcept {
    WriteConsoleLine(text != nullptr ? std::string_view(text) : std::string_view());
}

}  // namespace vorn
