// SPDX-License-Identifier: Apache-2.0
// How far the block numbers the sink has noted run on from 0 without a hole: plain code for the sink's
// producers, which tell by it whether every number below a block's has been noted. The writer then reaches
// that block without waiting for a number that may never come, so the block's driver thread can wait for
// it to be written (tool/BlockSink.h).
//
// Numbers noted ahead of a hole are remembered up to a window's distance; one further ahead, below the run
// or repeated is noted as nothing: the run then stays at its hole, which only makes the producers copy
// instead (a count that started over never runs on again).
#ifndef VORN_ACQUIRE_NUMBER_RUN_H
#define VORN_ACQUIRE_NUMBER_RUN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn_acquire {

class NumberRun {
public:
    // window: how far ahead of the run a number is remembered.
    explicit NumberRun(std::size_t window);

    // Whether `number` is the smallest one not noted, every one below it noted.
    bool IsNext(std::int64_t number) const { return number == next_; }
    // The smallest number not noted.
    std::int64_t Next() const { return next_; }
    void Note(std::int64_t number);

private:
    std::int64_t next_ = 0;    // the smallest number not noted
    std::vector<bool> ahead_;  // noted numbers above next_, at number % window
};

}  // namespace vorn_acquire

#endif
