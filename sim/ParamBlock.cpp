// SPDX-License-Identifier: Apache-2.0
#include "ParamBlock.h"

#include <cstring>

namespace rmidsim {
namespace {

// Builds and reads a parameter block in place, with no state beyond the block's own bytes. Both
// directions rely on WalkEntries: AppendParam uses it to check the existing list and find its end,
// DecodeParamBlock to collect the entries. A failed append on a non-null block and key is recorded
// in the header by MarkRefused, so a host may overlook a single result and the decoder still
// rejects the block.
constexpr std::size_t kStatusOffset = 0;
constexpr std::size_t kRefusedKeyOffset = 1;
constexpr unsigned char kStatusRefused = 1;
constexpr std::size_t kStringLengthBytes = 2;
constexpr std::size_t kMaxStringBytes = 0xFFFF;

bool IsKnownType(unsigned char type) {
    return type == static_cast<unsigned char>(ParamType::kInt) ||
           type == static_cast<unsigned char>(ParamType::kDouble) ||
           type == static_cast<unsigned char>(ParamType::kString);
}

// Shifting makes the layout independent of the machine's byte order: 0x0102 in 2 bytes is stored
// as 02 01.
void PutLittleEndian(unsigned char* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const unsigned char* in, std::size_t bytes) {
    std::uint64_t value = 0;
    // The byte is widened before the shift; as a plain int, shifting it by 32 or more would be
    // undefined.
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

void MarkRefused(unsigned char* block, const char* key) {
    // The first refusal stays on record; later ones do not overwrite its key.
    if (block[kStatusOffset] == kStatusRefused) return;
    block[kStatusOffset] = kStatusRefused;
    // The key field has 32 bytes and at most 31 are copied, so a NUL remains at the end.
    std::memset(block + kRefusedKeyOffset, 0, kEntriesOffset - kRefusedKeyOffset);
    const std::size_t keyBytes = std::strlen(key);
    std::memcpy(block + kRefusedKeyOffset, key, keyBytes < kMaxKeyBytes ? keyBytes : kMaxKeyBytes);
}

// Walks the entries from kEntriesOffset. Stops at the end marker (`end` = its offset), or fails with
// `error` set when an entry is malformed or runs past the block. Each entry seen is passed to `visit`.
template <typename Visit>
bool WalkEntries(const unsigned char* block, std::size_t& end, std::string& error, Visit visit) {
    std::size_t at = kEntriesOffset;
    // A completely full block has no room for an end marker, so reaching its end also finishes the
    // list.
    while (at < kParamBlockBytes && block[at] != 0) {
        const std::size_t entryOffset = at;
        const unsigned char type = block[at];
        if (!IsKnownType(type)) {
            error = "unknown entry type " + std::to_string(type) + " at offset " + std::to_string(at);
            return false;
        }
        // A type byte at offset 2047 would have its length byte outside the block.
        if (at + 2 > kParamBlockBytes) {
            error = "entry at offset " + std::to_string(entryOffset) + " runs past the block";
            return false;
        }
        const std::size_t keyBytes = block[at + 1];
        if (keyBytes == 0 || keyBytes > kMaxKeyBytes) {
            error = "key length " + std::to_string(keyBytes) + " at offset " + std::to_string(at);
            return false;
        }
        at += 2;
        std::size_t valueBytes = type == static_cast<unsigned char>(ParamType::kInt) ? 4 : 8;
        std::size_t headerBytes = 0;
        if (type == static_cast<unsigned char>(ParamType::kString)) {
            // A string's length field sits behind the key, so its position must be checked before
            // it is read.
            if (at + keyBytes + kStringLengthBytes > kParamBlockBytes) {
                error = "entry at offset " + std::to_string(entryOffset) + " runs past the block";
                return false;
            }
            headerBytes = kStringLengthBytes;
            valueBytes = GetLittleEndian(block + at + keyBytes, kStringLengthBytes);
        }
        // None of these sums can wrap, since the value length is at most 65535. An int with a
        // 2-byte key at offset 2044 needs 2046 + 2 + 4 = 2052 bytes and fails.
        if (at + keyBytes + headerBytes + valueBytes > kParamBlockBytes) {
            error = "entry at offset " + std::to_string(entryOffset) + " runs past the block";
            return false;
        }
        ParamEntry entry;
        entry.key.assign(reinterpret_cast<const char*>(block + at), keyBytes);
        at += keyBytes + headerBytes;
        entry.value.type = static_cast<ParamType>(type);
        if (entry.value.type == ParamType::kInt) {
            // Going through the unsigned type keeps the bit pattern: four bytes of FF read as -1.
            entry.value.asInt =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian(block + at, 4)));
        } else if (entry.value.type == ParamType::kDouble) {
            const std::uint64_t bits = GetLittleEndian(block + at, 8);
            // Copying the bits avoids reading the integer through a double pointer, which the
            // language does not allow.
            std::memcpy(&entry.value.asDouble, &bits, sizeof bits);
        } else {
            entry.value.asString.assign(reinterpret_cast<const char*>(block + at), valueBytes);
        }
        at += valueBytes;
        // Entries ahead of a malformed one have already been passed on when the walk fails, so
        // callers must go by the result.
        visit(std::move(entry));
    }
    end = at;
    return true;
}

}  // namespace

const char* ParamTypeName(ParamType type) {
    switch (type) {
        case ParamType::kInt:
            return "int";
        case ParamType::kDouble:
            return "double";
        case ParamType::kString:
            return "string";
    }
    return "unknown";
}

AppendResult AppendParam(unsigned char* block, const char* key, const ParamValue& value, std::string& error) {
    if (block == nullptr || key == nullptr) {
        error = block == nullptr ? "null parameter block" : "null key";
        return AppendResult::kNullArgument;
    }
    const std::size_t keyBytes = std::strlen(key);
    if (keyBytes == 0 || keyBytes > kMaxKeyBytes) {
        error = keyBytes == 0 ? "empty key"
                              : "key of " + std::to_string(keyBytes) + " bytes (at most " +
                                    std::to_string(kMaxKeyBytes) + ")";
        MarkRefused(block, key);
        return AppendResult::kBadKey;
    }
    std::size_t end = 0;
    // No entry count or end offset is stored, so each append walks the list again. That also keeps
    // a new entry from being added behind damaged ones.
    if (!WalkEntries(block, end, error, [](ParamEntry&&) {})) {
        MarkRefused(block, key);
        return AppendResult::kCorruptBlock;
    }
    std::size_t valueBytes = value.type == ParamType::kInt ? 4 : 8;
    if (value.type == ParamType::kString) valueBytes = kStringLengthBytes + value.asString.size();
    // An int under a 4-byte key takes 2 + 4 + 4 = 10 bytes, so the first one fills offsets 33 to
    // 42.
    const std::size_t entryBytes = 2 + keyBytes + valueBytes;
    if (end + entryBytes > kParamBlockBytes ||
        (value.type == ParamType::kString && value.asString.size() > kMaxStringBytes)) {
        // The walk never leaves end beyond the block, so the free space cannot wrap below zero.
        error = "entry of " + std::to_string(entryBytes) + " bytes does not fit (" +
                std::to_string(kParamBlockBytes - end) + " bytes free)";
        MarkRefused(block, key);
        return AppendResult::kNoRoom;
    }
    // Everything that can refuse is done by now, so a refused append leaves the existing entries
    // as they were.
    unsigned char* out = block + end;
    // The list ends at a zero type byte; one is put after the entry in case the caller's block is
    // not zero past the list, so that stale bytes there never read as entries.
    if (end + entryBytes < kParamBlockBytes) out[entryBytes] = 0;
    out[0] = static_cast<unsigned char>(value.type);
    out[1] = static_cast<unsigned char>(keyBytes);
    std::memcpy(out + 2, key, keyBytes);
    out += 2 + keyBytes;
    if (value.type == ParamType::kInt) {
        PutLittleEndian(out, static_cast<std::uint32_t>(value.asInt), 4);
    } else if (value.type == ParamType::kDouble) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value.asDouble, sizeof bits);
        PutLittleEndian(out, bits, 8);
    } else {
        PutLittleEndian(out, value.asString.size(), kStringLengthBytes);
        std::memcpy(out + kStringLengthBytes, value.asString.data(), value.asString.size());
    }
    return AppendResult::kAdded;
}

bool DecodeParamBlock(const unsigned char* block, std::vector<ParamEntry>& entries, std::string& error) {
    // Emptied first, so a failure does not leave entries from an earlier call.
    entries.clear();
    if (block == nullptr) {
        error = "null parameter block";
        return false;
    }
    if (block[kStatusOffset] != 0) {
        // The length is bounded because these are the host's bytes and may lack a NUL.
        const char* refusedKey = reinterpret_cast<const char*>(block + kRefusedKeyOffset);
        error = "the block refused the entry \"" +
                std::string(refusedKey, strnlen(refusedKey, kEntriesOffset - kRefusedKeyOffset)) +
                "\" when it was added";
        return false;
    }
    // With a status of 0 these bytes must be zero; anything else shows a block that was not
    // cleared before use.
    for (std::size_t i = kRefusedKeyOffset; i < kEntriesOffset; ++i) {
        if (block[i] != 0) {
            error = "header byte " + std::to_string(i) + " is not zero";
            return false;
        }
    }
    std::size_t end = 0;
    return WalkEntries(block, end, error,
                       [&entries](ParamEntry&& entry) { entries.push_back(std::move(entry)); });
}

}  // namespace rmidsim
