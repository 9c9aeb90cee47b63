// SPDX-License-Identifier: Apache-2.0
// Reads frames of 16-bit samples from a data file as normalised complex samples per channel.
#ifndef VORNPLOT_DATA_FILE_H
#define VORNPLOT_DATA_FILE_H

#include <complex>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CaptureLayout.h"

namespace vornplot {

// One vector per channel; raw samples have a zero imaginary part. Full scale is 1.0.
using ChannelSamples = std::vector<std::vector<std::complex<double>>>;

class DataFile {
public:
    // Opens path to be read in layout; null with error set when the layout cannot describe a file or the
    // file cannot be opened.
    static std::unique_ptr<DataFile> Open(const std::string& path, const CaptureLayout& layout,
                                          std::string& error);

    std::uint64_t FrameCount() const { return frames_; }
    // Bytes at the end of the file that do not fill a whole frame.
    std::uint64_t TrailingBytes() const { return trailingBytes_; }

    // Reads count frames starting at frame first into samples (resized to the channels and count). False
    // with error set when they lie past the end or cannot be read.
    bool Read(std::uint64_t first, std::size_t count, ChannelSamples& samples, std::string& error);

private:
    DataFile(const CaptureLayout& layout, std::ifstream stream, std::uint64_t size);

    CaptureLayout layout_;
    std::ifstream stream_;
    std::uint64_t frames_ = 0;
    std::uint64_t trailingBytes_ = 0;
    std::vector<std::int16_t> buffer_;
};

}  // namespace vornplot

#endif
