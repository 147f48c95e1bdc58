// Packed row accumulation on the AVX2 registers: the MMX kernel's formulas, each
// vpmaddwd blending eight columns (or eight cells' corners) at once.
//
// Every function that touches a ymm register carries target("avx2") itself and
// takes or returns no vector by value, so the rest of this file, like the rest of
// the library, stays baseline code for the i686 build and no calling convention
// depends on the instruction set.
#include <immintrin.h>

#include "noise/packed_layout.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX2_INLINE __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
GLINTFX_AVX2_INLINE void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
GLINTFX_AVX2_INLINE __m128i Load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
GLINTFX_AVX2_INLINE void Store128(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Corners of cells cellStart + i, i < count (a multiple of 16), as in the SSE2
// kernel. The word unpacks work within each 128-bit half, so the 32-bit results
// come as cells (0-3 | 8-11) and (4-7 | 12-15); packing them together restores
// the order (0-7 | 8-15).
GLINTFX_AVX2_INLINE void Corners(const int16_t* lanes, const PackedLevelHash& h, uint32_t cellStart,
                                 uint32_t count, int16_t* out) {
    const __m256i zWeights = _mm256_set1_epi32(static_cast<int>(
        static_cast<uint32_t>(static_cast<uint16_t>(h.hzc)) | static_cast<uint32_t>(h.hz) << 16));
    const __m256i yWeights = _mm256_set1_epi32(static_cast<int>(
        static_cast<uint32_t>(static_cast<uint16_t>(h.hyc)) | static_cast<uint32_t>(h.hy) << 16));
    for (uint32_t i = 0; i < count; i += kCornerChunk) {
        const uint32_t u = cellStart + i;
        const __m256i l00 = Load(lanes + ((h.q00 + u) & 255));
        const __m256i l10 = Load(lanes + ((h.q10 + u) & 255));
        const __m256i l01 = Load(lanes + ((h.q01 + u) & 255));
        const __m256i l11 = Load(lanes + ((h.q11 + u) & 255));
        const __m256i a = _mm256_packs_epi32(
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(l00, l10), zWeights), 15),
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(l00, l10), zWeights), 15));
        const __m256i b = _mm256_packs_epi32(
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(l01, l11), zWeights), 15),
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(l01, l11), zWeights), 15));
        const __m256i c = _mm256_packs_epi32(
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), yWeights), 15),
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), yWeights), 15));
        Store(out + i, c);
    }
}

// pairs[r] = corners[r] | corners[r + 1] << 16, r < count (a multiple of 8).
GLINTFX_AVX2_INLINE void Pairs(const int16_t* corners, uint32_t count, uint32_t* pairs) {
    for (uint32_t r = 0; r < count; r += 8) {
        const __m128i lo = Load128(corners + r);
        const __m128i hi = Load128(corners + r + 1);
        Store128(pairs + r, _mm_unpacklo_epi16(lo, hi));
        Store128(pairs + r + 4, _mm_unpackhi_epi16(lo, hi));
    }
}

}  // namespace

// Eight columns per group at once, as the SSE2 filler, with the fade formula
// F[i] = i^2 (384 - i) >> 7 in 32-bit lanes.
GLINTFX_AVX2 void FillLevelBlocksAvx2(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                                      uint32_t fraction, uint32_t step, uint32_t pairOffset) {
    const __m256i lanes = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int>(step)));
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i three84 = _mm256_set1_epi32(384);
    const __m256i ones = _mm256_set1_epi32(0xFFFF);
    uint32_t cell = 0, done = 0;
    for (; columns - done >= 8; done += 8, first += stride) {
        const __m256i t = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(fraction)), lanes);
        const __m256i i = _mm256_and_si256(_mm256_srli_epi32(t, 8), byteMask);
        const __m256i fade = _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_mullo_epi32(i, i), _mm256_sub_epi32(three84, i)), 7);
        Store(first->weights, _mm256_or_si256(_mm256_srli_epi32(_mm256_sub_epi32(ones, fade), 1),
                                              _mm256_slli_epi32(_mm256_srli_epi32(fade, 1), 16)));
        const __m256i cells = _mm256_srli_epi32(t, 16);
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(cells), _mm256_extracti128_si256(cells, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first->index), _mm_packus_epi16(words, words));
        first->pairBase = pairOffset + cell;
        first->unused = 0;
        const uint32_t next = fraction + 8 * step;
        cell += next >> 16;
        fraction = next & 0xFFFF;
    }
    if (done < columns) FillPlanGroup(*first, columns - done, cell, fraction, step, pairOffset);
}

GLINTFX_AVX2 void AccumulatePlannedRowAvx2(const NoisePlanState& plan, int32_t* row, int32_t y0,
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

    // Per group and level: the eight columns' pairs picked from the eight pairs
    // from the group's first cell on (a column is at most seven cells further).
    const __m256i centre = _mm256_set1_epi32(0x1FFFFFFF);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    const uint32_t groups = static_cast<uint32_t>(plan.groups);
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    for (uint32_t g = 0; g < groups; ++g, out += 8) {
        const NoisePlanBlock* blocks = plan.blocks + g * levels;
        __m256i sum = _mm256_set1_epi32(static_cast<int>(constant));
        for (uint32_t k = 0; k < levels; ++k) {
            const NoisePlanBlock& b = blocks[k];
            const __m256i index =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.index)));
            const __m256i pairs = _mm256_permutevar8x32_epi32(Load(plan.pairs + b.pairBase), index);
            const __m256i d = _mm256_sub_epi32(_mm256_madd_epi16(pairs, Load(b.weights)), centre);
            sum = _mm256_add_epi32(sum, _mm256_sra_epi32(d, _mm_cvtsi32_si128(shifts[k])));
        }
        const uint32_t valid = plan.columns - g * 8;
        if (valid >= 8) {
            Store(out, _mm256_add_epi32(Load(out), sum));
        } else {
            alignas(32) uint32_t sums[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
            for (uint32_t i = 0; i < valid; ++i) out[i] += sums[i];
        }
    }
}

void AccumulateNoiseRowPackedAvx2(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                  uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                  int32_t first, int32_t end, PackedNoiseForm form) {
    AccumulateRowThroughPlans(AccumulatePlannedRowAvx2, FillLevelBlocksAvx2, lattice, row, x0, dx,
                              y0, z0, octaves, first, end, form);
}

const PackedAccumulation kAvx2Accumulation{AccumulateNoiseRowPackedAvx2, AccumulatePlannedRowAvx2,
                                           FillLevelBlocksAvx2};

}  // namespace glint
