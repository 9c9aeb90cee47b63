// Runs a shell command and collects its exit code and standard output.
#ifndef VORNPLOT_TESTS_COMMAND_RUNNER_H
#define VORNPLOT_TESTS_COMMAND_RUNNER_H

#include <string>
#include <vector>

#include "Peak.h"

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output; standard error passes through to the test's log
};

CommandResult runCommand(const std::string& command);

// Quotes text for the shell.
std::string shellQuote(const std::string& text);

// The peaks of the "peak channel=N frequency_hz=F level_dbfs=L" lines in output, by channel.
std::vector<vornplot::Peak> parsePeakLines(const std::string& output);

#endif
