// SPDX-License-Identifier: Apache-2.0
#include "ConsoleLines.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "GbkToUtf8.h"

namespace vorn_soapy {
namespace {

bool IsRefusal(const std::string& line) { return line.find(": refused,") != std::string::npos; }

bool EndsWith(const std::string& line, const std::string& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// "<N> lost" with N above 0.
bool TellsLoss(const std::string& line) {
    for (std::size_t at = line.find(" lost"); at != std::string::npos; at = line.find(" lost", at + 1)) {
        std::size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])) != 0) --digits;
        if (digits < at && line.find_first_not_of('0', digits) < at) return true;
    }
    return false;
}

bool IsWarning(const std::string& line) {
    return EndsWith(line, " ignored") || EndsWith(line, " cut short") ||
           line.find(" failed (") != std::string::npos || TellsLoss(line);
}

}  // namespace

std::string ConsoleTextAsUtf8(const std::string& gbk) {
    std::string error;
    const std::unique_ptr<vorn_cli::GbkToUtf8> converter = vorn_cli::GbkToUtf8::Open(error);
    if (converter) return converter->Convert(gbk.data(), gbk.size()) + converter->Finish();
    // No converter on this system: ASCII passes, every other byte is replaced.
    std::string ascii;
    for (const char byte : gbk)
        ascii += static_cast<unsigned char>(byte) < 0x80 ? std::string(1, byte) : "\xEF\xBF\xBD";
    return ascii;
}

SoapySDR::LogLevel ConsoleLineLevel(const std::string& line) {
    if (IsRefusal(line)) return SOAPY_SDR_ERROR;
    if (IsWarning(line)) return SOAPY_SDR_WARNING;
    return SOAPY_SDR_DEBUG;
}

void LogConsoleText(const std::string& utf8, SoapySDR::LogLevel mostSevere) {
    std::istringstream lines(utf8);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // A larger level is a less severe one.
        SoapySDR::log(std::max(ConsoleLineLevel(line), mostSevere), "vorn: " + line);
    }
}

std::string RefusalReasons(const std::string& utf8) {
    std::istringstream lines(utf8);
    std::string reasons;
    for (std::string line; std::getline(lines, line);) {
        if (!IsRefusal(line)) continue;
        if (!reasons.empty()) reasons += "; ";
        reasons += line;
    }
    return reasons;
}

}  // namespace vorn_soapy
