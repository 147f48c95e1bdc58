// The renderers of amplitude 0: the source mapped through the palette, without
// noise, over outputHeight rows of destinationPitch / 4 pixels each.
#include <algorithm>
#include <cstddef>

#include "effects/palette/palette_renderers.h"

namespace glint {
namespace {

// Stored directly, without a palette lookup, when the frame has no source.
constexpr uint32_t kMissingSourceColour = 0xFF808080;  // opaque mid-grey

}  // namespace

// Strides count pixels while sourcePitch counts bytes. Each row fills the whole destination
// stride, so a source row must have n readable bytes.
void RenderPalette(const PaletteFrame& frame) {
    const ptrdiff_t n = frame.destinationStride;
    const int32_t rows = frame.rows;
    if (n <= 0) return;
    uint32_t* const destination = frame.destination;
    const uint8_t* const source = frame.source;
    const int32_t sourcePitch = frame.sourcePitch;
    const uint32_t* const palette = frame.palette;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* const out = destination + r * n;
        if (!source) {
            std::fill_n(out, n, kMissingSourceColour);
            continue;
        }
        // The row is widened before multiplying because the product can pass 32 bits: 50000 rows
        // of 50000 bytes give 2500000000, above 2147483647.
        const uint8_t* const in = source + static_cast<ptrdiff_t>(r) * sourcePitch;
        for (ptrdiff_t j = 0; j < n; ++j) out[j] = palette[in[j]];
    }
}

// The background is read for every pixel, even without a source, so it must be present whenever
// there are rows to draw.
void RenderPaletteKeyed(const PaletteFrame& frame) {
    const ptrdiff_t n = frame.destinationStride;
    const ptrdiff_t m = frame.backgroundStride;
    const int32_t rows = frame.rows;
    if (n <= 0) return;
    uint32_t* const destination = frame.destination;
    const uint8_t* const source = frame.source;
    const int32_t sourcePitch = frame.sourcePitch;
    const uint32_t* const background = frame.background;
    const uint32_t* const palette = frame.palette;
    // Only the low 24 bits of key and background take part in the comparison.
    const uint32_t key = frame.colorKey & 0xFFFFFF;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* const out = destination + r * n;
        // Background rows advance by their own stride, yet n pixels are read from each.
        const uint32_t* const back = background + r * m;
        const uint8_t* const in =
            source ? source + static_cast<ptrdiff_t>(r) * sourcePitch : nullptr;
        for (ptrdiff_t j = 0; j < n; ++j) {
            const uint32_t b = back[j];
            // XOR leaves only differing bits, and the mask drops the top byte: 0x80123456 against
            // key 0x123456 leaves 0x80000000, masked to 0, a match.
            if (((b ^ key) & 0xFFFFFF) != 0)
                out[j] = b;
            else
                out[j] = in ? palette[in[j]] : kMissingSourceColour;
        }
    }
}

}  // namespace glint
