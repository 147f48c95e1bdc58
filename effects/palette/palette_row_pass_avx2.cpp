// The palette-noise mapping on the AVX2 registers, thirty-two columns at a time,
// as the SSE2 form does it with eight lanes. The palette is read either by scalar
// loads from the packed byte indices or by vpgatherdd from 32-bit indices; which
// is faster depends on the processor (bench/pass_bench measures both), and both
// give the same bits.
//
// Every function that touches a ymm register carries target("avx2") itself and
// takes or returns no vector by value.
#include <immintrin.h>

#include "effects/palette/palette_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX2_INLINE __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
GLINTFX_AVX2_INLINE void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

struct Constants {
    __m128i left, right;
    __m256i offset, low24, opaque, key;
};

// Unclamped sums of columns j + 8i .. j + 8i + 7, i < 4; clears their noise.
GLINTFX_AVX2_INLINE void Sums(int32_t* noise, const uint8_t* source, const Constants& c,
                              __m256i* v) {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) {
        const __m256i a = Load(noise + 8 * i);
        Store(noise + 8 * i, zero);
        const __m256i s =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 8 * i)));
        const __m256i scaled = _mm256_sra_epi32(_mm256_sll_epi32(a, c.left), c.right);
        v[i] = _mm256_add_epi32(_mm256_add_epi32(scaled, s), c.offset);
    }
}

GLINTFX_AVX2_INLINE __m256i Composite(__m256i colour, const uint32_t* background,
                                      const Constants& c) {
    const __m256i b = Load(background);
    const __m256i match = _mm256_cmpeq_epi32(_mm256_and_si256(b, c.low24), c.key);
    return _mm256_blendv_epi8(_mm256_or_si256(b, c.opaque), colour, match);
}

template <bool kKeyed, bool kGather>
GLINTFX_AVX2_INLINE void MapRow(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;  // locals: the vector stores may alias anything
    Constants c;
    c.left = _mm_cvtsi32_si128(p.leftShift);
    c.right = _mm_cvtsi32_si128(p.rightShift);
    c.offset = _mm256_set1_epi32(static_cast<int>(p.indexOffset));
    c.low24 = _mm256_set1_epi32(0xFFFFFF);
    c.opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    c.key = _mm256_set1_epi32(static_cast<int>(p.colorKey));
    const uint32_t* const palette = p.palette;
    const int* const table = reinterpret_cast<const int*>(palette);
    int32_t j = p.first;
    for (; p.end - j >= 32; j += 32) {
        __m256i v[4];
        Sums(p.noise + j, p.source + j, c, v);
        uint32_t* const out = p.destination + j;
        if (kGather) {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i top = _mm256_set1_epi32(255);
            for (int i = 0; i < 4; ++i) {
                const __m256i index = _mm256_min_epi32(_mm256_max_epi32(v[i], zero), top);
                __m256i colour = _mm256_i32gather_epi32(table, index, 4);
                if (kKeyed) colour = Composite(colour, p.background + j + 8 * i, c);
                Store(out + 8 * i, colour);
            }
            continue;
        }
        // The packs work within 128-bit halves: bytes come as columns
        // (0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31); the permute restores them.
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        alignas(32) uint8_t index[32];
        Store(index,
              _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        // Eight colours per vector store, keyed or not (as in the SSE2 form).
        for (int k = 0; k < 32; k += 8) {
            __m256i colour = _mm256_setr_epi32(
                table[index[k]], table[index[k + 1]], table[index[k + 2]], table[index[k + 3]],
                table[index[k + 4]], table[index[k + 5]], table[index[k + 6]], table[index[k + 7]]);
            if (kKeyed) colour = Composite(colour, p.background + j + k, c);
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

GLINTFX_AVX2 void MapNoiseRowAvx2(const PaletteRowPass& pass) {
    MapRow<false, true>(pass);
}
GLINTFX_AVX2 void MapNoiseRowKeyedAvx2(const PaletteRowPass& pass) {
    MapRow<true, true>(pass);
}
GLINTFX_AVX2 void MapNoiseRowAvx2Loads(const PaletteRowPass& pass) {
    MapRow<false, false>(pass);
}
GLINTFX_AVX2 void MapNoiseRowKeyedAvx2Loads(const PaletteRowPass& pass) {
    MapRow<true, false>(pass);
}

// vpgatherdd beat scalar loads of the palette on the processors measured. The
// vector forms take any left shift at no cost, so one serves both slots.
const PaletteRowPasses kAvx2PalettePasses{MapNoiseRowAvx2, MapNoiseRowKeyedAvx2, MapNoiseRowAvx2,
                                          MapNoiseRowKeyedAvx2};

}  // namespace glint
