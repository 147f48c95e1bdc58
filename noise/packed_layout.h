// The packed kernels' shared pieces: the column plan's state and layout, and the
// packed instructions written out on single lanes. Internal to the noise engine
// (and its tests and benchmarks): effects see a NoiseColumnPlan and the functions
// of noise.h only.
#pragma once

#include <cstddef>
#include <new>

#include "noise/lattice_hash.h"
#include "noise/level_tail.h"
#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace glint {

// Levels that keep per-column data: a step of at most 0x10000 is 0 from level 17.
constexpr int kPlannedLevels = 17;

// ---- The column plan's layout, shared by the kernels.
//
// Levels 0 .. varyingLevels - 1 (k halvings, finest first) have a non-zero step;
// every later level has step 0 and thus one x for the whole row. For a varying
// level each row computes the corner value of every cell the range crosses (plus
// padding) into `corners`, then pairs (c(cell), c(cell + 1)) into `pairs`. The
// columns go in groups of eight; a block per group and varying level holds each
// column's x weights and its cell relative to the group's first cell, so that a
// row's work per column is one lookup of a pair and one multiply-add per level.

// One group of eight columns at one level. A column's pair is
// pairs[pairBase + index[i]]; its weight word is (0x7FFF - hx) | hx << 16, so that
// a multiply-add with the pair (c0 low, c1 high) gives c0 (0x7FFF - hx) + c1 hx.
// Columns past the range's end have index 0 and weight 0.
struct NoisePlanBlock {
    uint32_t weights[8];
    uint32_t pairBase;
    uint8_t index[8];
    uint32_t unused;
};
static_assert(sizeof(NoisePlanBlock) == 48, "blocks pack tightly");

// Pairs past a level's own that a kernel may read (and ignore): the AVX-512
// kernel reads sixteen from the first cell of two groups, up to eight more than
// the level holds. The pair buffers end with this many spare entries.
constexpr uint32_t kPairReadSlack = 8;

// Corners are computed sixteen cells at a time from latticeLanes, which reads
// sixteen entries from any start 0 .. 255 without wrapping.
constexpr int kCornerChunk = 16;
constexpr int kLatticeLanes = 256 + kCornerChunk;

// What a NoiseColumnPlan holds: the planned x inputs, the layout, the buffers
// that ReserveNoiseColumnPlan sizes, and the composed lattice.
struct NoisePlanState {
    struct Level {
        uint32_t cellStart;   // cell of the range's first column
        uint32_t pairOffset;  // the level's pairs in `pairs`
        uint32_t pairCount;   // pairs computed per row: a multiple of 8
    };
    const NoiseLattice* lattice = nullptr;
    uint32_t x0 = 0, dx = 0;
    int32_t octaves = 0, first = 0, end = 0;
    uint32_t columns = 0;       // end - first, 0 for an empty range
    int32_t varyingLevels = 0;  // levels 0 .. varyingLevels - 1 have a step
    int32_t groups = 0;         // of 8 columns; the last may be partial
    bool laidOut = false;       // false: rows take the unplanned accumulation
    Level level[kPlannedLevels] = {};
    NoisePlanBlock* blocks = nullptr;  // [group * varyingLevels + level]
    uint32_t* pairs = nullptr;         // per-row scratch
    int16_t* corners = nullptr;        // per-row scratch, one level at a time
    uint32_t columnCapacity = 0, groupCapacity = 0, pairCapacity = 0, cornerCapacity = 0;
    unsigned char* storage = nullptr;  // owned by the plan; holds the three buffers
    int16_t latticeLanes[kLatticeLanes] = {};
};

// The state inside a plan's storage (constructed there by the plan).
inline NoisePlanState& PlanState(NoiseColumnPlan& plan) {
    return *std::launder(reinterpret_cast<NoisePlanState*>(plan.engineState));
}
inline const NoisePlanState& PlanState(const NoiseColumnPlan& plan) {
    return *std::launder(reinterpret_cast<const NoisePlanState*>(plan.engineState));
}

// Pairs a level needs for `span` cells: a group may read eight pairs from its
// last cell, rounded up to whole groups of eight.
constexpr uint32_t LevelPairCount(uint32_t span) {
    return (span + 7 + 7) & ~7u;
}
// Corners behind those pairs (one more than the pairs), in whole chunks.
constexpr uint32_t LevelCornerCount(uint32_t pairCount) {
    return (pairCount + 1 + kCornerChunk - 1) & ~uint32_t(kCornerChunk - 1);
}

// Lays out the plan's columns for columns first + offset .. end - 1 of a row that
// starts at x0 with step dx: the level-k coordinate of that range's first column
// is (x0 >> k) + offset (dx >> k). Uses the plan's buffers and capacities and
// fills everything but the lattice; false when the buffers are too small or dx is
// above 0x10000 (cells would not be crossed one at a time).
bool LayOutNoiseColumns(NoisePlanState& plan, LevelBlockFiller fill, uint32_t x0, uint32_t dx,
                        int32_t octaves, uint32_t offset, uint32_t columns);
// latticeLanes[t] = low 16 bits of lattice[PermutationTable[t mod 256]].
void ComposeLatticeLanes(NoisePlanState& plan, const NoiseLattice* lattice);

// Buffer sizes for ranges of up to `columns` (at least 1) columns. Level k
// crosses at most ((columns - 1) >> k) + 2 cells for any start, its step being at
// most 0x10000 >> k.
constexpr uint32_t PlanGroupCapacity(uint32_t columns) {
    return (columns / 8 + (columns % 8 != 0)) * kPlannedLevels;
}
constexpr uint32_t PlanPairCapacity(uint32_t columns) {
    uint32_t pairs = 0;
    for (int k = 0; k < kPlannedLevels; ++k) pairs += LevelPairCount(((columns - 1) >> k) + 2);
    return pairs;
}
constexpr uint32_t PlanCornerCapacity(uint32_t columns) {
    return LevelCornerCount(LevelPairCount(columns - 1 + 2));
}

// The unplanned accumulation through a plan-based kernel: at most kChunkColumns
// columns at a time, laid out in local buffers.
constexpr uint32_t kChunkColumns = 64;
void AccumulateRowThroughPlans(PlannedRowKernel kernel, LevelBlockFiller fill,
                               const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                               int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                               PackedNoiseForm form);

// ---- Scalar pieces of the packed arithmetic, shared by every kernel.

// One group of a level's blocks, `valid` (1 .. 8) columns from the given cell
// (relative to the level's first) and fraction on, which it advances past them.
// Cell and fraction are tracked as the unplanned accumulation tracks them (a step
// of at most one cell carries at most one).
inline void FillPlanGroup(NoisePlanBlock& block, uint32_t valid, uint32_t& cell, uint32_t& fraction,
                          uint32_t step, uint32_t pairOffset) {
    block.pairBase = pairOffset + cell;
    block.unused = 0;
    const uint32_t groupCell = cell;
    for (uint32_t i = 0; i < 8; ++i) {
        if (i >= valid) {
            block.weights[i] = 0;
            block.index[i] = 0;
            continue;
        }
        const uint32_t fade = FadeTable[fraction >> 8];
        block.weights[i] = ((0xFFFF - fade) >> 1) | ((fade >> 1) << 16);
        block.index[i] = static_cast<uint8_t>(cell - groupCell);
        fraction += step;
        cell += fraction >> 16;
        fraction &= 0xFFFF;
    }
}

// The packed instructions, one lane at a time.
inline int16_t Lane(uint32_t value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
// pmaddwd on one 32-bit lane: two signed 16-bit products summed, wrapping. Each
// product fits 32 bits; only -32768 * -32768 twice overflows the sum.
inline uint32_t MultiplyAdd(int16_t a0, int16_t b0, int16_t a1, int16_t b1) {
    return static_cast<uint32_t>(int32_t{a0} * b0) + static_cast<uint32_t>(int32_t{a1} * b1);
}
// packssdw on one lane: signed saturation of a 32-bit value to 16 bits.
inline int16_t SaturateToLane(uint32_t value) {
    const int32_t v = static_cast<int32_t>(value);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The shift of a level's contributions. psrad with a 64-bit count fills the lane
// with its sign for every amount of 32 or more, which is what a shift by 31 does;
// HalfScale takes the amount modulo 32 instead.
inline int PackedLevelShift(int32_t n, PackedNoiseForm form) {
    const uint32_t amount =
        static_cast<uint32_t>(n) + (form == PackedNoiseForm::QuarterScale ? 1 : 0);
    if (form == PackedNoiseForm::HalfScale) return static_cast<int>(amount & 31);
    return amount >= 32 ? 31 : static_cast<int>(amount);
}

// The z and y hashing and half weights of one level, set up once per row.
struct PackedLevelHash {
    uint32_t q00, q01, q10, q11;
    int16_t hz, hzc, hy, hyc;
};

inline PackedLevelHash HashPackedLevel(uint32_t y, uint32_t z) {
    const uint32_t* F = FadeTable;
    PackedLevelHash h;
    h.hz = static_cast<int16_t>(F[(z >> 8) & 255] >> 1);
    h.hzc = static_cast<int16_t>(0x7FFF - h.hz);
    h.hy = static_cast<int16_t>(F[(y >> 8) & 255] >> 1);
    h.hyc = static_cast<int16_t>(0x7FFF - h.hy);
    const LatticeHash q = HashLatticeLevel(z >> 16, y >> 16);
    h.q00 = q.q00;
    h.q01 = q.q01;
    h.q10 = q.q10;
    h.q11 = q.q11;
    return h;
}

// y halved between levels: arithmetically in HalfScaleSignedY only.
inline uint32_t HalvePackedY(uint32_t y, PackedNoiseForm form) {
    return form == PackedNoiseForm::HalfScaleSignedY
               ? static_cast<uint32_t>(static_cast<int32_t>(y) >> 1)
               : y >> 1;
}

// The corner value of lattice column u from the composed lanes: the z blends of
// both y corners, saturated to lanes, then the y blend. At most 32766 whatever the
// lattice holds (a and b saturate to 0 .. 32767 and the y weights sum to 32767).
inline int32_t PackedCorner(const int16_t* lanes, const PackedLevelHash& h, uint32_t u) {
    const uint32_t b = MultiplyAdd(lanes[(h.q11 + u) & 255], h.hz, lanes[(h.q01 + u) & 255], h.hzc);
    const uint32_t a = MultiplyAdd(lanes[(h.q10 + u) & 255], h.hz, lanes[(h.q00 + u) & 255], h.hzc);
    return static_cast<int32_t>(
        MultiplyAdd(SaturateToLane(b >> 15), h.hy, SaturateToLane(a >> 15), h.hyc) >> 15);
}

// The x blend of two corners at a fade entry, centred (no lane value can make the
// multiply-add wrap here).
inline int32_t PackedColumnValue(int32_t c0, int32_t c1, uint32_t fade) {
    const int32_t hx = static_cast<int32_t>(fade >> 1);
    const int32_t hxc = static_cast<int32_t>((0xFFFF - fade) >> 1);
    return c1 * hx + c0 * hxc - 0x1FFFFFFF;
}

// What one level with step 0 adds to every column of the row at coordinate x.
inline uint32_t ConstantLevelContribution(const int16_t* lanes, const PackedLevelHash& h,
                                          uint32_t x, int shift) {
    const uint32_t cell = x >> 16;
    const int32_t d = PackedColumnValue(
        PackedCorner(lanes, h, cell), PackedCorner(lanes, h, cell + 1), FadeTable[(x >> 8) & 255]);
    return static_cast<uint32_t>(d >> shift);
}

// Per-row set-up of a planned accumulation that is the same in every kernel: the
// hashing and shift of each varying level, and the sum of all levels with step 0,
// which every column receives (sums wrap, so their order does not matter). Past
// 63 levels, those that only repeat others are summed at once (level_tail.h).
inline uint32_t SetUpPlannedRow(const NoisePlanState& plan, int32_t y0, uint32_t z0,
                                PackedNoiseForm form, PackedLevelHash* hashes, int* shifts) {
    const LevelShift kind = PackedLevelShiftKind(form);
    const int32_t levels = EvaluatedLevels(plan.octaves, kind);
    uint32_t x = plan.x0, y = static_cast<uint32_t>(y0), z = z0;
    uint32_t constant = 0;
    for (int32_t k = 0; k < levels; ++k) {
        const PackedLevelHash h = HashPackedLevel(y, z);
        // the same shift as level k of all plan.octaves levels
        const int shift = PackedLevelShift(levels - 1 - k, form);
        if (k < plan.varyingLevels) {
            hashes[k] = h;
            shifts[k] = shift;
        } else {
            constant += ConstantLevelContribution(plan.latticeLanes, h, x, shift);
        }
        x >>= 1;
        z >>= 1;
        y = HalvePackedY(y, form);
    }
    if (levels < plan.octaves) {
        // x and z are 0 now (at least 32 halvings) and y is the left-out levels' y.
        const int32_t d = static_cast<int32_t>(
            ConstantLevelContribution(plan.latticeLanes, HashPackedLevel(y, z), x, 0));
        constant += OmittedLevelsSum(plan.octaves, kind, d);
    }
    return constant;
}

}  // namespace glint
