// SPDX-License-Identifier: Apache-2.0
// The destination of a recording: a regular file, a FIFO, a character device such as /dev/null, or
// standard output ("-").
//
// A regular file is created new (an existing one must have been moved aside, see SetAsideFile), and a
// run that does not start can take it back. When the length is known it is reserved on opening, and
// the file is trimmed to what was written and its data flushed to the disk when it is closed; a file cut
// short by someone else meanwhile fails the next write. With direct I/O, the part of each span that is
// aligned both in memory and in the file bypasses the page cache, and the unaligned ends go through it. Every
// other output gets plain writes; a reader that goes away makes the write fail (no SIGPIPE). Write is called
// from one thread at a time (the sink's writer); the rest from the thread that opened the output, never while
// Write runs.
#ifndef VORN_ACQUIRE_OUTPUT_FILE_H
#define VORN_ACQUIRE_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FileIdentity.h"

namespace vorn_acquire {

struct OutputSettings {
    std::uint64_t expectedBytes = 0;  // 0: not known
    bool directIo = false;
    // Called before Open waits for a FIFO's reader, when none has opened it yet.
    std::function<void()> waitingForReader;
};

class OutputFile {
public:
    // The name standard output goes by.
    static constexpr const char* kStandardOutput = "-";

    // Opens `path` for writing, creating it when there is none; a FIFO waits here for its reader. A
    // regular file that is there is written over and trimmed, never emptied first. A link is followed
    // to what it names: a new file is created where it points, never in its place.
    // Null with `error` set when it cannot (also when a signal ended the wait for a FIFO's reader).
    static std::unique_ptr<OutputFile> Open(const std::string& path, const OutputSettings& settings,
                                            std::string& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; false (and Error() says why) when they could not all be written.
    bool Write(const unsigned char* data, std::size_t size);
    // Trims a regular file to what was written (unless nothing was), flushes its data to the disk and
    // closes it; false when that failed.
    bool Close();
    // For a run that did not start: closes, and removes the file if this run created it.
    void Discard();

    std::uint64_t BytesWritten() const { return written_; }
    bool ReaderGone() const { return readerGone_; }  // a pipe's reader went away
    const std::string& Error() const { return error_; }
    // Which file a regular file is, as it was opened (for vorn_cli::WhatBecameOf).
    const vorn_cli::FileStamp& Stamp() const { return stamp_; }

private:
    OutputFile() = default;
    bool WriteAt(int fd, const unsigned char* data, std::size_t size);

    std::string path_;
    int fd_ = -1;
    int directFd_ = -1;     // the same file opened for direct I/O, or -1
    bool regular_ = false;  // written at offsets, reserved and trimmed
    bool created_ = false;  // this run made the file
    bool readerGone_ = false;
    std::uint64_t written_ = 0;
    std::string error_;
    vorn_cli::FileStamp stamp_;
};

// A reader that goes away, of the data or of the tool's messages (`vorn-acquire | head -1`), then makes
// the write fail with EPIPE instead of ending the process. Call before anything is written.
void IgnoreBrokenPipes();

// Whether the data file `path` is the tool's standard output: "-", or a name that leads to the pipe or
// terminal standard output is (/dev/stdout, /proc/self/fd/1), where the data would mix with the tool's
// own lines.
bool NamesStandardOutput(const std::string& path);

// For a data file that NamesStandardOutput: the tool's own standard output (the plug-in's lines, the
// summary) goes to standard error from now on, and standard output as it was is kept for the data,
// which OutputFile::Open(dataFile) then writes to. Call before anything is printed.
void ReserveStandardOutputForData(const std::string& dataFile);

}  // namespace vorn_acquire

#endif
