// SPDX-License-Identifier: Apache-2.0
#include "StopRequest.h"

#include <csignal>

namespace vorn_acquire {
namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void OnStopSignal(int) { requested = 1; }

}  // namespace

void InstallStopRequestHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // glibc's SA_RESETHAND is the int's sign bit, written as an unsigned constant.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or ssh connection ends the run as Ctrl-C does, with its file and description whole.
    sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested() { return requested != 0; }

}  // namespace vorn_acquire
