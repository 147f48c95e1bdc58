// In-memory pictures exchanged between the PNG reader, the demo generator, the
// effects and the writers. Rows are tightly packed, top row first.
#ifndef GLINTFX_CLIENT_IMAGE_H
#define GLINTFX_CLIENT_IMAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glint::client {

// The largest width or height the front doors accept: the limit of the WebP format.
constexpr int kMaxDimension = 16383;

// 32-bit pixels 0xAARRGGBB, the effects' pixel format (little-endian in memory:
// bytes B, G, R, A).
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    ArgbImage() = default;
    ArgbImage(int w, int h, uint32_t fill = 0xFF000000u)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// 8-bit palette indices with a full 256-entry palette of 0xAARRGGBB colours.
// `paletteEntries` tells how many entries came from the picture's own palette;
// the rest repeat its last colour, so indices pushed past the end by noise still
// find a colour.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    std::array<uint32_t, 256> palette{};
    int paletteEntries = 0;

    IndexedImage() = default;
    IndexedImage(int w, int h) : width(w), height(h), indices(static_cast<size_t>(w) * h, 0) {}
    uint8_t& at(int x, int y) { return indices[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return indices[static_cast<size_t>(y) * width + x]; }
};

}  // namespace glint::client

#endif
