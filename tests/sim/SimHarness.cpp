// SPDX-License-Identifier: Apache-2.0
#include "SimHarness.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace simtest {
namespace {
// Drives the driver's C functions for the tests and collects what comes back through its two
// callbacks. CollectLog and Recorder::Fetch append to global storage, the log and the blocks each
// behind its own mutex, since callbacks can run on the driver's thread while a test reads. Readers
// get copies. SetUp() opens the card with both stores empty; Capture() then writes settings,
// registers the recorder, starts, waits for the end line in the log and stops. A second capture in
// one test needs Recorder::Reset() and ClearLog() first.
std::mutex g_logMutex;
std::vector<std::string> g_log;

std::mutex g_recordMutex;
std::vector<Block> g_blocks;
std::function<void(int)> g_hook;
}  // namespace

void CollectLog(int, const char* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(text);
}

std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

void ClearLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

// Polls a copy of the whole log from its beginning, so a matching line from an earlier acquisition
// is returned at once. Clear the log before waiting for a new one.
std::string WaitForLogLine(const std::string& fragment) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : LogLines())
            if (line.find(fragment) != std::string::npos) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// The variant type of each value decides which Add function sends it. The dataType follows from
// ddcFactor, 2 for raw and 0 for decimated data, so the two cannot disagree here.
std::vector<Entry> CardSettings::Entries() const {
    return {{"clockMode", clockMode},
            {"triggerMode", triggerMode},
            {"sampleRate", sampleRate},
            {"chEnable", chEnable},
            {"ddcFreq", ddcFreq},
            {"ddcFactor", ddcFactor},
            {"fsbCoef", 0},
            {"dataType", ddcFactor != 0 ? 0 : 2},
            {"capMode", capMode},
            {"capSize", capSize},
            {"path", path},
            {"divIQ", 0},
            {"startMode", 0}};
}

// Counts the low four mask bits: 0x5 is two channels, giving 4 bytes per raw frame or 8 with
// decimation.
std::size_t CardSettings::FrameBytes() const {
    std::size_t channels = 0;
    for (int bit = 0; bit < 4; ++bit) channels += static_cast<std::size_t>((chEnable >> bit) & 1);
    return channels * (ddcFactor != 0 ? 4 : 2);
}

double CardSettings::FrameRate() const { return ddcFactor != 0 ? sampleRate / ddcFactor : sampleRate; }

// Rounds to whole frames before multiplying, so the result is a multiple of the frame size. At 1e6
// / 3 frames per second, 0.02 s is 6666.67 frames, which becomes 6667. A capSize of 0 gives 0,
// although such a capture has no fixed end.
std::uint64_t CardSettings::CaptureBytes() const {
    return static_cast<std::uint64_t>(std::llround(FrameRate() * capSize)) * FrameBytes();
}

int AddEntry(unsigned char* block, const Entry& entry) {
    const char* key = entry.first.c_str();
    if (const int* i = std::get_if<int>(&entry.second)) return RMidAddParamAsInt(block, key, *i);
    if (const double* d = std::get_if<double>(&entry.second)) return RMidAddParamAsDouble(block, key, *d);
    return RMidAddParamAsString(block, key, std::get<std::string>(entry.second).c_str());
}

void AddEntries(unsigned char* block, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) AddEntry(block, entry);
}

bool WriteEntries(void* device, const std::vector<Entry>& entries) {
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    AddEntries(block, entries);
    return RMidWriteParams(device, block);
}

void Recorder::SetHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_hook = std::move(hook);
}

// Drops the hook as well as the blocks, so a test that still needs its hook must set it again.
void Recorder::Reset() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_blocks.clear();
    g_hook = nullptr;
}

std::vector<Block> Recorder::Blocks() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return g_blocks;
}

std::vector<unsigned char> Recorder::Stream() {
    std::vector<unsigned char> stream;
    for (const Block& block : Blocks()) stream.insert(stream.end(), block.data.begin(), block.data.end());
    return stream;
}

void Recorder::Fetch(void*, int, int sequence, const unsigned char* data, int bytes) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        g_blocks.push_back(Block{sequence, std::vector<unsigned char>(data, data + bytes)});
        // Copied under the lock but called after it is released. A hook that reads
        // Recorder::Blocks() would otherwise lock the same mutex twice, and a sleeping hook would
        // block every reader.
        hook = g_hook;
    }
    if (hook) hook(sequence);
}

void SimTest::SetUp() {
    // Set for each test, because the real-time tests unset it.
    SetEnvironment("RMID_SIM_FAST", "1");
    ASSERT_EQ(RMidInstallDriver("127.0.0.1", 9090, 1000, CollectLog), 0);
    device_ = RMidCreateDevice(0x7029, 0);
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(RMidStopADCard(device_));
    Recorder::Reset();
    // Comes last, so whatever installing, opening and stopping logged is not counted by the test.
    ClearLog();
}

void SimTest::TearDown() {
    // Under late-callbacks the first stop returns while the card still delivers; the second waits for
    // that acquisition, so that no block reaches the recorder once the test is over (at process exit
    // its storage may already be gone while the driver's thread still runs).
    RMidStopADCard(device_);
    RMidStopADCard(device_);
    RMidSetADCardFetchDataCallback(device_, 0, nullptr, 0, 0);
    Recorder::Reset();
}

std::vector<Block> SimTest::Capture(const CardSettings& settings, int blockBytes, int bufferCount) {
    // Non-fatal checks throughout, because GoogleTest's fatal ones cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(WriteEntries(device_, settings.Entries()));
    EXPECT_EQ(RMidSetADCardFetchDataCallback(device_, 0, Recorder::Fetch, bufferCount, blockBytes), 0);
    EXPECT_TRUE(RMidStartADCard(device_, 0));
    EXPECT_NE(WaitForLogLine("acquisition ended"), "");
    EXPECT_TRUE(RMidStopADCard(device_));
    return Recorder::Blocks();
}

}  // namespace simtest
