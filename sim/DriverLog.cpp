// SPDX-License-Identifier: Apache-2.0
#include "DriverLog.h"

#include <atomic>
#include <cstdio>

namespace rmidsim {
namespace {
// Keeps the host's log function in one atomic pointer that messages pass through, and makes byte
// strings printable for them.
std::atomic<RMidLogFunc> g_log{nullptr};
constexpr std::size_t kQuotedMaxBytes = 4096;
}  // namespace

void InstallLog(RMidLogFunc log) { g_log.store(log); }

void Log(LogLevel level, const std::string& text) {
    // Loaded once, so a concurrent InstallLog(nullptr) cannot clear it between the check and the
    // call.
    RMidLogFunc log = g_log.load();
    if (log != nullptr) log(static_cast<int>(level), text.c_str());
}

void Refuse(const std::string& text) { Log(LogLevel::kError, text); }

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    const std::size_t shown = text.size() < kQuotedMaxBytes ? text.size() : kQuotedMaxBytes;
    for (std::size_t i = 0; i < shown; ++i) {
        // As a signed char, bytes from 0x80 up would be negative and get escaped; this way UTF-8
        // passes unchanged, while a newline becomes \x0A.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    if (shown < text.size()) out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace rmidsim
