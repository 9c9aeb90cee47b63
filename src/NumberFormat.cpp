// SPDX-License-Identifier: Apache-2.0
#include "NumberFormat.h"

#include <charconv>

namespace vorn {

namespace {
// Passes format on only when given: doubles bring a notation and a precision, integers none.
template <typename Value, typename... Format>
std::string ToChars(Value value, Format... format) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, format...);
    // to_chars writes no terminating NUL, so the string's end comes from result.ptr.
    return std::string(text, result.ptr);
}
}  // namespace

std::string FormatGeneral(double value) { return ToChars(value, std::chars_format::general, 6); }
std::string FormatSigned(int value) { return ToChars(value); }
std::string FormatUnsigned(std::uint32_t value) { return ToChars(value); }

}  // namespace vorn
