// The renderers of amplitude 1..32: fractal noise added to the palette indices of
// the rectangle, row by row, through the scalar or the packed accumulation.
#include <cstddef>

#include "effects/palette/palette_renderers.h"
#include "effects/palette/palette_row_pass.h"

namespace glint {
namespace {

// One body for the four renderers: kPacked selects the accumulation (QuarterScale
// without key, HalfScale with key), kKeyed the composite with the background. The
// frame's coordinates and scaling already follow the renderer's arithmetic.
template <bool kPacked, bool kKeyed>
void RenderNoiseRows(const PaletteFrame& frame, const PackedStateScope* packed) {
    const GlintRect rect = frame.rect;
    if (rect.top < rect.bottom && rect.left < rect.right) {
        const NoiseFieldFrame& field = frame.field;
        const NoiseLattice* const lattice = frame.lattice;
        int32_t* const noise = frame.noiseRow;
        const int32_t octaves = frame.octaves;
        // x depends on the frame only: the packed path lays the columns out once.
        NoiseColumnPlan& plan = *frame.plan;
        if (kPacked)
            PlanNoiseColumns(plan, lattice, field.x0, field.dx, octaves, rect.left, rect.right);

        PaletteRowPass pass{noise,
                            nullptr,
                            nullptr,
                            nullptr,
                            frame.palette,
                            frame.indexOffset,
                            frame.colorKey,
                            frame.scaling.leftShift,
                            frame.scaling.rightShift,
                            rect.left,
                            rect.right};
        const PaletteRowPassFunction map =
            PalettePasses().For(kKeyed, frame.scaling.leftShift != 0);
        for (int32_t r = rect.top; r < rect.bottom; ++r) {
            const int32_t y0 = NoiseFieldRowY(field, r);
            if (kPacked) {
                AccumulateNoiseRowPacked(
                    *packed, plan, noise, y0, field.z0,
                    kKeyed ? PackedNoiseForm::HalfScale : PackedNoiseForm::QuarterScale);
            } else {
                AccumulateNoiseRow(lattice, noise, field.x0, field.dx, y0, field.z0, octaves,
                                   rect.left, rect.right);
            }
            pass.source = frame.source + static_cast<ptrdiff_t>(r) * frame.sourcePitch;
            pass.destination = frame.destination + r * frame.destinationStride;
            pass.background = kKeyed ? frame.background + r * frame.backgroundStride : nullptr;
            map(pass);
        }
    }
}

}  // namespace

void RenderNoise(const PaletteFrame& frame) {
    RenderNoiseRows<false, false>(frame, nullptr);
}

void RenderNoiseKeyed(const PaletteFrame& frame) {
    RenderNoiseRows<false, true>(frame, nullptr);
}

void RenderNoisePacked(const PaletteFrame& frame) {
    const PackedStateScope packed;  // every path, the empty rectangle included
    RenderNoiseRows<true, false>(frame, &packed);
}

void RenderNoisePackedKeyed(const PaletteFrame& frame) {
    const PackedStateScope packed;
    RenderNoiseRows<true, true>(frame, &packed);
}

}  // namespace glint
