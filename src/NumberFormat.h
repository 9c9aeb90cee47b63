// SPDX-License-Identifier: Apache-2.0
// Numbers as the console shows them, independent of the host's locale.
#ifndef VORNCARDER_NUMBERFORMAT_H
#define VORNCARDER_NUMBERFORMAT_H

#include <cstdint>
#include <string>

namespace vorn {

// General notation with six significant digits, as printf's "%g" in the C locale.
std::string FormatGeneral(double value);
std::string FormatSigned(int value);
std::string FormatUnsigned(std::uint32_t value);

}  // namespace vorn

#endif
