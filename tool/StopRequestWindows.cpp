// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <atomic>

#include "StopRequest.h"

namespace vorn_acquire {
namespace {

// The console runs the handler on a thread of its own.
std::atomic<bool> requested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl-C goes on to the default handler, which ends the program.
    return requested.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void InstallStopRequestHandlers() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return requested.load(); }

}  // namespace vorn_acquire
