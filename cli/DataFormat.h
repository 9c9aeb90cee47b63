// SPDX-License-Identifier: Apache-2.0
// The data files both tools handle, as the card writes them: 16-bit little-endian values, channels
// interleaved frame by frame; raw data have one value per channel and sample, DDC data two (I, then Q).
// The card's own statement of it is sim/Settings.cpp (StreamFormatOf); this is a copy on purpose, the
// tools being hosts that do not share the card's code.
#ifndef VORN_CLI_DATA_FORMAT_H
#define VORN_CLI_DATA_FORMAT_H

namespace vorn_cli {

// 16-bit values per channel and sample.
constexpr int ValuesPerSample(bool ddc) { return ddc ? 2 : 1; }

// Bytes per channel and sample: 2 raw, 4 DDC.
constexpr int BytesPerSample(bool ddc) { return ValuesPerSample(ddc) * 2; }

}  // namespace vorn_cli

#endif
