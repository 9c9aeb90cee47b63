// SPDX-License-Identifier: Apache-2.0
// What the tool says about a refused setting: the option as typed and the card's documented limit.
#include "CardLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace {

using vorn_acquire::ExplainRefusal;
using vorn_acquire::ParseOptions;
using vorn_acquire::ParseOutcome;

// Checks the wording of refused settings by running each argument list through the real option
// parser and then the explainer, so the expected texts quote options as a user types them. One
// table holds settings beyond a limit, the other settings that must yield an empty explanation.
// The parse check is non-fatal, since a helper that returns a value cannot use ASSERT; a list that
// fails to parse is reported and still explained.
std::string Explain(const std::vector<std::string>& args) {
    const ParseOutcome outcome = ParseOptions(args);
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::kRun) << outcome.error;
    return ExplainRefusal(outcome.options);
}

TEST(CardLimits, NamesTheOptionAsTypedAndTheLimit) {
    const struct {
        std::vector<std::string> args;
        // Matched as a substring, so an entry may stop early, as "--ddc-freq 600k:" does: 600 kHz
        // is above half of 1 MHz. At 2 Hz decimated by 4, the default 1 s holds only half a
        // sample. Two refusals are joined by "; ".
        std::string says;
    } cases[] = {
        {{"--channels", "5"}, "--channels 5: the card has 4 channels"},
        {{"--sample-rate", "1.5G"}, "--sample-rate 1.5G: the card samples at 500 MHz at most"},
        {{"--sample-rate", "0.5"}, "--sample-rate 0.5: the card samples at 1 Hz at least"},
        {{"--ddc-factor", "5000"}, "--ddc-factor 5000: the card decimates by 4096 at most"},
        {{"--ddc-factor", "8", "--ddc-freq", "-1M"},
         "--ddc-freq -1M: the DDC frequency must be from 0 to half the sample rate, 5 MHz at a sample rate "
         "of 10 MHz"},
        {{"--sample-rate", "1M", "--ddc-factor", "8", "--ddc-freq", "600k"}, "--ddc-freq 600k:"},
        {{"--length", "2000000"}, "--length 2000000: the card captures 1000000 s at most"},
        {{"--sample-rate", "2", "--ddc-factor", "4"}, "--length 1 (the default): holds no whole sample"},
        {{"--no-callback", "--file", ".dat"}, "--file .dat: without a callback the driver records"},
        {{"--channels", "8", "--ddc-factor", "9000"},
         "--channels 8: the card has 4 channels; --ddc-factor 9000: the card decimates by 4096 at most"},
    };
    for (const auto& c : cases) {
        const std::string explanation = Explain(c.args);
        // The failure label reads the first argument, so no entry here may have an empty list.
        EXPECT_NE(explanation.find(c.says), std::string::npos) << c.args[0] << ": " << explanation;
    }
}

// The upper edges are inclusive: 250M is exactly half of 500M. Length 0 passes even at 1 Hz
// decimated by 4096, where a length of 1 s would hold no whole sample.
TEST(CardLimits, SettingsWithinTheLimitsExplainNothing) {
    // At the edges of what the card accepts: its refusal then has a reason of its own.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--sample-rate", "500M", "--channels", "4", "--ddc-factor", "4096", "--ddc-freq", "250M"},
        {"--sample-rate", "1M", "--ddc-factor", "8", "--ddc-freq", "0"},
        {"--length", "1000000"},
        {"--length", "0", "--sample-rate", "1", "--ddc-factor", "4096"},
        {"--no-callback", "--file", "run"},
        // Without down-conversion the DDC frequency is not checked by the card.
        {"--ddc-freq", "-3M"},
    };
    for (const auto& args : cases) {
        // A non-empty list needs at least two arguments, because the label joins the first two.
        EXPECT_EQ(Explain(args), "") << (args.empty() ? "defaults" : args[0] + " " + args[1]);
    }
}

}  // namespace
