// Packed row accumulation on the SSE2 registers: the MMX kernel's formulas, each
// pmaddwd now blending four columns (or four cells' corners) at once.
//
// Every function that touches an xmm register carries target("sse2") itself and
// takes or returns no vector by value, so the rest of this file, like the rest of
// the library, stays baseline code for the i686 build and no calling convention
// depends on the instruction set.
#include <emmintrin.h>

#include "noise/packed_layout.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_SSE2_INLINE __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
GLINTFX_SSE2_INLINE void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Corners of cells cellStart + i, i < count (a multiple of 8): lanes (L00, L10)
// and (L01, L11) times (0x7FFF - hz, hz) give a and b, saturated to 16 bits; the
// pairs (a, b) times (0x7FFF - hy, hy) give the corners, narrowed without
// saturating (every corner is at most 32766).
GLINTFX_SSE2_INLINE void Corners(const int16_t* lanes, const PackedLevelHash& h, uint32_t cellStart,
                                 uint32_t count, int16_t* out) {
    const __m128i zWeights = _mm_set1_epi32(static_cast<int>(
        static_cast<uint32_t>(static_cast<uint16_t>(h.hzc)) | static_cast<uint32_t>(h.hz) << 16));
    const __m128i yWeights = _mm_set1_epi32(static_cast<int>(
        static_cast<uint32_t>(static_cast<uint16_t>(h.hyc)) | static_cast<uint32_t>(h.hy) << 16));
    for (uint32_t i = 0; i < count; i += 8) {
        const uint32_t u = cellStart + i;
        const __m128i l00 = Load(lanes + ((h.q00 + u) & 255));
        const __m128i l10 = Load(lanes + ((h.q10 + u) & 255));
        const __m128i l01 = Load(lanes + ((h.q01 + u) & 255));
        const __m128i l11 = Load(lanes + ((h.q11 + u) & 255));
        const __m128i a = _mm_packs_epi32(
            _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l00, l10), zWeights), 15),
            _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(l00, l10), zWeights), 15));
        const __m128i b = _mm_packs_epi32(
            _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l01, l11), zWeights), 15),
            _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(l01, l11), zWeights), 15));
        const __m128i c =
            _mm_packs_epi32(_mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), yWeights), 15),
                            _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), yWeights), 15));
        Store(out + i, c);
    }
}

// pairs[r] = corners[r] | corners[r + 1] << 16, r < count (a multiple of 8).
GLINTFX_SSE2_INLINE void Pairs(const int16_t* corners, uint32_t count, uint32_t* pairs) {
    for (uint32_t r = 0; r < count; r += 8) {
        const __m128i lo = Load(corners + r);
        const __m128i hi = Load(corners + r + 1);
        Store(pairs + r, _mm_unpacklo_epi16(lo, hi));
        Store(pairs + r + 4, _mm_unpackhi_epi16(lo, hi));
    }
}

// The pairs of four columns.
GLINTFX_SSE2_INLINE __m128i Gather(const uint32_t* base, const uint8_t* index) {
    const __m128i p0 = _mm_cvtsi32_si128(static_cast<int>(base[index[0]]));
    const __m128i p1 = _mm_cvtsi32_si128(static_cast<int>(base[index[1]]));
    const __m128i p2 = _mm_cvtsi32_si128(static_cast<int>(base[index[2]]));
    const __m128i p3 = _mm_cvtsi32_si128(static_cast<int>(base[index[3]]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

}  // namespace

// Eight columns per group at once: fractions t = fraction + i step (below 2^19),
// cells t >> 16 (0 .. 7 within a group), and the fade weights from their formula
// F[i] = i^2 (384 - i) >> 7 in 16-bit lanes (i^2 fits 16 bits; the product is put
// together from its low and high halves). The last, partial group is filled as
// the plain filler fills it.
GLINTFX_SSE2 void FillLevelBlocksSse2(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                                      uint32_t fraction, uint32_t step, uint32_t pairOffset) {
    const __m128i lanes0 = _mm_set_epi32(static_cast<int>(3 * step), static_cast<int>(2 * step),
                                         static_cast<int>(step), 0);
    const __m128i lanes1 = _mm_add_epi32(lanes0, _mm_set1_epi32(static_cast<int>(4 * step)));
    const __m128i byteMask = _mm_set1_epi32(255);
    const __m128i three84 = _mm_set1_epi16(384);
    const __m128i ones = _mm_set1_epi32(0xFFFF);
    uint32_t cell = 0, done = 0;
    for (; columns - done >= 8; done += 8, first += stride) {
        const __m128i f = _mm_set1_epi32(static_cast<int>(fraction));
        const __m128i t0 = _mm_add_epi32(f, lanes0), t1 = _mm_add_epi32(f, lanes1);
        const __m128i i = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, 8), byteMask),
                                          _mm_and_si128(_mm_srli_epi32(t1, 8), byteMask));
        const __m128i square = _mm_mullo_epi16(i, i);
        const __m128i rest = _mm_sub_epi16(three84, i);
        const __m128i low = _mm_mullo_epi16(square, rest), high = _mm_mulhi_epu16(square, rest);
        const __m128i fade0 = _mm_srli_epi32(_mm_unpacklo_epi16(low, high), 7);
        const __m128i fade1 = _mm_srli_epi32(_mm_unpackhi_epi16(low, high), 7);
        Store(first->weights, _mm_or_si128(_mm_srli_epi32(_mm_sub_epi32(ones, fade0), 1),
                                           _mm_slli_epi32(_mm_srli_epi32(fade0, 1), 16)));
        Store(first->weights + 4, _mm_or_si128(_mm_srli_epi32(_mm_sub_epi32(ones, fade1), 1),
                                               _mm_slli_epi32(_mm_srli_epi32(fade1, 1), 16)));
        const __m128i cells = _mm_packs_epi32(_mm_srli_epi32(t0, 16), _mm_srli_epi32(t1, 16));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first->index), _mm_packus_epi16(cells, cells));
        first->pairBase = pairOffset + cell;
        first->unused = 0;
        const uint32_t next = fraction + 8 * step;
        cell += next >> 16;
        fraction = next & 0xFFFF;
    }
    if (done < columns) FillPlanGroup(*first, columns - done, cell, fraction, step, pairOffset);
}

GLINTFX_SSE2 void AccumulatePlannedRowSse2(const NoisePlanState& plan, int32_t* row, int32_t y0,
                                           uint32_t z0, PackedNoiseForm form) {
    PackedLevelHash hashes[kPlannedLevels];
    int shifts[kPlannedLevels];
    const uint32_t constant = SetUpPlannedRow(plan, y0, z0, form, hashes, shifts);
    for (int32_t k = 0; k < plan.varyingLevels; ++k) {
        const NoisePlanState::Level& level = plan.level[k];
        Corners(plan.latticeLanes, hashes[k], level.cellStart, LevelCornerCount(level.pairCount),
                plan.corners);
        Pairs(plan.corners, level.pairCount, plan.pairs + level.pairOffset);
    }

    const __m128i centre = _mm_set1_epi32(0x1FFFFFFF);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    const uint32_t groups = static_cast<uint32_t>(plan.groups);
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    for (uint32_t g = 0; g < groups; ++g, out += 8) {
        const NoisePlanBlock* blocks = plan.blocks + g * levels;
        __m128i sum0 = _mm_set1_epi32(static_cast<int>(constant));
        __m128i sum1 = sum0;
        for (uint32_t k = 0; k < levels; ++k) {
            const NoisePlanBlock& b = blocks[k];
            const uint32_t* base = plan.pairs + b.pairBase;
            const __m128i count = _mm_cvtsi32_si128(shifts[k]);
            const __m128i d0 =
                _mm_sub_epi32(_mm_madd_epi16(Gather(base, b.index), Load(b.weights)), centre);
            const __m128i d1 = _mm_sub_epi32(
                _mm_madd_epi16(Gather(base, b.index + 4), Load(b.weights + 4)), centre);
            sum0 = _mm_add_epi32(sum0, _mm_sra_epi32(d0, count));
            sum1 = _mm_add_epi32(sum1, _mm_sra_epi32(d1, count));
        }
        const uint32_t valid = plan.columns - g * 8;
        if (valid >= 8) {
            Store(out, _mm_add_epi32(Load(out), sum0));
            Store(out + 4, _mm_add_epi32(Load(out + 4), sum1));
        } else {
            alignas(16) uint32_t sums[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum0);
            _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), sum1);
            for (uint32_t i = 0; i < valid; ++i) out[i] += sums[i];
        }
    }
}

void AccumulateNoiseRowPackedSse2(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form) {
    AccumulateRowThroughPlans(AccumulatePlannedRowSse2, FillLevelBlocksSse2, lattice, row, x0, dx,
                              y0, z0, octaves, first, end, form);
}

const PackedAccumulation kSse2Accumulation{AccumulateNoiseRowPackedSse2, AccumulatePlannedRowSse2,
                                           FillLevelBlocksSse2};

}  // namespace glint
