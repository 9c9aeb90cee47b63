// SPDX-License-Identifier: Apache-2.0
// Reads frames of 16-bit samples from a data file as normalised complex samples per channel.
//
// Only a regular file is read: the analysis reads parts of it more than once and needs its size, which a
// FIFO, a device or a directory does not have. The kind is checked on the file opened, not on its name,
// and opening never waits (a FIFO without a writer is refused at once).
#ifndef VORNPLOT_DATA_FILE_H
#define VORNPLOT_DATA_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CaptureLayout.h"
#include "FrameDecoding.h"

namespace vornplot {

class DataFile {
public:
    // Opens path to be read in layout; null with error set when the layout cannot describe a file, the
    // file cannot be opened or is not a regular file.
    static std::unique_ptr<DataFile> Open(const std::string& path, const CaptureLayout& layout,
                                          std::string& error);

    std::uint64_t FrameCount() const { return frames_; }
    // Bytes at the end of the file that do not fill a whole frame.
    std::uint64_t TrailingBytes() const { return trailingBytes_; }

    // Reads count frames starting at frame first into samples (resized to the channels and count). False
    // with error set when they lie past the end or cannot be read.
    bool Read(std::uint64_t first, std::size_t count, ChannelSamples& samples, std::string& error);

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using FileHandle = std::unique_ptr<std::FILE, Closer>;

    DataFile(const CaptureLayout& layout, FileHandle file, std::uint64_t size);

    CaptureLayout layout_;
    FileHandle file_;
    std::uint64_t frames_ = 0;
    std::uint64_t trailingBytes_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace vornplot

#endif
