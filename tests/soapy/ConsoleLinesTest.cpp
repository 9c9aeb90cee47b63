// SPDX-License-Identifier: Apache-2.0
// The plug-in's console lines as the module logs them: UTF-8 whatever the bytes, and a failed call's
// lines as its reasons.
#include <gtest/gtest.h>

#include <string>

#include "ConsoleLines.h"

namespace {

using vorn_soapy::ConsoleTextAsUtf8;
using vorn_soapy::JoinedLines;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsUtf8(const std::string& text) {
    // Each pass consumes one whole character; an empty text counts as valid.
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        unsigned minimum = 0;
        unsigned value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
            length = 2, minimum = 0x80, value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800, value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000, value = lead & 0x07u;
        } else {
            // Reached by a stray continuation byte and by leads such as 0xC0 or 0xF5.
            return false;
        }
        // Keeps the loop below from running past the end when a character is cut off.
        if (at + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Appends six bits per byte: E8 A7 A6 goes from 8 to 0x227 to 0x89E6.
            value = (value << 6) | (next & 0x3Fu);
        }
        // E0 80 80 gives 0, below the minimum 0x800; ED A0 80 gives the surrogate 0xD800.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

TEST(ConsoleLines, TheSummaryBecomesUtf8AndAnythingElseValidUtf8) {
    struct Case {
        const char* what;
        std::string gbk;
        std::string utf8;  // empty: only its validity is known
    };
    // Damaged or foreign input has no fixed result, so those rows leave utf8 empty.
    const Case cases[] = {
        {"the summary's trigger line", "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD:\t\xC4\xDA\xB4\xA5\xB7\xA2\n",
         "触发模式:\t内触发\n"},
        {"ASCII", "RMidDriver: acquisition started\n", "RMidDriver: acquisition started\n"},
        {"bytes that are not GBK", "\xFF\x80 ok \x81\n", ""},
        {"a character cut off at the end", "DDC\xC6", ""},
        {"UTF-8 of a file name", "文件名称", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ConsoleTextAsUtf8(c.gbk);
        EXPECT_TRUE(IsUtf8(text)) << text;
        if (!c.utf8.empty()) {
            EXPECT_EQ(text, c.utf8);
        }
    }
}

TEST(ConsoleLines, AFailedCallsReasonsAreItsLinesJoined) {
    // Line ends, with or without a carriage return, become one "; " between lines; the blank line
    // adds none.
    EXPECT_EQ(JoinedLines("RMidCreateDevice: refused, no card answers\r\n\nsecond line\n"),
              "RMidCreateDevice: refused, no card answers; second line");
    // Blank lines alone leave nothing, not even a separator.
    EXPECT_EQ(JoinedLines("\n\r\n"), "");
}

}  // namespace
