#include "plugins/frei0r/pixels.h"

// SSE2 is part of every x86-64 processor, so the wide loops need no probe.
#if defined(__SSE2__)
#include <emmintrin.h>
#define GLINTFX_FREI0R_SSE2 1
#else
#define GLINTFX_FREI0R_SSE2 0
#endif

namespace glint::f0r {

uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
    // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and can't overflow the
    // byte.
    return static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

void SplitLumaAlphaPixelByPixel(const uint8_t* bytes, size_t count, uint8_t* luma, uint8_t* alpha) {
    for (size_t i = 0; i < count; ++i, bytes += 4) {
        luma[i] = Luma(bytes[0], bytes[1], bytes[2]);
        alpha[i] = bytes[3];
    }
}

void RestoreAlphaPixelByPixel(uint8_t* bytes, size_t count, const uint8_t* alpha) {
    for (size_t i = 0; i < count; ++i) bytes[4 * i + 3] = alpha[i];
}

namespace {

#if GLINTFX_FREI0R_SSE2
// Four pixels, bytes R G B A each, as 16-bit lanes R B and G A: two multiply-adds
// give 77 R + 29 B and 150 G per pixel, whose sum (at most 65280) with the
// rounding 128, shifted by 8, is the luma, exactly as Luma computes it.
__m128i LumaOfFour(__m128i px) {
    const __m128i rb = _mm_and_si128(px, _mm_set1_epi16(0x00FF));
    const __m128i ga = _mm_srli_epi16(px, 8);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rb, _mm_set1_epi32(29 << 16 | 77)),
                                      _mm_madd_epi16(ga, _mm_set1_epi32(150)));
    return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
}
#endif

}  // namespace

void SplitLumaAlpha(const uint32_t* pixels, size_t count, uint8_t* luma, uint8_t* alpha) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    size_t i = 0;
#if GLINTFX_FREI0R_SSE2
    // Sixteen pixels a step: lumas and alphas of 0..255 in 32-bit lanes, packed
    // to 16 bits (exact: no lane exceeds 255) and then to bytes.
    for (; i + 16 <= count; i += 16) {
        __m128i px[4], l[4], a[4];
        for (int k = 0; k < 4; ++k) {
            px[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * (i + 4 * k)));
            l[k] = LumaOfFour(px[k]);
            a[k] = _mm_srli_epi32(px[k], 24);
        }
        const __m128i lumas =
            _mm_packus_epi16(_mm_packs_epi32(l[0], l[1]), _mm_packs_epi32(l[2], l[3]));
        const __m128i alphas =
            _mm_packus_epi16(_mm_packs_epi32(a[0], a[1]), _mm_packs_epi32(a[2], a[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), lumas);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), alphas);
    }
#endif
    SplitLumaAlphaPixelByPixel(bytes + 4 * i, count - i, luma + i, alpha + i);
}

void RestoreAlpha(uint32_t* pixels, size_t count, const uint8_t* alpha) {
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    size_t i = 0;
#if GLINTFX_FREI0R_SSE2
    // Sixteen alphas a step, each moved to the top byte of its pixel.
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        const __m128i high[2] = {_mm_unpacklo_epi8(zero, a), _mm_unpackhi_epi8(zero, a)};
        for (int k = 0; k < 4; ++k) {
            const __m128i top = (k & 1) ? _mm_unpackhi_epi16(zero, high[k >> 1])
                                        : _mm_unpacklo_epi16(zero, high[k >> 1]);
            auto* p = reinterpret_cast<__m128i*>(bytes + 4 * (i + 4 * k));
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), colour), top));
        }
    }
#endif
    RestoreAlphaPixelByPixel(bytes + 4 * i, count - i, alpha + i);
}

bool Overlaps(const void* a, const void* b, size_t bytes) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // Half-open ranges: buffers that merely touch don't overlap.
    return x < y + bytes && y < x + bytes;
}

namespace {

// Fills both end entries and needs i0 < i1, as n is the divisor. From 0 to 255 over 0..128, entry
// 64 is (255 x 64 + 64) / 128 = 128.
void Blend(const uint8_t a[3], const uint8_t b[3], int i0, int i1, uint8_t* palette) {
    const unsigned n = static_cast<unsigned>(i1 - i0);
    for (int i = i0; i <= i1; ++i) {
        const unsigned toB = static_cast<unsigned>(i - i0), toA = n - toB;
        uint8_t* entry = palette + 4 * i;
        for (int c = 0; c < 3; ++c)
            entry[c] = static_cast<uint8_t>((a[c] * toA + b[c] * toB + n / 2) / n);
        entry[3] = 255;
    }
}

}  // namespace

void BuildGradientPalette(const Gradient& s, uint8_t palette[kPaletteBytes]) {
    if (s.threeColors) {
        Blend(s.shadow, s.midtone, 0, 128, palette);
        Blend(s.midtone, s.highlight, 128, 255, palette);
    } else {
        Blend(s.shadow, s.highlight, 0, 255, palette);
    }
}

}  // namespace glint::f0r
