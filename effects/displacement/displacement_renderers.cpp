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

#include "effects/displacement/displacement_renderers.h"
#include "effects/displacement/displacement_row_pass.h"
#include "noise/noise.h"

namespace glint {
namespace {

template <bool kPacked>
void Accumulate(const DisplacementFrame& frame, const DisplacementField& field, int32_t r,
                const PackedStateScope* packed) {
    const NoiseFieldFrame& s = field.start;
    const int32_t y0 = NoiseFieldRowY(s, r);
    if (kPacked) {
        AccumulateNoiseRowPacked(*packed, *field.plan, field.row, y0, s.z0,
                                 PackedNoiseForm::HalfScaleSignedY);
    } else {
        AccumulateNoiseRow(frame.lattice, field.row, s.x0, s.dx, y0, s.z0, frame.octaves,
                           frame.rect.left, frame.rect.right);
    }
}

template <bool kPacked>
void RenderFrame(const DisplacementFrame& frame, const PackedStateScope* packed) {
    const GlintRect& rc = frame.rect;
    if (rc.top >= rc.bottom || rc.left >= rc.right) return;
    const DisplacementField& u = frame.u;
    const DisplacementField& v = frame.v;

    // A field's x depends on the frame only: the packed path lays its columns out
    // once per call.
    if (kPacked) {
        for (const DisplacementField* s : {&u, &v})
            if (s->on)
                PlanNoiseColumns(*s->plan, frame.lattice, s->start.x0, s->start.dx, frame.octaves,
                                 rc.left, rc.right);
    }

    // One sweep per row: coordinates, clamps, the moved-pixel loads, and the
    // clearing of both rows; a field that is off has no row here.
    const DisplacementRowPassFunction sweep = DisplacementPasses().sweep;
    DisplacementRowPass pass{u.on ? u.row : nullptr,
                             v.on ? v.row : nullptr,
                             nullptr,
                             frame.source,
                             frame.sourceStride,
                             frame.sourceWidth - 1,
                             frame.sourceHeight - 1,
                             u.scaling.rightShift,
                             u.scaling.leftShift,
                             v.scaling.rightShift,
                             v.scaling.leftShift,
                             u.offset,
                             v.offset,
                             0,
                             rc.left,
                             rc.right};
    for (int32_t r = rc.top; r < rc.bottom; ++r) {
        if (u.on) Accumulate<kPacked>(frame, u, r, packed);
        if (v.on) Accumulate<kPacked>(frame, v, r, packed);
        pass.destination = frame.destination + static_cast<ptrdiff_t>(r) * frame.destinationStride;
        pass.row = r;
        sweep(pass);
    }
}

}  // namespace

void RenderDisplacement(const DisplacementFrame& frame) {
    RenderFrame<false>(frame, nullptr);
}

void RenderDisplacementPacked(const DisplacementFrame& frame) {
    const PackedStateScope packed;  // every path, the empty rectangle included
    RenderFrame<true>(frame, &packed);
}

}  // namespace glint
