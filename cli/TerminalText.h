// SPDX-License-Identifier: Apache-2.0
// Names as a terminal may be shown them: a file's name or a description's text holds whatever bytes
// it was given, and ESC, BEL or a C1 control among them would drive the terminal (move the cursor,
// retitle the window, erase what was printed). TerminalText escapes each control character (C0, DEL
// and C1) and each byte that is not part of valid UTF-8 as \xNN, and keeps all else, so that what is
// printed is valid UTF-8 free of controls and shows where each odd byte was.
#ifndef VORN_CLI_TERMINAL_TEXT_H
#define VORN_CLI_TERMINAL_TEXT_H

#include <cstddef>
#include <string>

namespace vorn_cli {

// Length of the valid UTF-8 sequence of two to four bytes at text[at], or 0 when there is none there
// (an ASCII byte included).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);

std::string TerminalText(const std::string& text);

}  // namespace vorn_cli

#endif
