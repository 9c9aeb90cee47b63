// SPDX-License-Identifier: Apache-2.0
// vorn-plot: plots an existing data file and prints the spectral peak of each channel. Every line that
// holds a name (a file's, or one a description gives) is printed with its control bytes escaped.
#include <iostream>
#include <string>
#include <vector>

#include "PlotFile.h"
#include "PlotOptions.h"
#include "RecordingDescription.h"
#include "TerminalText.h"

int main(int argc, char** argv) {
    using namespace vornplot;
    using vorn_cli::TerminalText;
    const PlotParseOutcome parsed = ParsePlotOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.kind == PlotParseOutcome::Kind::kHelp) {
        std::cout << PlotUsageText();
        return 0;
    }
    if (parsed.kind == PlotParseOutcome::Kind::kVersion) {
        std::cout << "vorn-plot (VornCarder) " VORNCARDER_VERSION "\n";
        return 0;
    }
    if (parsed.kind == PlotParseOutcome::Kind::kUsageError) {
        std::cerr << "vorn-plot: " << TerminalText(parsed.error) << "\nTry 'vorn-plot --help'.\n";
        return 2;
    }
    PlotOptions options = parsed.options;
    std::string description;
    std::vector<std::string> warnings;
    std::string error;
    const bool described = ApplyDescription(options, description, warnings, error);
    for (const std::string& warning : warnings) std::cerr << "vorn-plot: " << TerminalText(warning) << "\n";
    if (!described) {
        std::cerr << "vorn-plot: " << TerminalText(error) << "\n";
        return 1;
    }
    if (!CheckLayoutOptions(options, !description.empty(), error) ||
        !CheckOutputSparesRecording(options, description, error)) {
        std::cerr << "vorn-plot: " << TerminalText(error) << "\nTry 'vorn-plot --help'.\n";
        return 2;
    }
    std::vector<std::string> caption;
    if (!description.empty()) caption.push_back("layout from " + description);
    CaptureAnalysis analysis;
    if (!PlotDataFile(options.dataFile, options.layout, options.analysis, caption, options.svgFile, analysis,
                      error)) {
        std::cerr << "vorn-plot: " << TerminalText(error) << "\n";
        return 1;
    }
    if (analysis.trailingBytes != 0) {
        std::cerr << "vorn-plot: ignored " << analysis.trailingBytes << " bytes after the last whole frame\n";
    }
    for (std::size_t c = 0; c < analysis.channels.size(); ++c) {
        std::cout << FormatPeakLine(c, analysis.channels[c].peak, analysis.layout) << "\n";
    }
    std::cout << "wrote " << TerminalText(options.svgFile) << "\n";
    return 0;
}
