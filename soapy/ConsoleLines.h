// SPDX-License-Identifier: Apache-2.0
// What the module makes of the plug-in's console lines (the summary of each SetPara, the driver's
// messages during OpenCard), which the plug-in prints in GBK on standard output and the module captures
// (OutputCapture): UTF-8 text, one SoapySDR log message per line, at the level the call's answer gives
// (CardHost). SOAPY_SDR_LOG_LEVEL, or the host's setLogLevel, shows or hides them.
#ifndef VORN_SOAPY_CONSOLE_LINES_H
#define VORN_SOAPY_CONSOLE_LINES_H

#include <SoapySDR/Logger.hpp>

#include <string>

namespace vorn_soapy {

// The plug-in's GBK text as valid UTF-8; a byte that is not GBK becomes U+FFFD.
std::string ConsoleTextAsUtf8(const std::string& gbk);

// Logs each non-empty line of the UTF-8 text, after "vorn: ", at that level.
void LogConsoleText(const std::string& utf8, SoapySDR::LogLevel level);

// The non-empty lines of the text joined by "; ": a failed call's reasons; "" when there is none.
std::string JoinedLines(const std::string& utf8);

}  // namespace vorn_soapy

#endif
