// SPDX-License-Identifier: Apache-2.0
#include "Options.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "OptionValues.h"

namespace vorn_acquire {
namespace {

using vorn_cli::Option;
using vorn_cli::ReadWholeNumber;

// Turns the command line into AcquireOptions. OptionTable pairs each option with a reader that
// stores the value or sets an error, and the shared parser runs the arguments through it.
// ParseOptions then settles what no single reader can judge: the data file's name, which can be
// given in two ways, and options that contradict each other. Those checks run in order and the
// first to fail decides the message. UsageText is separate, hand-written text that has to be kept
// in step with the table.
bool ParseSeconds(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The number must reach the end of the text, so "2s" fails, as do zero, negative, infinite and
    // NaN values. `value` is written only on success, which lets callers pass an option field
    // directly.
    if (*end != '\0' || !std::isfinite(parsed) || parsed <= 0.0) return false;
    value = parsed;
    return true;
}

// A flag that sets `field` to `to`.
Option<AcquireOptions> FlagOption(const char* name, bool AcquireOptions::*field, bool to) {
    // The `false` marks an option without a value, so the reader ignores its text and cannot fail.
    return {name, false, [field, to](const std::string&, AcquireOptions& o, std::string&) {
                o.*field = to;
                return true;
            }};
}

// Text for `field`, any but the empty one.
Option<AcquireOptions> TextOption(const char* name, std::string AcquireOptions::*field, const char* expects) {
    // The reader keeps the `expects` pointer, not a copy, and lives in a static table: pass a
    // string literal.
    return {name, true, [field, expects](const std::string& v, AcquireOptions& o, std::string& error) {
                return vorn_cli::ReadNonEmpty(v, expects, o.*field, error);
            }};
}

const std::vector<Option<AcquireOptions>>& OptionTable() {
    // Built on the first call and kept for the rest of the program.
    static const std::vector<Option<AcquireOptions>> table = {
        {"--clock", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             // What is stored is the word's place in ClockWords(), so the order of that list
             // carries meaning.
             return vorn_cli::ReadChoice(v, ClockWords(), o.clockSource, error);
         }},
        {"--trigger", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             // Stored as a place in the list too; OptionNotices relies on 0 being the source that
             // does not delay the start.
             return vorn_cli::ReadChoice(v, TriggerWords(), o.triggerSource, error);
         }},
        {"--sample-rate", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             return vorn_cli::ReadPositiveFrequency(v, "expects a positive frequency such as 250e6 or 250M",
                                                    o.sampleRate, error);
         }},
        {"--ddc-freq", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             // Unlike the sample rate, this need not be positive: 0 is the default.
             return vorn_cli::ReadFrequency(v, "expects a frequency such as 10e6 or 10M", o.ddcFreq, error);
         }},
        {"--ddc-factor", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             return ReadWholeNumber(v, 0, INT_MAX, "expects a whole number >= 0 (0: raw samples)",
                                    o.ddcFactor, error);
         }},
        {"--channels", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             return ReadWholeNumber(v, 1, INT_MAX, "expects a whole number >= 1", o.channels, error);
         }},
        {"--length", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             if (ReadWholeNumber(v, 0, INT_MAX, "expects whole seconds >= 0 (0: until stopped)",
                                 o.lengthSeconds, error))
                 return true;
             // The card takes its capture size in whole seconds; a stop after a part of one is the tool's.
             if (double seconds = 0.0; ParseSeconds(v, seconds) && seconds < INT_MAX) {
                 // Replaces the reader's general message when the text is a valid time but not a
                 // whole number: "1.5" suggests --length 2, or --length 0 --duration 1.5. The
                 // INT_MAX bound keeps the suggested length within what --length accepts; beyond
                 // it the general message stands.
                 error = "the card records whole seconds: give --length " +
                         std::to_string(static_cast<long long>(std::ceil(seconds))) +
                         ", or --length 0 --duration " + v + " to stop after " + v + " s";
             }
             return false;
         }},
        {"--duration", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             if (ParseSeconds(v, o.durationSeconds)) return true;
             // ParseSeconds gives no reason of its own, so the message is set here.
             error = "expects a positive number of seconds";
             return false;
         }},
        TextOption("--file", &AcquireOptions::fileName, "expects a file name"),
        {"--buffer", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             // Both fields are passed because the text's unit decides which of them it sets.
             if (ParseBufferSize(v, o.bufferSeconds, o.bufferBytes)) return true;
             error = "expects seconds (2, 0.5s) or a size (512M, 2G)";
             return false;
         }},
        {"--direct-io", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             int on = 0;
             if (!vorn_cli::ReadChoice(v, {"off", "on"}, on, error)) return false;
             // ReadChoice yields the word's place in the list, so 1 is "on"; reordering the words
             // would turn the setting round.
             o.directIo = on == 1;
             return true;
         }},
        {"--card-pacing", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             int pacing = 0;
             if (!vorn_cli::ReadChoice(v, {"waits", "real-time"}, pacing, error)) return false;
             // Place 0 is "waits"; a third word would need a case of its own here, or it would
             // count as real time.
             o.cardPacing = pacing == 0 ? CardPacing::kWaits : CardPacing::kRealTime;
             return true;
         }},
        TextOption("--library", &AcquireOptions::libraryPath, "expects a path"),
        {"--plot", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             return vorn_cli::ReadSvgFileName(v, o.plotFile, error);
         }},
        {"--view", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             // The loopback address applies when only a port is given, so the view is reachable
             // from other machines only if the user names an address.
             return vorn_cli::ReadListenAddress(v, "127.0.0.1", o.viewAddress, o.viewPort, error);
         }},
        {"--console", true,
         [](const std::string& v, AcquireOptions& o, std::string& error) {
             int mode = 0;
             if (!vorn_cli::ReadChoice(v, {"auto", "gbk", "utf8"}, mode, error)) return false;
             // The places follow the word list above: 0 auto, 1 gbk, 2 utf8.
             o.console = mode == 1 ? ConsoleMode::kGbk : mode == 2 ? ConsoleMode::kUtf8 : ConsoleMode::kAuto;
             return true;
         }},
        FlagOption("--no-callback", &AcquireOptions::useCallback, false),
        FlagOption("--no-metadata", &AcquireOptions::writeMetadata, false),
        FlagOption("--sha512", &AcquireOptions::sha512, true),
        FlagOption("--simulator", &AcquireOptions::simulator, true),
    };
    return table;
}

// Turns a parsed outcome into a usage error, keeping the options and `given` values already in it.
ParseOutcome UsageError(ParseOutcome outcome, std::string message) {
    outcome.kind = ParseOutcome::Kind::kUsageError;
    outcome.error = std::move(message);
    return outcome;
}

}  // namespace

// Reads a number with an optional unit, as a time or as a size. No unit or "s" means seconds; K, M
// and G, with or without "iB", are powers of 1024, so "512M" is 536870912 bytes. Units are
// case-sensitive: "512m" and "512MB" are refused. A failure leaves both results as they were.
bool ParseBufferSize(const std::string& text, double& seconds, std::uint64_t& bytes) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Only a missing number fails here; text after the number is the unit, looked at next.
    if (end == text.c_str() || !std::isfinite(parsed) || parsed <= 0.0) return false;
    const std::string unit(end);
    if (unit.empty() || unit == "s") {
        seconds = parsed;
        // Zero tells a time from a size, since a size is at least 1 byte. In the other case
        // `seconds` keeps its earlier value, so `bytes` is the one to test first.
        bytes = 0;
        return true;
    }
    const std::vector<std::pair<std::string, double>> units = {
        {"K", 0x1p10}, {"KiB", 0x1p10}, {"M", 0x1p20}, {"MiB", 0x1p20}, {"G", 0x1p30}, {"GiB", 0x1p30}};
    for (const auto& candidate : units) {
        if (unit != candidate.first) continue;
        const double size = parsed * candidate.second;
        // Checked as a double because converting one outside the integer's range is undefined.
        // Below 1 the conversion would give 0, which stands for a time: "0.0001K" is about 0.1
        // byte and is refused.
        if (size < 1.0 || size > 0x1p62) return false;
        // A fraction of a byte is cut off: "0.3K" is 307.2 and gives 307.
        bytes = static_cast<std::uint64_t>(size);
        return true;
    }
    return false;
}

// Parses the arguments and applies the rules that span several options. The result is ready to run
// only if its kind is kRun; otherwise the options may be incomplete.
ParseOutcome ParseOptions(const std::vector<std::string>& args) {
    std::string positionalFile;
    const auto takeFile = [&positionalFile](const std::string& argument, AcquireOptions&,
                                            std::string& error) {
        // A non-empty name means one was already taken. That is why an empty argument has to be
        // refused below: stored, it would look as if no file had been given.
        if (!positionalFile.empty()) {
            error = "one data file only, got '" + positionalFile + "' and '" + argument + "'";
            return false;
        }
        if (argument.empty()) {
            error = "the data file's name is empty";
            return false;
        }
        positionalFile = argument;
        return true;
    };
    ParseOutcome outcome = vorn_cli::ParseArguments(args, OptionTable(), takeFile);
    // Any other outcome goes back as the parser left it, without the checks below and without
    // options.given filled in here.
    if (outcome.kind != ParseOutcome::Kind::kRun) return outcome;
    if (!positionalFile.empty()) {
        // `given` is asked because fileName alone does not show whether the user set it. Naming
        // the file both ways is refused even when the two names are equal.
        if (const auto file = outcome.given.find("--file"); file != outcome.given.end()) {
            return UsageError(std::move(outcome), "'" + positionalFile + "' and --file " + file->second +
                                                      " both name the data file: give one of them");
        }
        outcome.options.fileName = positionalFile;
    } else if (outcome.given.count("--file") == 0 && !outcome.options.useCallback) {
        // Reached only when neither way named a file and the driver records by itself; with the
        // callback the default already in the options stays.
        outcome.options.fileName = kDefaultDriverFile;
    }
    // Copied, not moved, because the --view check below still reads outcome.given. OptionNotices
    // later uses the copy to quote values as typed.
    outcome.options.given = outcome.given;
    if (outcome.options.sha512 && !outcome.options.writeMetadata) {
        return UsageError(std::move(outcome),
                          "--sha512: the digest goes into the metadata, which --no-metadata leaves out");
    }
    // This has to come after the name is settled above, so that "-" is caught whether it came
    // through --file or as the last argument.
    if (!outcome.options.useCallback && outcome.options.fileName == "-") {
        return UsageError(std::move(outcome),
                          "--file '-': standard output needs the callback; with --no-callback the driver "
                          "records to a file of its own");
    }
    // The port cannot show whether a view was asked for, since 0 is a valid request for any free
    // port; hence the look into `given`.
    if (!outcome.options.useCallback && outcome.given.count("--view") != 0) {
        return UsageError(std::move(outcome),
                          "--view: the view shows the data as the tool writes them; with --no-callback the "
                          "driver records them itself");
    }
    return outcome;
}

// Option names, ranges and defaults are written out by hand, so a change in OptionTable or in a
// default needs the same change here.
std::string UsageText() {
    return "Usage: vorn-acquire [OPTION]... [FILE]\n"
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
           "  --file NAME           data file, FIFO or device; - for standard output; or FILE as the\n"
           "                        last argument (default acquisition.sigmf-data beside\n"
           "                        acquisition.sigmf-meta; acquisition.dat with --no-callback)\n"
           "\n"
           "Run control:\n"
           "  --no-callback         let the driver record to its own file (NAME without \".dat\", plus "
           "\".dat\")\n"
           "  --buffer SECONDS|SIZE ring between the card and the file: seconds at the expected rate or a\n"
           "                        size such as 512M or 2G (default 1; at most 1/16 of the memory)\n"
           "  --direct-io on|off    write regular files past the page cache (default on)\n"
           "  --card-pacing waits|real-time  what the card does while the ring is full: waits (loses\n"
           "                        nothing; blocks wait for room) or keeps real time (a block waits what\n"
           "                        the driver's buffers hold, then is dropped and counted). Default: "
           "blocks\n"
           "                        wait, and what the card loses is counted; RMID_SIM_FAST=1 means waits\n"
           "  --duration SECONDS    stop after this time (default: when the capture size is reached)\n"
           "  --no-metadata         no SigMF description (NAME less its extension, plus \".sigmf-meta\")\n"
           "  --sha512              put the data file's SHA-512 into the SigMF description\n"
           "  --plot FILE.svg       plot the data file at the end: waveforms, spectra and their peaks\n"
           "  --view [ADDRESS:]PORT serve a live spectrum and waterfall at http://ADDRESS:PORT/ while the\n"
           "                        run lasts (ADDRESS 127.0.0.1 unless given; PORT 0: any free port)\n"
           "  --library PATH        plug-in to load (default: the one next to this program, or the one\n"
           "                        installed with it, or the one the system's loader finds)\n"
           "  --simulator           drive the simulated card installed with this program instead of the\n"
           "                        card's driver\n"
           "  --console auto|gbk|utf8  the plug-in's GBK summary as UTF-8 (auto: unless the locale is GBK,\n"
           "                        also when piped; gbk: the plug-in's bytes as they are)\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "\n"
           "Exit status: 0 success, 1 card refused or acquisition failed, 2 usage error.\n";
}

}  // namespace vorn_acquire
