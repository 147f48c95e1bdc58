// The displacement column pass on the AVX2 registers, eight columns at a time:
// the coordinates scaled, offset and clamped in 32-bit lanes, the noise entries
// cleared by the same pass, and the moved pixels read by vpgatherdd from the
// pixel offsets sy * pitch + sx. The offsets are formed in 32-bit lanes, so a
// source whose pixel offsets do not all fit 31 bits takes the scalar pass.
//
// Every function that touches a ymm register carries target("avx2") itself and
// takes or returns no vector by value.
#include <immintrin.h>

#include "effects/displacement/displacement_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX2_INLINE __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
GLINTFX_AVX2_INLINE void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

struct Field {
    __m128i right, left;
    __m256i last;
};

GLINTFX_AVX2_INLINE __m256i Clamp(__m256i value, __m256i last) {
    return _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), last);
}

GLINTFX_AVX2_INLINE __m256i Coordinates(int32_t* sums, const Field& f, __m256i base) {
    const __m256i a = Load(sums);
    Store(sums, _mm256_setzero_si256());
    return Clamp(_mm256_add_epi32(_mm256_sll_epi32(_mm256_sra_epi32(a, f.right), f.left), base),
                 f.last);
}

// The hint of kPrefetchRows for two of the eight positions.
GLINTFX_AVX2_INLINE void Prefetch(const int* source, __m256i offsets) {
    _mm_prefetch(reinterpret_cast<const char*>(source + _mm256_cvtsi256_si32(offsets)),
                 _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(
                     source + _mm_cvtsi128_si32(_mm256_extracti128_si256(offsets, 1))),
                 _MM_HINT_T0);
}

template <bool kU, bool kV>
GLINTFX_AVX2_INLINE void Sweep(const DisplacementRowPass& pass) {
    const DisplacementRowPass p = pass;  // locals: the vector stores may alias anything
    const Field u{_mm_cvtsi32_si128(p.uRightShift), _mm_cvtsi32_si128(p.uLeftShift),
                  _mm256_set1_epi32(p.lastColumn)};
    const Field v{_mm_cvtsi32_si128(p.vRightShift), _mm_cvtsi32_si128(p.vLeftShift),
                  _mm256_set1_epi32(p.lastRow)};
    const __m256i vBase =
        _mm256_set1_epi32(static_cast<int>(p.vOffset + static_cast<uint32_t>(p.row)));
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i ahead = _mm256_set1_epi32(kPrefetchRows);
    const __m256i pitch = _mm256_set1_epi32(static_cast<int>(p.sourceStride));
    const int* const source = reinterpret_cast<const int*>(p.source);
    const int* const fixedRow =
        source + static_cast<ptrdiff_t>(ClampCoordinate(p.row, p.lastRow)) * p.sourceStride;
    __m256i uBase = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(p.uOffset + static_cast<uint32_t>(p.first))), steps);
    __m256i column = _mm256_add_epi32(_mm256_set1_epi32(p.first), steps);
    int32_t j = p.first;
    for (; p.end - j >= 8; j += 8) {
        const __m256i x = kU ? Coordinates(p.uRow + j, u, uBase) : Clamp(column, u.last);
        __m256i pixels;
        if (kV) {
            const __m256i y = Coordinates(p.vRow + j, v, vBase);
            pixels = _mm256_i32gather_epi32(source,
                                            _mm256_add_epi32(_mm256_mullo_epi32(y, pitch), x), 4);
            Prefetch(source, _mm256_add_epi32(
                                 _mm256_mullo_epi32(
                                     _mm256_min_epi32(_mm256_add_epi32(y, ahead), v.last), pitch),
                                 x));
        } else {
            pixels = _mm256_i32gather_epi32(fixedRow, x, 4);
        }
        Store(p.destination + j, pixels);
        uBase = _mm256_add_epi32(uBase, eight);
        column = _mm256_add_epi32(column, eight);
    }
    if (j < p.end) {
        DisplacementRowPass rest = p;
        rest.first = j;
        DisplaceRow(rest);
    }
}

}  // namespace

GLINTFX_AVX2 void DisplaceRowAvx2(const DisplacementRowPass& pass) {
    // Every offset sy * pitch + sx of the source must fit a signed 32-bit lane.
    const int64_t rows = static_cast<int64_t>(pass.lastRow) * pass.sourceStride;
    const int64_t reach = (rows < 0 ? -rows : rows) + pass.lastColumn;
    if (reach > INT32_MAX) {
        DisplaceRow(pass);
        return;
    }
    if (pass.uRow) {
        if (pass.vRow)
            Sweep<true, true>(pass);
        else
            Sweep<true, false>(pass);
    } else {
        if (pass.vRow)
            Sweep<false, true>(pass);
        else
            Sweep<false, false>(pass);
    }
}

const DisplacementRowPasses kAvx2DisplacementPasses = {DisplaceRowAvx2};

}  // namespace glint
