// SPDX-License-Identifier: Apache-2.0
// Reads any bytes as a SigMF description, as vorn-plot reads one beside a data file. What must hold:
// a description is read or refused with a reason; what is read is a layout vorn-plot can take (at
// least one channel, a rate that is a number, a decimation only for DDC data, a data file beside the
// description); and a complete one, written again as vorn-acquire writes descriptions, reads back the
// same.
#include <cmath>
#include <cstdint>
#include <string>

#include "Require.h"
#include "SigmfReader.h"
#include "SigmfWriter.h"

namespace {

using vorn_sigmf::SigmfRecording;

bool SameLayout(const SigmfRecording& a, const SigmfRecording& b) {
    return a.ddc == b.ddc && a.channels == b.channels && a.requestedChannels == b.requestedChannels &&
           a.frameRate == b.frameRate && a.adcSampleRate == b.adcSampleRate && a.decimation == b.decimation &&
           a.ddcFrequency == b.ddcFrequency && a.clockSource == b.clockSource &&
           a.triggerSource == b.triggerSource && a.captureLengthSeconds == b.captureLengthSeconds &&
           a.recordedByDriver == b.recordedByDriver && a.started == b.started && a.hardware == b.hardware &&
           a.recorder == b.recorder && a.sha512 == b.sha512;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SigmfRecording recording;
    std::string error;
    if (!vorn_sigmf::ParseSigmfMetadata(text, recording, error)) {
        Require(!error.empty(), "a refused description has a reason");
        return 0;
    }
    Require(recording.channels >= 1, "at least one channel");
    Require(std::isfinite(recording.frameRate) && recording.frameRate >= 0.0, "the rate is a number");
    Require(recording.ddc || recording.decimation == 0, "raw data are not decimated");
    Require(recording.dataFile.find_first_of("/\\") == std::string::npos, "the data file lies beside it");

    // vorn-acquire writes every field; a description that gives them all reads back as it was.
    if (recording.frameRate > 0.0 && recording.adcSampleRate > 0.0 &&
        (!recording.ddc || recording.decimation > 0)) {
        SigmfRecording again;
        Require(vorn_sigmf::ParseSigmfMetadata(vorn_sigmf::FormatSigmfMetadata(recording), again, error),
                "a description written again reads back");
        Require(SameLayout(recording, again), "it reads back the same");
    }
    return 0;
}
