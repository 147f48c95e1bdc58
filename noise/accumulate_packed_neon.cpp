// Packed row accumulation on the ARM64 NEON registers: the MMX kernel's formulas
// on 128-bit registers, eight columns (or eight cells' corners) a step.
//
// pmaddwd has no single NEON instruction; its two forms here are exact:
// - a blend of two separate vectors of lanes is a widening multiply (vmull) and a
//   widening multiply-accumulate (vmlal), whose 32-bit sums wrap as pmaddwd's do;
// - a blend of interleaved pairs (a column's c0, c1 times its hxc, hx) is the
//   widening products of the adjacent lanes added pairwise (vpaddq).
// A group's eight pair lookups are two table lookups (tbl) in the eight pairs that
// start at its first cell: a column of a group lies at most seven cells past it.
//
// Advanced SIMD is part of every ARMv8-A processor, so nothing here needs a
// processor query.
#include <arm_neon.h>

#include "noise/packed_layout.h"

namespace glint {
namespace {

// Corners of cells cellStart + i, i < count (a multiple of 8): L00 (0x7FFF - hz) +
// L10 hz and L01 (0x7FFF - hz) + L11 hz, shifted right logically by 15 and
// saturated to 16 bits, give a and b; a (0x7FFF - hy) + b hy, shifted and
// saturated likewise, gives the corner.
inline void Corners(const int16_t* lanes, const PackedLevelHash& h, uint32_t cellStart,
                    uint32_t count, int16_t* out) {
    const int16x4_t hz = vdup_n_s16(h.hz), hzc = vdup_n_s16(h.hzc);
    const int16x4_t hy = vdup_n_s16(h.hy), hyc = vdup_n_s16(h.hyc);
    // The blend of lanes x (weight wx) and y (weight wy), shifted and saturated.
    const auto blend = [](int16x8_t x, int16x4_t wx, int16x8_t y, int16x4_t wy) {
        const int32x4_t low = vmlal_s16(vmull_s16(vget_low_s16(x), wx), vget_low_s16(y), wy);
        const int32x4_t high = vmlal_s16(vmull_s16(vget_high_s16(x), wx), vget_high_s16(y), wy);
        return vcombine_s16(
            vqmovn_s32(vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(low), 15))),
            vqmovn_s32(vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(high), 15))));
    };
    for (uint32_t i = 0; i < count; i += 8) {
        const uint32_t u = cellStart + i;
        const int16x8_t l00 = vld1q_s16(lanes + ((h.q00 + u) & 255));
        const int16x8_t l10 = vld1q_s16(lanes + ((h.q10 + u) & 255));
        const int16x8_t l01 = vld1q_s16(lanes + ((h.q01 + u) & 255));
        const int16x8_t l11 = vld1q_s16(lanes + ((h.q11 + u) & 255));
        const int16x8_t a = blend(l00, hzc, l10, hz);
        const int16x8_t b = blend(l01, hzc, l11, hz);
        vst1q_s16(out + i, blend(a, hyc, b, hy));
    }
}

// pairs[r] = corners[r] | corners[r + 1] << 16, r < count (a multiple of 8).
inline void Pairs(const int16_t* corners, uint32_t count, uint32_t* pairs) {
    for (uint32_t r = 0; r < count; r += 8) {
        const int16x8_t lo = vld1q_s16(corners + r);
        const int16x8_t hi = vld1q_s16(corners + r + 1);
        vst1q_u32(pairs + r, vreinterpretq_u32_s16(vzip1q_s16(lo, hi)));
        vst1q_u32(pairs + r + 4, vreinterpretq_u32_s16(vzip2q_s16(lo, hi)));
    }
}

// pmaddwd of four interleaved pairs with four weight words.
inline int32x4_t MultiplyAddPairs(int16x8_t pairs, int16x8_t weights) {
    return vpaddq_s32(vmull_s16(vget_low_s16(pairs), vget_low_s16(weights)),
                      vmull_high_s16(pairs, weights));
}

}  // namespace

// Eight columns per group at once: fractions t = fraction + i step (below 2^19),
// cells t >> 16 (0 .. 7 within a group), and the fade weights from their formula
// F[i] = i^2 (384 - i) >> 7 in 32-bit lanes. The last, partial group is filled as
// the plain filler fills it.
void FillLevelBlocksNeon(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                         uint32_t fraction, uint32_t step, uint32_t pairOffset) {
    const uint32_t stepLanes[4] = {0, step, 2 * step, 3 * step};
    const uint32x4_t lanes0 = vld1q_u32(stepLanes);
    const uint32x4_t lanes1 = vaddq_u32(lanes0, vdupq_n_u32(4 * step));
    const uint32x4_t byteMask = vdupq_n_u32(255);
    const uint32x4_t three84 = vdupq_n_u32(384);
    const uint32x4_t ones = vdupq_n_u32(0xFFFF);
    const auto weights = [&](uint32x4_t t) {
        const uint32x4_t i = vandq_u32(vshrq_n_u32(t, 8), byteMask);
        const uint32x4_t fade = vshrq_n_u32(vmulq_u32(vmulq_u32(i, i), vsubq_u32(three84, i)), 7);
        return vorrq_u32(vshrq_n_u32(vsubq_u32(ones, fade), 1),
                         vshlq_n_u32(vshrq_n_u32(fade, 1), 16));
    };
    uint32_t cell = 0, done = 0;
    for (; columns - done >= 8; done += 8, first += stride) {
        const uint32x4_t f = vdupq_n_u32(fraction);
        const uint32x4_t t0 = vaddq_u32(f, lanes0), t1 = vaddq_u32(f, lanes1);
        vst1q_u32(first->weights, weights(t0));
        vst1q_u32(first->weights + 4, weights(t1));
        const uint16x8_t cells =
            vcombine_u16(vmovn_u32(vshrq_n_u32(t0, 16)), vmovn_u32(vshrq_n_u32(t1, 16)));
        vst1_u8(first->index, vmovn_u16(cells));
        first->pairBase = pairOffset + cell;
        first->unused = 0;
        const uint32_t next = fraction + 8 * step;
        cell += next >> 16;
        fraction = next & 0xFFFF;
    }
    if (done < columns) FillPlanGroup(*first, columns - done, cell, fraction, step, pairOffset);
}

void AccumulatePlannedRowNeon(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                              PackedNoiseForm form) {
    PackedLevelHash hashes[kPlannedLevels];
    int shifts[kPlannedLevels];
    const uint32_t constant = SetUpPlannedRow(plan, y0, z0, form, hashes, shifts);
    for (int32_t k = 0; k < plan.varyingLevels; ++k) {
        const NoisePlanState::Level& level = plan.level[k];
        Corners(plan.latticeLanes, hashes[k], level.cellStart, LevelCornerCount(level.pairCount),
                plan.corners);
        Pairs(plan.corners, level.pairCount, plan.pairs + level.pairOffset);
    }

    // Byte selectors: column c's pair is bytes 4 index[c] .. 4 index[c] + 3.
    static const uint8_t kSpread[2][16] = {{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
                                           {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7}};
    static const uint8_t kByteOfPair[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const uint8x16_t spread0 = vld1q_u8(kSpread[0]), spread1 = vld1q_u8(kSpread[1]);
    const uint8x16_t byteOfPair = vld1q_u8(kByteOfPair);
    const int32x4_t centre = vdupq_n_s32(0x1FFFFFFF);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    const uint32_t groups = static_cast<uint32_t>(plan.groups);
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    for (uint32_t g = 0; g < groups; ++g, out += 8) {
        const NoisePlanBlock* blocks = plan.blocks + g * levels;
        int32x4_t sum0 = vdupq_n_s32(static_cast<int32_t>(constant));
        int32x4_t sum1 = sum0;
        for (uint32_t k = 0; k < levels; ++k) {
            const NoisePlanBlock& b = blocks[k];
            const uint8_t* base = reinterpret_cast<const uint8_t*>(plan.pairs + b.pairBase);
            const uint8x16x2_t table = {{vld1q_u8(base), vld1q_u8(base + 16)}};
            const uint8x8_t offsets = vshl_n_u8(vld1_u8(b.index), 2);
            const uint8x16_t spread = vcombine_u8(offsets, offsets);
            const uint8x16_t select0 = vaddq_u8(vqtbl1q_u8(spread, spread0), byteOfPair);
            const uint8x16_t select1 = vaddq_u8(vqtbl1q_u8(spread, spread1), byteOfPair);
            const int16x8_t pairs0 = vreinterpretq_s16_u8(vqtbl2q_u8(table, select0));
            const int16x8_t pairs1 = vreinterpretq_s16_u8(vqtbl2q_u8(table, select1));
            const int16x8_t weights0 = vreinterpretq_s16_u32(vld1q_u32(b.weights));
            const int16x8_t weights1 = vreinterpretq_s16_u32(vld1q_u32(b.weights + 4));
            const int32x4_t count = vdupq_n_s32(-shifts[k]);  // right by shifts[k]
            const int32x4_t d0 = vsubq_s32(MultiplyAddPairs(pairs0, weights0), centre);
            const int32x4_t d1 = vsubq_s32(MultiplyAddPairs(pairs1, weights1), centre);
            sum0 = vaddq_s32(sum0, vshlq_s32(d0, count));
            sum1 = vaddq_s32(sum1, vshlq_s32(d1, count));
        }
        const uint32_t valid = plan.columns - g * 8;
        if (valid >= 8) {
            vst1q_u32(out, vaddq_u32(vld1q_u32(out), vreinterpretq_u32_s32(sum0)));
            vst1q_u32(out + 4, vaddq_u32(vld1q_u32(out + 4), vreinterpretq_u32_s32(sum1)));
        } else {
            uint32_t sums[8];
            vst1q_u32(sums, vreinterpretq_u32_s32(sum0));
            vst1q_u32(sums + 4, vreinterpretq_u32_s32(sum1));
            for (uint32_t i = 0; i < valid; ++i) out[i] += sums[i];
        }
    }
}

void AccumulateNoiseRowPackedNeon(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form) {
    AccumulateRowThroughPlans(AccumulatePlannedRowNeon, FillLevelBlocksNeon, lattice, row, x0, dx,
                              y0, z0, octaves, first, end, form);
}

const PackedAccumulation kNeonAccumulation{AccumulateNoiseRowPackedNeon, AccumulatePlannedRowNeon,
                                           FillLevelBlocksNeon};

}  // namespace glint
