// SPDX-License-Identifier: Apache-2.0
#include "BlockOrder.h"

#include <algorithm>

namespace vorn_acquire {
namespace {

// A block given up on comes at most about an index's worth of blocks late; a number further below the
// next one means that the driver's count wrapped or started over.
constexpr std::int64_t kRestartDistance = static_cast<std::int64_t>(BlockOrder::kIndexSlots);

}  // namespace

BlockOrder::BlockOrder(const NotedBlock* index, std::size_t capacityBytes)
    : index_(index), room_(capacityBytes), written_(new bool[kIndexSlots]()) {}

bool BlockOrder::GivesUpOnTheNextNumber(std::uint64_t heldBlocks, std::uint64_t heldBytes, bool lentHeld,
                                        std::size_t capacityBytes, bool finishing) {
    return heldBlocks > 0 &&
           (finishing || lentHeld || heldBytes >= capacityBytes / 2 || heldBlocks >= kIndexSlots / 2);
}

std::optional<BlockOrder::Step> BlockOrder::Next(std::uint64_t noted, bool finishing,
                                                 std::uint64_t unindexedDrops) {
    // In order, each search starts at the entry it wants.
    while (firstUnwritten_ < noted && written_[firstUnwritten_ % kIndexSlots]) ++firstUnwritten_;
    const std::uint64_t chosen = Choose(noted, finishing, unindexedDrops);
    if (chosen == noted) return std::nullopt;
    const NotedBlock& entry = At(chosen);
    written_[chosen % kIndexSlots] = true;
    if (entry.droppedBytes > 0) Record(SinkGap::Kind::kDropped, 1, entry.droppedBytes);
    if (entry.size > 0 || entry.droppedBytes > 0) lastBlockBytes_ = entry.size + entry.droppedBytes;
    Step step;
    step.lent = entry.lent;
    step.lentEntry = chosen;
    step.start = entry.lent != nullptr ? 0 : entry.start;
    step.end = step.start + entry.size;
    // The entries after it that carry the next numbers and lie right behind it in the ring go with it.
    for (std::uint64_t position = chosen + 1; entry.size > 0 && entry.lent == nullptr && position < noted;
         ++position) {
        const NotedBlock& following = At(position);
        if (written_[position % kIndexSlots] || following.number != nextNumber_ || following.size == 0 ||
            following.lent != nullptr || following.start != step.end ||
            step.end - step.start + following.size > kLargestSpan)
            break;
        written_[position % kIndexSlots] = true;
        ++nextNumber_;
        step.end += following.size;
        lastBlockBytes_ = following.size;
    }
    outputOffset_ += step.end - step.start;
    Release(noted);
    firstUnwritten_ = std::max(firstUnwritten_, released_);
    step.releasedEntries = released_;
    step.releasedBytes = releasedBytes_;
    return step;
}

std::uint64_t BlockOrder::Choose(std::uint64_t noted, bool finishing, std::uint64_t unindexedDrops) {
    std::uint64_t earlier = noted;   // the entry with the smallest number that has gone by
    std::uint64_t smallest = noted;  // the entry with the smallest number, for a gap
    std::uint64_t waiting = 0;
    std::uint64_t heldBytes = 0;
    bool lentHeld = false;
    for (std::uint64_t position = firstUnwritten_; position < noted; ++position) {
        if (written_[position % kIndexSlots]) continue;
        const NotedBlock& entry = At(position);
        if (entry.number == nextNumber_) {
            ++nextNumber_;
            return position;
        }
        ++waiting;
        if (entry.lent != nullptr) {
            lentHeld = true;
        } else {
            heldBytes += entry.size;
        }
        if (entry.number < nextNumber_ && (earlier == noted || entry.number < At(earlier).number))
            earlier = position;
        if (smallest == noted || entry.number < At(smallest).number) smallest = position;
    }
    if (earlier != noted) {
        // A repeat, a late block or a new count: written where it came, a gap.
        ++gaps_;
        Record(SinkGap::Kind::kOutOfOrder, 1, At(earlier).size);
        const std::int64_t number = At(earlier).number;
        if (nextNumber_ - number > kRestartDistance) nextNumber_ = number + 1;
        return earlier;
    }
    if (GivesUpOnTheNextNumber(waiting, heldBytes, lentHeld, room_, finishing)) {
        // The numbers before the smallest one held are not coming.
        const NotedBlock& following = At(smallest);
        // Blocks dropped while the index was full left no entry and so are passed over here; they
        // count as dropped already. Their numbers are unknown: the first skipped ones are taken as
        // theirs.
        const auto skipped = static_cast<std::uint64_t>(following.number - nextNumber_);
        const std::uint64_t unindexed = std::min(skipped, unindexedDrops - unindexedDropsSkipped_);
        unindexedDropsSkipped_ += unindexed;
        // Blocks are alike in size: the missing ones are taken as the one before (or after) them.
        const std::uint64_t blockBytes =
            lastBlockBytes_ > 0 ? lastBlockBytes_ : following.size + following.droppedBytes;
        if (unindexed > 0) Record(SinkGap::Kind::kDropped, unindexed, unindexed * blockBytes);
        if (skipped > unindexed) {
            ++gaps_;
            missingBlocks_ += skipped - unindexed;
            Record(SinkGap::Kind::kNotDelivered, skipped - unindexed, (skipped - unindexed) * blockBytes);
        }
        nextNumber_ = following.number + 1;
        return smallest;
    }
    return noted;
}

void BlockOrder::Release(std::uint64_t noted) {
    // The written entries at the front go; the bytes of those in the ring follow one another there.
    for (; released_ < noted && written_[released_ % kIndexSlots]; ++released_) {
        const NotedBlock& entry = At(released_);
        written_[released_ % kIndexSlots] = false;
        if (entry.size > 0 && entry.lent == nullptr) releasedBytes_ = entry.start + entry.size;
    }
}

void BlockOrder::Record(SinkGap::Kind kind, std::uint64_t blocks, std::uint64_t bytes) {
    if (kind == SinkGap::Kind::kDropped && !records_.empty() && records_.back().kind == kind &&
        records_.back().offset == outputOffset_) {
        records_.back().blocks += blocks;
        records_.back().bytes += bytes;
        return;
    }
    records_.push_back(SinkGap{kind, outputOffset_, blocks, bytes});
}

}  // namespace vorn_acquire
