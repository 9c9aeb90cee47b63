// SPDX-License-Identifier: Apache-2.0
#include "OptionValues.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorn_cli {

// Turns the text of an option into a checked value. A reader assigns its outputs only once its
// tests have passed, so a failed read leaves them as they were and sets just the error. The number
// readers rest on strtoll and strtod, whose end pointer shows where the number stopped and what
// follows it. ReadPositiveFrequency builds on ReadFrequency, and ReadListenAddress on
// ReadWholeNumber.
bool ReadWholeNumber(const std::string& text, long long lowest, long long highest, const std::string& expects,
                     long long& value, std::string& error) {
    // strtoll reports overflow through errno but does not clear it on success, so a leftover
    // ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0') {
        error = expects;
        return false;
    }
    // On overflow strtoll returns the largest or smallest long long, so the sign tells which end
    // was passed: a huge positive number is out of range here, a huge negative one falls through
    // to the next test.
    if ((errno == ERANGE && parsed > 0) || parsed > highest) {
        error = "is out of range (at most " + std::to_string(highest) + ")";
        return false;
    }
    if (errno != 0 || parsed < lowest) {
        error = expects;
        return false;
    }
    value = parsed;
    return true;
}

bool ReadFrequency(const std::string& text, const std::string& expects, double& value, std::string& error) {
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // Whatever strtod did not take is the suffix: "1.5k" leaves "k" and becomes 1500, while
    // "250e6" leaves nothing.
    const std::string suffix(end);
    bool known = !text.empty() && end != text.c_str();
    if (suffix == "k" || suffix == "K") {
        parsed *= 1e3;
    } else if (suffix == "M") {
        parsed *= 1e6;
    } else if (suffix == "G") {
        parsed *= 1e9;
    } else if (!suffix.empty()) {
        known = false;
    }
    if (!known || std::isnan(parsed)) {
        error = expects;
        return false;
    }
    // Tested after scaling, so that "1e308k", finite until it is multiplied, is refused as well.
    if (std::isinf(parsed)) {
        error = "is out of range";
        return false;
    }
    value = parsed;
    return true;
}

bool ReadDurationOrSize(const std::string& text, double& seconds, unsigned long long& bytes,
                        std::string& error) {
    const std::string expects = "expects a duration (10s, 0.5s) or a size (500M, 4G)";
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The count of characters strtod took. The first character outside the decimal set must stand
    // exactly there: in "0x10s" strtod takes 4 but the x is at 1, and a bare "10" has no such
    // character at all.
    const auto number = static_cast<std::size_t>(end - text.c_str());
    const std::string suffix(end);
    // strtod takes "inf", "nan", hexadecimal numbers and leading blanks too: only a decimal number here.
    if (number == 0 || text.find_first_not_of("0123456789.eE+-") != number || text[0] == '+' ||
        text[0] == '-') {
        error = expects;
        return false;
    }
    // Zero marks a duration: the suffix "s" leaves it so, and the code below branches on it.
    double scale = 0.0;
    if (suffix == "k" || suffix == "K") {
        scale = 1e3;
    } else if (suffix == "M") {
        scale = 1e6;
    } else if (suffix == "G") {
        scale = 1e9;
    } else if (suffix == "T") {
        scale = 1e12;
    } else if (suffix != "s") {
        error = expects;
        return false;
    }
    // The bound is 2^63, which keeps the later cast to unsigned long long within range; a duration
    // is held to it with a factor of 1.
    if (std::isinf(parsed) || parsed * (scale == 0.0 ? 1.0 : scale) >= 9223372036854775808.0) {
        error = "is out of range";
        return false;
    }
    // Sizes become whole bytes before the test for zero, so "0.0001k", a tenth of a byte, is
    // refused.
    const double value = scale == 0.0 ? parsed : std::floor(parsed * scale);
    if (!(value > 0.0)) {
        error = expects;
        return false;
    }
    if (scale == 0.0) {
        seconds = value;
        bytes = 0;
    } else {
        seconds = 0.0;
        bytes = static_cast<unsigned long long>(value);
    }
    return true;
}

bool ReadPositiveFrequency(const std::string& text, const std::string& expects, double& value,
                           std::string& error) {
    // A local, because ReadFrequency succeeds on zero and negative numbers and value must stay
    // untouched when those are refused.
    double read = 0.0;
    if (!ReadFrequency(text, expects, read, error)) return false;
    if (!(read > 0.0)) {
        error = expects;
        return false;
    }
    value = read;
    return true;
}

bool ReadChoice(const std::string& text, const std::vector<std::string>& words, int& index,
                std::string& error) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (text == words[i]) {
            index = static_cast<int>(i);
            return true;
        }
    }
    error = "expects";
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with "or", the others with commas: "expects a, b or c".
        error += (i == 0 ? " " : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return false;
}

bool ReadNonEmpty(const std::string& text, const std::string& expects, std::string& value,
                  std::string& error) {
    if (text.empty()) {
        error = expects;
        return false;
    }
    value = text;
    return true;
}

bool ReadSvgFileName(const std::string& text, std::string& value, std::string& error) {
    static const std::string extension = ".svg";
    if (text.empty()) {
        error = "expects a file name";
        return false;
    }
    // The name must be longer than the extension: ".svg" alone is refused, and the subtraction
    // cannot wrap around for shorter text.
    std::string end = text.size() > extension.size() ? text.substr(text.size() - extension.size()) : "";
    // tolower is undefined for negative values, which a plain char beyond ASCII may have.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (end != extension) {
        error = "writes an SVG document: give a file name ending in .svg";
        return false;
    }
    value = text;
    return true;
}

bool ReadListenAddress(const std::string& text, const std::string& defaultAddress, std::string& address,
                       int& port, std::string& error) {
    static const std::string expects = "expects [ADDRESS:]PORT, such as 8080 or 127.0.0.1:8080";
    std::string host = defaultAddress;
    std::string portText = text;
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". Without a
    // colon the whole text is read as the port.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
        if (bracketed) host = host.substr(1, host.size() - 2);
        // An IPv6 address holds colons itself, so it must be in brackets.
        if (host.empty() || (!bracketed && host.find_first_of(":[]") != std::string::npos)) {
            error = expects;
            return false;
        }
    }
    int read = 0;
    if (!ReadWholeNumber(portText, 0, 65535, expects, read, error)) return false;
    address = host;
    port = read;
    return true;
}

}  // namespace vorn_cli
