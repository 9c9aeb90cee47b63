// SPDX-License-Identifier: Apache-2.0
// Byte counts and byte rates as the command-line tools print them: decimal units, one decimal above
// bytes ("999 B", "12.5 MB"), terabytes the largest unit.
#ifndef VORN_CLI_BYTE_FORMAT_H
#define VORN_CLI_BYTE_FORMAT_H

#include <string>

namespace vorn_cli {

std::string FormatBytes(double bytes);

}  // namespace vorn_cli

#endif
