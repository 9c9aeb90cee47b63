// SPDX-License-Identifier: Apache-2.0
// The SigMF description of the recording vorn-plot is given, and the layout it makes with the options.
//
// The description is the file given when its name ends in ".sigmf-meta" (the data file is then the one
// it names), or the ".sigmf-meta" beside the data file given, when there is one and it names that file.
// A layout option given on the command line wins over the description, with a warning when it says
// otherwise; the rest of the layout comes from the description. Without one the options alone make it.
#ifndef VORNPLOT_RECORDING_DESCRIPTION_H
#define VORNPLOT_RECORDING_DESCRIPTION_H

#include <string>
#include <vector>

#include "PlotOptions.h"

namespace vornplot {

// Makes options.dataFile the data file and takes the layout from its description. description is the
// description used, or empty; warnings are for the user. False with the reason in error.
bool ApplyDescription(PlotOptions& options, std::string& description, std::vector<std::string>& warnings,
                      std::string& error);

}  // namespace vornplot

#endif
