// SPDX-License-Identifier: Apache-2.0
#include "Options.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using vorn_acquire::AcquireOptions;
using vorn_acquire::ConsoleMode;
using vorn_acquire::ParseOptions;
using vorn_acquire::ParseOutcome;

// Feeds argument lists to ParseOptions and checks the ParseOutcome that comes back: a run with its
// options filled in, a request for help, or a usage error with its text. Several tests are tables,
// where a row pairs arguments with an expectation and one loop parses and compares them. The lists
// start with the first real argument, without a program name. The loops assert the outcome's kind
// before they look at options or error, so a row with the wrong kind ends its test, while a wrong
// value or text lets the remaining rows run.
struct GoodCase {
    std::vector<std::string> args;
    // A predicate lets a row check just the fields its arguments affect, including two at once,
    // such as bufferSeconds with bufferBytes.
    std::function<bool(const AcquireOptions&)> holds;
    // Printed on failure, because a predicate that returns false cannot show which value it saw.
    const char* what;
};

// Pins the defaults, so changing one in the parser has to be matched here. Since --length 0 means
// "until stopped", the default of 1 is what makes a bare run end by itself.
TEST(Options, NoArgumentsGiveAShortRawAcquisition) {
    const ParseOutcome outcome = ParseOptions({});
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kRun);
    const AcquireOptions& o = outcome.options;
    EXPECT_EQ(o.sampleRate, 10e6);
    EXPECT_EQ(o.channels, 2);
    EXPECT_EQ(o.ddcFactor, 0);
    EXPECT_EQ(o.lengthSeconds, 1);
    // The parser refuses --duration 0, so 0.0 cannot come from the command line and marks that no
    // duration was given.
    EXPECT_EQ(o.durationSeconds, 0.0);
    EXPECT_TRUE(o.useCallback);
    EXPECT_EQ(o.fileName, "acquisition.sigmf-data")
        << "beside acquisition.sigmf-meta: a conforming SigMF pair";
    EXPECT_TRUE(o.libraryPath.empty());
    EXPECT_EQ(o.console, ConsoleMode::kAuto);
}

// Covers both spellings, "--name value" and "--name=value", and values that begin with a dash,
// such as -12.5M, which must not be taken for options. Suffixes depend on the option: for rates
// and frequencies they are decimal, so 250M is 250,000,000. For --buffer they are binary, so 512M
// is 512 * 2^20 = 536,870,912 bytes and 1.5GiB is 3 * 2^29 = 1,610,612,736. A --buffer value that
// is bare or ends in "s" is in seconds and leaves bufferBytes at 0.
TEST(Options, AcceptsReadableValues) {
    const std::vector<GoodCase> cases = {
        {{"--clock", "internal"},
         [](const AcquireOptions& o) { return o.clockSource == 0; },
         "clock internal"},
        {{"--clock", "external"},
         [](const AcquireOptions& o) { return o.clockSource == 1; },
         "clock external"},
        {{"--clock=reference"},
         [](const AcquireOptions& o) { return o.clockSource == 2; },
         "clock reference"},
        {{"--trigger", "external"}, [](const AcquireOptions& o) { return o.triggerSource == 1; }, "trigger"},
        {{"--sample-rate", "250e6"},
         [](const AcquireOptions& o) { return o.sampleRate == 250e6; },
         "exponent"},
        {{"--sample-rate", "250M"},
         [](const AcquireOptions& o) { return o.sampleRate == 250e6; },
         "M suffix"},
        {{"--sample-rate", "1.5G"},
         [](const AcquireOptions& o) { return o.sampleRate == 1.5e9; },
         "G suffix"},
        {{"--sample-rate=500k"}, [](const AcquireOptions& o) { return o.sampleRate == 500e3; }, "k suffix"},
        {{"--ddc-freq", "-12.5M"}, [](const AcquireOptions& o) { return o.ddcFreq == -12.5e6; }, "ddc freq"},
        {{"--ddc-factor", "8"}, [](const AcquireOptions& o) { return o.ddcFactor == 8; }, "ddc factor"},
        {{"--channels", "4"}, [](const AcquireOptions& o) { return o.channels == 4; }, "channels"},
        {{"--length", "0"}, [](const AcquireOptions& o) { return o.lengthSeconds == 0; }, "until stopped"},
        {{"--duration", "0.25"},
         [](const AcquireOptions& o) { return o.durationSeconds == 0.25; },
         "duration"},
        {{"--no-callback"}, [](const AcquireOptions& o) { return !o.useCallback; }, "no callback"},
        {{}, [](const AcquireOptions& o) { return o.writeMetadata && !o.sha512; }, "metadata, no digest"},
        {{"--no-metadata"}, [](const AcquireOptions& o) { return !o.writeMetadata; }, "no metadata"},
        {{"--sha512"}, [](const AcquireOptions& o) { return o.sha512 && o.writeMetadata; }, "digest"},
        {{"--file", "run 1.dat"}, [](const AcquireOptions& o) { return o.fileName == "run 1.dat"; }, "file"},
        {{"--library=/x/lib.so"},
         [](const AcquireOptions& o) { return o.libraryPath == "/x/lib.so"; },
         "lib"},
        {{"--console", "gbk"}, [](const AcquireOptions& o) { return o.console == ConsoleMode::kGbk; }, "gbk"},
        {{"--console", "utf8"},
         [](const AcquireOptions& o) { return o.console == ConsoleMode::kUtf8; },
         "utf8"},
        {{"--buffer", "2.5"},
         [](const AcquireOptions& o) { return o.bufferSeconds == 2.5 && o.bufferBytes == 0; },
         "buffer seconds"},
        {{"--buffer", "0.5s"}, [](const AcquireOptions& o) { return o.bufferSeconds == 0.5; }, "buffer 0.5s"},
        {{"--buffer", "512M"},
         [](const AcquireOptions& o) { return o.bufferBytes == 512u << 20; },
         "buffer MiB"},
        {{"--buffer", "1.5GiB"},
         [](const AcquireOptions& o) { return o.bufferBytes == 3u << 29; },
         "buffer GiB"},
        {{"--buffer", "64K"},
         [](const AcquireOptions& o) { return o.bufferBytes == 64u << 10; },
         "buffer KiB"},
        {{"--direct-io", "off"}, [](const AcquireOptions& o) { return !o.directIo; }, "direct off"},
        {{"--file", "-"}, [](const AcquireOptions& o) { return o.fileName == "-"; }, "standard output"},
        {{"--channels", "1", "--channels", "3"},
         [](const AcquireOptions& o) { return o.channels == 3; },
         "last one wins"},
    };
    for (const GoodCase& c : cases) {
        const ParseOutcome outcome = ParseOptions(c.args);
        // The parser's own message is printed too, so a row refused by mistake shows the reason.
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kRun) << c.what << ": " << outcome.error;
        EXPECT_TRUE(c.holds(outcome.options)) << c.what;
    }
}

// In the second list --bogus is an unknown option, which alone would be a usage error; getting
// kHelp shows that nothing after --help is held against the user.
TEST(Options, HelpWinsOverOptionsBeforeItAndAnythingAfterIt) {
    EXPECT_EQ(ParseOptions({"--channels", "2", "--help"}).kind, ParseOutcome::Kind::kHelp);
    EXPECT_EQ(ParseOptions({"--help", "--bogus"}).kind, ParseOutcome::Kind::kHelp);
}

// Arguments that must be refused. The expected text is searched for inside the message, so a row
// can also hold a longer piece, such as both file names when two of them clash.
struct BadCase {
    std::vector<std::string> args;
    std::string named;  // the option the message must name
};

// The rows mark the edges of what is accepted. Case counts: "Internal" and "250m" are refused
// although "internal" and "250M" are fine. A value that is good for one option can be bad for
// another, as "reference" is for --trigger. Numbers that overflow (1e999 as a double, 99999999999
// as a 32-bit int) must be refused, not clamped. Other rows cover an option at the end without its
// value, a flag given a value, and options that are valid alone but not together.
TEST(Options, RejectsBadValuesNamingTheOption) {
    const std::vector<BadCase> cases = {
        {{"--clock", "sideways"}, "--clock"},
        {{"--clock", "Internal"}, "--clock"},
        {{"--trigger", "reference"}, "--trigger"},
        {{"--sample-rate", "fast"}, "--sample-rate"},
        {{"--sample-rate", "250m"}, "--sample-rate"},
        {{"--sample-rate", "250MHz"}, "--sample-rate"},
        {{"--sample-rate", "0"}, "--sample-rate"},
        {{"--sample-rate", "-1M"}, "--sample-rate"},
        {{"--sample-rate", "1e999"}, "--sample-rate"},
        {{"--sample-rate", "nan"}, "--sample-rate"},
        {{"--ddc-freq", ""}, "--ddc-freq"},
        {{"--ddc-factor", "-1"}, "--ddc-factor"},
        {{"--ddc-factor", "2.5"}, "--ddc-factor"},
        {{"--channels", "0"}, "--channels"},
        {{"--channels", "two"}, "--channels"},
        {{"--channels", "99999999999"}, "--channels"},
        {{"--length", "1.5"}, "--length"},
        {{"--length", "-1"}, "--length"},
        {{"--duration", "0"}, "--duration"},
        {{"--duration", "soon"}, "--duration"},
        {{"--file", ""}, "--file"},
        {{"--console", "latin1"}, "--console"},
        {{"--no-callback=yes"}, "--no-callback"},
        {{"--sha512", "--no-metadata"}, "--sha512"},  // the digest has nowhere to go
        {{"--length"}, "--length"},
        {{"--channels", "2", "--file"}, "--file"},
        {{"--chanels", "2"}, "--chanels"},
        {{"a.dat", "b.dat"}, "'a.dat' and 'b.dat'"},
        {{"--file", "a.dat", "b.dat"}, "'b.dat' and --file a.dat"},
        {{"b.dat", "--file=a.dat"}, "'b.dat' and --file a.dat"},
        {{"--buffer", "0"}, "--buffer"},
        {{"--buffer", "-1s"}, "--buffer"},
        {{"--buffer", "2x"}, "--buffer"},
        {{"--buffer", "1e30G"}, "--buffer"},
        {{"--direct-io", "maybe"}, "--direct-io"},
        {{"--no-callback", "--file", "-"}, "--file"},
    };
    for (const BadCase& c : cases) {
        const ParseOutcome outcome = ParseOptions(c.args);
        std::string joined;
        // These rows have no label, so the joined arguments identify the row in a failure.
        for (const std::string& arg : c.args) joined += arg + " ";
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kUsageError) << joined;
        EXPECT_NE(outcome.error.find(c.named), std::string::npos) << joined << "-> " << outcome.error;
    }
}

// Pins the wording, where the test above asks only for the option's name. Being too low is
// reported differently from being too high: -99999999999 does not fit an int either, yet the
// message must state the minimum of 1. For --length 1.5 the advice rounds up to 2 whole seconds
// and offers the exact time through --duration.
TEST(Options, SaysWhatIsWrongWithAValue) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--channels", "99999999999"}, "--channels '99999999999': is out of range (at most 2147483647)"},
        {{"--length", "99999999999999999999999"}, "--length '99999999999999999999999': is out of range"},
        {{"--ddc-factor", "3000000000"}, "is out of range"},
        {{"--sample-rate", "1e999"}, "--sample-rate '1e999': is out of range"},
        {{"--ddc-freq", "-1e300G"}, "--ddc-freq '-1e300G': is out of range"},
        {{"--channels", "-99999999999"}, "expects a whole number >= 1"},
        {{"--plot", "p.png"}, "--plot 'p.png': writes an SVG document: give a file name ending in .svg"},
        {{"--length", "1.5"},
         "--length '1.5': the card records whole seconds: give --length 2, or --length 0 --duration 1.5 to "
         "stop "
         "after 1.5 s"},
        {{"--lenght", "5"}, "unknown option '--lenght' (did you mean --length?)"},
        {{"--plot", ".svg"}, "ending in .svg"},
        {{"--plot", "plot.svg.png"}, "ending in .svg"},
    };
    for (const auto& c : cases) {
        const ParseOutcome outcome = ParseOptions(c.args);
        // Prints the first two arguments as the label, so a row in this table needs at least two.
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kUsageError) << c.args[0] << " " << c.args[1];
        // A search for part of the text, so a row can pin the whole message or just its telling
        // end, such as "is out of range".
        EXPECT_NE(outcome.error.find(c.says), std::string::npos) << outcome.error;
    }
    // The counterpart of the refused --plot names: the ending is matched without regard to case,
    // and a dot in a directory name does not confuse it.
    for (const char* name : {"run.svg", "RUN.SVG", "dir.d/run.Svg"}) {
        EXPECT_EQ(ParseOptions({"--plot", name}).kind, ParseOutcome::Kind::kRun) << name;
    }
}

// A file name can come from --file or from a bare argument, and both end up in fileName. With
// neither, the mode decides: --no-callback changes the default from acquisition.sigmf-data to
// acquisition.dat, while a name the user gave, like run1.dat, is kept as it is.
TEST(Options, TheDataFileComesFromFileTheArgumentOrTheMode) {
    const struct {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"run.sigmf-data"}, "run.sigmf-data"},
        {{"--length", "2", "-"}, "-"},  // standard output, as rtl_sdr takes it
        {{"--file", "run.dat"}, "run.dat"},
        {{"--no-callback"}, "acquisition.dat"},  // the driver's recording always ends in .dat
        {{"--no-callback", "run1.dat"}, "run1.dat"},
    };
    for (const auto& c : cases) {
        const ParseOutcome outcome = ParseOptions(c.args);
        // The first argument serves as the label, so no row here may be empty.
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kRun) << c.args[0] << ": " << outcome.error;
        EXPECT_EQ(outcome.options.fileName, c.file) << c.args[0];
    }
}

// Keys keep their dashes, and values are the text before conversion: "250M", not 250000000. The
// "=" form is split like the two-word form, and a flag maps to an empty string.
TEST(Options, RemembersTheValuesAsTyped) {
    const ParseOutcome outcome = ParseOptions({"--sample-rate=250M", "--no-callback", "--channels", "3"});
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::kRun);
    const std::map<std::string, std::string> expected = {
        {"--sample-rate", "250M"}, {"--no-callback", ""}, {"--channels", "3"}};
    // Comparing whole maps also proves that options left at their defaults, such as --length, get
    // no entry.
    EXPECT_EQ(outcome.options.given, expected);
}

}  // namespace
