// SPDX-License-Identifier: Apache-2.0
// Stops a fuzz run, with the property named, when a property does not hold;
// libFuzzer then keeps the input that broke it.
#ifndef VORNCARDER_FUZZ_REQUIRE_H
#define VORNCARDER_FUZZ_REQUIRE_H

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

#endif
