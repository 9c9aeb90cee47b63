// SPDX-License-Identifier: Apache-2.0
// The SigMF description of the recording vorn-plot is given, and the layout it makes with the options.
//
// The description is the file given when its name ends in ".sigmf-meta" (the data file is then the one
// it names), or the ".sigmf-meta" with the data file's stem beside it, when there is one: also when its
// core:dataset names another file that is not there (a copied or renamed pair), which a note then says.
// When the file it names is there, it is that recording's: the description beside the data file whose
// core:dataset names it is used, and without one the data file is refused. A description
// whose core:dataset names itself, or that is not a regular file, is refused. A layout option given on
// the command line wins over the description, with a warning when it says otherwise; the rest of the
// layout comes from the description. Without one the options alone make it.
//
// The plot never replaces a file of the recording: its data file, the description used, or the
// description beside the data file.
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

// Whether the plot's file is none of the recording's files (ApplyDescription done; description as it
// gave it), through links and hard links too. False naming both in error.
bool CheckOutputSparesRecording(const PlotOptions& options, const std::string& description,
                                std::string& error);

}  // namespace vornplot

#endif
