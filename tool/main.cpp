// SPDX-License-Identifier: Apache-2.0
// vorn-acquire: runs one acquisition through the VornCarder plug-in, as a host application does.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Acquisition.h"
#include "ConsoleOutput.h"
#include "OptionNotices.h"
#include "Options.h"
#include "OutputFile.h"
#include "Plugin.h"
#include "RunPlot.h"
#include "RunSummary.h"
#include "RunTargets.h"
#include "StopRequest.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Acquire(const vorn_acquire::AcquireOptions& options) {
    using namespace vorn_acquire;
    for (const std::string& notice : OptionNotices(options)) std::cerr << "vorn-acquire: " << notice << "\n";
    std::string error;
    // Found out now rather than after the whole acquisition.
    if (!CheckRunTargets(options, error)) {
        std::cerr << "vorn-acquire: " << error << "\n";
        return kExitFailure;
    }
    const std::unique_ptr<Plugin> plugin = Plugin::Load(options.libraryPath, options.simulator, error);
    if (!plugin) {
        std::cerr << "vorn-acquire: " << error << "\n";
        return kExitFailure;
    }
    const std::optional<RunReport> report = RunAcquisition(options, *plugin, error);
    if (!report) {
        std::cerr << "vorn-acquire: " << error << "\n";
        return kExitFailure;
    }
    WriteOwnText(FormatSummary(*report));
    // Reported on its own: the data may be fine, and a data problem does not hide it.
    const bool metadataFailed = !report->metadataError.empty();
    if (metadataFailed) std::cerr << "vorn-acquire: " << report->metadataError << "\n";
    if (!options.plotFile.empty()) {
        std::ostringstream peaks;
        const bool plotted = PlotRun(options, report->file, peaks, error);
        WriteOwnText(peaks.str());
        if (!plotted) {
            std::cerr << "vorn-acquire: no plot: " << error << "\n";
            return kExitFailure;
        }
    }
    const std::string problem = FindProblem(*report);
    if (!problem.empty()) {
        std::cerr << "vorn-acquire: " << problem << "\n";
        return kExitFailure;
    }
    return metadataFailed ? kExitFailure : kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorn_acquire;
    OpenClosedStandardStreams();
    // The recording goes on when the reader of the messages leaves early; the data file is what counts.
    IgnoreBrokenPipes();
    ParseOutcome parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    // The simulated card's fast mode is read as the card reads it: such a card waits for the tool.
    parsed.options.cardPacing = PacingFor(parsed.options.given.count("--card-pacing") > 0,
                                          parsed.options.cardPacing, std::getenv("RMID_SIM_FAST"));
    if (parsed.kind == ParseOutcome::Kind::kHelp) {
        std::cout << UsageText();
        return kExitSuccess;
    }
    if (parsed.kind == ParseOutcome::Kind::kVersion) {
        std::cout << "vorn-acquire (VornCarder) " VORNCARDER_VERSION "\n";
        return kExitSuccess;
    }
    if (parsed.kind == ParseOutcome::Kind::kUsageError) {
        std::cerr << "vorn-acquire: " << parsed.error << "\nTry 'vorn-acquire --help'.\n";
        return kExitUsage;
    }

    // With the data on standard output, everything the tool and the plug-in print goes to standard error.
    if (NamesStandardOutput(parsed.options.fileName)) ReserveStandardOutputForData(parsed.options.fileName);
    std::string consoleProblem;
    if (!StartConsoleOutput(parsed.options, consoleProblem))
        std::cerr << "vorn-acquire: console output stays GBK: " << consoleProblem << "\n";
    InstallStopRequestHandlers();
    int code = kExitFailure;
    try {
        code = Acquire(parsed.options);
    } catch (const std::exception& failure) {
        // Memory or a thread that could not be had, after the run has put back what it moved.
        std::cerr << "vorn-acquire: out of resources: " << failure.what() << "\n";
    }
    FinishConsoleOutput();
    return code;
}
