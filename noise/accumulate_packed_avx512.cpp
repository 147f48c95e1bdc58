// Packed row accumulation on the AVX-512 registers: the AVX2 kernel's planned
// accumulation with sixteen columns (two of the plan's groups) per vpmaddwd, from
// blocks laid out for it (its own filler). The corners and pairs are computed as
// in the AVX2 kernel.
//
// Every function that touches a zmm register carries the AVX-512 target itself
// and takes or returns no vector by value.
// GCC 12 starts some of its AVX-512 intrinsics' results from a deliberately
// undefined register and reports that as an uninitialised use at every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "noise/packed_layout.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX512_INLINE __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
GLINTFX_AVX512_INLINE void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
GLINTFX_AVX512_INLINE __m512i Load512(const void* p) {
    return _mm512_loadu_si512(p);
}

// Corners of cells cellStart + i, i < count (a multiple of 16), as in the AVX2
// kernel (the lattice lanes hold sixteen entries past any start, no more).
GLINTFX_AVX512_INLINE void Corners(const int16_t* lanes, const PackedLevelHash& h,
                                   uint32_t cellStart, uint32_t count, int16_t* out) {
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

// pairs[r] = corners[r] | corners[r + 1] << 16, r < count (a multiple of 8). The
// word unpacks work within 128-bit lanes, so sixteen pairs come as (0-3 | 8-11)
// from the low and (4-7 | 12-15) from the high unpack; eight at a time keeps the
// order without a permute.
GLINTFX_AVX512_INLINE void Pairs(const int16_t* corners, uint32_t count, uint32_t* pairs) {
    for (uint32_t r = 0; r < count; r += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(corners + r));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(corners + r + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + r), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + r + 4), _mm_unpackhi_epi16(lo, hi));
    }
}

// The kernel's own blocks: the plan's groups 2h and 2h + 1 of a level as one
// group of sixteen columns, kept in those two groups' slots. The first holds the
// weights of columns 0 .. 7 and every column's cell relative to the first
// column's (0 .. 15: a group crosses at most eight cells); the second the weights
// of columns 8 .. 15 and the pairs' base. A last group without a partner keeps
// the common layout (NoisePlanBlock).
struct WideFirstHalf {
    uint32_t weights[8];
    uint8_t index[16];
};
struct WideSecondHalf {
    uint32_t weights[8];
    uint32_t pairBase;
    uint32_t unused[3];
};
static_assert(sizeof(WideFirstHalf) == sizeof(NoisePlanBlock) &&
                  sizeof(WideSecondHalf) == sizeof(NoisePlanBlock),
              "a wide group fills the slots of two blocks");

}  // namespace

// The blocks of one level, sixteen columns at a time where two groups remain;
// their values are the plain filler's, rearranged.
void FillLevelBlocksAvx512(NoisePlanBlock* first, uint32_t stride, uint32_t columns,
                           uint32_t fraction, uint32_t step, uint32_t pairOffset) {
    uint32_t cell = 0, done = 0;
    for (; columns - done > 8; first += 2 * stride) {
        NoisePlanBlock a, b;
        FillPlanGroup(a, 8, cell, fraction, step, pairOffset);
        const uint32_t valid = columns - done - 8 < 8 ? columns - done - 8 : 8;
        FillPlanGroup(b, valid, cell, fraction, step, pairOffset);
        done += 8 + valid;
        WideFirstHalf low;
        WideSecondHalf high;
        const uint32_t delta = b.pairBase - a.pairBase;
        for (int i = 0; i < 8; ++i) {
            low.weights[i] = a.weights[i];
            low.index[i] = a.index[i];
            high.weights[i] = b.weights[i];
            low.index[8 + i] = static_cast<uint8_t>(b.index[i] + delta);
        }
        high.pairBase = a.pairBase;
        high.unused[0] = high.unused[1] = high.unused[2] = 0;
        std::memcpy(first, &low, sizeof low);
        std::memcpy(first + stride, &high, sizeof high);
    }
    if (done < columns) FillPlanGroup(*first, columns - done, cell, fraction, step, pairOffset);
}

GLINTFX_AVX512 void AccumulatePlannedRowAvx512(const NoisePlanState& plan, int32_t* row, int32_t y0,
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

    const __m512i centre = _mm512_set1_epi32(0x1FFFFFFF);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    const uint32_t groups = static_cast<uint32_t>(plan.groups);
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    uint32_t g = 0;
    // Two groups at a time; the columns past the range's end are not touched.
    for (; groups - g >= 2; g += 2, out += 16) {
        const NoisePlanBlock* low = plan.blocks + g * levels;
        const NoisePlanBlock* high = low + levels;
        __m512i sum = _mm512_set1_epi32(static_cast<int>(constant));
        for (uint32_t k = 0; k < levels; ++k) {
            const WideFirstHalf& a = *reinterpret_cast<const WideFirstHalf*>(low + k);
            const WideSecondHalf& b = *reinterpret_cast<const WideSecondHalf*>(high + k);
            const __m512i index =
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.index)));
            const __m512i pairs = _mm512_permutexvar_epi32(index, Load512(plan.pairs + b.pairBase));
            const __m512i weights =
                _mm512_inserti64x4(_mm512_castsi256_si512(Load(a.weights)), Load(b.weights), 1);
            const __m512i d = _mm512_sub_epi32(_mm512_madd_epi16(pairs, weights), centre);
            sum = _mm512_add_epi32(sum, _mm512_sra_epi32(d, _mm_cvtsi32_si128(shifts[k])));
        }
        const uint32_t valid = plan.columns - g * 8;
        if (valid >= 16) {
            _mm512_storeu_si512(out, _mm512_add_epi32(Load512(out), sum));
        } else {
            const __mmask16 keep = static_cast<__mmask16>((1u << valid) - 1);
            const __m512i before = _mm512_maskz_loadu_epi32(keep, out);
            _mm512_mask_storeu_epi32(out, keep, _mm512_add_epi32(before, sum));
        }
    }
    // The last group alone, on eight lanes as in the AVX2 kernel.
    if (g < groups) {
        const NoisePlanBlock* blocks = plan.blocks + g * levels;
        __m256i sum = _mm256_set1_epi32(static_cast<int>(constant));
        const __m256i centre8 = _mm256_set1_epi32(0x1FFFFFFF);
        for (uint32_t k = 0; k < levels; ++k) {
            const NoisePlanBlock& b = blocks[k];
            const __m256i index =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.index)));
            const __m256i pairs = _mm256_permutevar8x32_epi32(Load(plan.pairs + b.pairBase), index);
            const __m256i d = _mm256_sub_epi32(_mm256_madd_epi16(pairs, Load(b.weights)), centre8);
            sum = _mm256_add_epi32(sum, _mm256_sra_epi32(d, _mm_cvtsi32_si128(shifts[k])));
        }
        const uint32_t valid = plan.columns - g * 8;
        const __mmask8 keep = valid >= 8 ? 0xFF : static_cast<__mmask8>((1u << valid) - 1);
        const __m256i before = _mm256_maskz_loadu_epi32(keep, out);
        _mm256_mask_storeu_epi32(out, keep, _mm256_add_epi32(before, sum));
    }
}

void AccumulateNoiseRowPackedAvx512(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                    uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                    int32_t first, int32_t end, PackedNoiseForm form) {
    AccumulateRowThroughPlans(AccumulatePlannedRowAvx512, FillLevelBlocksAvx512, lattice, row, x0,
                              dx, y0, z0, octaves, first, end, form);
}

const PackedAccumulation kAvx512Accumulation{AccumulateNoiseRowPackedAvx512,
                                             AccumulatePlannedRowAvx512, FillLevelBlocksAvx512};

}  // namespace glint
