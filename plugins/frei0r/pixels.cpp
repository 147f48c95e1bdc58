#include "plugins/frei0r/pixels.h"

namespace glint::f0r {

uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

void SplitLumaAlpha(const uint32_t* pixels, size_t count, uint8_t* luma, uint8_t* alpha) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
    for (size_t i = 0; i < count; ++i, bytes += 4) {
        luma[i] = Luma(bytes[0], bytes[1], bytes[2]);
        alpha[i] = bytes[3];
    }
}

void RestoreAlpha(uint32_t* pixels, size_t count, const uint8_t* alpha) {
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (size_t i = 0; i < count; ++i) bytes[4 * i + 3] = alpha[i];
}

bool Overlaps(const void* a, const void* b, size_t bytes) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

namespace {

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
