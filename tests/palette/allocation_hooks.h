// Counting and failing allocations of the test program (the global operator new
// is replaced by tests/support/allocation_hooks.cpp), so that a test can count
// what a call allocates or make the n-th allocation from now fail.
#pragma once

#include <cstdint>

#include "tests/support/allocation_hooks.h"

namespace glint::test {

// The n-th allocation from now (1 = the next) fails: the nothrow forms return
// null, the others throw std::bad_alloc. 0 cancels a pending failure.
void FailAllocation(uint64_t nth);

// Cancels a pending failure when it goes out of scope.
struct FailAllocationScope {
    explicit FailAllocationScope(uint64_t nth) { FailAllocation(nth); }
    ~FailAllocationScope() { FailAllocation(0); }
    FailAllocationScope(const FailAllocationScope&) = delete;
    FailAllocationScope& operator=(const FailAllocationScope&) = delete;
};

}  // namespace glint::test
