// Implementations of the packed accumulation and the one place that chooses
// between them. Internal to the library and its tests.
#pragma once

#include "noise/noise.h"

namespace glint {

using PackedRowKernel = void (*)(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                 uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                 int32_t first, int32_t end, PackedNoiseForm form);

enum class PackedKernel : int32_t { Plain, Mmx };

// Plain-integer form: every packed operation spelled out lane by lane, with the
// instructions' own wrap-around and saturation, so that it equals the MMX kernel
// bit for bit for any lattice contents. The reference in tests, and the packed
// path of a build without MMX.
void AccumulateNoiseRowPackedPlain(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                   uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                   int32_t first, int32_t end, PackedNoiseForm form);

#if defined(__i386__) || defined(__x86_64__)
#define GLINT_HAVE_MMX_KERNEL 1
// MMX registers; only called where the processor executes MMX.
void AccumulateNoiseRowPackedMmx(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                 uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                 int32_t first, int32_t end, PackedNoiseForm form);
#endif

// Whether this processor can run the kernel (processor feature query).
bool PackedKernelSupported(PackedKernel kernel);
PackedRowKernel PackedKernelFunction(PackedKernel kernel);
const char* PackedKernelName(PackedKernel kernel);

// The kernel that AccumulateNoiseRowPacked runs: the fastest supported one.
PackedKernel ActivePackedKernel();

// Test seams, not part of the client interface. ForcePackedArithmetic(0 or 1)
// makes ProbePackedArithmetic report that value; -1 restores the real probe.
// ForcePackedKernel chooses the kernel behind AccumulateNoiseRowPacked (it must be
// supported); resetting restores the automatic choice.
void ForcePackedArithmetic(int32_t value);
int32_t ForcedPackedArithmetic();
void ForcePackedKernel(PackedKernel kernel);
void ResetPackedKernel();

// Processor query behind the probe: MMX present according to CPUID.
bool ProcessorHasMmx();

}  // namespace glint
