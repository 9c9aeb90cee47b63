// SPDX-License-Identifier: Apache-2.0
// Decodes any 2048 bytes as the simulated card's parameter block. The block
// lives in an allocation of exactly that size, so AddressSanitizer sees any
// read or write past it. What must hold: a block is decoded or refused with a
// reason; the entries of a decoded block encode again into a block that
// decodes to the same entries; checking the settings gives an answer; an
// entry appended to a decoded block decodes after the others.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ParamBlock.h"
#include "Require.h"
#include "Settings.h"

namespace {

using rmidsim::AppendResult;
using rmidsim::kParamBlockBytes;
using rmidsim::ParamEntry;

bool SameEntries(const std::vector<ParamEntry>& a, const std::vector<ParamEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const rmidsim::ParamValue& x = a[i].value;
        const rmidsim::ParamValue& y = b[i].value;
        if (a[i].key != b[i].key || x.type != y.type) return false;
        if (x.type == rmidsim::ParamType::kInt && x.asInt != y.asInt) return false;
        // Bit for bit, so that NaN compares equal to itself.
        if (x.type == rmidsim::ParamType::kDouble &&
            std::memcmp(&x.asDouble, &y.asDouble, sizeof(double)) != 0)
            return false;
        if (x.type == rmidsim::ParamType::kString && x.asString != y.asString) return false;
    }
    return true;
}

void CheckReencoding(const std::vector<ParamEntry>& entries) {
    for (const ParamEntry& entry : entries) {
        // A key with a NUL byte cannot be handed to the Add functions whole.
        if (entry.key.find('\0') != std::string::npos) return;
    }
    const std::unique_ptr<unsigned char[]> block(new unsigned char[kParamBlockBytes]());
    std::string error;
    for (const ParamEntry& entry : entries) {
        Require(
            rmidsim::AppendParam(block.get(), entry.key.c_str(), entry.value, error) == AppendResult::kAdded,
            "decoded entries fit into a fresh block");
    }
    std::vector<ParamEntry> again;
    Require(rmidsim::DecodeParamBlock(block.get(), again, error),
            "a block built by the Add functions decodes");
    Require(SameEntries(entries, again), "entries survive encoding again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<unsigned char[]> block(new unsigned char[kParamBlockBytes]());
    const std::size_t used = std::min(size, kParamBlockBytes);
    std::memcpy(block.get(), data, used);

    std::vector<ParamEntry> entries;
    std::string error;
    const bool decoded = rmidsim::DecodeParamBlock(block.get(), entries, error);
    Require(decoded || !error.empty(), "a refused block has a reason");
    if (decoded) {
        CheckReencoding(entries);
        rmidsim::AcquisitionSettings settings;
        error.clear();
        const bool valid = rmidsim::ValidateSettings(entries, settings, error);
        Require(valid || !error.empty(), "refused settings have a reason");
    }

    // Bytes past the block, if any, become a string entry appended to it.
    rmidsim::ParamValue value;
    value.type = rmidsim::ParamType::kString;
    value.asString.assign(reinterpret_cast<const char*>(data) + used, size - used);
    error.clear();
    const AppendResult appended = rmidsim::AppendParam(block.get(), "path", value, error);
    Require(appended == AppendResult::kAdded || !error.empty(), "a refused entry has a reason");
    if (decoded && appended == AppendResult::kAdded) {
        std::vector<ParamEntry> longer;
        Require(rmidsim::DecodeParamBlock(block.get(), longer, error) &&
                    longer.size() == entries.size() + 1 && longer.back().key == "path" &&
                    longer.back().value.asString == value.asString,
                "an appended entry decodes after the others");
        longer.pop_back();
        Require(SameEntries(entries, longer), "appending leaves the other entries alone");
    }
    return 0;
}
