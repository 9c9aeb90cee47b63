// SPDX-License-Identifier: Apache-2.0
// The hosts' copies of the card's limits (tool/CardLimits.h, soapy/RatePlan.h) against the card itself:
// each limit a host knows is where the card stops accepting. The hosts do not share the card's code, so
// this is where a limit changed on one side and not on the other shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "CardLimits.h"
#include "RatePlan.h"
#include "SimHarness.h"

namespace simtest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double Above(double limit) { return std::nextafter(limit, kInf); }
double Below(double limit) { return std::nextafter(limit, 0.0); }

// One limit as a host knows it: a setting at the limit and just beyond it, and the key the card names
// when it refuses the one beyond (the setting's own unless told).
struct Edge {
    const char* name;
    const char* key;
    Value atLimit;
    Value beyond;
    const char* refusedKey = nullptr;
};

void PrintTo(const Edge& value, std::ostream* out) { *out << value.name; }

const std::vector<Edge>& Edges() {
    using namespace vorn_acquire;
    using namespace vorn_soapy;
    static const std::vector<Edge> edges = {
        {"toolMaxSampleRate", "sampleRate", kCardMaxSampleRate, Above(kCardMaxSampleRate)},
        {"toolMinSampleRate", "sampleRate", kCardMinSampleRate, Below(kCardMinSampleRate)},
        {"soapyMaxCardRate", "sampleRate", kCardRateMax, Above(kCardRateMax)},
        {"soapyMinCardRate", "sampleRate", kCardRateMin, Below(kCardRateMin)},
        {"toolChannels", "chEnable", (1 << kCardChannels) - 1, 1 << kCardChannels},
        {"toolMaxDecimation", "ddcFactor", kCardMaxDecimation, kCardMaxDecimation + 1},
        {"soapyMaxDecimation", "ddcFactor", kDecimationMax, kDecimationMax + 1},
        {"toolMaxCaptureSeconds", "capSize", kCardMaxCaptureSeconds, Above(kCardMaxCaptureSeconds)},
        // The card's parameter block has room for the other twelve settings and a path of this length;
        // one byte more, and the last setting, after the path, no longer fits.
        {"toolLongestPath", "path", std::string(kCardLongestPathBytes, 'p'),
         std::string(kCardLongestPathBytes + 1, 'p'), "startMode"},
    };
    return edges;
}

// DDC output until stopped: every edge is then the only setting that can be refused.
std::vector<Entry> EntriesWith(const std::string& key, const Value& value) {
    CardSettings settings;
    settings.ddcFactor = 8;
    settings.capSize = 0.0;
    std::vector<Entry> entries = settings.Entries();
    for (Entry& entry : entries)
        if (entry.first == key) entry.second = value;
    return entries;
}

class HostLimitsTest : public SimTest, public ::testing::WithParamInterface<Edge> {};

TEST_P(HostLimitsTest, TheCardAcceptsTheLimitAndRefusesBeyondIt) {
    const Edge& edge = GetParam();
    EXPECT_TRUE(WriteEntries(device_, EntriesWith(edge.key, edge.atLimit)));

    ClearLog();
    EXPECT_FALSE(WriteEntries(device_, EntriesWith(edge.key, edge.beyond)));
    std::string log;
    for (const std::string& line : LogLines()) log += line + "\n";
    const std::string refusedKey = edge.refusedKey != nullptr ? edge.refusedKey : edge.key;
    EXPECT_NE(log.find("\"" + refusedKey + "\""), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, HostLimitsTest, ::testing::ValuesIn(Edges()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace simtest
