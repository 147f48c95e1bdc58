// The displacement column pass on the AVX-512 registers, sixteen columns at a
// time, as the AVX2 form does it with eight lanes: the coordinates scaled, offset
// and clamped in 32-bit lanes, the noise entries cleared by the same pass, and the
// moved pixels read by vpgatherdd from the pixel offsets sy * pitch + sx. A source
// whose pixel offsets do not all fit 31 bits takes the scalar pass; the last
// columns of a row (fewer than sixteen) take the AVX2 pass.
//
// Every function that touches a zmm register carries its target itself and takes
// or returns no vector by value.
// GCC 12 starts some of its AVX-512 intrinsics' results from a deliberately
// undefined register and reports that as an uninitialised use at every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "effects/displacement/displacement_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX512_INLINE __m512i Load(const void* p) {
    return _mm512_loadu_si512(p);
}
GLINTFX_AVX512_INLINE void Store(void* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

struct Field {
    __m128i right, left;
    __m512i last;
};

GLINTFX_AVX512_INLINE __m512i Clamp(__m512i value, __m512i last) {
    return _mm512_min_epi32(_mm512_max_epi32(value, _mm512_setzero_si512()), last);
}

GLINTFX_AVX512_INLINE __m512i Coordinates(int32_t* sums, const Field& f, __m512i base) {
    const __m512i a = Load(sums);
    Store(sums, _mm512_setzero_si512());
    return Clamp(_mm512_add_epi32(_mm512_sll_epi32(_mm512_sra_epi32(a, f.right), f.left), base),
                 f.last);
}

// The hint of kPrefetchRows for every other column of the sixteen. Sixteen
// columns' gathers keep more source rows in flight than eight did, and a hint
// per eight columns (as the other sweeps give) left this sweep slower than the
// AVX2 one on 1920 x 1080 frames.
GLINTFX_AVX512_INLINE void Prefetch(const int* source, __m512i offsets) {
    alignas(64) int32_t at[16];
    _mm512_store_si512(at, offsets);
    for (int i = 0; i < 16; i += 2)
        _mm_prefetch(reinterpret_cast<const char*>(source + at[i]), _MM_HINT_T0);
}

template <bool kU, bool kV>
GLINTFX_AVX512_INLINE void Sweep(const DisplacementRowPass& pass) {
    const DisplacementRowPass p = pass;  // locals: the vector stores may alias anything
    const Field u{_mm_cvtsi32_si128(p.uRightShift), _mm_cvtsi32_si128(p.uLeftShift),
                  _mm512_set1_epi32(p.lastColumn)};
    const Field v{_mm_cvtsi32_si128(p.vRightShift), _mm_cvtsi32_si128(p.vLeftShift),
                  _mm512_set1_epi32(p.lastRow)};
    const __m512i vBase =
        _mm512_set1_epi32(static_cast<int>(p.vOffset + static_cast<uint32_t>(p.row)));
    const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512i ahead = _mm512_set1_epi32(kPrefetchRows);
    const __m512i pitch = _mm512_set1_epi32(static_cast<int>(p.sourceStride));
    const int* const source = reinterpret_cast<const int*>(p.source);
    const int* const fixedRow =
        source + static_cast<ptrdiff_t>(ClampCoordinate(p.row, p.lastRow)) * p.sourceStride;
    __m512i uBase = _mm512_add_epi32(
        _mm512_set1_epi32(static_cast<int>(p.uOffset + static_cast<uint32_t>(p.first))), steps);
    __m512i column = _mm512_add_epi32(_mm512_set1_epi32(p.first), steps);
    int32_t j = p.first;
    for (; p.end - j >= 16; j += 16) {
        const __m512i x = kU ? Coordinates(p.uRow + j, u, uBase) : Clamp(column, u.last);
        __m512i pixels;
        if (kV) {
            const __m512i y = Coordinates(p.vRow + j, v, vBase);
            pixels = _mm512_i32gather_epi32(_mm512_add_epi32(_mm512_mullo_epi32(y, pitch), x),
                                            source, 4);
            Prefetch(source, _mm512_add_epi32(
                                 _mm512_mullo_epi32(
                                     _mm512_min_epi32(_mm512_add_epi32(y, ahead), v.last), pitch),
                                 x));
        } else {
            pixels = _mm512_i32gather_epi32(x, fixedRow, 4);
        }
        Store(p.destination + j, pixels);
        uBase = _mm512_add_epi32(uBase, sixteen);
        column = _mm512_add_epi32(column, sixteen);
    }
    if (j < p.end) {
        DisplacementRowPass rest = p;
        rest.first = j;
        DisplaceRowAvx2(rest);
    }
}

}  // namespace

GLINTFX_AVX512 void DisplaceRowAvx512(const DisplacementRowPass& pass) {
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

const DisplacementRowPasses kAvx512DisplacementPasses = {DisplaceRowAvx512};

}  // namespace glint
