// SPDX-License-Identifier: Apache-2.0
// Helpers for driving the simulated card through its C functions: a log collector, the thirteen
// settings as the plug-in sends them, and a recorder for delivered blocks.
#ifndef RMID_SIM_TESTS_SIMHARNESS_H
#define RMID_SIM_TESTS_SIMHARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Environment.h"
#include "RMidDriver.h"

namespace simtest {

// Every line the driver logs, in order.
void CollectLog(int level, const char* text);
std::vector<std::string> LogLines();
void ClearLog();
// Waits for a line containing `fragment` (half a minute at most, a guard against a hang); returns it,
// or "" on timeout.
std::string WaitForLogLine(const std::string& fragment);

// The thirteen settings, in the plug-in's order and types.
using Value = std::variant<int, double, std::string>;
using Entry = std::pair<std::string, Value>;

struct CardSettings {
    int clockMode = 1;
    int triggerMode = 1;
    double sampleRate = 1e6;
    int chEnable = 0x1;
    double ddcFreq = 0.0;
    int ddcFactor = 0;
    int capMode = 0;
    double capSize = 0.001;
    std::string path;
    std::vector<Entry> Entries() const;
    // Bytes per frame and frames per second that these settings imply.
    std::size_t FrameBytes() const;
    double FrameRate() const;
    std::uint64_t CaptureBytes() const;
};

// Adds one entry with the Add function of its type; the function's result.
int AddEntry(unsigned char* block, const Entry& entry);
void AddEntries(unsigned char* block, const std::vector<Entry>& entries);
// Adds every entry to a fresh block and writes it; true when the card accepted it.
bool WriteEntries(void* device, const std::vector<Entry>& entries);

// Blocks delivered to the data function.
struct Block {
    int sequence;
    std::vector<unsigned char> data;
};

class Recorder {
public:
    // Called on the delivery thread for each block, after it is recorded.
    static void SetHook(std::function<void(int sequence)> hook);
    static void Reset();
    static std::vector<Block> Blocks();
    static std::vector<unsigned char> Stream();
    static void Fetch(void* device, int tag, int sequence, const unsigned char* data, int bytes);
};

// A card installed and opened, with fast delivery and the log collected.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes `settings`, registers the recorder (stream mode), starts, and waits for the capture's end.
    // bufferCount: the blocks the card may hold for the recorder before it loses the oldest, in real time.
    std::vector<Block> Capture(const CardSettings& settings, int blockBytes = 0xC00000, int bufferCount = 20);
    void* device_ = nullptr;
};

}  // namespace simtest

#endif
