// SPDX-License-Identifier: Apache-2.0
// Names as the tools print them: every control character and every byte outside valid UTF-8 escaped,
// all other text as it was.
#include "TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalText, ControlsAndBytesOutsideUtf8AreEscapedTheRestKept) {
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "run 1/plot.svg", "run 1/plot.svg"},
        {"a window title set and the bell rung", "\x1b]0;owned\x07.dat", "\\x1b]0;owned\\x07.dat"},
        {"the screen erased", "\x1b[2J", "\\x1b[2J"},
        {"a line forged", "a\nvorn-plot: b\r", "a\\x0avorn-plot: b\\x0d"},
        {"a tab, NUL and DEL", std::string("a\tb\0c\x7f", 6), "a\\x09b\\x00c\\x7f"},
        {"a C1 control in UTF-8 (CSI)",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"UTF-8 just above the C1 controls", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        {"three- and four-byte UTF-8", "\xe4\xb8\xad\xf0\x9f\x93\x88", "\xe4\xb8\xad\xf0\x9f\x93\x88"},
        {"bytes that are no UTF-8 (GBK)", "\xb2\xe2.dat", "\\xb2\\xe2.dat"},
        {"a sequence cut short at the end", "a\xe4\xb8", "a\\xe4\\xb8"},
        {"an overlong form and a surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vorn_cli::TerminalText(c.text), c.shown) << c.what;
    }
}

}  // namespace
