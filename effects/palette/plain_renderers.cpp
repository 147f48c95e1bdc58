// The renderers of amplitude 0: the source mapped through the palette, without
// noise, over outputHeight rows of destinationPitch / 4 pixels each.
#include <algorithm>
#include <cstddef>

#include "effects/palette/palette_noise_effect.h"

namespace glint {
namespace {

constexpr uint32_t kMissingSourceColour = 0xFF808080;  // opaque mid-grey

// Rows step by pitch / 4 pixels, rounded down.
ptrdiff_t PixelsPerRow(int32_t pitch) {
    return pitch >= 0 ? pitch / 4 : -((-pitch + 3) / 4);
}

}  // namespace

void RenderPalette(PaletteNoiseEffect* effect, uint32_t* destination, int32_t destinationPitch,
                   const uint8_t* source, int32_t sourcePitch, const uint32_t*, int32_t) {
    const ptrdiff_t n = PixelsPerRow(destinationPitch);
    const int32_t rows = effect->outputHeight;
    if (n <= 0) return;
    const uint32_t* const palette = effect->palette;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* const out = destination + r * n;
        if (!source) {
            std::fill_n(out, n, kMissingSourceColour);
            continue;
        }
        const uint8_t* const in = source + static_cast<ptrdiff_t>(r) * sourcePitch;
        for (ptrdiff_t j = 0; j < n; ++j) out[j] = palette[in[j]];
    }
}

void RenderPaletteKeyed(PaletteNoiseEffect* effect, uint32_t* destination, int32_t destinationPitch,
                        const uint8_t* source, int32_t sourcePitch, const uint32_t* background,
                        int32_t backgroundPitch) {
    const ptrdiff_t n = PixelsPerRow(destinationPitch);
    const ptrdiff_t m = PixelsPerRow(backgroundPitch);
    const int32_t rows = effect->outputHeight;
    if (n <= 0) return;
    const uint32_t* const palette = effect->palette;
    // Only the low 24 bits of key and background take part in the comparison.
    const uint32_t key = effect->colorKey & 0xFFFFFF;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* const out = destination + r * n;
        const uint32_t* const back = background + r * m;
        const uint8_t* const in =
            source ? source + static_cast<ptrdiff_t>(r) * sourcePitch : nullptr;
        for (ptrdiff_t j = 0; j < n; ++j) {
            const uint32_t b = back[j];
            if (((b ^ key) & 0xFFFFFF) != 0)
                out[j] = b;
            else
                out[j] = in ? palette[in[j]] : kMissingSourceColour;
        }
    }
}

}  // namespace glint
