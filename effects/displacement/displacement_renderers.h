// What the displacement renderers see: the description of one frame, the two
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

// One field of a frame as the renderers see it.
struct DisplacementField {
    bool on;  // amplitude above 0; a field that is off costs nothing
    NoiseFieldFrame start;
    NoiseScaling scaling;
    uint32_t offset;  // added to every displaced column (U) or row (V)
    int32_t* row;     // all zero between calls
    NoiseColumnPlan* plan;
};

// One frame as the displacement renderers see it: the buffers, the rectangle, the
// lattice and octaves, and the two fields. Render fills it after its checks.
struct DisplacementFrame {
    uint32_t* destination;
    ptrdiff_t destinationStride;  // pixels from one row to the next
    const uint32_t* source;
    ptrdiff_t sourceStride;
    int32_t sourceWidth;  // at least 1: displaced positions are clamped into it
    int32_t sourceHeight;
    GlintRect rect;
    const NoiseLattice* lattice;
    int32_t octaves;
    DisplacementField u;
    DisplacementField v;
};

using DisplacementRowRenderer = void (*)(const DisplacementFrame& frame);

// Scalar renderer: AccumulateNoiseRow.
void RenderDisplacement(const DisplacementFrame& frame);
// Packed renderer: AccumulateNoiseRowPacked (HalfScaleSignedY), whose half scale
// the frame's scaling makes up for; clears the packed-register state before it
// returns.
void RenderDisplacementPacked(const DisplacementFrame& frame);

// The renderers by selection word: each effect type's bit with the output depth
// of 32, with and without packed arithmetic. Every other word selects none.
constexpr RendererRow<DisplacementRowRenderer> kDisplacementRendererRows[] = {
    {kFlagOutputDepth32 | kFlagOneOctaveType1, RenderDisplacement},
    {kFlagOutputDepth32 | kFlagManyOctavesType17, RenderDisplacement},
    {kFlagOutputDepth32 | kFlagOneOctaveType2, RenderDisplacement},
    {kFlagOutputDepth32 | kFlagManyOctavesType18, RenderDisplacement},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagOneOctaveType1, RenderDisplacementPacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagManyOctavesType17, RenderDisplacementPacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagOneOctaveType2, RenderDisplacementPacked},
    {kFlagOutputDepth32 | kFlagPackedArithmetic | kFlagManyOctavesType18, RenderDisplacementPacked},
};

inline DisplacementRowRenderer DisplacementRendererForFlags(uint32_t flags) {
    return SelectRenderer(kDisplacementRendererRows, flags);
}

// What the renderer of a selection word asks of the frame set-up: the packed one
// (HalfScaleSignedY) shifts x logically and y arithmetically, as the scalar one
// does.
constexpr NoiseArithmetic DisplacementArithmeticForFlags(uint32_t flags) {
    if (!(flags & kFlagPackedArithmetic)) return kScalarNoise;
    return {CoordinateShift::Logical, CoordinateShift::Arithmetic, 1};
}

}  // namespace glint
