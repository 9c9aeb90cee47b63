// SPDX-License-Identifier: Apache-2.0
#include "AxisLabels.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vornplot {

UnitScale ChooseUnit(double magnitude, const std::string& baseUnit) {
    static const struct {
        double divisor;
        const char* prefix;
    } prefixes[] = {{1e9, "G"},  {1e6, "M"},       {1e3, "k"}, {1.0, ""},
                    {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    const double size = std::fabs(magnitude);
    // Zero has no magnitude to choose by, and infinity or NaN would fit no prefix sensibly, so
    // they keep the plain unit.
    if (size == 0.0 || !std::isfinite(size)) return {1.0, baseUnit};
    for (const auto& prefix : prefixes) {
        // Largest first, so the first match wins: 2.5e6 passes G and stops at M. The tolerance
        // lets a value rounded to just under 1e6 still count as 1 M.
        if (size >= prefix.divisor * (1.0 - 1e-12)) return {prefix.divisor, prefix.prefix + baseUnit};
    }
    return {1e-9, "n" + baseUnit};
}

std::string FormatNumber(double value, int maxDecimals) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(maxDecimals) << value;
    std::string digits = text.str();
    // Without a decimal point the zeros are significant: 100 must not become 1.
    if (digits.find('.') != std::string::npos) {
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.') digits.pop_back();
    }
    // Small negatives end up here: -0.001 with two decimals goes from "-0.00" to "-0".
    if (digits == "-0") digits = "0";
    return digits;
}

std::string FormatQuantity(double value, const std::string& baseUnit, int maxDecimals) {
    const UnitScale unit = ChooseUnit(value, baseUnit);
    return FormatNumber(value / unit.divisor, maxDecimals) + " " + unit.symbol;
}

int StepDecimals(double step) {
    int decimals = 0;
    while (decimals < 6) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
        ++decimals;
    }
    return decimals;
}

std::vector<double> NiceTicks(double low, double high, int count) {
    std::vector<double> ticks;
    // Written this way round, the test also rejects NaN limits.
    if (!(high > low) || count < 1) return ticks;
    const double step = NiceCeiling((high - low) / count);
    // A tolerance of a millionth of a step keeps ticks that land on the ends despite rounding.
    const double tolerance = step * 1e-6;
    // Multiplying a whole index avoids the error that adding up steps would gather. From 0 to 10
    // with count 4 the step is 2.5, giving 0, 2.5, 5, 7.5 and 10.
    for (double index = std::ceil((low - tolerance) / step); index * step <= high + tolerance; index += 1.0) {
        // std::ceil can return -0.0, which is replaced by a plain zero.
        ticks.push_back(index == 0.0 ? 0.0 : index * step);
    }
    return ticks;
}

double NiceCeiling(double value) {
    // For 30 the power is 10, and 50 is the first candidate that reaches it; for 7 none does, so
    // the result is 10.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= value * (1.0 - 1e-12)) return factor * power;
    }
    return 10.0 * power;
}

}  // namespace vornplot
