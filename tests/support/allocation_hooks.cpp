#include "tests/support/allocation_hooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "noise/row_storage.h"

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<glint::test::AllocationPolicy> g_policy{nullptr};

void* Allocate(std::size_t size, bool nothrow) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    const glint::test::AllocationPolicy policy = g_policy.load();
    if (policy && !policy(size, nothrow)) return nullptr;
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size, false)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace glint::test {

uint64_t AllocationCount() {
    return g_count.load();
}
void SetAllocationPolicy(AllocationPolicy policy) {
    g_policy.store(policy);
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
    return Allocate(size, true);
}
GLINTFX_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, true);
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
    g_count.fetch_add(1, std::memory_order_relaxed);
    const glint::test::AllocationPolicy policy = g_policy.load();
    if (policy && !policy(std::size_t{entries} * sizeof(int32_t), true)) return nullptr;
    return static_cast<int32_t*>(std::calloc(entries, sizeof(int32_t)));
}

void FreeNoiseRow(int32_t* row) {
    std::free(row);
}

}  // namespace glint
