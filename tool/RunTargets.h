// SPDX-License-Identifier: Apache-2.0
// What a run will write, checked before anything is done (the card is not touched), so that no mistake
// in the names costs a recording: the data file's directory must exist, the plot must not land on the
// data file or its description, the data must be readable back for a plot, and a digest needs a
// description to go into. Links count as what they name.
#ifndef VORN_ACQUIRE_RUN_TARGETS_H
#define VORN_ACQUIRE_RUN_TARGETS_H

#include <string>

#include "Options.h"

namespace vorn_acquire {

// "standard output", "a FIFO", "a character device", ... for a data file that is not a regular file
// (links followed; standard output as NamesStandardOutput finds it); "" for one that is, or will be. Only a
// regular file has a description beside it, a lock and a set-aside predecessor, and can be read back.
std::string StreamKind(const std::string& dataFile);

// False with `error` set to what is wrong and what to do instead; leaves every file as it was.
bool CheckRunTargets(const AcquireOptions& options, std::string& error);

}  // namespace vorn_acquire

#endif
