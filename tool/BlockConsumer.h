// SPDX-License-Identifier: Apache-2.0
// One reader of the recording engine's blocks (tool/BlockSink.h): the data file, the live view's tap, and
// whatever else wants the stream (a trigger detector, segment writers, a network publisher). The engine
// runs each consumer on a thread of its own and hands it the published bytes in block-number order; the
// consumer's loss rule says whether the ring waits for it (kNone) or whether it passes over what the
// others are done with before it comes (kSkips, whole blocks at a time), so that it never costs another
// consumer a block.
#ifndef VORN_ACQUIRE_BLOCK_CONSUMER_H
#define VORN_ACQUIRE_BLOCK_CONSUMER_H

#include <cstddef>

#include "BlockLedger.h"

namespace vorn_acquire {

class BlockConsumer {
public:
    using Loss = BlockLedger::Loss;

    virtual ~BlockConsumer() = default;
    virtual Loss LossRule() const = 0;
    // On the consumer's thread: the next bytes, valid during the call. False when it could not take them;
    // it is given nothing more, and the rest counts as not taken.
    virtual bool Take(const unsigned char* data, std::size_t size) = 0;
    // On the consumer's thread, before the first take after blocks it passed over (kSkips): what it
    // takes next does not follow what it took last, so work that spans takes starts afresh.
    virtual void Skipped() {}
};

}  // namespace vorn_acquire

#endif
