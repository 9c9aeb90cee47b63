// SPDX-License-Identifier: Apache-2.0
// Numbers, units and tick positions for plot axes and labels, independent of the C locale.
#ifndef VORNPLOT_AXIS_LABELS_H
#define VORNPLOT_AXIS_LABELS_H

#include <string>
#include <vector>

namespace vornplot {

// A decimal prefix of a unit: values are divided by divisor and shown with symbol ("MHz").
struct UnitScale {
    double divisor = 1.0;
    std::string symbol;
};

// The largest prefix (n, µ, m, none, k, M, G) at which magnitude is at least 1.
UnitScale ChooseUnit(double magnitude, const std::string& baseUnit);

// Fixed notation with at most maxDecimals decimals, trailing zeros dropped ("2.5", "-40", "0").
std::string FormatNumber(double value, int maxDecimals);

// "2.5 MHz", "-300 kHz", "0 Hz": the value in its own best unit.
std::string FormatQuantity(double value, const std::string& baseUnit, int maxDecimals);

// Decimals that tell ticks this far apart from each other (a step of 0.0025 needs 4), at most 6.
int StepDecimals(double step);

// Round tick values (steps of 1, 2, 2.5 or 5 times a power of ten) covering [low, high], about count of them.
std::vector<double> NiceTicks(double low, double high, int count);

// The smallest value of the form {1, 2, 2.5, 5} x 10^k that is at least value (value > 0).
double NiceCeiling(double value);

}  // namespace vornplot

#endif
