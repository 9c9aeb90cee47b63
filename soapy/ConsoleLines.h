// SPDX-License-Identifier: Apache-2.0
// What the module makes of the plug-in's console lines (the summary of each SetPara, the driver's
// lines), which the plug-in prints in GBK on standard output and the module captures (OutputCapture):
// UTF-8 text, one SoapySDR log message per line at the line's level, and the refusals among them.
//
// The plug-in passes the driver's lines on without their level, so the level is read from the line:
// a refusal ("<function>: refused, <why>") is an error; a line that says settings were ignored, data
// were lost or a file was cut short is a warning; everything else (the summary, settings accepted,
// acquisition started and ended) is debug. SOAPY_SDR_LOG_LEVEL, or the host's setLogLevel, shows or
// hides them.
#ifndef VORN_SOAPY_CONSOLE_LINES_H
#define VORN_SOAPY_CONSOLE_LINES_H

#include <SoapySDR/Logger.hpp>

#include <string>

namespace vorn_soapy {

// The plug-in's GBK text as valid UTF-8; a byte that is not GBK becomes U+FFFD.
std::string ConsoleTextAsUtf8(const std::string& gbk);

SoapySDR::LogLevel ConsoleLineLevel(const std::string& line);

// Logs each non-empty line of the UTF-8 text, after "vorn: ", at its level, or at `mostSevere` when that is
// less severe (a card looked for in a search of every driver logs nothing above debug).
void LogConsoleText(const std::string& utf8, SoapySDR::LogLevel mostSevere);

// The refusal lines in the text, joined by "; "; "" when there is none.
std::string RefusalReasons(const std::string& utf8);

}  // namespace vorn_soapy

#endif
