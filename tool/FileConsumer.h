// SPDX-License-Identifier: Apache-2.0
// The data file as a consumer of the recording engine: every published byte, in order; the ring waits
// for it (a card that does not wait then loses blocks at its side, or the tool drops them, by the card's
// pacing: tool/BlockSink.h).
#ifndef VORN_ACQUIRE_FILE_CONSUMER_H
#define VORN_ACQUIRE_FILE_CONSUMER_H

#include <cstddef>
#include <functional>
#include <utility>

#include "BlockConsumer.h"

namespace vorn_acquire {

class FileConsumer final : public BlockConsumer {
public:
    // Writes bytes to the destination; false when it could not.
    using Output = std::function<bool(const unsigned char* data, std::size_t size)>;

    explicit FileConsumer(Output output) : output_(std::move(output)) {}
    Loss LossRule() const override { return Loss::kNone; }
    bool Take(const unsigned char* data, std::size_t size) override { return output_(data, size); }

private:
    Output output_;
};

}  // namespace vorn_acquire

#endif
