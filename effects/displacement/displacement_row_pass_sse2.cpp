// The displacement column pass on the SSE2 registers, four columns at a time: the
// coordinates scaled, offset and clamped in 32-bit lanes (a max with 0 by the sign
// mask, a min by compare and select), the noise entries cleared by the same
// pass, and the moved pixels read by scalar loads from the clamped coordinates
// (SSE2 has no gather), one row of coordinates at a time.
//
// Every function that touches an xmm register carries target("sse2") itself and
// takes or returns no vector by value.
#include <emmintrin.h>

#include "effects/displacement/displacement_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_SSE2_INLINE __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
GLINTFX_SSE2_INLINE void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// value clamped to 0 .. last (last >= 0), as signed 32-bit numbers.
GLINTFX_SSE2_INLINE __m128i Clamp(__m128i value, __m128i last) {
    const __m128i low = _mm_andnot_si128(_mm_srai_epi32(value, 31), value);
    const __m128i above = _mm_cmpgt_epi32(low, last);
    return _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, low));
}

struct Field {
    __m128i right, left, last;
};

// The clamped coordinates of four columns from their sums; clears the sums.
GLINTFX_SSE2_INLINE __m128i Coordinates(int32_t* sums, const Field& f, __m128i base) {
    const __m128i a = Load(sums);
    Store(sums, _mm_setzero_si128());
    return Clamp(_mm_add_epi32(_mm_sll_epi32(_mm_sra_epi32(a, f.right), f.left), base), f.last);
}

constexpr int32_t kBlock = 64;  // columns whose coordinates are formed before the loads

template <bool kU, bool kV>
GLINTFX_SSE2_INLINE void Sweep(const DisplacementRowPass& pass) {
    const DisplacementRowPass p = pass;  // locals: the vector stores may alias anything
    const Field u{_mm_cvtsi32_si128(p.uRightShift), _mm_cvtsi32_si128(p.uLeftShift),
                  _mm_set1_epi32(p.lastColumn)};
    const Field v{_mm_cvtsi32_si128(p.vRightShift), _mm_cvtsi32_si128(p.vLeftShift),
                  _mm_set1_epi32(p.lastRow)};
    const __m128i vBase =
        _mm_set1_epi32(static_cast<int>(p.vOffset + static_cast<uint32_t>(p.row)));
    const __m128i four = _mm_set1_epi32(4);
    const uint32_t* const source = p.source;
    const ptrdiff_t pitch = p.sourceStride;
    const uint32_t* const fixedRow =
        source + static_cast<ptrdiff_t>(ClampCoordinate(p.row, p.lastRow)) * pitch;
    const int32_t aheadLimit = p.lastRow - kPrefetchRows;  // rows that may look ahead
    int32_t j = p.first;
    while (p.end - j >= 4) {
        const int32_t count = p.end - j < kBlock ? (p.end - j) & ~3 : kBlock;
        alignas(16) int32_t sx[kBlock];
        alignas(16) int32_t sy[kBlock];
        __m128i uBase =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p.uOffset + static_cast<uint32_t>(j))),
                          _mm_setr_epi32(0, 1, 2, 3));
        __m128i column = _mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3));
        for (int32_t k = 0; k < count; k += 4) {
            const __m128i x = kU ? Coordinates(p.uRow + j + k, u, uBase) : Clamp(column, u.last);
            Store(sx + k, x);
            if (kV) Store(sy + k, Coordinates(p.vRow + j + k, v, vBase));
            uBase = _mm_add_epi32(uBase, four);
            column = _mm_add_epi32(column, four);
        }
        uint32_t* const out = p.destination + j;
        if (kV) {
            for (int32_t k = 0; k < count; ++k) {
                if ((k & 7) == 0) {
                    const int32_t ahead = sy[k] < aheadLimit ? sy[k] + kPrefetchRows : p.lastRow;
                    _mm_prefetch(reinterpret_cast<const char*>(
                                     source + static_cast<ptrdiff_t>(ahead) * pitch + sx[k]),
                                 _MM_HINT_T0);
                }
                out[k] = source[static_cast<ptrdiff_t>(sy[k]) * pitch + sx[k]];
            }
        } else {
            for (int32_t k = 0; k < count; ++k) out[k] = fixedRow[sx[k]];
        }
        j += count;
    }
    if (j < p.end) {
        DisplacementRowPass rest = p;
        rest.first = j;
        DisplaceRow(rest);
    }
}

}  // namespace

GLINTFX_SSE2 void DisplaceRowSse2(const DisplacementRowPass& pass) {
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

const DisplacementRowPasses kSse2DisplacementPasses = {DisplaceRowSse2};

}  // namespace glint
