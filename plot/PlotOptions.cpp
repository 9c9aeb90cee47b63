// SPDX-License-Identifier: Apache-2.0
#include "PlotOptions.h"

#include <climits>
#include <set>

#include "Fft.h"
#include "OptionValues.h"
#include "SigmfNaming.h"

namespace vornplot {
namespace {

using vorn_cli::Option;
using vorn_cli::ReadWholeNumber;

// Beyond this a waveform is a smear of lines, and a large SVG.
constexpr long kMaxWaveformSamples = 10000;

// The options that say how the file is laid out, which a SigMF description says too.
const std::set<std::string> kLayoutOptions = {"--format", "--channels", "--sample-rate", "--ddc-factor",
                                              "--ddc-freq"};

// Each row holds an option's name, whether a value follows it, and a function that stores the
// value in PlotOptions or returns false with error set. Rows check one value on its own; rules
// that join two options wait for CheckLayoutOptions, because options may come in any order. The
// table is built on the first call and shared by later ones.
const std::vector<Option<PlotOptions>>& OptionTable() {
    static const std::vector<Option<PlotOptions>> table = {
        {"--format", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             int format = 0;
             // The answer is the position in the list, so the order of the names must match the
             // mapping below: raw gives 0, ddc gives 1.
             if (!vorn_cli::ReadChoice(v, {"raw", "ddc"}, format, error)) return false;
             o.layout.format = format == 0 ? SampleFormat::Raw : SampleFormat::Ddc;
             return true;
         }},
        {"--channels", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             return ReadWholeNumber(v, 1, kMaxChannels,
                                    "expects a whole number from 1 to " + std::to_string(kMaxChannels),
                                    o.layout.channels, error);
         }},
        {"--sample-rate", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             return vorn_cli::ReadPositiveFrequency(v, "expects a positive frequency such as 250e6 or 250M",
                                                    o.layout.sampleRate, error);
         }},
        {"--ddc-freq", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             return vorn_cli::ReadFrequency(v, "expects a frequency such as 70e6 or 70M", o.layout.ddcFreq,
                                            error);
         }},
        {"--ddc-factor", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             // Zero is accepted here although DDC data need at least 1: whether it is allowed
             // depends on --format, which may come later on the command line.
             return ReadWholeNumber(v, 0, INT_MAX, "expects a whole number >= 0", o.layout.decimation, error);
         }},
        {"--fft-size", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             // One text serves both refusals below, so a number out of range and one that is no
             // power of two get the same message.
             const std::string expects = "expects a power of two from " + std::to_string(kMinFftSize) +
                                         " to " + std::to_string(kMaxFftSize);
             std::size_t size = 0;
             if (!ReadWholeNumber(v, static_cast<long long>(kMinFftSize), static_cast<long long>(kMaxFftSize),
                                  expects, size, error))
                 return false;
             // The range alone is not enough: 5000 lies between the limits given in the usage text
             // but is no power of two, while 4096 passes both tests.
             if (!IsPowerOfTwo(size)) {
                 error = expects;
                 return false;
             }
             // Stored only after both tests, so a refused value leaves the earlier size in place.
             o.analysis.fftSize = size;
             return true;
         }},
        {"--averages", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             return ReadWholeNumber(v, 1, INT_MAX, "expects a whole number >= 1", o.analysis.maxAverages,
                                    error);
         }},
        {"--waveform-samples", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             // Two samples are the fewest that a line can join.
             return ReadWholeNumber(v, 2, kMaxWaveformSamples,
                                    "expects a whole number from 2 to " + std::to_string(kMaxWaveformSamples),
                                    o.analysis.waveformSamples, error);
         }},
        {"--output", true,
         [](const std::string& v, PlotOptions& o, std::string& error) {
             return vorn_cli::ReadSvgFileName(v, o.svgFile, error);
         }},
        {"--force", false,
         [](const std::string&, PlotOptions& o, std::string&) {
             o.analysis.partialFrameAccepted = true;
             return true;
         }},
        {"--no-metadata", false,
         [](const std::string&, PlotOptions& o, std::string&) {
             // CheckLayoutOptions also reads this flag, to word its message when no layout is
             // known.
             o.readDescription = false;
             return true;
         }},
    };
    return table;
}

// The one positional argument, the data file.
bool TakeDataFile(const std::string& argument, PlotOptions& options, std::string& error) {
    // An empty name stands for "none yet", so an empty argument does not count as a data file and
    // ParsePlotOptions still reports that none was given.
    if (!options.dataFile.empty()) {
        error = "one data file only, got '" + options.dataFile + "' and '" + argument + "'";
        return false;
    }
    options.dataFile = argument;
    return true;
}

// Replaces the last extension of the file name by .svg, or appends .svg when there is none. A dot
// counts only after the last slash and not directly behind it: "run/a.dat" (slash 3, dot 5) gives
// "run/a.svg", "run.1/a" gives "run.1/a.svg", and "run/.dat" (dot 4, not above 4) gives
// "run/.dat.svg".
std::string SvgNameFor(const std::string& dataFile) {
    const std::size_t slash = dataFile.find_last_of('/');
    const std::size_t dot = dataFile.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? dataFile.substr(0, dot) : dataFile) + ".svg";
}

}  // namespace

// Parses the arguments, then fills in what depends on all of them: the layout options given and
// the default plot name. The layout itself is not judged here; that is left to CheckLayoutOptions,
// which must be told whether a description was found.
PlotParseOutcome ParsePlotOptions(const std::vector<std::string>& args) {
    PlotParseOutcome outcome = vorn_cli::ParseArguments(args, OptionTable(), TakeDataFile);
    // An outcome that is not a run goes back untouched, so it is not refused for lacking a data
    // file.
    if (outcome.kind != PlotParseOutcome::Kind::kRun) return outcome;
    PlotOptions& options = outcome.options;
    // Changes outcome through the reference and returns a copy of it, so a failure is reported in
    // one statement.
    const auto fail = [&outcome](const std::string& message) {
        outcome.kind = PlotParseOutcome::Kind::kUsageError;
        outcome.error = message;
        return outcome;
    };
    if (options.dataFile.empty()) return fail("no data file given");
    // Keeps just the names that describe the layout: "--fft-size 1024 --channels 4" leaves only
    // "--channels" in layoutGiven.
    for (const auto& given : outcome.given) {
        if (kLayoutOptions.count(given.first) != 0) options.layoutGiven.insert(given.first);
    }
    // Comes after the test for a missing data file, since the default is derived from that name:
    // "a.sigmf-meta" gives "a.svg".
    if (options.svgFile.empty()) options.svgFile = SvgNameFor(options.dataFile);
    return outcome;
}

// Refuses a layout that is unknown or contradicts itself. One layout option is enough to pass the
// first test without a description, and the others then keep their values; "--format ddc" alone
// passes it but fails the next, as the factor is still 0.
bool CheckLayoutOptions(const PlotOptions& options, bool described, std::string& error) {
    if (!described && options.layoutGiven.empty()) {
        // The message tells apart a description that was not found, naming the path expected, and
        // one ignored on request.
        error = (options.readDescription ? "no SigMF description of " + options.dataFile + " (" +
                                               vorn_sigmf::SigmfMetadataPath(options.dataFile) + ")"
                                         : "--no-metadata") +
                ": give its layout with --format, --channels and --sample-rate (for DDC data --ddc-factor "
                "and --ddc-freq too)";
        return false;
    }
    if (options.layout.format == SampleFormat::Ddc && options.layout.decimation < 1) {
        error = "--format ddc needs --ddc-factor of at least 1";
        return false;
    }
    // With the test above, a layout that passes has decimation 0 exactly when it is raw.
    if (options.layout.format == SampleFormat::Raw && options.layout.decimation != 0) {
        error = "--ddc-factor applies to --format ddc only";
        return false;
    }
    return true;
}

// Limits and defaults are typed out in this text, while the messages in OptionTable are partly
// built from the constants. A change to kMaxWaveformSamples, for example, must be repeated here by
// hand.
std::string PlotUsageText() {
    return "Usage: vorn-plot [options] DATAFILE|FILE.sigmf-meta\n"
           "Plots a data file as an SVG: per channel the first samples and the power spectrum in dBFS,\n"
           "and prints the spectral peak of each channel as\n"
           "  peak channel=N frequency_hz=F level_dbfs=L absolute_hz=A\n"
           "(F in the file's spectrum, for DDC data relative to the DDC frequency; A at the card's input)\n"
           "The layout (format, channels, rates, DDC frequency) comes from the recording's SigMF\n"
           "description: the .sigmf-meta file given, or the one beside the data file. The options below\n"
           "override it, with a warning where they say otherwise; without a description they give it,\n"
           "and some of them must be given. The data file must be a regular file, and the plot may\n"
           "not replace it or its description.\n"
           "\n"
           "  --format raw|ddc        raw: 16-bit samples, channels interleaved (default);\n"
           "                          ddc: complex 16-bit I/Q per channel, channels interleaved\n"
           "  --channels N            channels in the file, 1 to 32 (default 2)\n"
           "  --sample-rate F         the card's sample rate, e.g. 250e6 or 250M (default 10M)\n"
           "  --ddc-factor N          decimation of DDC data (>= 1 for ddc, 0 for raw; default 0)\n"
           "  --ddc-freq F            DDC frequency: the axis shows it plus the file's frequencies (default "
           "0)\n"
           "  --fft-size N            FFT length, a power of two from 16 to 1048576 (default 4096)\n"
           "  --averages N            at most N spectra averaged, spread over the file (default 256)\n"
           "  --waveform-samples N    samples of each channel drawn as a waveform, at most 10000 (default "
           "200)\n"
           "  --output FILE.svg       the plot (default: the data file's name ending in .svg)\n"
           "  --no-metadata           ignore the SigMF description beside the data file\n"
           "  --force                 plot a file whose size is not a whole number of frames of the\n"
           "                          layout given (refused otherwise: the layout is likely wrong)\n"
           "  --help                  this text\n"
           "  --version               the version\n";
}

}  // namespace vornplot
