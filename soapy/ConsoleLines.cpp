// SPDX-License-Identifier: Apache-2.0
#include "ConsoleLines.h"

#include <functional>
#include <memory>
#include <sstream>

#include "GbkToUtf8.h"

namespace vorn_soapy {
namespace {

// Splits on '\n' and strips one trailing '\r', so "a\r\n\r\nb" gives use("a") and use("b"): a line
// left empty by the stripping is skipped too.
void ForEachLine(const std::string& utf8, const std::function<void(const std::string&)>& use) {
    std::istringstream lines(utf8);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) use(line);
    }
}

}  // namespace

std::string ConsoleTextAsUtf8(const std::string& gbk) {
    std::string error;
    const std::unique_ptr<vorn_cli::GbkToUtf8> converter = vorn_cli::GbkToUtf8::Open(error);
    if (converter) return converter->Convert(gbk.data(), gbk.size()) + converter->Finish();
    // No converter on this system: ASCII passes, every other byte is replaced.
    std::string ascii;
    // The cast is needed because char may be signed, and a byte such as 0xB0 would then be
    // negative and pass as ASCII. Bytes are judged singly, so a two-byte character whose second
    // byte is below 0x80 leaves that byte as text.
    for (const char byte : gbk)
        ascii += static_cast<unsigned char>(byte) < 0x80 ? std::string(1, byte) : "\xEF\xBF\xBD";
    return ascii;
}

void LogConsoleText(const std::string& utf8, SoapySDR::LogLevel level) {
    ForEachLine(utf8, [level](const std::string& line) { SoapySDR::log(level, "vorn: " + line); });
}

std::string JoinedLines(const std::string& utf8) {
    std::string joined;
    // The separator goes before every line but the first.
    ForEachLine(utf8, [&joined](const std::string& line) { joined += (joined.empty() ? "" : "; ") + line; });
    return joined;
}

}  // namespace vorn_soapy
