// The palette-noise mapping on the AVX-512 registers, sixty-four columns at a
// time, with the palette held in registers: its 256 colours as four byte planes
// (one per byte of the colour, each four registers of 64 entries), looked up by
// byte permutes (vpermi2b, AVX-512 VBMI) instead of a gather. The indices are
// formed and clamped as in the SSE2 form (two saturating packs); the packs and
// the unpacks that put the planes' bytes back together into colours reorder
// within 128-bit lanes in the same way, so the colours come out in column order.
// The last columns of a row (fewer than sixty-four) take the AVX2 pass, and so
// do the first ones before a 64-byte line of the destination starts, so that each
// store writes one whole line. The destination's lines a few steps ahead are
// fetched in advance: in a 1920 x 1080 frame, which the caches do not keep, the
// pass otherwise waited on its stores.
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

#include "effects/palette/palette_row_pass.h"
#include "noise/target_attributes.h"

namespace glint {
namespace {

GLINTFX_AVX512_VBMI_INLINE __m512i Load(const void* p) {
    return _mm512_loadu_si512(p);
}
GLINTFX_AVX512_VBMI_INLINE void Store(void* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

// plane[c][q]: byte c of palette entries 64q .. 64q + 63.
struct Planes {
    __m512i plane[4][4];
};

// Each group of sixteen entries is split by a byte permute into its four bytes'
// 128-bit lanes; four such groups then make each plane by a transpose of lanes.
GLINTFX_AVX512_VBMI_INLINE void SplitPalette(const uint32_t* palette, Planes& out) {
    // byte 16c + i of the result = byte c of entry i
    const __m512i split = _mm512_set_epi8(
        63, 59, 55, 51, 47, 43, 39, 35, 31, 27, 23, 19, 15, 11, 7, 3, 62, 58, 54, 50, 46, 42, 38,
        34, 30, 26, 22, 18, 14, 10, 6, 2, 61, 57, 53, 49, 45, 41, 37, 33, 29, 25, 21, 17, 13, 9, 5,
        1, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0);
    for (int q = 0; q < 4; ++q) {
        const uint32_t* entries = palette + 64 * q;
        const __m512i r0 = _mm512_permutexvar_epi8(split, Load(entries));
        const __m512i r1 = _mm512_permutexvar_epi8(split, Load(entries + 16));
        const __m512i r2 = _mm512_permutexvar_epi8(split, Load(entries + 32));
        const __m512i r3 = _mm512_permutexvar_epi8(split, Load(entries + 48));
        const __m512i t0 = _mm512_shuffle_i32x4(r0, r1, 0x44);
        const __m512i t1 = _mm512_shuffle_i32x4(r0, r1, 0xEE);
        const __m512i t2 = _mm512_shuffle_i32x4(r2, r3, 0x44);
        const __m512i t3 = _mm512_shuffle_i32x4(r2, r3, 0xEE);
        out.plane[0][q] = _mm512_shuffle_i32x4(t0, t2, 0x88);
        out.plane[1][q] = _mm512_shuffle_i32x4(t0, t2, 0xDD);
        out.plane[2][q] = _mm512_shuffle_i32x4(t1, t3, 0x88);
        out.plane[3][q] = _mm512_shuffle_i32x4(t1, t3, 0xDD);
    }
}

// Byte c of the colours of 64 indices: entries 0 .. 127 and 128 .. 255 by one
// two-table permute each, chosen by the index's top bit.
GLINTFX_AVX512_VBMI_INLINE __m512i LookUp(const Planes& p, int c, __m512i index, __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(p.plane[c][0], index, p.plane[c][1]);
    const __m512i top = _mm512_permutex2var_epi8(p.plane[c][2], index, p.plane[c][3]);
    return _mm512_mask_blend_epi8(high, low, top);
}

struct Constants {
    __m128i left, right;
    __m512i offset, low24, opaque, key;
};

// The clamped palette indices of columns j .. j + 63 as bytes, byte 16L + 4i + t
// being column 16i + 4L + t (the packs' order); clears their noise entries.
GLINTFX_AVX512_VBMI_INLINE __m512i Indices(int32_t* noise, const uint8_t* source,
                                           const Constants& c) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i v[4];
    for (int i = 0; i < 4; ++i) {
        const __m512i a = Load(noise + 16 * i);
        Store(noise + 16 * i, zero);
        const __m512i s = _mm512_cvtepu8_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * i)));
        const __m512i scaled = _mm512_sra_epi32(_mm512_sll_epi32(a, c.left), c.right);
        v[i] = _mm512_add_epi32(_mm512_add_epi32(scaled, s), c.offset);
    }
    return _mm512_packus_epi16(_mm512_packs_epi32(v[0], v[1]), _mm512_packs_epi32(v[2], v[3]));
}

// Columns between a step's stores and the lines fetched for a later one.
constexpr int32_t kAhead = 256;

template <bool kKeyed>
GLINTFX_AVX512_VBMI_INLINE void MapRow(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;  // locals: the vector stores may alias anything
    Planes planes;
    SplitPalette(p.palette, planes);
    Constants c;
    c.left = _mm_cvtsi32_si128(p.leftShift);
    c.right = _mm_cvtsi32_si128(p.rightShift);
    c.offset = _mm512_set1_epi32(static_cast<int>(p.indexOffset));
    c.low24 = _mm512_set1_epi32(0xFFFFFF);
    c.opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    c.key = _mm512_set1_epi32(static_cast<int>(p.colorKey));
    int32_t j = p.first;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p.destination + j) % 64;
    if (start % 4 == 0 && start != 0 && p.end - j >= 64 + 16) {
        PaletteRowPass head = p;
        head.end = j + static_cast<int32_t>((64 - start) / 4);
        (kKeyed ? MapNoiseRowKeyedAvx2 : MapNoiseRowAvx2)(head);
        j = head.end;
    }
    for (; p.end - j >= 64; j += 64) {
        const __m512i index = Indices(p.noise + j, p.source + j, c);
        const __mmask64 high = _mm512_movepi8_mask(index);
        const __m512i b0 = LookUp(planes, 0, index, high);
        const __m512i b1 = LookUp(planes, 1, index, high);
        const __m512i b2 = LookUp(planes, 2, index, high);
        const __m512i b3 = LookUp(planes, 3, index, high);
        const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
        const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
        __m512i colour[4] = {
            _mm512_unpacklo_epi16(low01, low23), _mm512_unpackhi_epi16(low01, low23),
            _mm512_unpacklo_epi16(high01, high23), _mm512_unpackhi_epi16(high01, high23)};
        uint32_t* const out = p.destination + j;
        // Within the row only: the hint reaches no byte the pass would not write.
        if (p.end - j >= 64 + kAhead)
            for (int i = 0; i < 4; ++i)
                _mm_prefetch(reinterpret_cast<const char*>(out + kAhead + 16 * i), _MM_HINT_T0);
        for (int i = 0; i < 4; ++i) {
            if (kKeyed) {
                const __m512i b = Load(p.background + j + 16 * i);
                const __mmask16 match =
                    _mm512_cmpeq_epi32_mask(_mm512_and_si512(b, c.low24), c.key);
                colour[i] = _mm512_mask_blend_epi32(match, _mm512_or_si512(b, c.opaque), colour[i]);
            }
            Store(out + 16 * i, colour[i]);
        }
    }
    if (j < p.end) {
        PaletteRowPass rest = p;
        rest.first = j;
        (kKeyed ? MapNoiseRowKeyedAvx2 : MapNoiseRowAvx2)(rest);
    }
}

}  // namespace

GLINTFX_AVX512_VBMI void MapNoiseRowAvx512(const PaletteRowPass& pass) {
    MapRow<false>(pass);
}
GLINTFX_AVX512_VBMI void MapNoiseRowKeyedAvx512(const PaletteRowPass& pass) {
    MapRow<true>(pass);
}

// The vector forms take any left shift at no cost, so one serves both slots.
const PaletteRowPasses kAvx512PalettePasses{MapNoiseRowAvx512, MapNoiseRowKeyedAvx512,
                                            MapNoiseRowAvx512, MapNoiseRowKeyedAvx512};

}  // namespace glint
