// SPDX-License-Identifier: Apache-2.0
// The hosts' copies of the card's limits (tool/CardLimits.h, soapy/RatePlan.h) against the card itself:
// each limit a host knows is where the card stops accepting. The hosts do not share the card's code, so
// this is where a limit changed on one side and not on the other shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// One limit as a host knows it: the settings at the limit, or just beyond it, and the key the card names
// when it refuses them.
struct Edge {
    const char* name;
    std::function<void(CardSettings&, bool beyond)> set;
    const char* key;
};

void PrintTo(const Edge& value, std::ostream* out) { *out << value.name; }

const std::vector<Edge>& Edges() {
    using namespace vorn_acquire;
    using namespace vorn_soapy;
    static const std::vector<Edge> edges = {
        {"toolMaxSampleRate",
         [](CardSettings& s, bool beyond) {
             s.sampleRate = beyond ? std::nextafter(kCardMaxSampleRate, kInf) : kCardMaxSampleRate;
         },
         "sampleRate"},
        {"toolMinSampleRate",
         [](CardSettings& s, bool beyond) {
             s.sampleRate = beyond ? std::nextafter(kCardMinSampleRate, 0.0) : kCardMinSampleRate;
             s.capSize = 0.0;
         },
         "sampleRate"},
        {"soapyMaxCardRate",
         [](CardSettings& s, bool beyond) {
             s.sampleRate = beyond ? std::nextafter(kCardRateMax, kInf) : kCardRateMax;
         },
         "sampleRate"},
        {"soapyMinCardRate",
         [](CardSettings& s, bool beyond) {
             s.sampleRate = beyond ? std::nextafter(kCardRateMin, 0.0) : kCardRateMin;
             s.capSize = 0.0;
         },
         "sampleRate"},
        {"toolChannels",
         [](CardSettings& s, bool beyond) {
             s.chEnable = beyond ? 1 << kCardChannels : (1 << kCardChannels) - 1;
         },
         "chEnable"},
        {"toolMaxDecimation",
         [](CardSettings& s, bool beyond) {
             s.ddcFactor = beyond ? kCardMaxDecimation + 1 : kCardMaxDecimation;
             s.capSize = 0.0;
         },
         "ddcFactor"},
        {"soapyMaxDecimation",
         [](CardSettings& s, bool beyond) {
             s.ddcFactor = beyond ? kDecimationMax + 1 : kDecimationMax;
             s.capSize = 0.0;
         },
         "ddcFactor"},
        {"toolMaxCaptureSeconds",
         [](CardSettings& s, bool beyond) {
             s.capSize = beyond ? std::nextafter(kCardMaxCaptureSeconds, kInf) : kCardMaxCaptureSeconds;
         },
         "capSize"},
        // The card's parameter block has room for the other twelve settings and a path of this length;
        // one byte more, and the last setting, after the path, no longer fits.
        {"toolLongestPath",
         [](CardSettings& s, bool beyond) { s.path.assign(kCardLongestPathBytes + (beyond ? 1 : 0), 'p'); },
         "startMode"},
    };
    return edges;
}

class HostLimitsTest : public SimTest, public ::testing::WithParamInterface<Edge> {};

TEST_P(HostLimitsTest, TheCardAcceptsTheLimitAndRefusesBeyondIt) {
    CardSettings atLimit;
    GetParam().set(atLimit, false);
    EXPECT_TRUE(WriteEntries(device_, atLimit.Entries()));

    CardSettings beyond;
    GetParam().set(beyond, true);
    ClearLog();
    EXPECT_FALSE(WriteEntries(device_, beyond.Entries()));
    std::string log;
    for (const std::string& line : LogLines()) log += line + "\n";
    EXPECT_NE(log.find(std::string("\"") + GetParam().key + "\""), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, HostLimitsTest, ::testing::ValuesIn(Edges()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace simtest
