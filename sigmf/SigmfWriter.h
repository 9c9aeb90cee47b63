// SPDX-License-Identifier: Apache-2.0
// Writes a recording's SigMF description as vorn-acquire leaves it beside its data file: the JSON text
// of a SigmfRecording (SigmfRecording.h says what the description holds).
//
// The text is the whole description: every core field vorn-acquire knows and every field of ours,
// core:dataset only where the pair does not conform (SigmfNaming.h), one annotation for each gap,
// sorted by sample, each saying that the file holds nothing for the samples missing there, and the
// capture segments that place every sample written in order at its index in the acquisition
// (SigmfCaptures.h), the first with core:datetime. What it
// writes, the reader (SigmfReader.h) reads back as it was.
#ifndef VORN_SIGMF_WRITER_H
#define VORN_SIGMF_WRITER_H

#include <string>

#include "SigmfRecording.h"

namespace vorn_sigmf {

// Whether text can go into a description as it is: SigMF's JSON is UTF-8.
bool IsSigmfText(const std::string& text);

// The description as JSON text, indented, ending in a newline. Its strings are UTF-8 (IsSigmfText).
std::string FormatSigmfMetadata(const SigmfRecording& recording);

}  // namespace vorn_sigmf

#endif
