// SPDX-License-Identifier: Apache-2.0
// The destination of a recording: a regular file, a FIFO, a character device such as /dev/null, or
// standard output ("-").
//
// Opening never changes what the path holds: an existing file keeps its bytes until the first data are
// written, when it is emptied once, and a run that wrote nothing can take back a file it created.
// A regular file of known length gets that length reserved on the first write and is trimmed to what
// was written when it is closed; with direct I/O, the part of each span that is aligned both in memory
// and in the file bypasses the page cache, and the unaligned ends go through it. Every other output
// gets plain writes; a reader that goes away makes the write fail (no SIGPIPE).
// Write is called from one thread at a time (the sink's writer); the rest from the thread that opened
// the output, never while Write runs.
#ifndef VORN_ACQUIRE_OUTPUT_FILE_H
#define VORN_ACQUIRE_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vorn_acquire {

struct OutputSettings {
    std::uint64_t expectedBytes = 0;  // 0: not known
    bool directIo = false;
};

class OutputFile {
public:
    // The name standard output goes by.
    static constexpr const char* kStandardOutput = "-";

    // Opens `path` for writing, creating it when there is none; a FIFO waits here for its reader.
    // Null with `error` set when it cannot.
    static std::unique_ptr<OutputFile> Open(const std::string& path, const OutputSettings& settings,
                                            std::string& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; false (and Error() says why) when they could not all be written.
    bool Write(const unsigned char* data, std::size_t size);
    // Trims a regular file to what was written and closes it; false when that failed.
    bool Close();
    // For a run that did not start: closes, and removes the file if this run created it.
    void Discard();

    std::uint64_t BytesWritten() const { return written_; }
    // Whether an existing file was emptied for the data, and how many bytes it held.
    bool ReplacedExisting() const { return replacedBytes_ > 0; }
    std::uint64_t ReplacedBytes() const { return replacedBytes_; }
    bool ReaderGone() const { return readerGone_; }  // a pipe's reader went away
    const std::string& Error() const { return error_; }

private:
    OutputFile() = default;
    bool WriteAt(int fd, const unsigned char* data, std::size_t size);
    void Begin();

    std::string path_;
    OutputSettings settings_;
    int fd_ = -1;
    int directFd_ = -1;     // the same file opened for direct I/O, or -1
    bool regular_ = false;  // written at offsets, reserved and trimmed
    bool created_ = false;  // this run made the file
    bool begun_ = false;
    std::uint64_t replacedBytes_ = 0;
    bool readerGone_ = false;
    std::uint64_t written_ = 0;
    std::string error_;
};

// A reader that goes away, of the data or of the tool's messages (`vorn-acquire | head -1`), then makes
// the write fail with EPIPE instead of ending the process. Call before anything is written.
void IgnoreBrokenPipes();

// For "-": the tool's own standard output (the plug-in's lines, the summary) goes to standard error
// from now on, and standard output as it was is kept for the data. Call before anything is printed.
void ReserveStandardOutputForData();

}  // namespace vorn_acquire

#endif
