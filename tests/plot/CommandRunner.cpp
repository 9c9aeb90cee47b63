/*
 * Starts a command through the shell, reads its output to the end and turns the peak lines in it
 * into values. File names go through shellQuote into the command line, runCommand returns the
 * output, and parsePeakLines reads the peaks from it. The functions share no state.
 */
#include "CommandRunner.h"

#include <sys/wait.h>
#include <cstdio>
#include <sstream>

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and gets -1, as does a pipe that did not open.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    // A single quote closes the quoted text, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<vornplot::Peak> parsePeakLines(const std::string& output) {
    std::vector<vornplot::Peak> peaks;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t channel = 0;
        vornplot::Peak peak;
        if (std::sscanf(line.c_str(), "peak channel=%zu frequency_hz=%lf level_dbfs=%lf", &channel,
                        &peak.frequency, &peak.level) != 3) {
            continue;
        }
        // Channels skipped so far are filled with a level of -1e9: a first line for channel 2
        // makes three entries.
        if (peaks.size() <= channel) peaks.resize(channel + 1, vornplot::Peak{0.0, -1e9});
        peaks[channel] = peak;
    }
    return peaks;
}
