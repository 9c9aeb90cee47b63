#include "DataFile.h"

#include <cerrno>
#include <cstring>

namespace vornplot {
namespace {

constexpr double kFullScale = 32768.0;

}  // namespace

DataFile::DataFile(const std::string& path, const CaptureLayout& layout) : layout_(layout) {
    error_ = layout.problem();
    if (!ok()) return;
    stream_.open(path, std::ios::binary | std::ios::ate);
    if (!stream_) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    const auto size = static_cast<std::uint64_t>(stream_.tellg());
    frames_ = size / layout.frameBytes();
    trailingBytes_ = size % layout.frameBytes();
}

bool DataFile::read(std::uint64_t first, std::size_t count, ChannelSamples& samples) {
    if (first > frames_ || count > frames_ - first) {
        error_ = "read past the end of the data";
        return false;
    }
    const std::size_t values = count * layout_.frameBytes() / sizeof(std::int16_t);
    buffer_.resize(values);
    stream_.seekg(static_cast<std::streamoff>(first * layout_.frameBytes()));
    stream_.read(reinterpret_cast<char*>(buffer_.data()),
                 static_cast<std::streamsize>(values * sizeof(std::int16_t)));
    if (!stream_) {
        error_ = "reading the data file failed";
        return false;
    }
    const auto channels = static_cast<std::size_t>(layout_.channels);
    const bool complex = layout_.format == SampleFormat::Ddc;
    samples.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        samples[c].resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int16_t* value = &buffer_[(i * channels + c) * (complex ? 2 : 1)];
            samples[c][i] = {value[0] / kFullScale, complex ? value[1] / kFullScale : 0.0};
        }
    }
    return true;
}

}  // namespace vornplot
