// SPDX-License-Identifier: Apache-2.0
// Memory for the card's signal table: one period of the stream followed by as much of its repetition as
// a block may need, so that every block is one contiguous slice. It is aligned to a page, as a card's
// transfer buffers are, so that a host may write the blocks straight to a file opened for direct I/O.
//
// Where the period is whole pages and the system can map one memory object at several addresses (Linux),
// the repetition costs neither memory nor a copy: the period's pages are mapped again and again, one
// mapping after another, and writing the period writes the whole table (Repeats()). The table is then
// a few hundred kilobytes of memory however large the blocks, which is most of the card's start saved.
// Elsewhere it is one allocation, its pages made present in one call where the kernel has it (Linux 5.14
// on), into which the synthesis copies the period. The samples are not zeroed first: the synthesis writes
// every one.
#ifndef RMID_SIM_SIGNALMEMORY_H
#define RMID_SIM_SIGNALMEMORY_H

#include <cstddef>
#include <cstdint>

namespace rmidsim {

class SignalTable {
public:
    SignalTable() = default;
    // Room for `samples` samples, the first `periodSamples` of them the period; throws std::bad_alloc.
    SignalTable(std::size_t samples, std::size_t periodSamples);
    ~SignalTable();
    SignalTable(SignalTable&& other) noexcept;
    SignalTable& operator=(SignalTable&& other) noexcept;
    SignalTable(const SignalTable&) = delete;
    SignalTable& operator=(const SignalTable&) = delete;

    std::int16_t* Samples() const { return samples_; }
    std::size_t Size() const { return size_; }
    // Whether the samples after the period are the period's own memory mapped again.
    bool Repeats() const { return mappedBytes_ > 0; }

private:
    void Release();

    std::int16_t* samples_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0;  // the repeated mappings' length; 0 for an allocation
};

}  // namespace rmidsim

#endif
