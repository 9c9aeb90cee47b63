#include "PlotOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Fft.h"
#include "Options.h"

namespace vornplot {
namespace {

// Beyond this a waveform is a smear of lines, and a large SVG.
constexpr long kMaxWaveformSamples = 10000;

bool parseCount(const std::string& text, long lowest, long highest, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

// Applies one option; returns an empty string or what is wrong with its value.
std::string apply(const std::string& name, const std::string& value, PlotOptions& options) {
    long count = 0;
    if (name == "--format") {
        if (value == "raw") {
            options.layout.format = SampleFormat::Raw;
        } else if (value == "ddc") {
            options.layout.format = SampleFormat::Ddc;
        } else {
            return "expects raw or ddc";
        }
    } else if (name == "--channels") {
        if (!parseCount(value, 1, kMaxChannels, count)) {
            return "expects a whole number from 1 to " + std::to_string(kMaxChannels);
        }
        options.layout.channels = static_cast<int>(count);
    } else if (name == "--sample-rate") {
        if (!vorn_acquire::parseFrequency(value, options.layout.sampleRate) ||
            options.layout.sampleRate <= 0.0) {
            return "expects a positive frequency such as 250e6 or 250M";
        }
    } else if (name == "--ddc-freq") {
        if (!vorn_acquire::parseFrequency(value, options.layout.ddcFreq))
            return "expects a frequency such as 70e6 or 70M";
    } else if (name == "--ddc-factor") {
        if (!parseCount(value, 0, INT_MAX, count)) return "expects a whole number >= 0";
        options.layout.decimation = static_cast<int>(count);
    } else if (name == "--fft-size") {
        if (!parseCount(value, kMinFftSize, kMaxFftSize, count) ||
            !isPowerOfTwo(static_cast<std::size_t>(count))) {
            return "expects a power of two from " + std::to_string(kMinFftSize) + " to " +
                   std::to_string(kMaxFftSize);
        }
        options.analysis.fftSize = static_cast<std::size_t>(count);
    } else if (name == "--averages") {
        if (!parseCount(value, 1, INT_MAX, count)) return "expects a whole number >= 1";
        options.analysis.maxAverages = static_cast<std::size_t>(count);
    } else if (name == "--waveform-samples") {
        if (!parseCount(value, 2, kMaxWaveformSamples, count)) {
            return "expects a whole number from 2 to " + std::to_string(kMaxWaveformSamples);
        }
        options.analysis.waveformSamples = static_cast<std::size_t>(count);
    } else if (name == "--output") {
        if (value.empty()) return "expects a file name";
        options.svgFile = value;
    } else {
        return "is not an option of vorn-plot";
    }
    return "";
}

std::string svgNameFor(const std::string& dataFile) {
    const std::size_t slash = dataFile.find_last_of('/');
    const std::size_t dot = dataFile.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? dataFile.substr(0, dot) : dataFile) + ".svg";
}

}  // namespace

PlotParseOutcome parsePlotOptions(const std::vector<std::string>& args) {
    PlotParseOutcome outcome;
    PlotOptions& options = outcome.options;
    const auto fail = [&outcome](const std::string& message) {
        outcome.kind = PlotParseOutcome::Kind::UsageError;
        outcome.error = message;
        return outcome;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            outcome.kind = PlotParseOutcome::Kind::Help;
            return outcome;
        }
        if (arg == "--version") {
            outcome.kind = PlotParseOutcome::Kind::Version;
            return outcome;
        }
        if (arg == "--force") {
            options.analysis.partialFrameAccepted = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!options.dataFile.empty())
                return fail("one data file only, got '" + options.dataFile + "' and '" + arg + "'");
            options.dataFile = arg;
            continue;
        }
        std::string name = arg;
        std::string value;
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        const std::string problem = apply(name, value, options);
        if (!problem.empty()) return fail(name + " " + problem + " (got '" + value + "')");
    }
    if (options.dataFile.empty()) return fail("no data file given");
    if (options.layout.format == SampleFormat::Ddc && options.layout.decimation < 1) {
        return fail("--format ddc needs --ddc-factor of at least 1");
    }
    if (options.layout.format == SampleFormat::Raw && options.layout.decimation != 0) {
        return fail("--ddc-factor applies to --format ddc only");
    }
    if (options.svgFile.empty()) options.svgFile = svgNameFor(options.dataFile);
    return outcome;
}

std::string plotUsageText() {
    return "Usage: vorn-plot [options] DATAFILE\n"
           "Plots a data file as an SVG: per channel the first samples and the power spectrum in dBFS,\n"
           "and prints the spectral peak of each channel as\n"
           "  peak channel=N frequency_hz=F level_dbfs=L absolute_hz=A\n"
           "(F in the file's spectrum, for DDC data relative to the DDC frequency; A at the card's input)\n"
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
           "  --force                 plot a file whose size is not a whole number of frames of the\n"
           "                          layout given (refused otherwise: the layout is likely wrong)\n"
           "  --help                  this text\n"
           "  --version               the version\n";
}

}  // namespace vornplot
