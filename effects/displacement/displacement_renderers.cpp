// The two displacement row renderers. For each row of the rectangle the U and V
// fields are accumulated into their rows, every column copies the source pixel
// at the displaced, clamped position, and the rows are left all zero again.
//
// Render has checked that the source holds at least one pixel, that both rows
// hold outputWidth entries and that the rectangle lies inside the output frame,
// so the clamp keeps every read inside the source and every write inside rect.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "effects/displacement/displacement_effect.h"
#include "effects/row_passes.h"
#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

// Everything one field needs for a frame, formed once per call.
struct FieldSetup {
    bool on;
    int32_t* row;
    NoiseColumnPlan* plan;  // the packed renderer's, laid out per call
    uint32_t x0;            // start x of the rectangle's left column
    uint32_t dx;            // 0x10000 >> exponent: 0 above 16
    uint32_t yDrift;        // drift * f, to which the row number is added
    uint32_t yShift;        // 0..31
    uint32_t z0;
    uint32_t rightShift;  // scaling of the accumulated value: (a >> rightShift) << leftShift
    uint32_t leftShift;
    uint32_t offset;
};

template <bool kPacked>
FieldSetup SetUpField(int32_t amplitudeShift, int32_t* row, NoiseColumnPlan* plan, uint32_t f,
                      int32_t driftX, int32_t driftY, int32_t xExponent, int32_t yExponent,
                      int32_t timeExponent, uint32_t startColumn, int32_t offset) {
    FieldSetup s{};
    s.on = amplitudeShift != 32;
    s.row = row;
    s.plan = plan;
    const uint32_t xShift = static_cast<uint32_t>(xExponent) & 31;
    const uint32_t start = ((static_cast<uint32_t>(driftX) * f + startColumn) & 0xFFFF) << 16;
    // The scalar renderer shifts the start as a signed number, the packed one as
    // unsigned: they pick different cells once a set top bit reaches bits 8..23.
    s.x0 = kPacked ? start >> xShift : static_cast<uint32_t>(static_cast<int32_t>(start) >> xShift);
    s.dx = 0x10000u >> xShift;
    s.yDrift = static_cast<uint32_t>(driftY) * f;
    s.yShift = static_cast<uint32_t>(yExponent) & 31;
    s.z0 = (f << 16) >> (static_cast<uint32_t>(timeExponent) & 31);
    const uint32_t shift = static_cast<uint32_t>(amplitudeShift);
    if (!kPacked) {
        s.rightShift = shift;
        s.leftShift = 0;
    } else if (shift >= 1) {
        // The packed sum is about half the scalar one.
        s.rightShift = shift - 1;
        s.leftShift = 0;
    } else {
        s.rightShift = 0;
        s.leftShift = 1;
    }
    s.offset = static_cast<uint32_t>(offset);
    return s;
}

template <bool kPacked>
void Accumulate(const NoiseLattice* lattice, const FieldSetup& s, uint32_t r, int32_t octaves,
                int32_t left, int32_t right) {
    const int32_t y0 = static_cast<int32_t>(((s.yDrift + r) & 0xFFFF) << 16) >> s.yShift;
    if (kPacked) {
        AccumulateNoiseRowPacked(*s.plan, s.row, y0, s.z0, PackedNoiseForm::HalfScaleSignedY);
    } else {
        AccumulateNoiseRow(lattice, s.row, s.x0, s.dx, y0, s.z0, octaves, left, right);
    }
}

struct FrameView {
    const NoiseLattice* lattice;
    GlintRect rect;
    int32_t octaves;
    int32_t sourceWidth;
    int32_t sourceHeight;
};

template <bool kPacked>
void RenderFrame(const FrameView& view, FieldSetup u, FieldSetup v, void* destination,
                 int32_t destinationPitch, const void* source, int32_t sourcePitch) {
    const GlintRect& rc = view.rect;
    if (rc.top >= rc.bottom || rc.left >= rc.right) return;
    // pitch / 4 as an arithmetic shift: a negative pitch is a bottom-up image.
    const ptrdiff_t destinationPitchPixels = destinationPitch >> 2;
    const ptrdiff_t sourcePitchPixels = sourcePitch >> 2;
    uint32_t* const destinationPixels = static_cast<uint32_t*>(destination);
    const uint32_t* const sourcePixels = static_cast<const uint32_t*>(source);

    // A field's x depends on the frame only: the packed path lays its columns out
    // once per call.
    if (kPacked) {
        for (const FieldSetup* s : {&u, &v})
            if (s->on)
                PlanNoiseColumns(*s->plan, view.lattice, s->x0, s->dx, view.octaves, rc.left,
                                 rc.right);
    }
    const DisplacementRowFunction displace = ActiveRowPasses().displacement;
    for (int32_t r = rc.top; r < rc.bottom; ++r) {
        const uint32_t row = static_cast<uint32_t>(r);
        if (u.on) Accumulate<kPacked>(view.lattice, u, row, view.octaves, rc.left, rc.right);
        if (v.on) Accumulate<kPacked>(view.lattice, v, row, view.octaves, rc.left, rc.right);
        // The pass reads the moved pixels, writes the row and clears both noise rows.
        const DisplacementRowPass pass{
            u.on ? u.row : nullptr,
            v.on ? v.row : nullptr,
            destinationPixels + static_cast<ptrdiff_t>(r) * destinationPitchPixels,
            sourcePixels,
            sourcePitchPixels,
            u.rightShift,
            u.leftShift,
            u.offset,
            v.rightShift,
            v.leftShift,
            v.offset,
            view.sourceWidth - 1,
            view.sourceHeight - 1,
            r,
            rc.left,
            rc.right};
        displace(pass);
    }
}

}  // namespace

// The renderers' view of the object: its settings, read once per call.
struct DisplacementRenderAccess {
    template <bool kPacked>
    static void Render(DisplacementEffect& effect, uint32_t frame, void* destination,
                       int32_t destinationPitch, const void* source, int32_t sourcePitch) {
        const uint32_t f = frame & 0xFFFF;
        const FrameView view{effect.lattice, effect.rect, effect.octaves, effect.sourceWidth,
                             effect.sourceHeight};
        const uint32_t left = static_cast<uint32_t>(effect.rect.left);
        const FieldSetup u =
            SetUpField<kPacked>(effect.uAmplitudeShift, effect.uNoiseRow, &effect.uColumnPlan, f,
                                effect.uDriftX, effect.uDriftY, effect.uXScaleShift,
                                effect.uYScaleShift, effect.uTimeScaleShift, left, effect.uOffset);
        const FieldSetup v = SetUpField<kPacked>(
            effect.vAmplitudeShift, effect.vNoiseRow, &effect.vColumnPlan, f, effect.vDriftX,
            effect.vDriftY, effect.vXScaleShift, effect.vYScaleShift, effect.vTimeScaleShift,
            left + DisplacementEffect::kVFieldColumnOffset, effect.vOffset);
        RenderFrame<kPacked>(view, u, v, destination, destinationPitch, source, sourcePitch);
    }
};

void RenderDisplacement(DisplacementEffect& effect, uint32_t frame, void* destination,
                        int32_t destinationPitch, const void* source, int32_t sourcePitch) {
    DisplacementRenderAccess::Render<false>(effect, frame, destination, destinationPitch, source,
                                            sourcePitch);
}

void RenderDisplacementPacked(DisplacementEffect& effect, uint32_t frame, void* destination,
                              int32_t destinationPitch, const void* source, int32_t sourcePitch) {
    DisplacementRenderAccess::Render<true>(effect, frame, destination, destinationPitch, source,
                                           sourcePitch);
    // Every path, the empty rectangle included: floating point may follow.
    ClearPackedState();
}

}  // namespace glint
