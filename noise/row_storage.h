// Storage of NoiseRow buffers.
//
// A row must read all zero before its first use, yet a row as wide as the widest
// output accepted may serve frames that use only part of it, or none (a frame of no
// rows). The rows therefore come zeroed from the C library's calloc, which hands
// large blocks out as fresh pages that the system zero-fills on first touch: the
// entries no render reaches cost address space, not memory.
//
// Both functions live alone in row_storage.cpp, so a test program that counts or
// refuses allocations can link its own definitions in their place.
#pragma once

#include <cstdint>

namespace glint {

// `entries` zeroed entries, or null when they cannot be had (also for 0 entries).
int32_t* AllocateNoiseRow(uint32_t entries);
// Accepts null.
void FreeNoiseRow(int32_t* row);

}  // namespace glint
