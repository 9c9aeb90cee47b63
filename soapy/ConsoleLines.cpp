// SPDX-License-Identifier: Apache-2.0
#include "ConsoleLines.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>

#include "GbkToUtf8.h"

namespace vorn_soapy {
namespace {

bool IsRefusal(const std::string& line) { return line.find(": refused,") != std::string::npos; }

bool IsWarning(const std::string& line) {
    static const std::regex warning(R"(( ignored$)|([1-9][0-9]* lost)|( cut short$)|( failed \())");
    return std::regex_search(line, warning);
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
