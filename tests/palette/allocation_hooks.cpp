#include "palette/allocation_hooks.h"

#include <cstdlib>
#include <new>

namespace {

uint64_t g_count = 0;
uint64_t g_failAt = 0;  // value of g_count at which the allocation fails; 0 never

void* Allocate(std::size_t size) {
    ++g_count;
    if (g_failAt != 0 && g_count == g_failAt) {
        g_failAt = 0;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace glint::test {

uint64_t AllocationCount() {
    return g_count;
}
void FailAllocation(uint64_t nth) {
    g_failAt = nth ? g_count + nth : 0;
}

}  // namespace glint::test

// Out of line, so that no call site pairs a replaced operator with the malloc() or
// free() inside it (and warns about a mismatch).
#define GLINT_OUT_OF_LINE __attribute__((noinline))

GLINT_OUT_OF_LINE void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
GLINT_OUT_OF_LINE void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
GLINT_OUT_OF_LINE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
GLINT_OUT_OF_LINE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
GLINT_OUT_OF_LINE void operator delete(void* p) noexcept {
    std::free(p);
}
GLINT_OUT_OF_LINE void operator delete[](void* p) noexcept {
    std::free(p);
}
GLINT_OUT_OF_LINE void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
GLINT_OUT_OF_LINE void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
GLINT_OUT_OF_LINE void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
GLINT_OUT_OF_LINE void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
