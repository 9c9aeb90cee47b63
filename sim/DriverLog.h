// SPDX-License-Identifier: Apache-2.0
// The driver's message channel: the log function the host installed, shared by every thread of the driver.
#ifndef RMID_SIM_DRIVERLOG_H
#define RMID_SIM_DRIVERLOG_H

#include <string>

#include "RMidDriver.h"

namespace rmidsim {

enum class LogLevel : int { kInfo = 0, kWarning = 1, kError = 2 };

// Replaces the installed log function; null silences the driver.
void InstallLog(RMidLogFunc log);

// Sends one line through the installed log function; does nothing when none is installed.
void Log(LogLevel level, const std::string& text);

// Logs a refusal at error level.
void Refuse(const std::string& text);

// A byte string made printable for a message: quoted, control bytes escaped, texts beyond 4096 bytes cut.
std::string Quoted(const std::string& text);

}  // namespace rmidsim

#endif
