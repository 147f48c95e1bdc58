// Column plans: the row-independent part of the packed accumulation laid out once
// per frame, the plain-integer kernel that reads them, and the chunked form that
// lets a plan-based kernel serve the unplanned accumulation from local buffers.
#include <cstddef>
#include <cstdint>
#include <new>

#include "noise/packed_layout.h"

namespace glint {

// A layout made once for a range of columns is reused row after row: per level and group of eight
// columns it keeps the fade weights and which pair of neighbouring corners each column blends.
// Storage must be reserved for enough columns before PlanNoiseColumns, or the layout fails. A row
// kernel then hashes y and z, rewrites the pairs and blends them with the stored weights. Since
// those pairs live in the plan's own buffers, two rows cannot use one plan at the same time.
// AccumulateRowThroughPlans follows the same path with stack buffers, one chunk of columns after
// another.
static_assert(sizeof(NoisePlanState) <= sizeof(NoiseColumnPlan::engineState),
              "the plan's state fits its handle");
static_assert(alignof(NoisePlanState) <= 16, "the handle aligns the plan's state");

namespace {

// Rounds up without forming columns + 7, which would wrap near 2^32: 17 columns give 2 + 1 = 3
// groups.
uint32_t GroupsOf(uint32_t columns) {
    return columns / 8 + (columns % 8 != 0);
}

constexpr uint64_t kAlignment = 64;

uint64_t RoundUp(uint64_t bytes) {
    return (bytes + kAlignment - 1) & ~(kAlignment - 1);
}

}  // namespace

// The state is built inside the handle's own bytes, so the destructor has to end its life by hand,
// after freeing the storage it points to.
NoiseColumnPlan::NoiseColumnPlan() {
    new (engineState) NoisePlanState();
}

NoiseColumnPlan::~NoiseColumnPlan() {
    NoisePlanState& plan = PlanState(*this);
    delete[] plan.storage;
    plan.~NoisePlanState();
}

// Buffers only grow. A request within the capacity keeps the current layout, and a failed one
// leaves the old buffers and layout untouched. Zero columns return at the first test, so columns -
// 1 below cannot wrap.
bool ReserveNoiseColumnPlan(NoiseColumnPlan& handle, uint32_t columns) {
    NoisePlanState& plan = PlanState(handle);
    if (columns <= plan.columnCapacity) return true;
    // Sizes in 64 bits: a width near the largest accepted one would wrap 32 bits.
    const uint64_t groupBytes =
        RoundUp(uint64_t{GroupsOf(columns)} * kPlannedLevels * sizeof(NoisePlanBlock));
    uint64_t pairCount = 0;  // PlanPairCapacity, without wrapping
    // Level k steps at most 0x10000 >> k, so the columns cross at most (columns - 1) >> k whole
    // cells, plus one for the starting fraction and one for the first cell. Ten columns at k = 1
    // need up to (9 >> 1) + 2 = 6.
    for (int k = 0; k < kPlannedLevels; ++k) pairCount += LevelPairCount(((columns - 1) >> k) + 2);
    const uint64_t pairBytes = RoundUp((pairCount + kPairReadSlack) * sizeof(uint32_t));
    const uint64_t cornerBytes = RoundUp(uint64_t{PlanCornerCapacity(columns)} * sizeof(int16_t));
    const uint64_t total = groupBytes + pairBytes + cornerBytes + kAlignment;
    // The counts are kept in 32-bit fields, and where size_t has 32 bits the cast below would cut
    // a larger total short.
    if (uint64_t{GroupsOf(columns)} * kPlannedLevels > UINT32_MAX || pairCount > UINT32_MAX ||
        total > SIZE_MAX)
        return false;
    unsigned char* storage = new (std::nothrow) unsigned char[static_cast<size_t>(total)];
    if (!storage) return false;

    delete[] plan.storage;
    plan.storage = storage;
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
    // Skips up to 63 bytes, which the extra kAlignment in total pays for. A start 16 past a
    // boundary moves by 48; the outer remainder turns 64 into 0 for an aligned start.
    unsigned char* base = storage + ((kAlignment - start % kAlignment) % kAlignment);
    plan.blocks = reinterpret_cast<NoisePlanBlock*>(base);
    plan.pairs = reinterpret_cast<uint32_t*>(base + groupBytes);
    plan.corners = reinterpret_cast<int16_t*>(base + groupBytes + pairBytes);
    plan.columnCapacity = columns;
    plan.groupCapacity = PlanGroupCapacity(columns);
    plan.pairCapacity = static_cast<uint32_t>(pairCount);
    plan.cornerCapacity = PlanCornerCapacity(columns);
    plan.laidOut = false;  // the old layout's buffers are gone
    return true;
}

// Blocks of one level lie stride apart, because a group keeps all its levels side by side. Twenty
// columns are filled as groups of 8, 8 and 4.
void FillLevelBlocksPlain(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                          uint32_t fraction, uint32_t step, uint32_t pairOffset) {
    uint32_t cell = 0;
    for (uint32_t done = 0; done < columns; done += 8, first += stride)
        FillPlanGroup(*first, columns - done < 8 ? columns - done : 8, cell, fraction, step,
                      pairOffset);
}

// The level and group counts stay 0 until every level has fitted, so a false return leaves no
// half-made layout for a kernel to walk.
bool LayOutNoiseColumns(NoisePlanState& plan, LevelBlockFiller fill, uint32_t x0, uint32_t dx,
                        int32_t octaves, uint32_t offset, uint32_t columns) {
    plan.x0 = x0;
    plan.dx = dx;
    plan.octaves = octaves;
    plan.columns = columns;
    plan.varyingLevels = 0;
    plan.groups = 0;
    if (octaves <= 0 || columns == 0) return true;  // nothing to add
    if (dx > 0x10000 || columns > plan.columnCapacity) return false;

    // A level whose step has shifted down to 0 has the same x in every column and gets no blocks:
    // dx = 5 steps by 5, 2, 1, then 0.
    int32_t varying = 0;
    while (varying < octaves && varying < kPlannedLevels && (dx >> varying) != 0) ++varying;
    const uint32_t groups = GroupsOf(columns);
    if (uint64_t{groups} * static_cast<uint32_t>(varying) > plan.groupCapacity) return false;

    uint32_t pairOffset = 0;
    for (int32_t k = 0; k < varying; ++k) {
        const uint32_t step = dx >> k;
        // The offset multiplies the already shifted step, so a chunk starts exactly where a layout
        // of the whole row would be. With dx = 3, k = 1 and offset 128 that adds 128, not 192.
        // Wrapping is harmless, as cells are used modulo 256.
        const uint32_t x = (x0 >> k) + offset * step;
        const uint32_t fraction = x & 0xFFFF;
        // Cells from the first column's to the last's, in 64 bits because the product can pass
        // 2^32. Fraction 0xC000, step 0x8000 and 4 columns reach 0x24000, so the span is 3.
        const uint64_t span = ((fraction + uint64_t{columns - 1} * step) >> 16) + 1;
        const uint32_t pairCount = LevelPairCount(static_cast<uint32_t>(span));
        // The span is tested at full width because pairCount was made from its low 32 bits.
        // Subtracting pairOffset, which never exceeds the capacity, avoids a sum that could wrap.
        if (span > plan.pairCapacity || pairCount > plan.pairCapacity - pairOffset ||
            LevelCornerCount(pairCount) > plan.cornerCapacity)
            return false;
        plan.level[k] = {x >> 16, pairOffset, pairCount};

        fill(plan.blocks + k, static_cast<uint32_t>(varying), columns, fraction, step, pairOffset);
        pairOffset += pairCount;
    }
    plan.varyingLevels = varying;
    plan.groups = static_cast<int32_t>(groups);
    return true;
}

// Applies the permutation in advance, so kernels index by hash sum alone. Lanes from 256 on repeat
// the first ones: eight lanes loaded from 250 run on into entries 0 and 1 without a wrap. This is
// a copy, so later changes to the lattice need a new plan.
void ComposeLatticeLanes(NoisePlanState& plan, const NoiseLattice* lattice) {
    for (int t = 0; t < kLatticeLanes; ++t)
        plan.latticeLanes[t] = Lane(lattice->entry[PermutationTable[t & 255]]);
}

namespace {
bool g_columnPlansEnabled = true;
}

// Takes effect at the next PlanNoiseColumns; plans already laid out stay usable.
void EnableColumnPlans(bool enabled) {
    g_columnPlansEnabled = enabled;
}

// An empty range counts as planned, with nothing to add. With plans disabled the layout is still
// computed, but the plan is reported as not laid out.
bool PlanNoiseColumns(NoiseColumnPlan& handle, const NoiseLattice* lattice, uint32_t x0,
                      uint32_t dx, int32_t octaves, int32_t first, int32_t end) {
    NoisePlanState& plan = PlanState(handle);
    plan.lattice = lattice;
    plan.first = first;
    plan.end = end;
    const uint32_t columns =
        end > first ? static_cast<uint32_t>(end) - static_cast<uint32_t>(first) : 0;
    plan.laidOut = LayOutNoiseColumns(plan, ActiveLevelFiller(), x0, dx, octaves, 0, columns) &&
                   g_columnPlansEnabled;
    if (plan.laidOut && plan.columns != 0 && plan.octaves > 0) ComposeLatticeLanes(plan, lattice);
    return plan.laidOut;
}

bool NoiseColumnsPlanned(const NoiseColumnPlan& plan) {
    return PlanState(plan).laidOut;
}

// row points at the plan's first column, not at column 0 of the full row.
void AccumulatePlannedRowPlain(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                               PackedNoiseForm form) {
    PackedLevelHash hashes[kPlannedLevels];
    int shifts[kPlannedLevels];
    const uint32_t constant = SetUpPlannedRow(plan, y0, z0, form, hashes, shifts);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    const uint32_t groups = static_cast<uint32_t>(plan.groups);
    // Guards the groups - 1 below. A dx of 0 still has groups, but no levels, so its columns go on
    // to receive the constant.
    if (groups == 0) return;
    const uint32_t lastValid = plan.columns - (groups - 1) * 8;
    for (uint32_t k = 0; k < levels; ++k) {
        const NoisePlanState::Level& level = plan.level[k];
        uint32_t* pairs = plan.pairs + level.pairOffset;
        // Only the pairs that columns read: up to the last column's (the padding
        // is for kernels that read eight pairs at a time).
        const NoisePlanBlock& last = plan.blocks[(groups - 1) * levels + k];
        // With pairOffset 16, a last pairBase of 18 and a last index of 3, 2 + 3 + 1 = 6 pairs are
        // read.
        const uint32_t used = last.pairBase - level.pairOffset + last.index[lastValid - 1] + 1;
        int32_t c0 = PackedCorner(plan.latticeLanes, hashes[k], level.cellStart);
        for (uint32_t r = 0; r < used; ++r) {
            const int32_t c1 = PackedCorner(plan.latticeLanes, hashes[k], level.cellStart + r + 1);
            // Corners are never negative, so c0 leaves the upper half clear for c1. Each right
            // corner is kept as the next left one, saving a second evaluation.
            pairs[r] = static_cast<uint32_t>(c0) | static_cast<uint32_t>(c1) << 16;
            c0 = c1;
        }
    }

    // Level by level, eight columns at a time, into the row: every sum wraps, so
    // the order of the additions does not change the result.
    uint32_t* const out = reinterpret_cast<uint32_t*>(row);
    for (uint32_t k = 0; k < levels; ++k) {
        const int shift = shifts[k];
        for (uint32_t g = 0; g < groups; ++g) {
            const NoisePlanBlock& b = plan.blocks[g * levels + k];
            const uint32_t* const pairs = plan.pairs + b.pairBase;
            uint32_t* const o = out + g * 8;
            const uint32_t valid = plan.columns - g * 8 < 8 ? plan.columns - g * 8 : 8;
            if (b.index[7] == 0 && valid == 8) {
                // The eight columns lie in one cell (the indices never decrease), and
                // a column's weights sum to 0x7FFF, so c0 (0x7FFF - hx) + c1 hx is
                // c0 0x7FFF + (c1 - c0) hx, exactly (corners are 0 .. 32766).
                const int32_t c0 = Lane(pairs[0]), c1 = Lane(pairs[0] >> 16);
                // Everything fits in 32 signed bits: with both corners at 32766, base is
                // 1073643522 - 536870911 = 536772611.
                const int32_t base = c0 * 0x7FFF - 0x1FFFFFFF, rise = c1 - c0;
                for (uint32_t i = 0; i < 8; ++i) {
                    const int32_t hx = static_cast<int32_t>(b.weights[i] >> 16);
                    o[i] += static_cast<uint32_t>((base + rise * hx) >> shift);
                }
                continue;
            }
            for (uint32_t i = 0; i < valid; ++i) {
                const uint32_t pair = pairs[b.index[i]];
                const uint32_t w = b.weights[i];
                // pmaddwd of (c0, c1) with (0x7FFF - hx, hx)
                const int32_t d = static_cast<int32_t>(
                    MultiplyAdd(Lane(pair), Lane(w), Lane(pair >> 16), Lane(w >> 16)) -
                    0x1FFFFFFFu);
                // Each level is shifted before it is added and rounds down by itself (-5 >> 1 is
                // -3), so summing first and shifting once would change results.
                o[i] += static_cast<uint32_t>(d >> shift);
            }
        }
    }
    if (constant != 0)
        for (uint32_t j = 0; j < plan.columns; ++j) out[j] += constant;
}

void AccumulateRowThroughPlans(PlannedRowKernel kernel, LevelBlockFiller fill,
                               const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                               int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                               PackedNoiseForm form) {
    if (octaves <= 0 || end <= first) return;
    if (dx > 0x10000) {
        // Outside the accumulation's contract: keep the plain kernel's behaviour.
        AccumulateNoiseRowPackedPlain(lattice, row, x0, dx, y0, z0, octaves, first, end, form);
        return;
    }
    constexpr uint32_t kGroups = kChunkColumns / 8 * kPlannedLevels;
    constexpr uint32_t kPairs = PlanPairCapacity(kChunkColumns);
    constexpr uint32_t kCorners = PlanCornerCapacity(kChunkColumns);
    alignas(64) NoisePlanBlock blocks[kGroups];
    alignas(64) uint32_t pairs[kPairs + kPairReadSlack];
    alignas(64) int16_t corners[kCorners];
    NoisePlanState plan;
    plan.blocks = blocks;
    plan.pairs = pairs;
    plan.corners = corners;
    plan.columnCapacity = kChunkColumns;
    plan.groupCapacity = kGroups;
    plan.pairCapacity = kPairs;
    plan.cornerCapacity = kCorners;
    // Once is enough for all chunks, since the lanes depend on the lattice and not on the columns.
    ComposeLatticeLanes(plan, lattice);

    uint32_t* const begin = reinterpret_cast<uint32_t*>(row) + first;
    const uint32_t columns = static_cast<uint32_t>(end) - static_cast<uint32_t>(first);
    // Each layout overwrites the one before, so a chunk's kernel must run before the next is laid
    // out. x0 stays fixed and done supplies the offset, while the row pointer moves on by the same
    // count.
    for (uint32_t done = 0; done < columns;) {
        const uint32_t count = columns - done < kChunkColumns ? columns - done : kChunkColumns;
        LayOutNoiseColumns(plan, fill, x0, dx, octaves, done, count);  // always fits
        kernel(plan, reinterpret_cast<int32_t*>(begin + done), y0, z0, form);
        done += count;
    }
}

}  // namespace glint
