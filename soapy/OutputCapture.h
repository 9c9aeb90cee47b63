// SPDX-License-Identifier: Apache-2.0
// The plug-in reports the driver's messages, its refusals included, only as lines on the process's
// standard output. So that they reach SoapySDR's logger (ConsoleLines) and a failed call's error
// names the driver's reason, a card call that prints runs with standard output redirected into a
// memory file; what was written meanwhile, by any thread, is returned instead of being printed.
#ifndef VORN_SOAPY_OUTPUT_CAPTURE_H
#define VORN_SOAPY_OUTPUT_CAPTURE_H

#include <functional>
#include <string>

namespace vorn_soapy {

// Runs call with file descriptor 1 going to a memory file and returns the bytes written to it. When
// no memory file can be made, call runs with standard output as it is and "" is returned. An
// exception from call is passed on after standard output is restored.
std::string RunCapturingStdout(const std::function<void()>& call);

}  // namespace vorn_soapy

#endif
