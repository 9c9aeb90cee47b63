// SPDX-License-Identifier: Apache-2.0
// The recording's destination on real files, a FIFO and /dev/null.
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "RingMemory.h"

namespace {

using vorn_acquire::OutputFile;
using vorn_acquire::OutputSettings;

// A fresh directory on the build's disk (direct I/O needs a file system with a page cache to bypass).
class Directory {
public:
    Directory() {
        std::string pattern = (std::filesystem::current_path() / "output-file-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; path_
        // is set only once the directory exists.
        if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
    }
    ~Directory() {
        // With an error_code, remove_all reports a failed removal instead of throwing, and an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads raw bytes, whitespace included. A file that cannot be opened gives an empty string, so
// comparing with the expected bytes fails.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is in the file when the
// function returns.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reports why opening failed and then returns null. ASSERT_TRUE cannot be used here because it
// needs a function that returns void.
std::unique_ptr<OutputFile> Open(const std::string& path, OutputSettings settings = {}) {
    std::string error;
    std::unique_ptr<OutputFile> output = OutputFile::Open(path, settings, error);
    EXPECT_TRUE(output) << error;
    return output;
}

// Writes the same spans once through the page cache and once with direct I/O, and compares each
// file with the source memory and with the other. The largest row totals 2,097,485 bytes, so it
// fits the 4 MiB buffer; new rows must fit too, offset included.
TEST(OutputFile, DirectAndBufferedWritesGiveTheSameFile) {
    struct Case {
        std::size_t memoryOffset;  // where in an aligned buffer the spans start
        std::vector<std::size_t> spans;
    };
    const std::vector<Case> cases = {
        {0, {3 * 4096, 4096}},            // aligned throughout
        {0, {5000, 12288, 7, 40000}},     // the file's offset leaves the alignment and comes back
        {100, {1, 8191, 4096, 123457}},   // memory and file out of step: all through the page cache
        {0, {1 << 20, (1 << 20) + 333}},  // a tail that is not a multiple of the alignment
    };
    const vorn_acquire::RingMemory memory(4 << 20);
    // The second term shifts the pattern every 4099 bytes, so a block written 4096 bytes off shows
    // up: byte 3 is 21, but byte 4099 is 22. With i * 7 alone the content would repeat every 256
    // bytes and hide such a slip.
    for (std::size_t i = 0; i < (4u << 20); ++i)
        memory.Data()[i] = static_cast<unsigned char>(i * 7 + i / 4099);
    for (const Case& c : cases) {
        const Directory directory;
        // Indexed by the flag: 0 is the buffered file, 1 the direct one.
        std::string files[2];
        for (const bool direct : {false, true}) {
            const std::string path = directory.File(direct ? "direct.dat" : "buffered.dat");
            std::size_t total = 0;
            for (const std::size_t span : c.spans) total += span;
            // More reserved than written, as when a run stops early.
            const std::unique_ptr<OutputFile> output = Open(path, OutputSettings{2 * total, direct, {}});
            ASSERT_TRUE(output);
            std::size_t at = c.memoryOffset;
            for (const std::size_t span : c.spans) {
                // Each span starts where the file stands, as the writer hands them out.
                ASSERT_TRUE(output->Write(memory.Data() + at, span)) << output->Error();
                at += span;
            }
            // Must come before the checks below, which look at the finished file and at the space
            // it still occupies.
            ASSERT_TRUE(output->Close()) << output->Error();
            EXPECT_EQ(output->BytesWritten(), total);
            files[direct] = Contents(path);
            EXPECT_EQ(files[direct],
                      std::string(reinterpret_cast<const char*>(memory.Data()) + c.memoryOffset, total))
                << "direct " << direct;
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            // st_blocks counts units of 512 bytes whatever the file system's block size. The
            // length alone would not reveal space still allocated past the end.
            EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, 2 * total)
                << "the room reserved past the data is given back";
        }
        EXPECT_EQ(files[0], files[1]);
    }
}

TEST(OutputFile, AFileWrittenOverIsTrimmedAndAFileMadeForARunThatDidNotStartGoes) {
    const Directory directory;
    const std::string kept = directory.File("kept.dat");
    WriteText(kept, "older and longer");
    const std::unique_ptr<OutputFile> over = Open(kept);
    const unsigned char data[] = {'n', 'e', 'w'};
    ASSERT_TRUE(over->Write(data, sizeof data));
    ASSERT_TRUE(over->Close());
    // Without trimming, the three new bytes over the old text would read "newer and longer".
    EXPECT_EQ(Contents(kept), "new");
    // Nothing is written between opening and discarding, so this also shows that opening alone
    // does not empty an existing file.
    Open(kept)->Discard();
    EXPECT_EQ(Contents(kept), "new") << "a file the run did not make stays";

    const std::string fresh = directory.File("fresh.dat");
    Open(fresh, OutputSettings{1 << 20, true, {}})->Discard();
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a file the run made goes with it";
}

// Room and direct I/O are requested for a device that stores nothing, and each step must still
// succeed. The 100 bytes reserved are no limit on the 100,000 written.
TEST(OutputFile, WritesToDevNullCountTheBytes) {
    const std::unique_ptr<OutputFile> output = Open("/dev/null", OutputSettings{100, true, {}});
    const std::vector<unsigned char> data(100000, 1);
    ASSERT_TRUE(output->Write(data.data(), data.size()));
    ASSERT_TRUE(output->Close());
    EXPECT_EQ(output->BytesWritten(), data.size());
}

TEST(OutputFile, AFifoGetsEveryByteAndAReaderThatLeavesFailsTheWriteWithoutASignal) {
    const Directory directory;
    const std::string fifo = directory.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::size_t readerTakes;  // bytes the reader reads before it closes
        bool writeSucceeds;
    };
    // Larger than a Linux pipe's default 64 KiB, so the write cannot finish by leaving everything
    // in the pipe; it has to wait for the reader or notice that it has gone.
    const std::vector<unsigned char> data(1 << 20, 'x');
    for (const Case c : {Case{data.size(), true}, Case{1000, false}}) {
        // Changed by the reader thread without a lock, so it may be read here only after join().
        std::size_t received = 0;
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            std::vector<char> buffer(4096);
            while (received < c.readerTakes) {
                // Capped by what is left to take, so the second case stops at exactly 1000 bytes
                // instead of a full buffer.
                const ssize_t got =
                    read(fd, buffer.data(), std::min(buffer.size(), c.readerTakes - received));
                if (got <= 0) break;
                received += static_cast<std::size_t>(got);
            }
            close(fd);
        });
        const std::unique_ptr<OutputFile> output = Open(fifo);  // waits for the reader
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process,
        // so in the second case merely getting past this line is part of the test.
        const bool wrote = output->Write(data.data(), data.size());
        // No ASSERT may stand between starting the thread and this join: its early return would
        // destroy a joinable thread, which terminates the program.
        reader.join();
        EXPECT_EQ(wrote, c.writeSucceeds);
        EXPECT_EQ(output->ReaderGone(), !c.writeSucceeds);
        if (c.writeSucceeds) {
            EXPECT_EQ(received, data.size());
            EXPECT_EQ(output->BytesWritten(), data.size());
        } else {
            EXPECT_EQ(output->Error(), "the reader went away");
            // Bytes that were still in the pipe when the reader closed it count as written though
            // nobody read them, so the two numbers need not be equal.
            EXPECT_GE(output->BytesWritten(), received);
            EXPECT_LT(output->BytesWritten(), data.size());
        }
        output->Close();
    }
}

}  // namespace
