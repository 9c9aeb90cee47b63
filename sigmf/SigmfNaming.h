// SPDX-License-Identifier: Apache-2.0
// The names of a SigMF pair: where a data file's description lies, how the description names its data
// file, and which data file a description names by its own name.
//
// A description lies beside its data file, in the same directory; "<stem>.sigmf-meta" with
// "<stem>.sigmf-data" is a conforming pair, whose description needs no core:dataset. Only names are
// worked out here: nothing is looked at on disk.
#ifndef VORN_SIGMF_NAMING_H
#define VORN_SIGMF_NAMING_H

#include <string>

namespace vorn_sigmf {

constexpr const char* kSigmfMetaSuffix = ".sigmf-meta";
constexpr const char* kSigmfDataSuffix = ".sigmf-data";

// The description's path for a data file: beside it, its name less its last extension plus
// ".sigmf-meta" ("run.1.dat" -> "run.1.sigmf-meta"); a ".sigmf-data" under a suffix the driver added
// goes too ("x.sigmf-data.dat" -> "x.sigmf-meta").
std::string SigmfMetadataPath(const std::string& dataFile);

// core:dataset for a data file: its bare name, or empty for "<stem>.sigmf-data", which needs none.
std::string SigmfDatasetName(const std::string& dataFile);

// The data file's name for a description without core:dataset: the description's name less
// ".sigmf-meta" (or else less its last extension) plus ".sigmf-data" ("dir/x.sigmf-meta" ->
// "x.sigmf-data"). A bare name, to be looked for in the description's directory.
std::string SigmfPairedDataName(const std::string& metaPath);

}  // namespace vorn_sigmf

#endif
