// SPDX-License-Identifier: Apache-2.0
// Counts heap allocations made by any thread of this process while armed,
// and can make one allocation fail.
// The test binary replaces the global operator new and, where no sanitizer
// owns the allocator, malloc and its relatives too.
#ifndef VORNCARDER_TESTS_ALLOCATIONCOUNTER_H
#define VORNCARDER_TESTS_ALLOCATIONCOUNTER_H

namespace alloc_count {

void Arm();
// Stops counting and answers the allocations seen since Arm.
long Disarm();

// True when malloc itself is counted, not only operator new.
bool CountsMalloc();

// Makes the next operator new, on any thread, fail as out of memory.
void FailNextNew();

}  // namespace alloc_count

#endif
