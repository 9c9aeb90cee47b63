// SPDX-License-Identifier: Apache-2.0
// The command-line rules both tools parse with, on a table of one option of each kind: the two ways to
// give a value, flags, positional arguments, what ends the parse, and what its messages name.
#include "OptionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OptionValues.h"

namespace {

// The initial values are the defaults that a parse without arguments has to leave in place.
struct Settings {
    int count = 1;
    bool quiet = false;
    std::vector<std::string> files;
};

using Outcome = vorn_cli::ParseOutcome<Settings>;
using Kind = Outcome::Kind;

// Each entry holds the option's name, whether it takes a value, and a function that stores the
// value or answers false with a reason in error. The reason leaves out the option's name: for
// "--count 0" the function gives only the "expects" text, and the parse puts "--count '0': "
// before it.
const std::vector<vorn_cli::Option<Settings>> kTable = {
    {"--count", true,
     [](const std::string& v, Settings& s, std::string& error) {
         // With a range of 1 to 9, 0 brings out the "expects" text and 10 the "out of range" text.
         return vorn_cli::ReadWholeNumber(v, 1, 9, "expects a whole number >= 1", s.count, error);
     }},
    {"--quiet", false,
     [](const std::string&, Settings& s, std::string&) {
         s.quiet = true;
         return true;
     }},
};

// Takes at most two files.
bool TakeFile(const std::string& argument, Settings& s, std::string& error) {
    // The size is checked before the file is stored, so two files pass and the third is refused
    // with the list left at two.
    if (s.files.size() == 2) {
        error = "two files at most, got a third: '" + argument + "'";
        return false;
    }
    s.files.push_back(argument);
    return true;
}

Outcome Parse(const std::vector<std::string>& args) {
    return vorn_cli::ParseArguments(args, kTable, TakeFile);
}

TEST(OptionTable, ValuesComeAfterASpaceOrAnEqualsSign) {
    const Outcome outcome = Parse({"--count", "3", "a.dat", "--quiet", "b.dat"});
    ASSERT_EQ(outcome.kind, Kind::kRun) << outcome.error;
    EXPECT_EQ(outcome.options.count, 3);
    EXPECT_TRUE(outcome.options.quiet);
    EXPECT_EQ(outcome.options.files, (std::vector<std::string>{"a.dat", "b.dat"}));
    // The record of what was given keeps each option's text as written, with an empty text for a
    // flag. Positional arguments are not in it.
    EXPECT_EQ(outcome.given, (std::map<std::string, std::string>{{"--count", "3"}, {"--quiet", ""}}));

    const Outcome equals = Parse({"--count=4", "--count=5"});
    ASSERT_EQ(equals.kind, Kind::kRun) << equals.error;
    EXPECT_EQ(equals.options.count, 5) << "the last one wins";
    // A repeated option replaces its earlier text here as well, so the record agrees with the
    // value in the options.
    EXPECT_EQ(equals.given.at("--count"), "5");
}

TEST(OptionTable, NothingGivenKeepsTheDefaults) {
    const Outcome outcome = Parse({});
    ASSERT_EQ(outcome.kind, Kind::kRun);
    EXPECT_EQ(outcome.options.count, 1);
    EXPECT_FALSE(outcome.options.quiet);
    EXPECT_TRUE(outcome.given.empty());
}

TEST(OptionTable, HelpAndVersionEndTheParseUnlessAnErrorCameFirst) {
    // The parse goes from left to right and stops at the first thing that settles it. After
    // --version the bad "--count 0" is no longer looked at, while "--bogus" before --help is
    // already an error. An option that takes a value takes the next word whatever it looks like,
    // so "--help" after --count is read as a number and refused.
    const struct {
        std::vector<std::string> args;
        Kind kind;
    } cases[] = {
        {{"--count", "2", "--help", "--bogus"}, Kind::kHelp}, {{"-h"}, Kind::kHelp},
        {{"--version", "--count", "0"}, Kind::kVersion},      {{"--bogus", "--help"}, Kind::kUsageError},
        {{"--count", "--help"}, Kind::kUsageError},  // --help is the value of --count here
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.args).kind, c.kind) << c.args[0] << " " << c.args.back();
}

TEST(OptionTable, AUsageErrorNamesWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--count", "0"}, "--count '0': expects a whole number >= 1"},
        {{"--count=10"}, "--count '10': is out of range (at most 9)"},
        {{"--count"}, "--count: missing value"},
        {{"--quiet=yes"}, "--quiet: takes no value"},
        {{"--cuont", "2"}, "unknown option '--cuont' (did you mean --count?)"},
        {{"--cuont=2"}, "unknown option '--cuont=2' (did you mean --count?)"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"a", "b", "c"}, "two files at most, got a third: 'c'"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Parse(c.args);
        EXPECT_EQ(outcome.kind, Kind::kUsageError) << c.error;
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(OptionTable, WithoutPositionalArgumentsAnyOtherWordIsAnUnknownOption) {
    // With no function for positional arguments the flag is still accepted, and the first bare
    // word ends the parse.
    const Outcome outcome = vorn_cli::ParseArguments<Settings>({"--quiet", "a.dat"}, kTable);
    EXPECT_EQ(outcome.kind, Kind::kUsageError);
    EXPECT_EQ(outcome.error, "unknown option 'a.dat'");
}

}  // namespace
