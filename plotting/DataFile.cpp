// SPDX-License-Identifier: Apache-2.0
#include "DataFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace vornplot {
namespace {

// Opens a sample file, counts its whole frames and turns runs of them into complex values per
// channel. Open checks the layout first, because the constructor divides the file size by
// FrameBytes. Read seeks on each call, so ranges may be read in any order, but calls share one
// stream and one buffer.
constexpr double kFullScale = 32768.0;

}  // namespace

std::unique_ptr<DataFile> DataFile::Open(const std::string& path, const CaptureLayout& layout,
                                         std::string& error) {
    if (!layout.Check(error)) return nullptr;
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The stream was opened at its end, so the position is the file size.
    const auto size = static_cast<std::uint64_t>(stream.tellg());
    return std::unique_ptr<DataFile>(new DataFile(layout, std::move(stream), size));
}

DataFile::DataFile(const CaptureLayout& layout, std::ifstream stream, std::uint64_t size)
    : layout_(layout),
      stream_(std::move(stream)),
      frames_(size / layout.FrameBytes()),
      trailingBytes_(size % layout.FrameBytes()) {}

bool DataFile::Read(std::uint64_t first, std::size_t count, ChannelSamples& samples, std::string& error) {
    // Comparing count with the frames left avoids the overflow that first + count could have.
    if (first > frames_ || count > frames_ - first) {
        error = "read past the end of the data";
        return false;
    }
    const std::size_t values = count * layout_.FrameBytes() / sizeof(std::int16_t);
    buffer_.resize(values);
    stream_.seekg(static_cast<std::streamoff>(first * layout_.FrameBytes()));
    stream_.read(reinterpret_cast<char*>(buffer_.data()),
                 static_cast<std::streamsize>(values * sizeof(std::int16_t)));
    if (!stream_) {
        error = "reading the data file failed";
        return false;
    }
    const auto channels = static_cast<std::size_t>(layout_.channels);
    const bool complex = layout_.format == SampleFormat::Ddc;
    samples.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        samples[c].resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // With two DDC channels, frame 3 of channel 1 starts at value (3 * 2 + 1) * 2 = 14,
            // and its Q is value 15.
            const std::int16_t* value = &buffer_[(i * channels + c) * (complex ? 2 : 1)];
            samples[c][i] = {value[0] / kFullScale, complex ? value[1] / kFullScale : 0.0};
        }
    }
    return true;
}

}  // namespace vornplot
