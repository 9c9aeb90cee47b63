// Counts heap allocations made by any thread of this process while armed.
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

}  // namespace alloc_count

#endif
