// SPDX-License-Identifier: Apache-2.0
// Sets and removes the process's environment variables, which the simulated
// card reads: setenv on POSIX systems, _putenv_s on Windows.
#ifndef VORNCARDER_TESTS_ENVIRONMENT_H
#define VORNCARDER_TESTS_ENVIRONMENT_H

#include <cstdlib>

inline void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

#endif
