// What the palette-noise renderers see: the description of one frame, the six
// renderers and the table from which the effect selects them. Nothing here knows
// the effect object; a renderer reads its frame and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/effect_settings.h"
#include "effects/noise_field.h"
#include "glintfx.h"
#include "noise/noise.h"

namespace glint {

// One frame as the palette renderers see it: the buffers, the mapping settings,
// the frame's noise coordinates and the working buffers. Render fills it after its
// checks; a renderer reads nothing else.
struct PaletteFrame {
    uint32_t* destination;
    ptrdiff_t destinationStride;  // pixels from one row to the next
    const uint8_t* source;        // null only on the plain path: opaque mid-grey
    int32_t sourcePitch;          // bytes
    const uint32_t* background;   // read in transparency mode 1 only
    ptrdiff_t backgroundStride;
    int32_t rows;  // outputHeight: the plain renderers write rows 0 .. rows - 1
    const uint32_t* palette;
    uint32_t colorKey;
    // The noise path: the rectangle, the field and its scaling, the index offset.
    GlintRect rect;
    const NoiseLattice* lattice;
    int32_t octaves;
    NoiseFieldFrame field;
    NoiseScaling scaling;
    uint32_t indexOffset;
    int32_t* noiseRow;  // all zero between calls
    NoiseColumnPlan* plan;
};

// Every palette renderer, plain or noise.
using RowRenderer = void (*)(const PaletteFrame& frame);

// The two plain renderers (plain_renderers.cpp) cover `rows` rows of
// destinationStride pixels. A null source gives opaque mid-grey.
void RenderPalette(const PaletteFrame& frame);
// Shows the background wherever its low 24 bits differ from those of the key.
void RenderPaletteKeyed(const PaletteFrame& frame);

// The four noise renderers (noise_renderers.cpp) fill the rectangle only. The
// packed ones accumulate at a quarter (RenderNoisePacked) or half
// (RenderNoisePackedKeyed) of the scalar scale, which the frame's scaling makes up
// for; both empty the packed-register state before they return, on every path.
void RenderNoise(const PaletteFrame& frame);
// The keyed noise renderers compare the whole key with the background's low 24
// bits and write a background pixel that shows through with its top byte 0xFF.
void RenderNoiseKeyed(const PaletteFrame& frame);
void RenderNoisePacked(const PaletteFrame& frame);
void RenderNoisePackedKeyed(const PaletteFrame& frame);

// The noise renderers by selection word: each effect type's bit with the output
// depth of 32, with and without packed arithmetic; the keyed ones (transparency
// mode 1) for the types that allow many octaves only. Every other word selects
// none.
constexpr RendererRow<RowRenderer> kNoiseRendererRows[] = {
    {kFlagOutputDepth32 | kFlagOneOctaveType1, RenderNoise},
    {kFlagOutputDepth32 | kFlagManyOctavesType17, RenderNoise},
    {kFlagOutputDepth32 | kFlagOneOctaveType2, RenderNoise},
    {kFlagOutputDepth32 | kFlagManyOctavesType18, RenderNoise},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagOneOctaveType1, RenderNoisePacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagManyOctavesType17, RenderNoisePacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagOneOctaveType2, RenderNoisePacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagManyOctavesType18, RenderNoisePacked},
    {kFlagOutputDepth32 | kFlagTransparent | kFlagManyOctavesType17, RenderNoiseKeyed},
    {kFlagOutputDepth32 | kFlagTransparent | kFlagManyOctavesType18, RenderNoiseKeyed},
    {kFlagOutputDepth32 | kFlagTransparent | kFlagPackedArithmetic | kFlagManyOctavesType17,
     RenderNoisePackedKeyed},
    {kFlagOutputDepth32 | kFlagTransparent | kFlagPackedArithmetic | kFlagManyOctavesType18,
     RenderNoisePackedKeyed},
};

inline RowRenderer NoiseRendererForFlags(uint32_t flags) {
    return SelectRenderer(kNoiseRendererRows, flags);
}

// What the noise renderer of a selection word asks of the frame set-up: the packed
// ones QuarterScale without the key, HalfScale with it, both halving y logically.
constexpr NoiseArithmetic NoiseArithmeticForFlags(uint32_t flags) {
    if (!(flags & kFlagPackedArithmetic)) return kScalarNoise;
    return {CoordinateShift::Logical, CoordinateShift::Logical, (flags & kFlagTransparent) ? 1 : 2};
}

// The plain renderers: only the depth and transparency bits count.
constexpr RendererRow<RowRenderer> kPlainRendererRows[] = {
    {kFlagOutputDepth32, RenderPalette},
    {kFlagOutputDepth32 | kFlagTransparent, RenderPaletteKeyed},
};

inline RowRenderer PlainRendererForFlags(uint32_t flags) {
    return SelectRenderer(kPlainRendererRows, flags & (kFlagOutputDepth32 | kFlagTransparent));
}

}  // namespace glint
