// Reads frames of 16-bit samples from a data file as normalised complex samples per channel.
#ifndef VORNPLOT_DATA_FILE_H
#define VORNPLOT_DATA_FILE_H

#include <complex>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CaptureLayout.h"

namespace vornplot {

// One vector per channel; raw samples have a zero imaginary part. Full scale is 1.0.
using ChannelSamples = std::vector<std::vector<std::complex<double>>>;

class DataFile {
public:
    DataFile(const std::string& path, const CaptureLayout& layout);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    std::uint64_t frameCount() const { return frames_; }
    // Bytes at the end of the file that do not fill a whole frame.
    std::uint64_t trailingBytes() const { return trailingBytes_; }

    // Reads count frames starting at frame first into samples (resized to the channels and count).
    bool read(std::uint64_t first, std::size_t count, ChannelSamples& samples);

private:
    CaptureLayout layout_;
    std::ifstream stream_;
    std::uint64_t frames_ = 0;
    std::uint64_t trailingBytes_ = 0;
    std::vector<std::int16_t> buffer_;
    std::string error_;
};

}  // namespace vornplot

#endif
