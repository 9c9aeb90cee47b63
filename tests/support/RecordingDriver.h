// SPDX-License-Identifier: Apache-2.0
// A driver double for the plug-in's tests: records every call in order with
// its arguments, answers and sends messages as the test steers, and plays the
// driver's threads.
#ifndef VORNCARDER_TESTS_RECORDINGDRIVER_H
#define VORNCARDER_TESTS_RECORDINGDRIVER_H

#include <cstddef>
#include <string>
#include <vector>

#include "RMidDriver.h"

// On Windows the double is a DLL that exports its steering functions beside the driver's.
#if defined(_WIN32) && defined(RMIDDRIVER_BUILDING)
#define RECORDING_API __declspec(dllexport)
#elif defined(_WIN32)
#define RECORDING_API __declspec(dllimport)
#else
#define RECORDING_API
#endif

namespace recording {

struct Call {
    std::string function;  // e.g. "RMidAddParamAsInt"
    void* device = nullptr;
    const void* block = nullptr;
    std::string key;
    std::string text;  // string value or address
    int intValue = 0;  // int value, port, type, flag or tag
    double doubleValue = 0.0;
    int count = 0;  // timeout, index or buffer count
    int size = 0;   // buffer size
    bool hasFunction = false;
    bool blockWasZero = false;   // block all zero when the first entry was added
    long long stdoutBytes = -1;  // size of standard output when called, if it is a file
};

// A message the double sends through the installed log function while one of its calls runs.
struct Message {
    int level = 0;
    std::string text;  // empty: none is sent
};

struct Behaviour {
    bool createDevice = true;
    bool acceptParams = true;
    bool startResult = true;
    bool stopResult = true;
    Message duringWriteParams;
    Message duringStart;
};

// The handle the double gives out.
RECORDING_API void* Device();

// Forgets the calls so far; what the plug-in registered stays registered.
RECORDING_API void Reset(const Behaviour& behaviour = {});
RECORDING_API std::vector<Call> Calls();
// Calls of one function, in order.
RECORDING_API std::vector<Call> CallsOf(const std::string& function);

// What the plug-in registered; null when nothing is.
RECORDING_API RMidFetchDataFunc DataFunction();
RECORDING_API RMidLogFunc LogFunction();

}  // namespace recording

#endif
