// SPDX-License-Identifier: Apache-2.0
#include "ByteFormat.h"

#include <cstdio>
#include <iterator>

namespace vorn_cli {

// Divides by 1000 until the value drops below 1000 or the units run out, so 12500000 takes two
// divisions and prints as "12.5 MB".
std::string FormatBytes(double bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    while (bytes >= 1000.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace vorn_cli
