// SPDX-License-Identifier: Apache-2.0
#include "CardPacing.h"

#include <cstring>

namespace vorn_acquire {

CardPacing PacingFor(bool given, CardPacing option, const char* simFast) {
    // An explicit option wins; otherwise only exactly "1" selects kWaits, and null is tested
    // before strcmp reads it.
    if (given) return option;
    return simFast != nullptr && std::strcmp(simFast, "1") == 0 ? CardPacing::kWaits : CardPacing::kUnknown;
}

}  // namespace vorn_acquire
