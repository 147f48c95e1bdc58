// Pixel conversions of the palette-noise filter.
//
// frei0r's RGBA8888 frames hold each pixel as the bytes red, green, blue, alpha in
// this order. The effects write palette entries and copy pixels as whole 32-bit
// values, so a palette built in the same byte order comes out in the frame's
// order with no conversion, on any byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glint::f0r {

// Luma of one pixel from its red, green and blue bytes, BT.601 weights in eighths
// of 256: (77 r + 150 g + 29 b + 128) >> 8, 0..255.
uint8_t Luma(uint8_t r, uint8_t g, uint8_t b);

// For count pixels of an RGBA8888 frame: the luma of each into luma[] and its
// alpha byte into alpha[]. The frame may be overwritten afterwards (in-place hosts).
void SplitLumaAlpha(const uint32_t* pixels, size_t count, uint8_t* luma, uint8_t* alpha);

// Sets the alpha byte of each pixel to alpha[i], leaving red, green and blue.
void RestoreAlpha(uint32_t* pixels, size_t count, const uint8_t* alpha);

// Both work sixteen pixels a step in SSE2 registers on x86-64, with the same
// bytes as these pixel-by-pixel forms, which take the rest (and every pixel
// elsewhere); bytes are the frame's, R G B A per pixel.
void SplitLumaAlphaPixelByPixel(const uint8_t* bytes, size_t count, uint8_t* luma, uint8_t* alpha);
void RestoreAlphaPixelByPixel(uint8_t* bytes, size_t count, const uint8_t* alpha);

// Whether two frames of the given byte size share any byte (a host that renders
// in place passes the same buffer twice).
bool Overlaps(const void* a, const void* b, size_t bytes);

constexpr size_t kPaletteBytes = 1024;

// The palette filter's colours, red, green and blue bytes each.
struct Gradient {
    uint8_t shadow[3];     // index 0
    uint8_t midtone[3];    // index 128 when threeColors
    uint8_t highlight[3];  // index 255
    bool threeColors;
};

// 256 RGBA8888 entries of a gradient, alpha 255: shadow at 0 and highlight at 255,
// through midtone at 128 when gradient.threeColors. Between two stops at indices
// i0 < i1 with colours a and b, entry i is (a x (i1 - i) + b x (i - i0) + h) / n per
// component, where n = i1 - i0 and h = n / 2 (rounded down): the stops are exact.
void BuildGradientPalette(const Gradient& gradient, uint8_t palette[kPaletteBytes]);

}  // namespace glint::f0r
