// SPDX-License-Identifier: Apache-2.0
// The parameter block as the card's Add/Write functions build and read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "SimHarness.h"

namespace simtest {
namespace {

using ParamBlockTest = SimTest;

// A block with guard bytes after it, to see any write past its 2048 bytes.
struct GuardedBlock {
    static constexpr unsigned char kGuard = 0xA5;
    std::array<unsigned char, RMID_PARAM_BLOCK_SIZE * 2> bytes{};
    GuardedBlock() { std::fill(bytes.begin() + RMID_PARAM_BLOCK_SIZE, bytes.end(), kGuard); }
    unsigned char* block() { return bytes.data(); }
    bool GuardIntact() const {
        return std::all_of(bytes.begin() + RMID_PARAM_BLOCK_SIZE, bytes.end(),
                           [](unsigned char b) { return b == kGuard; });
    }
};

TEST_F(ParamBlockTest, ValuesSurviveTheBlock) {
    CardSettings settings;
    settings.sampleRate = 12345678.5;
    settings.chEnable = 0xA;
    settings.capSize = 2.25;
    ASSERT_TRUE(WriteEntries(device_, settings.Entries()));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channels 0xA"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("12345678.5 samples/s"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("2.25 s"), std::string::npos) << lines[0];
}

TEST_F(ParamBlockTest, LongPathIsRefusedWithoutWritingPastTheBlock) {
    GuardedBlock guarded;
    CardSettings settings;
    settings.path = std::string(5000, 'p');
    std::vector<Entry> entries = settings.Entries();
    for (const Entry& entry : entries) {
        EXPECT_EQ(AddEntry(guarded.block(), entry) != 0, entry.first == "path") << entry.first;
    }
    EXPECT_TRUE(guarded.GuardIntact());
    EXPECT_FALSE(RMidWriteParams(device_, guarded.block()));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"path\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("RMidWriteParams"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"path\""), std::string::npos) << lines[1];
}

TEST_F(ParamBlockTest, StringsOfEveryLengthAroundTheBlockSizeStayInside) {
    for (std::size_t length = RMID_PARAM_BLOCK_SIZE - 100; length <= RMID_PARAM_BLOCK_SIZE + 10; ++length) {
        GuardedBlock guarded;
        ASSERT_EQ(RMidAddParamAsInt(guarded.block(), "clockMode", 1), 0);
        const std::string value(length, 'x');
        RMidAddParamAsString(guarded.block(), "path", value.c_str());
        RMidAddParamAsInt(guarded.block(), "divIQ", 0);
        ASSERT_TRUE(guarded.GuardIntact()) << "string of " << length << " bytes";
    }
}

TEST_F(ParamBlockTest, EntriesFillTheBlockThenAreRefused) {
    GuardedBlock guarded;
    int added = 0;
    while (RMidAddParamAsDouble(guarded.block(), "sampleRate", 1.0) == 0) ++added;
    EXPECT_GT(added, 50);
    EXPECT_EQ(LogLines().size(), 1u) << "only the refused entry is reported";
    EXPECT_TRUE(guarded.GuardIntact());
    ClearLog();
    EXPECT_FALSE(RMidWriteParams(device_, guarded.block()));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("\"sampleRate\""), std::string::npos) << LogLines()[0];
}

TEST_F(ParamBlockTest, KeyLengthLimit) {
    const std::string longest(31, 'k');
    const std::string tooLong(32, 'k');
    unsigned char accepted[RMID_PARAM_BLOCK_SIZE] = {};
    EXPECT_EQ(RMidAddParamAsInt(accepted, longest.c_str(), 1), 0);
    EXPECT_TRUE(LogLines().empty());

    unsigned char refused[RMID_PARAM_BLOCK_SIZE] = {};
    EXPECT_NE(RMidAddParamAsInt(refused, tooLong.c_str(), 1), 0);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("32 bytes"), std::string::npos) << LogLines()[0];
    // The rest of a valid block cannot rescue a block that refused an entry.
    ClearLog();
    AddEntries(refused, CardSettings().Entries());
    EXPECT_FALSE(RMidWriteParams(device_, refused));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find(std::string(31, 'k')), std::string::npos) << LogLines()[0];
}

TEST_F(ParamBlockTest, NullAndEmptyArgumentsAreRefused) {
    unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
    const std::vector<std::function<int()>> calls = {
        [] { return RMidAddParamAsInt(nullptr, "clockMode", 1); },
        [] { return RMidAddParamAsDouble(nullptr, "sampleRate", 1.0); },
        [] { return RMidAddParamAsString(nullptr, "path", "x"); },
        [&] { return RMidAddParamAsInt(block, nullptr, 1); },
        [&] { return RMidAddParamAsInt(block, "", 1); },
        [&] { return RMidAddParamAsString(block, "path", nullptr); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ClearLog();
        EXPECT_NE(calls[i](), 0) << "call " << i;
        EXPECT_EQ(LogLines().size(), 1u) << "call " << i;
    }
    ClearLog();
    EXPECT_FALSE(RMidWriteParams(device_, nullptr));
    EXPECT_EQ(LogLines().size(), 1u);
}

// Where an entry's bytes are in an encoded block: its type byte, then the key's length and the key,
// then the value. Entries follow one another from byte 33, after the status byte and a 32-byte key.
struct EncodedEntry {
    std::size_t start;
    std::size_t value;
    std::size_t valueBytes;
};

std::vector<EncodedEntry> Layout(const std::vector<Entry>& entries) {
    std::vector<EncodedEntry> layout;
    std::size_t at = 33;
    for (const Entry& entry : entries) {
        const std::size_t value = at + 2 + entry.first.size();
        std::size_t valueBytes = std::holds_alternative<int>(entry.second) ? 4 : 8;
        if (const std::string* text = std::get_if<std::string>(&entry.second)) valueBytes = 2 + text->size();
        layout.push_back({at, value, valueBytes});
        at = value + valueBytes;
    }
    return layout;
}

// The entry's value as the block now holds it, little-endian.
Value ReadValue(const unsigned char* block, const Entry& entry, const EncodedEntry& where) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < where.valueBytes; ++i)
        bits |= static_cast<std::uint64_t>(block[where.value + i]) << (8 * i);
    if (std::holds_alternative<int>(entry.second))
        return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST_F(ParamBlockTest, AChangedEntryByteIsRefusedOrReadAsTheValueItMakes) {
    const std::vector<Entry> entries = CardSettings().Entries();
    const std::vector<EncodedEntry> layout = Layout(entries);
    std::mt19937 random(7);
    int accepted = 0;
    int refusedValues = 0;
    for (int round = 0; round < 2000; ++round) {
        unsigned char block[RMID_PARAM_BLOCK_SIZE] = {};
        AddEntries(block, entries);
        const std::size_t index = random() % entries.size();
        const Entry& entry = entries[index];
        const EncodedEntry& where = layout[index];
        const bool numeric = !std::holds_alternative<std::string>(entry.second);
        // A value byte of a number, or a byte of the type, the key's length or the key of any entry.
        const bool inValue = numeric && random() % 2 == 0;
        const std::size_t at = inValue ? where.value + random() % where.valueBytes
                                       : where.start + random() % (2 + entry.first.size());
        block[at] ^= static_cast<unsigned char>(1 + random() % 255);
        const std::string label = "round " + std::to_string(round) + ", \"" + entry.first + "\" byte " +
                                  std::to_string(at) + (inValue ? " (value)" : " (type or key)");

        ClearLog();
        const bool written = RMidWriteParams(device_, block);
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << label;
        if (!inValue) {
            // The key is no longer one the card knows, or its entry no longer reads as one.
            EXPECT_FALSE(written) << label << ": " << lines[0];
            EXPECT_EQ(lines[0].rfind("RMidWriteParams: refused, ", 0), 0u) << label << ": " << lines[0];
            continue;
        }
        const Value value = ReadValue(block, entry, where);
        if (std::holds_alternative<int>(value) && at >= where.value + 2) {
            // The upper half of an int: larger than any setting the card takes, or negative.
            EXPECT_FALSE(written) << label;
            EXPECT_NE(lines[0].find("\"" + entry.first + "\" = " + std::to_string(std::get<int>(value))),
                      std::string::npos)
                << label << ": " << lines[0];
        }
        // The block must act exactly as the same settings with that value added through the card's API.
        std::vector<Entry> changed = entries;
        changed[index].second = value;
        ClearLog();
        EXPECT_EQ(written, WriteEntries(device_, changed)) << label;
        EXPECT_EQ(lines, LogLines()) << label;
        ++(written ? accepted : refusedValues);
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refusedValues, 0);
}

}  // namespace
}  // namespace simtest
