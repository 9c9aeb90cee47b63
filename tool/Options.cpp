#include "Options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace vorn_acquire {
namespace {

// Applies one option's value; returns an empty string or what is wrong with it.
using Apply = std::function<std::string(const std::string& value, AcquireOptions& options)>;

struct OptionRule {
    const char* name;
    bool takesValue;
    Apply apply;
};

const std::string kOutOfRange = "is out of range (at most " + std::to_string(INT_MAX) + ")";

// "" with value set, or what is wrong: `expects` for text that is not a whole number >= lowest.
std::string parseInt(const std::string& text, long long lowest, int& value, const std::string& expects) {
    if (text.empty()) return expects;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return expects;
    if ((errno == ERANGE && parsed > 0) || parsed > INT_MAX) return kOutOfRange;
    if (errno != 0 || parsed < lowest) return expects;
    value = static_cast<int>(parsed);
    return "";
}

// A frequency's problem: "" with value set, out of range, or `expects`.
std::string parseFrequencyValue(const std::string& text, double& value, const std::string& expects) {
    switch (readFrequency(text, value)) {
        case NumberRead::Ok:
            return "";
        case NumberRead::OutOfRange:
            return "is out of range";
        case NumberRead::NotANumber:
            break;
    }
    return expects;
}

bool endsWithSvg(const std::string& name) {
    static const std::string extension = ".svg";
    if (name.size() <= extension.size()) return false;
    std::string end = name.substr(name.size() - extension.size());
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == extension;
}

bool parseSeconds(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed <= 0.0) return false;
    value = parsed;
    return true;
}

// Maps a word to its index in choices.
bool parseChoice(const std::string& text, const std::vector<const char*>& choices, int& value) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (text == choices[i]) {
            value = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const std::vector<OptionRule>& optionTable() {
    static const std::vector<OptionRule> table = {
        {"--clock", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseChoice(v, {"internal", "external", "reference"}, o.clockSource)
                        ? ""
                        : "expects internal, external or reference";
         }},
        {"--trigger", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseChoice(v, {"internal", "external"}, o.triggerSource)
                        ? ""
                        : "expects internal or external";
         }},
        {"--sample-rate", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             const std::string expects = "expects a positive frequency such as 250e6 or 250M";
             const std::string problem = parseFrequencyValue(v, o.sampleRate, expects);
             return problem.empty() && !(o.sampleRate > 0.0) ? expects : problem;
         }},
        {"--ddc-freq", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseFrequencyValue(v, o.ddcFreq, "expects a frequency such as 10e6 or 10M");
         }},
        {"--ddc-factor", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseInt(v, 0, o.ddcFactor, "expects a whole number >= 0 (0: raw samples)");
         }},
        {"--channels", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseInt(v, 1, o.channels, "expects a whole number >= 1");
         }},
        {"--length", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseInt(v, 0, o.lengthSeconds, "expects whole seconds >= 0 (0: until stopped)");
         }},
        {"--duration", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseSeconds(v, o.durationSeconds) ? "" : "expects a positive number of seconds";
         }},
        {"--file", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             o.fileName = v;
             return v.empty() ? "expects a file name" : "";
         }},
        {"--buffer", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             return parseBufferSize(v, o.bufferSeconds, o.bufferBytes)
                        ? ""
                        : "expects seconds (2, 0.5s) or a size (512M, 2G)";
         }},
        {"--direct-io", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             int on = 0;
             if (!parseChoice(v, {"off", "on"}, on)) return "expects on or off";
             o.directIo = on == 1;
             return "";
         }},
        {"--library", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             o.libraryPath = v;
             return v.empty() ? "expects a path" : "";
         }},
        {"--plot", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             o.plotFile = v;
             if (v.empty()) return "expects a file name";
             return endsWithSvg(v) ? "" : "writes an SVG document: give a file name ending in .svg";
         }},
        {"--console", true,
         [](const std::string& v, AcquireOptions& o) -> std::string {
             int mode = 0;
             if (!parseChoice(v, {"auto", "gbk", "utf8"}, mode)) return "expects auto, gbk or utf8";
             o.console = mode == 1 ? ConsoleMode::Gbk : mode == 2 ? ConsoleMode::Utf8 : ConsoleMode::Auto;
             return "";
         }},
        {"--no-callback", false,
         [](const std::string&, AcquireOptions& o) -> std::string {
             o.useCallback = false;
             return "";
         }},
        {"--no-metadata", false,
         [](const std::string&, AcquireOptions& o) -> std::string {
             o.writeMetadata = false;
             return "";
         }},
        {"--sha512", false,
         [](const std::string&, AcquireOptions& o) -> std::string {
             o.sha512 = true;
             return "";
         }},
        {"--simulator", false,
         [](const std::string&, AcquireOptions& o) -> std::string {
             o.simulator = true;
             return "";
         }},
    };
    return table;
}

ParseOutcome usageError(std::string message) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::UsageError;
    outcome.error = std::move(message);
    return outcome;
}

}  // namespace

bool parseBufferSize(const std::string& text, double& seconds, std::uint64_t& bytes) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(parsed) || parsed <= 0.0) return false;
    const std::string unit(end);
    if (unit.empty() || unit == "s") {
        seconds = parsed;
        bytes = 0;
        return true;
    }
    const std::vector<std::pair<std::string, double>> units = {
        {"K", 0x1p10}, {"KiB", 0x1p10}, {"M", 0x1p20}, {"MiB", 0x1p20}, {"G", 0x1p30}, {"GiB", 0x1p30}};
    for (const auto& candidate : units) {
        if (unit != candidate.first) continue;
        const double size = parsed * candidate.second;
        if (size < 1.0 || size > 0x1p62) return false;
        bytes = static_cast<std::uint64_t>(size);
        return true;
    }
    return false;
}

NumberRead readFrequency(const std::string& text, double& value) {
    if (text.empty()) return NumberRead::NotANumber;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return NumberRead::NotANumber;
    const std::string suffix(end);
    if (suffix == "k" || suffix == "K") {
        parsed *= 1e3;
    } else if (suffix == "M") {
        parsed *= 1e6;
    } else if (suffix == "G") {
        parsed *= 1e9;
    } else if (!suffix.empty()) {
        return NumberRead::NotANumber;
    }
    if (std::isnan(parsed)) return NumberRead::NotANumber;
    if (std::isinf(parsed)) return NumberRead::OutOfRange;
    value = parsed;
    return NumberRead::Ok;
}

bool parseFrequency(const std::string& text, double& value) {
    return readFrequency(text, value) == NumberRead::Ok;
}

ParseOutcome parseOptions(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            outcome.kind = ParseOutcome::Kind::Help;
            return outcome;
        }
        if (arg == "--version") {
            outcome.kind = ParseOutcome::Kind::Version;
            return outcome;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : optionTable()) {
            if (name == candidate.name) rule = &candidate;
        }
        if (rule == nullptr) return usageError("unknown option '" + arg + "'");

        std::string value;
        if (!rule->takesValue) {
            if (equals != std::string::npos) return usageError(name + ": takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return usageError(name + ": missing value");
        }
        const std::string problem = rule->apply(value, outcome.options);
        if (!problem.empty()) return usageError(name + " '" + value + "': " + problem);
        outcome.options.given[name] = value;
    }
    if (outcome.options.sha512 && !outcome.options.writeMetadata)
        return usageError("--sha512: the digest goes into the metadata, which --no-metadata leaves out");
    if (!outcome.options.useCallback && outcome.options.fileName == "-")
        return usageError(
            "--file '-': standard output needs the callback; with --no-callback the driver "
            "records to a file of its own");
    return outcome;
}

std::string usageText() {
    return "Usage: vorn-acquire [OPTION]...\n"
           "Runs one acquisition through the VornCarder plug-in and writes it to a data file.\n"
           "\n"
           "Card settings:\n"
           "  --clock internal|external|reference   sample clock source (default internal)\n"
           "  --trigger internal|external           trigger source (default internal)\n"
           "  --sample-rate HZ      sample rate, e.g. 250e6 or 250M; k, M, G suffixes (default 10M)\n"
           "  --ddc-freq HZ         DDC mixing frequency (default 0)\n"
           "  --ddc-factor N        DDC decimation factor; 0 records raw samples (default 0)\n"
           "  --channels N          number of channels (default 2)\n"
           "  --length SECONDS      capture size in whole seconds; 0 runs until stopped (default 1)\n"
           "  --file NAME           data file, FIFO or device; - for standard output (default "
           "acquisition.dat)\n"
           "\n"
           "Run control:\n"
           "  --no-callback         let the driver record to its own file (NAME without \".dat\", plus "
           "\".dat\")\n"
           "  --buffer SECONDS|SIZE ring between the card and the file: seconds at the expected rate or a\n"
           "                        size such as 512M or 2G (default 1; at most 1/8 of the memory)\n"
           "  --direct-io on|off    write regular files past the page cache (default on)\n"
           "  --duration SECONDS    stop after this time (default: when the capture size is reached)\n"
           "  --no-metadata         no SigMF description (NAME less its extension, plus \".sigmf-meta\")\n"
           "  --sha512              put the data file's SHA-512 into the SigMF description\n"
           "  --plot FILE.svg       plot the data file at the end: waveforms, spectra and their peaks\n"
           "  --library PATH        plug-in to load (default: the one next to this program, or the one\n"
           "                        installed with it, or the one the system's loader finds)\n"
           "  --simulator           drive the simulated card installed with this program instead of the\n"
           "                        card's driver\n"
           "  --console auto|gbk|utf8  show the plug-in's GBK output as UTF-8 (auto: on a UTF-8 terminal)\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "\n"
           "Exit status: 0 success, 1 card refused or acquisition failed, 2 usage error.\n";
}

}  // namespace vorn_acquire
