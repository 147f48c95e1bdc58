// Counting and refusing allocations of a test program. Linking allocation_hooks.cpp
// replaces every form of the global operator new and delete: each allocation is
// counted and then offered to the program's policy, which may refuse it (the
// nothrow forms then return null, the others throw std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace glint::test {

// Allocations made through operator new since the program started.
uint64_t AllocationCount();

// Decides an allocation that has just been counted: true grants it. Called from any
// thread that allocates.
using AllocationPolicy = bool (*)(std::size_t size, bool nothrow);

// Null grants every allocation (the start-up state).
void SetAllocationPolicy(AllocationPolicy policy);

}  // namespace glint::test
