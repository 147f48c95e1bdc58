// The palette-noise mapping on the SSE2 registers, sixteen columns at a time: the
// scaled noise, the source index and the offset summed in 32-bit lanes, clamped to
// 0 .. 255 by two saturating packs (signed 32 -> 16, then 16 -> unsigned 8, which
// together clamp exactly), the palette read by scalar loads (SSE2 has no gather),
// the colour key composited in lanes. The noise entries are cleared by the same
// pass that reads them.
//
// Every function that touches an xmm register carries target("sse2") itself and
// takes or returns no vector by value, so the i686 build keeps its baseline code
// everywhere else.
#include <emmintrin.h>

#include "effects/palette/palette_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_SSE2_INLINE __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
GLINTFX_SSE2_INLINE void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The clamped palette indices of columns j .. j + 15, as bytes; clears their
// noise entries.
GLINTFX_SSE2_INLINE __m128i Indices(int32_t* noise, const uint8_t* source, __m128i left,
                                    __m128i right, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = Load(source);
    const __m128i sLow = _mm_unpacklo_epi8(s, zero);
    const __m128i sHigh = _mm_unpackhi_epi8(s, zero);
    __m128i v[4];
    const __m128i widened[4] = {_mm_unpacklo_epi16(sLow, zero), _mm_unpackhi_epi16(sLow, zero),
                                _mm_unpacklo_epi16(sHigh, zero), _mm_unpackhi_epi16(sHigh, zero)};
    for (int i = 0; i < 4; ++i) {
        const __m128i a = Load(noise + 4 * i);
        Store(noise + 4 * i, zero);
        const __m128i scaled = _mm_sra_epi32(_mm_sll_epi32(a, left), right);
        v[i] = _mm_add_epi32(_mm_add_epi32(scaled, widened[i]), offset);
    }
    return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

template <bool kKeyed>
GLINTFX_SSE2_INLINE void MapRow(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;  // locals: the vector stores may alias anything
    const __m128i left = _mm_cvtsi32_si128(p.leftShift);
    const __m128i right = _mm_cvtsi32_si128(p.rightShift);
    const __m128i offset = _mm_set1_epi32(static_cast<int>(p.indexOffset));
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i key = _mm_set1_epi32(static_cast<int>(p.colorKey));
    const uint32_t* const palette = p.palette;
    int32_t j = p.first;
    for (; p.end - j >= 16; j += 16) {
        alignas(16) uint8_t index[16];
        Store(index, Indices(p.noise + j, p.source + j, left, right, offset));
        uint32_t* const out = p.destination + j;
        // Four colours per vector store, keyed or not: sixteen scalar stores made
        // the pass without the key slower than the one with it.
        for (int k = 0; k < 16; k += 4) {
            __m128i colour = _mm_setr_epi32(
                static_cast<int>(palette[index[k]]), static_cast<int>(palette[index[k + 1]]),
                static_cast<int>(palette[index[k + 2]]), static_cast<int>(palette[index[k + 3]]));
            if (kKeyed) {
                const __m128i b = Load(p.background + j + k);
                const __m128i match = _mm_cmpeq_epi32(_mm_and_si128(b, low24), key);
                colour = _mm_or_si128(_mm_and_si128(match, colour),
                                      _mm_andnot_si128(match, _mm_or_si128(b, opaque)));
            }
            Store(out + k, colour);
        }
    }
    for (; j < p.end; ++j) {
        const int32_t a = p.noise[j];
        p.noise[j] = 0;
        const uint32_t colour = palette[ClampIndex(
            AddToIndex(p.source[j], ScaleNoise(a, p.leftShift, p.rightShift), p.indexOffset))];
        p.destination[j] = kKeyed ? KeyColour(colour, p.background[j], p.colorKey) : colour;
    }
}

}  // namespace

GLINTFX_SSE2 void MapNoiseRowSse2(const PaletteRowPass& pass) {
    MapRow<false>(pass);
}
GLINTFX_SSE2 void MapNoiseRowKeyedSse2(const PaletteRowPass& pass) {
    MapRow<true>(pass);
}

// The vector forms take any left shift at no cost, so one serves both slots.
const PaletteRowPasses kSse2PalettePasses{MapNoiseRowSse2, MapNoiseRowKeyedSse2, MapNoiseRowSse2,
                                          MapNoiseRowKeyedSse2};

}  // namespace glint
