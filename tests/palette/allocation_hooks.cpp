/*
 * Turns "the n-th from now" into an absolute allocation count and refuses the one request that
 * reaches it, through a policy installed in the shared hooks.
 */
#include "palette/allocation_hooks.h"

#include <atomic>

#include "tests/support/allocation_hooks.h"

namespace glint::test {
namespace {

std::atomic<uint64_t> g_failAt{0};  // allocation count at which one fails; 0 never

bool GrantUnlessChosen(std::size_t, bool) {
    uint64_t at = g_failAt.load();
    // Swapping the target for 0 spends the failure, so it strikes once even when threads race.
    return !(at != 0 && AllocationCount() == at && g_failAt.compare_exchange_strong(at, 0));
}

}  // namespace

void FailAllocation(uint64_t nth) {
    g_failAt = nth ? AllocationCount() + nth : 0;
    SetAllocationPolicy(GrantUnlessChosen);
}

}  // namespace glint::test
