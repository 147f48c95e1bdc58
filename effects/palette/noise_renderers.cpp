// The renderers of amplitude 1..32: fractal noise added to the palette indices of
// the rectangle, row by row, through the scalar or the packed accumulation.
#include <cstddef>

#include "effects/palette/palette_noise_effect.h"
#include "effects/row_passes.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

ptrdiff_t PixelsPerRow(int32_t pitch) {
    return pitch >= 0 ? pitch / 4 : -((-pitch + 3) / 4);
}

// Arithmetic (scalar renderers) or logical (packed renderers) right shift; the
// exponent counts modulo 32.
template <bool kLogical>
uint32_t ShiftCoordinate(uint32_t value, int32_t exponent) {
    const int s = exponent & 31;
    if (kLogical) return value >> s;
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> s);
}

}  // namespace

// One body for the four renderers: kPacked selects the accumulation (QuarterScale
// without key, HalfScale with key) and the shift kind of x0 and y0, kKeyed the
// composite with the background.
template <bool kPacked, bool kKeyed>
void RenderNoiseRows(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                     int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                     const uint32_t* background, int32_t backgroundPitch) {
    const GlintRect rect = effect->rect;
    if (rect.top < rect.bottom && rect.left < rect.right) {
        const uint32_t f = frame & 0xFFFF;
        const uint32_t xStart =
            static_cast<uint32_t>(effect->driftX) * f + static_cast<uint32_t>(rect.left);
        const uint32_t x0 = ShiftCoordinate<kPacked>(xStart << 16, effect->xScaleShift);
        const uint32_t dx = 0x10000u >> (effect->xScaleShift & 31);
        const uint32_t z0 = (f << 16) >> (effect->timeScaleShift & 31);

        // The packed accumulations run at a quarter or half of the scalar scale;
        // the final shift makes up for it, turning into a left shift near 0.
        constexpr int32_t kScaleBits = kPacked ? (kKeyed ? 1 : 2) : 0;
        const int32_t shift = effect->amplitudeShift - kScaleBits;
        const int leftShift = shift < 0 ? -shift : 0;
        const int rightShift = shift < 0 ? 0 : shift;
        const uint32_t offset = static_cast<uint32_t>(effect->indexOffset);
        const uint32_t key = effect->colorKey;

        const NoiseLattice* const lattice = effect->lattice;
        int32_t* const noise = effect->noiseRow;
        const uint32_t* const palette = effect->palette;
        const int32_t octaves = effect->octaves;
        const ptrdiff_t n = PixelsPerRow(destinationPitch);
        const ptrdiff_t m = PixelsPerRow(backgroundPitch);
        // x depends on the frame only: the packed path lays the columns out once.
        NoiseColumnPlan& plan = effect->columnPlan;
        const PaletteRowFunction map =
            kKeyed ? ActiveRowPasses().paletteKeyed : ActiveRowPasses().palette;
        if (kPacked) PlanNoiseColumns(plan, lattice, x0, dx, octaves, rect.left, rect.right);

        for (int32_t r = rect.top; r < rect.bottom; ++r) {
            const uint32_t yRow =
                static_cast<uint32_t>(effect->driftY) * f + static_cast<uint32_t>(r);
            const int32_t y0 =
                static_cast<int32_t>(ShiftCoordinate<kPacked>(yRow << 16, effect->yScaleShift));
            if (kPacked) {
                AccumulateNoiseRowPacked(
                    plan, noise, y0, z0,
                    kKeyed ? PackedNoiseForm::HalfScale : PackedNoiseForm::QuarterScale);
            } else {
                AccumulateNoiseRow(lattice, noise, x0, dx, y0, z0, octaves, rect.left, rect.right);
            }

            PaletteRowPass row{noise,
                               source + static_cast<ptrdiff_t>(r) * sourcePitch,
                               destination + r * n,
                               kKeyed ? background + r * m : nullptr,
                               palette,
                               offset,
                               key,
                               static_cast<uint32_t>(leftShift),
                               static_cast<uint32_t>(rightShift),
                               rect.left,
                               rect.right};
            map(row);
        }
    }
    if (kPacked) ClearPackedState();
}

void RenderNoise(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                 int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                 const uint32_t* background, int32_t backgroundPitch) {
    RenderNoiseRows<false, false>(effect, frame, destination, destinationPitch, source, sourcePitch,
                                  background, backgroundPitch);
}

void RenderNoiseKeyed(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                      int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                      const uint32_t* background, int32_t backgroundPitch) {
    RenderNoiseRows<false, true>(effect, frame, destination, destinationPitch, source, sourcePitch,
                                 background, backgroundPitch);
}

void RenderNoisePacked(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                       int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                       const uint32_t* background, int32_t backgroundPitch) {
    RenderNoiseRows<true, false>(effect, frame, destination, destinationPitch, source, sourcePitch,
                                 background, backgroundPitch);
}

void RenderNoisePackedKeyed(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                            int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                            const uint32_t* background, int32_t backgroundPitch) {
    RenderNoiseRows<true, true>(effect, frame, destination, destinationPitch, source, sourcePitch,
                                background, backgroundPitch);
}

}  // namespace glint
