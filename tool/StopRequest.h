// SPDX-License-Identifier: Apache-2.0
// Turns Ctrl-C (SIGINT, SIGTERM and SIGHUP on POSIX systems, the console's Ctrl-C and Ctrl-Break on Windows)
// into a request that the acquisition loop polls.
#ifndef VORN_ACQUIRE_STOP_REQUEST_H
#define VORN_ACQUIRE_STOP_REQUEST_H

namespace vorn_acquire {

// Installs the handlers; Ctrl-C pressed again ends the program as usual.
void InstallStopRequestHandlers();
bool StopRequested();

}  // namespace vorn_acquire

#endif
