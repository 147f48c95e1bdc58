// The displacement column pass on the AVX-512 registers, sixteen columns at a
// time, as the AVX2 form does it with eight lanes: the coordinates scaled, offset
// and clamped in 32-bit lanes, the noise entries cleared by the same pass, and the
// moved pixels read by vpgatherdd from the pixel offsets sy * pitch + sx. A source
// whose pixel offsets do not all fit 31 bits takes the scalar pass; the last
// columns of a row (fewer than sixteen) take the AVX2 pass. Sixteen pixels close
// together are read by two plain loads instead.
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

#include <cstdint>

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

// The hint of kPrefetchRows for columns 0, 4, 8 and 12 of the sixteen, as dense
// as the AVX2 sweep's, taken from the register without a trip through memory.
GLINTFX_AVX512_INLINE void Prefetch(const int* source, const __m512i& offsets) {
    const int at[4] = {_mm512_cvtsi512_si32(offsets),
                       _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(offsets, 1)),
                       _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(offsets, 2)),
                       _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(offsets, 3))};
    for (int i = 0; i < 4; ++i)
        _mm_prefetch(reinterpret_cast<const char*>(source + at[i]), _MM_HINT_T0);
}

// The pixel offsets the source holds, lo .. hi (its first and last rows' ends).
struct Window {
    int64_t lo, hi;
};

// source[at[i]] for the sixteen columns. Where all sixteen lie within the 32
// pixels from at[0] - 8 and those are all in the source (a small displacement),
// two loads and a permute instead of the gather.
GLINTFX_AVX512_INLINE __m512i Fetch(const int* source, const __m512i& at, const Window& w) {
    const int64_t base = static_cast<int64_t>(_mm512_cvtsi512_si32(at)) - 8;
    if (base >= w.lo && base + 31 <= w.hi) {
        const __m512i rel = _mm512_sub_epi32(at, _mm512_set1_epi32(static_cast<int>(base)));
        if (_mm512_cmpge_epu32_mask(rel, _mm512_set1_epi32(32)) == 0)
            return _mm512_permutex2var_epi32(Load(source + base), rel, Load(source + base + 16));
    }
    return _mm512_i32gather_epi32(at, source, 4);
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
    const int64_t rows = static_cast<int64_t>(p.lastRow) * p.sourceStride;
    const Window window{rows < 0 ? rows : 0, (rows < 0 ? 0 : rows) + p.lastColumn};
    const Window rowWindow{0, p.lastColumn};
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
            pixels = Fetch(source, _mm512_add_epi32(_mm512_mullo_epi32(y, pitch), x), window);
            Prefetch(source, _mm512_add_epi32(
                                 _mm512_mullo_epi32(
                                     _mm512_min_epi32(_mm512_add_epi32(y, ahead), v.last), pitch),
                                 x));
        } else {
            pixels = Fetch(fixedRow, x, rowWindow);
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
