#include "tests/support/allocation_hooks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "noise/row_storage.h"

namespace {

std::atomic<uint64_t> g_count{0};
// The failing allocations are those numbered [g_failFirst, g_failEnd); none when
// g_failEnd is 0.
std::atomic<uint64_t> g_failFirst{0};
std::atomic<uint64_t> g_failEnd{0};
std::atomic<std::size_t> g_largest{SIZE_MAX};

// Counts one allocation of `size` bytes and decides it: true grants it.
bool Grant(std::size_t size) {
    const uint64_t number = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number >= g_failFirst.load() && number < g_failEnd.load()) return false;
    return size <= g_largest.load();
}

void* Allocate(std::size_t size) {
    return Grant(size) ? std::malloc(size ? size : 1) : nullptr;
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace glint::test {

uint64_t AllocationCount() {
    return g_count.load();
}

void FailAllocations(uint64_t nth, uint64_t count) {
    g_failEnd = 0;
    if (nth == 0 || count == 0) return;
    const uint64_t first = AllocationCount() + nth;
    g_failFirst = first;
    g_failEnd = first + count;
}

bool AllocationFailurePending() {
    const uint64_t end = g_failEnd.load();
    return end != 0 && AllocationCount() + 1 < end;
}

void LimitAllocationSize(std::size_t largest) {
    g_largest = largest;
}

}  // namespace glint::test

// Out of line, so that no call site pairs a replaced operator with the malloc() or
// free() inside it (and warns about a mismatch).
#define GLINTFX_OUT_OF_LINE __attribute__((noinline))

GLINTFX_OUT_OF_LINE void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
GLINTFX_OUT_OF_LINE void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
GLINTFX_OUT_OF_LINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
GLINTFX_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
GLINTFX_OUT_OF_LINE void operator delete(void* p) noexcept {
    std::free(p);
}
GLINTFX_OUT_OF_LINE void operator delete[](void* p) noexcept {
    std::free(p);
}
GLINTFX_OUT_OF_LINE void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
GLINTFX_OUT_OF_LINE void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
GLINTFX_OUT_OF_LINE void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
GLINTFX_OUT_OF_LINE void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

// The effects' zeroed row buffers come from calloc, not operator new; these take
// the library's place (row_storage.cpp is then not linked) so that the rows are
// counted and refused like every other allocation.
namespace glint {

int32_t* AllocateNoiseRow(uint32_t entries) {
    if (entries == 0) return nullptr;
    if (!Grant(std::size_t{entries} * sizeof(int32_t))) return nullptr;
    return static_cast<int32_t*>(std::calloc(entries, sizeof(int32_t)));
}

void FreeNoiseRow(int32_t* row) {
    std::free(row);
}

}  // namespace glint
