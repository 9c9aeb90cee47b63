// SPDX-License-Identifier: Apache-2.0
// Runs a shell command and collects its exit code and standard output.
#ifndef VORN_TESTS_COMMAND_RUNNER_H
#define VORN_TESTS_COMMAND_RUNNER_H

#include <string>

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output; standard error passes through to the test's log
};

CommandResult RunCommand(const std::string& command);

// Quotes text for the shell.
std::string ShellQuote(const std::string& text);

#endif
