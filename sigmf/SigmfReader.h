// SPDX-License-Identifier: Apache-2.0
// Reads a SigMF description as vorn-plot does, beside a data file: outside input, from vorn-acquire or
// another recorder of 16-bit samples (ri16_le, ci16_le), into a SigmfRecording (SigmfRecording.h).
//
// A description is read whole or refused with what is wrong; nothing in it is trusted: nesting deeper
// than any description's is refused before it is parsed into values (their copies recurse), a file far
// larger than a description is not read, and the data file it names always lies beside it.
#ifndef VORN_SIGMF_READER_H
#define VORN_SIGMF_READER_H

#include <string>

#include "SigmfRecording.h"

namespace vorn_sigmf {

// Reads a description's text: SigMF's structure, the core fields and ours. What it leaves out stays as
// in a default SigmfRecording, except that channels is 1 then (SigMF's default) and decimation 0 with
// ddc means that it is not known; dataFile is core:dataset, empty for a conforming pair; started and the
// frequency are the first capture segment's; gaps are not read, and the capture segments only checked
// (a recording with gaps has several). False with what is wrong in error: not JSON, not SigMF, a field of the
// wrong type or range, another datatype, settings that contradict each other, or a core:dataset that is not a
// bare file name (a reader must not be sent elsewhere).
bool ParseSigmfMetadata(const std::string& text, SigmfRecording& recording, std::string& error);

// Reads the description at metaPath; dataFile is then the data file's path: the description's
// directory and core:dataset, or the description's name with ".sigmf-data" (SigmfPairedDataName).
// error names metaPath.
bool ReadSigmfMetadata(const std::string& metaPath, SigmfRecording& recording, std::string& error);

}  // namespace vorn_sigmf

#endif
