// SPDX-License-Identifier: Apache-2.0
// The parameter block codec. Layout inside the caller's zero-filled RMID_PARAM_BLOCK_SIZE bytes:
//   byte 0        status: 0 while every entry was accepted, 1 once an entry was refused
//   bytes 1..32   key of the first refused entry, NUL-padded (cut to 31 bytes)
//   bytes 33..    entries, one after another; a type byte of 0 ends the list
// Entry: type byte ('I' int, 'D' double, 'S' string), key length byte (1..kMaxKeyBytes), the key bytes,
// then the value: int as 4 bytes little-endian, double as 8 bytes IEEE-754 little-endian, string as a
// 2-byte little-endian length followed by that many bytes (no NUL).
#ifndef RMID_SIM_PARAMBLOCK_H
#define RMID_SIM_PARAMBLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rmidsim {

constexpr std::size_t kParamBlockBytes = 2048;
constexpr std::size_t kMaxKeyBytes = 31;
constexpr std::size_t kEntriesOffset = 33;

enum class ParamType : unsigned char { kInt = 'I', kDouble = 'D', kString = 'S' };

struct ParamValue {
    ParamType type = ParamType::kInt;
    std::int32_t asInt = 0;
    double asDouble = 0.0;
    std::string asString;
};

struct ParamEntry {
    std::string key;
    ParamValue value;
};

// Results of AppendParam; every refusal is nonzero.
enum class AppendResult : int {
    kAdded = 0,
    kNullArgument = -1,
    kBadKey = -2,
    kNoRoom = -3,
    kCorruptBlock = -4,
};

// Appends one entry. A refused entry (bad key, no room, corrupt block) marks the block so that it cannot
// be decoded; a null block or key is refused without touching anything. `error` describes a refusal.
AppendResult AppendParam(unsigned char* block, const char* key, const ParamValue& value, std::string& error);

// Reads every entry of a block in order; false with `error` set for a marked or malformed block.
bool DecodeParamBlock(const unsigned char* block, std::vector<ParamEntry>& entries, std::string& error);

const char* ParamTypeName(ParamType type);

}  // namespace rmidsim

#endif
