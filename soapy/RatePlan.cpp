// SPDX-License-Identifier: Apache-2.0
#include "RatePlan.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "Arguments.h"

namespace vorn_soapy {

RatePlan PlanRate(double outputRate) {
    // NaN compares false with both limits, hence the separate isfinite test.
    if (!std::isfinite(outputRate) || outputRate < kOutputRateMin || outputRate > kOutputRateMax) {
        throw std::invalid_argument("vorn: sample rate " + ExactText(outputRate) +
                                    " is not reachable: the card gives " + ExactText(kOutputRateMin) +
                                    " to " + ExactText(kOutputRateMax) +
                                    " samples/s (its sampling up to 500e6 decimated by 2 to 4096)");
    }
    // For 3e6, 500e6 / 3e6 is 166.67, so the decimation is 166 and the card samples at 498e6. For
    // 10e3 the quotient 50000 is limited to 4096, giving 40.96e6. The range check above keeps the
    // quotient at 2 or more.
    double largest = std::floor(kCardRateMax / outputRate);
    if (largest > kDecimationMax) largest = kDecimationMax;
    int decimation = static_cast<int>(largest);
    // The product may round above the card's limit.
    while (decimation > kDecimationMin && outputRate * decimation > kCardRateMax) --decimation;
    return RatePlan{outputRate * decimation, decimation};
}

}  // namespace vorn_soapy
