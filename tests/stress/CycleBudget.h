// SPDX-License-Identifier: Apache-2.0
// How many cycles a stress run makes: the same on every machine, so that a run's verdict and the work
// behind it do not depend on how fast or how busy the machine is. The delivery threads pace themselves
// by the host's cycles (they deliver while the host races them, not all the time), so a cycle costs
// about the same on two busy cores as on many.
#ifndef VORNCARDER_TESTS_STRESS_CYCLEBUDGET_H
#define VORNCARDER_TESTS_STRESS_CYCLEBUDGET_H

constexpr int kStressCycles = 2000;

#endif
