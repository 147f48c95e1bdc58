// Counting and failing allocations of a test program or fuzz harness. Linking
// allocation_hooks.cpp replaces every form of the global operator new and delete
// (and the library's row buffers): each allocation is counted, and one plan says
// which fail. A failed nothrow allocation returns null, any other throws
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glint::test {

// Allocations made since the program started.
uint64_t AllocationCount();

// From now on, the nth allocation (1 = the next) and the count - 1 after it fail.
// nth 0 cancels a planned failure.
void FailAllocations(uint64_t nth, uint64_t count = 1);
inline void FailAllocation(uint64_t nth) {
    FailAllocations(nth, 1);
}
// Whether a planned failure has not happened yet.
bool AllocationFailurePending();

// Allocations of more bytes than this fail, as they would in a small address
// space; SIZE_MAX (the start-up state) grants any size.
void LimitAllocationSize(std::size_t largest);

// Plans a failure for a scope and cancels it at the end.
class FailAllocationScope {
  public:
    explicit FailAllocationScope(uint64_t nth, uint64_t count = 1) { FailAllocations(nth, count); }
    ~FailAllocationScope() { FailAllocations(0); }
    FailAllocationScope(const FailAllocationScope&) = delete;
    FailAllocationScope& operator=(const FailAllocationScope&) = delete;
};

// Limits the size of an allocation for a scope.
class AllocationSizeLimitScope {
  public:
    explicit AllocationSizeLimitScope(std::size_t largest) { LimitAllocationSize(largest); }
    ~AllocationSizeLimitScope() { LimitAllocationSize(SIZE_MAX); }
    AllocationSizeLimitScope(const AllocationSizeLimitScope&) = delete;
    AllocationSizeLimitScope& operator=(const AllocationSizeLimitScope&) = delete;
};

}  // namespace glint::test
