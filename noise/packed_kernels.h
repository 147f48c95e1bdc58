// The packed kernels: their entry points, the kernel in use (row accumulation,
// planned accumulation and level filler of one kernel together, as the processor's
// decision in processor.h chose it) and the test seams.
// Internal to the library and its tests; the kernels' shared lanes and column
// layout are in packed_layout.h.
#pragma once

#include "noise/instruction_sets.h"
#include "noise/noise.h"
#include "noise/processor.h"

namespace glint {

struct NoisePlanState;
struct NoisePlanBlock;

using PackedRowKernel = void (*)(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                 uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                 int32_t first, int32_t end, PackedNoiseForm form);
// Adds one row from a laid-out plan; `row` points at the plan's column `first`.
using PlannedRowKernel = void (*)(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                                  PackedNoiseForm form);
// Fills the blocks of one varying level: `columns` columns, the first at the
// given fraction (below 0x10000) of the level's first cell, each `step` further;
// group g's block is first[g * stride]. Each kernel has its own; all fill the
// same values (the plain one defines them, FillPlanGroup in packed_layout.h),
// the AVX-512 one rearranged for its own rows.
using LevelBlockFiller = void (*)(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                                  uint32_t fraction, uint32_t step, uint32_t pairOffset);

// One kernel's accumulation: the row and planned forms and the level filler of its
// plans, always used together. Each kernel file exports its own.
struct PackedAccumulation {
    PackedRowKernel row;
    PlannedRowKernel planned;
    LevelBlockFiller fill;
};

// Plain-integer form: every packed operation spelled out lane by lane, with the
// instructions' own wrap-around and saturation, so that it equals the MMX kernel
// bit for bit for any lattice contents. The reference in tests, and the packed
// path of a build without MMX.
void AccumulateNoiseRowPackedPlain(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                   uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                   int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowPlain(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                               PackedNoiseForm form);
void FillLevelBlocksPlain(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                          uint32_t fraction, uint32_t step, uint32_t pairOffset);
extern const PackedAccumulation kPlainAccumulation;

#ifdef GLINTFX_HAVE_SSE2_KERNEL
// The SSE2 kernel (four 32-bit lanes), on x86 and as WebAssembly SIMD.
void AccumulateNoiseRowPackedSse2(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowSse2(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                              PackedNoiseForm form);
void FillLevelBlocksSse2(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                         uint32_t fraction, uint32_t step, uint32_t pairOffset);
extern const PackedAccumulation kSse2Accumulation;
#endif

#ifdef GLINTFX_HAVE_X86_KERNELS
#define GLINTFX_HAVE_MMX_KERNEL 1
// Each kernel runs only where the processor query says it may: MMX registers; SSE2
// (four 32-bit lanes); AVX2 (eight); AVX-512 (sixteen). The SSE2, AVX2 and AVX-512
// functions carry their instruction set as a function attribute, so nothing else
// is built for it.
void AccumulateNoiseRowPackedMmx(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                 uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                 int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowMmx(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                             PackedNoiseForm form);
void AccumulateNoiseRowPackedAvx2(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowAvx2(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                              PackedNoiseForm form);
void FillLevelBlocksAvx2(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                         uint32_t fraction, uint32_t step, uint32_t pairOffset);
void AccumulateNoiseRowPackedAvx512(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                    uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                    int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowAvx512(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                                PackedNoiseForm form);
// Lays out two groups at a time as one of sixteen columns, for the AVX-512 rows
// only (no other kernel reads its blocks).
void FillLevelBlocksAvx512(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                           uint32_t fraction, uint32_t step, uint32_t pairOffset);
extern const PackedAccumulation kMmxAccumulation;
extern const PackedAccumulation kAvx2Accumulation;
extern const PackedAccumulation kAvx512Accumulation;
#endif

#ifdef GLINTFX_HAVE_NEON_KERNELS
// ARM64 NEON: eight columns a step on the 128-bit registers.
void AccumulateNoiseRowPackedNeon(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form);
void AccumulatePlannedRowNeon(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                              PackedNoiseForm form);
void FillLevelBlocksNeon(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                         uint32_t fraction, uint32_t step, uint32_t pairOffset);
extern const PackedAccumulation kNeonAccumulation;
#endif

// The kernel's accumulation (the plain one for a kernel this build lacks).
const PackedAccumulation& AccumulationFor(PackedKernel kernel);
inline PackedRowKernel PackedKernelFunction(PackedKernel kernel) {
    return AccumulationFor(kernel).row;
}
inline PlannedRowKernel PlannedKernelFunction(PackedKernel kernel) {
    return AccumulationFor(kernel).planned;
}

// The kernel behind both forms of AccumulateNoiseRowPacked and behind the layout
// of PlanNoiseColumns: the one GLINTFX_KERNEL names where this processor supports
// it, else the fastest supported (ChosenPackedKernel), when the library is loaded.
PackedKernel ActivePackedKernel();
LevelBlockFiller ActiveLevelFiller();

// Test seams, not part of the client interface (beside ForcePackedArithmetic,
// processor.h). ForcePackedKernel chooses the kernel behind
// AccumulateNoiseRowPacked (it must be supported); resetting restores the
// processor's choice.
void ForcePackedKernel(PackedKernel kernel);
void ResetPackedKernel();
// EnableColumnPlans(false) makes PlanNoiseColumns refuse every layout, so that the
// planned entry point takes the unplanned accumulation; true restores plans.
void EnableColumnPlans(bool enabled);

}  // namespace glint
