// SPDX-License-Identifier: Apache-2.0
#include "TerminalText.h"

#include <cstdio>

namespace vorn_cli {

// Makes text printable on a terminal in one pass from left to right. TerminalText settles ASCII
// itself and asks Utf8SequenceLength about any other byte, then copies a valid sequence whole or
// writes escapes in its place.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned int lowestSecond = 0x80;
    unsigned int highestSecond = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lowestSecond = 0xA0;   // no overlong forms
        if (lead == 0xED) highestSecond = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lowestSecond = 0x90;
        if (lead == 0xF4) highestSecond = 0x8F;  // nothing above U+10FFFF
    } else {
        // Continuation bytes 80 to BF, the leads C0 and C1 (overlong forms only) and F5 upward end
        // here, along with ASCII.
        return 0;
    }
    // Must come before the following bytes are read; a sequence cut off by the end of the text
    // counts as none.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < lowestSecond || byte(at + 1) > highestSecond) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

std::string TerminalText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned char byte) {
        // Backslash, x, two hexadecimal digits and the closing null.
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", byte);
        shown += code;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape(byte);
            } else {
                shown += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (length == 0 || c1) {
            // An invalid byte is escaped alone, so the next one is judged afresh: C3 41 gives
            // \xc3A. A C1 control takes both its bytes: C2 9B gives \xc2\x9b.
            for (std::size_t i = 0; i < (c1 ? 2 : 1); ++i) escape(static_cast<unsigned char>(text[at + i]));
            at += c1 ? 2 : 1;
            continue;
        }
        shown.append(text, at, length);
        at += length;
    }
    return shown;
}

}  // namespace vorn_cli
