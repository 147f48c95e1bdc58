// The fractal noise engine: 3-D value noise over column, row and time, summed over
// octaves in fixed-point integer arithmetic.
//
// Coordinates are 16.16 fixed point: bits 16..31 are the lattice cell, bits 0..15
// the fraction. Of a coordinate only bits 8..23 matter (fade index and cell, both
// taken modulo 256), so every octave's field repeats every 256 cells on each axis.
//
// Typical use by an effect:
//     usePacked = ProbePackedArithmetic();       // once per Initialize
//     FillNoiseLattice(*lattice, usePacked, seed);
//     for each output row:
//         AccumulateNoiseRow(lattice, row, x0, 0x10000 >> xShift, y0, z0, octaves, l, r);
//         ... read, scale and clear row[l .. r-1] ...
// The packed form (AccumulateNoiseRowPacked) takes the same inputs plus its form
// and needs the lattice in its 15-bit form; it leaves the packed-register state in
// use, which a PackedStateScope held by the renderer empties when its work ends.
//
// Nothing here allocates, locks or fails. Whatever the inputs, the accumulations
// read only the two tables and lattice entries 0..255 (always through an 8-bit
// index) and write only row[first] .. row[end - 1]. Their work per column is
// bounded whatever `octaves`: past 63 levels every further level only repeats the
// contribution of an earlier one, and such levels are added at once, with the
// same wrapping sum.
#pragma once

#include <cstdint>

namespace glint {

// Smoothstep weights: FadeTable[i] = floor(i^2 * (384 - i) / 128), 0 .. 65533.
extern const uint32_t FadeTable[256];
// Hash of integer lattice coordinates: each of 0..255 once, none at its own index.
extern const uint32_t PermutationTable[256];

constexpr int kNoiseLatticeEntries = 768;

// One per effect object. Entries 0..255 are read; 256..767 are filled and unused.
struct NoiseLattice {
    uint32_t entry[kNoiseLatticeEntries];
};

// 1 exactly when the packed path can run: on x86 when the processor executes the
// packed 64-bit integer (MMX) instructions; in a build without the x86 kernels
// (any other processor) always, the packed path then running in its plain-integer
// form. 0 otherwise: the effect's usePackedArithmetic. Never fails.
int32_t ProbePackedArithmetic();

// The generator the lattice is drawn from: the linear congruential rand() of the
// Windows C run-time. Seeding sets the state to the seed; each draw advances it to
// state * 214013 + 2531011 (mod 2^32) and yields bits 16..30 of the new state.
struct LatticeRandom {
    explicit constexpr LatticeRandom(uint32_t seed) : state(seed) {}
    constexpr uint32_t Next() {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    }
    uint32_t state;
};

// Whether the fill draws from the C run-time's process-wide srand/rand. True on
// Windows only, where that generator is LatticeRandom's and clients of the DLL may
// rely on Initialize reseeding it. Every other build (any processor, WebAssembly
// too) runs LatticeRandom on a state private to each fill: the same lattice, no
// shared state between fills, and the process's generator left alone.
#if defined(_WIN32)
constexpr bool kLatticeDrawsFromProcessRandom = true;
#else
constexpr bool kLatticeDrawsFromProcessRandom = false;
#endif

// Fills all 768 entries from 1536 draws after seeding with `seed`, two draws per
// entry, a before b: entry = (a * b) & 0xFFFF (16-bit form, usePackedArithmetic 0)
// or ((a * b) >> 1) & 0x7FFF (15-bit form, usePackedArithmetic 1). Where the draws
// come from the process's generator (kLatticeDrawsFromProcessRandom), that is
// srand(seed) and leaves it 1536 draws past the seed; elsewhere nothing outside the
// call changes, and fills may run on several threads at once.
void FillNoiseLattice(NoiseLattice& lattice, int32_t usePackedArithmetic, uint32_t seed);

// Scalar accumulation (16-bit lattice). Adds `octaves` levels of noise into
// row[first] .. row[end - 1]. x0, dx and z0 are unsigned (halved logically between
// levels), y0 is signed (halved arithmetically); dx is at most 0x10000 (a larger step is taken as
// 0x10000).
void AccumulateNoiseRow(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                        int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end);

// Final shift and y halving of the packed accumulation.
enum class PackedNoiseForm : int32_t {
    QuarterScale,      // level n shifted by n + 1, saturating at 32; y halved logically
    HalfScale,         // level n shifted by n modulo 32; y halved logically
    HalfScaleSignedY,  // level n shifted by n, saturating at 32; y halved arithmetically
};

// Packed accumulation (15-bit lattice): the same noise in 15-bit weights, each blend
// one multiply-add of signed 16-bit lanes. About a quarter (QuarterScale) or half
// (the half forms) of the scalar row. Leaves the packed-register state in use.
void AccumulateNoiseRowPacked(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                              int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                              PackedNoiseForm form);

// ---- Column plans: the packed accumulation of a whole frame.
//
// A column's x coordinate, fade weight and lattice cell at each level depend only
// on x0, dx, octaves and the column range, not on the row. A renderer that
// accumulates many rows with the same x inputs lays them out once per frame:
//     ReserveNoiseColumnPlan(plan, outputWidth);          // with the row buffers
//     ...
//     PackedStateScope packed;                             // per Render
//     PlanNoiseColumns(plan, lattice, x0, dx, octaves, left, right);
//     for each row: AccumulateNoiseRowPacked(packed, plan, row, y0, z0, form);
// which adds exactly what AccumulateNoiseRowPacked(lattice, row, x0, dx, y0, z0,
// octaves, left, right, form) adds. Only levels with a non-zero step (at most the
// first 17, since dx is at most 0x10000) keep per-column data; later levels have
// one x for the whole row. Corner values are still computed once per row and cell.
//
// Planning allocates nothing: the buffers come from ReserveNoiseColumnPlan. When
// they are too small for the range, or dx is above 0x10000, PlanNoiseColumns
// returns false and the plan's rows take the unplanned accumulation instead, with
// the same result. The lattice must not change between planning and the rows.

// A frame's column layout: a handle whose contents are the engine's own (an
// effect keeps one per field and uses only the functions below). It holds no
// buffers until ReserveNoiseColumnPlan.
class NoiseColumnPlan {
  public:
    NoiseColumnPlan();
    ~NoiseColumnPlan();
    NoiseColumnPlan(const NoiseColumnPlan&) = delete;
    NoiseColumnPlan& operator=(const NoiseColumnPlan&) = delete;

    // The engine's state, constructed in place; opaque outside the engine.
    alignas(16) unsigned char engineState[1024];
};

// Grows the plan's buffers to hold ranges of up to `columns` columns (they never
// shrink). False, with the plan unchanged, when the allocation fails.
bool ReserveNoiseColumnPlan(NoiseColumnPlan& plan, uint32_t columns);

// Lays out the columns first .. end - 1 for the given x inputs. True when the rows
// will use the plan; false when they fall back to the unplanned accumulation
// (buffers too small, or dx above 0x10000). Nothing is allocated.
bool PlanNoiseColumns(NoiseColumnPlan& plan, const NoiseLattice* lattice, uint32_t x0, uint32_t dx,
                      int32_t octaves, int32_t first, int32_t end);
// Whether the last PlanNoiseColumns laid the columns out.
bool NoiseColumnsPlanned(const NoiseColumnPlan& plan);

// Empties the packed-register state (emms) so that floating-point code may run.
// A no-op where there are no packed registers.
void ClearPackedState();

// The packed-register state of one renderer's work: it is emptied once, when the
// scope ends, on every way out of the renderer. The planned accumulation takes
// the scope, so that no renderer accumulates from a plan without one.
class PackedStateScope {
  public:
    PackedStateScope() = default;
    ~PackedStateScope() { ClearPackedState(); }
    PackedStateScope(const PackedStateScope&) = delete;
    PackedStateScope& operator=(const PackedStateScope&) = delete;
};

// Packed accumulation of one row from a plan: row[first] .. row[end - 1] of the
// plan's range receive what the unplanned form gives for the planned x inputs.
// Uses the plan's scratch buffers, so one plan serves one row at a time.
void AccumulateNoiseRowPacked(const PackedStateScope& scope, const NoiseColumnPlan& plan,
                              int32_t* row, int32_t y0, uint32_t z0, PackedNoiseForm form);

}  // namespace glint
