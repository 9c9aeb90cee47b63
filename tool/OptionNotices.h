// SPDX-License-Identifier: Apache-2.0
// What the tool tells the user about the options before a run: where the plug-in records something
// other than what was asked, and options that have no effect with the others given.
#ifndef VORN_ACQUIRE_OPTION_NOTICES_H
#define VORN_ACQUIRE_OPTION_NOTICES_H

#include <string>
#include <vector>

#include "Options.h"

namespace vorn_acquire {

// One line each, starting with "note: " or "warning: ", without the program's name.
std::vector<std::string> OptionNotices(const AcquireOptions& options);

}  // namespace vorn_acquire

#endif
