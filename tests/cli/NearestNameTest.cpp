// SPDX-License-Identifier: Apache-2.0
// The "did you mean" of a mistyped option, on vorn-acquire's names: typing slips find their option, a
// prefix of one option finds it, and a word near none (or a prefix of several) finds nothing.
#include "NearestName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kNames = {"--clock",      "--trigger",     "--sample-rate", "--ddc-freq",
                                         "--ddc-factor", "--channels",    "--length",      "--duration",
                                         "--file",       "--no-callback", "--no-metadata", "--help"};

TEST(NearestName, OffersOnlyANearOption) {
    const struct {
        const char* typed;
        const char* nearest;
    } cases[] = {
        {"--lenght", "--length"},           // two letters swapped
        {"--samplerate", "--sample-rate"},  // one left out
        {"--chanels", "--channels"},
        {"--ddc-frequency", "--ddc-freq"},  // more typed after an option's name
        {"--dur", "--duration"},            // the only option it begins
        {"--no-", ""},                      // begins two
        {"--nsamps", ""},
        {"--gain", ""},
        {"-f", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn_cli::NearestName(c.typed, kNames), c.nearest) << c.typed;
}

}  // namespace
