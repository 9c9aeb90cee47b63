// SPDX-License-Identifier: Apache-2.0
// Readers of option values, shared by both tools so that a number or a frequency means the same on
// either command line. Each returns true with `value` set, or false with `value` unchanged and `error`
// set to what is wrong with the text, worded to follow "--name 'text': " ("expects a whole number
// >= 1", "is out of range (at most 32)").
#ifndef VORN_CLI_OPTION_VALUES_H
#define VORN_CLI_OPTION_VALUES_H

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace vorn_cli {

// A decimal whole number from `lowest` to `highest` (which fit long long). Above `highest`, or too
// large for any integer, the error is "is out of range (at most highest)"; any other text (a fraction,
// a word, a number below `lowest`) gets `expects`.
bool ReadWholeNumber(const std::string& text, long long lowest, long long highest, const std::string& expects,
                     long long& value, std::string& error);

// The same into a narrower integer; `highest` must fit it.
template <typename Integer>
bool ReadWholeNumber(const std::string& text, long long lowest, long long highest, const std::string& expects,
                     Integer& value, std::string& error) {
    static_assert(std::is_integral<Integer>::value, "a whole number goes into an integer");
    long long read = 0;
    if (!ReadWholeNumber(text, lowest, highest, expects, read, error)) return false;
    value = static_cast<Integer>(read);
    return true;
}

// A frequency in hertz: a decimal number ("250e6", "1.5") with an optional suffix k or K, M, G for 1e3,
// 1e6, 1e9 ("250M", "1.5k", "2G"); lower-case m and anything after the suffix are refused. A number too
// large for a double is "is out of range"; any other text, NaN included, gets `expects`.
bool ReadFrequency(const std::string& text, const std::string& expects, double& value, std::string& error);

// As ReadFrequency, and zero or a negative frequency gets `expects` too.
bool ReadPositiveFrequency(const std::string& text, const std::string& expects, double& value,
                           std::string& error);

// How long a piece of a recording is: a duration, a decimal number of seconds followed by "s" ("10s",
// "0.5s", "1e-3s"), or a size, a decimal number of bytes followed by k or K, M, G or T for 1e3, 1e6, 1e9,
// 1e12 ("500M", "4G", "1.5G"; whole bytes, rounded down). Exactly one of `seconds` and `bytes` is then
// above 0, the other 0. Zero, a negative number, NaN, a bare number (seconds or bytes?) and anything else
// get "expects a duration (10s, 0.5s) or a size (500M, 4G)"; a number too large for a double, or a size
// beyond 2^63 bytes, "is out of range".
bool ReadDurationOrSize(const std::string& text, double& seconds, unsigned long long& bytes,
                        std::string& error);

// One of `words`, exactly as written; `index` is its place in the list. Anything else gets "expects a,
// b or c".
bool ReadChoice(const std::string& text, const std::vector<std::string>& words, int& index,
                std::string& error);

// Where a server listens: "PORT", "ADDRESS:PORT" or "[IPV6]:PORT", the port 0 (any free one) to 65535.
// Without an address, `defaultAddress`. The address is taken as written (brackets removed), not
// resolved; an empty one, or a port that is not a whole number in range, gets "expects [ADDRESS:]PORT".
bool ReadListenAddress(const std::string& text, const std::string& defaultAddress, std::string& address,
                       int& port, std::string& error);

// Any text but the empty one, which gets `expects`.
bool ReadNonEmpty(const std::string& text, const std::string& expects, std::string& value,
                  std::string& error);

// The name of an SVG file to write (both tools' plots): a name ending in ".svg", in any case, with
// something before it. Any other name, one that names another format ("plot.png") or none, gets
// "writes an SVG document: give a file name ending in .svg"; the empty one "expects a file name".
bool ReadSvgFileName(const std::string& text, std::string& value, std::string& error);

}  // namespace vorn_cli

#endif
