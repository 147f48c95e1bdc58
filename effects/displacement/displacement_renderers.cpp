// The two displacement row renderers. For each row of the rectangle the U and V
// fields are accumulated into their rows, every column copies the source pixel
// at the displaced, clamped position, and the rows are left all zero again.
//
// Render has checked that the source holds at least one pixel, that both rows
// hold outputWidth entries and that the rectangle lies inside the output frame,
// so the clamp keeps every read inside the source and every write inside rect.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "effects/displacement/displacement_effect.h"
#include "noise/noise.h"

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

// The scaled sum of a field: (a >> rightShift) << leftShift; the left shift is
// used only by the packed renderer, at amplitude 32.
template <bool kPacked>
inline uint32_t Scaled(int32_t a, uint32_t rightShift, uint32_t leftShift) {
    const uint32_t scaled = static_cast<uint32_t>(a >> rightShift);
    return kPacked ? scaled << leftShift : scaled;
}

inline int32_t Clamp(int32_t value, int32_t last) {
    value = value < 0 ? 0 : value;
    return value > last ? last : value;
}

// The column pass of one row, in three plain loops that the compiler can keep
// tight (the first two vectorise where the build allows): each field's row is turned in place into
// clamped source coordinates, the pixels are copied, and the rows are cleared.
// A coordinate is the scaled sum plus offset plus position, wrapping modulo
// 2^32, then clamped: first below 0, then above the last column or row (both
// exist, so the two clamps do not interfere). Settings are copied into locals so
// that the stores cannot make the compiler read them again for every pixel.
template <bool kPacked, bool kUOn, bool kVOn>
void CopyRow(const FieldSetup& u, const FieldSetup& v, uint32_t* destinationRow,
             const uint32_t* source, ptrdiff_t sourcePitchPixels, int32_t sourceWidth,
             int32_t sourceHeight, int32_t left, int32_t right, int32_t r) {
    const int32_t lastColumn = sourceWidth - 1;
    const int32_t lastRow = sourceHeight - 1;
    int32_t* const uRow = u.row;
    int32_t* const vRow = v.row;
    if (kUOn) {
        const uint32_t shiftRight = u.rightShift, shiftLeft = u.leftShift, offset = u.offset;
        for (int32_t j = left; j < right; ++j) {
            const uint32_t x =
                Scaled<kPacked>(uRow[j], shiftRight, shiftLeft) + offset + static_cast<uint32_t>(j);
            uRow[j] = Clamp(static_cast<int32_t>(x), lastColumn);
        }
    }
    if (kVOn) {
        const uint32_t shiftRight = v.rightShift, shiftLeft = v.leftShift;
        const uint32_t offset = v.offset + static_cast<uint32_t>(r);
        for (int32_t j = left; j < right; ++j) {
            const uint32_t y = Scaled<kPacked>(vRow[j], shiftRight, shiftLeft) + offset;
            vRow[j] = Clamp(static_cast<int32_t>(y), lastRow);
        }
    }
    const uint32_t* const sourceRow =
        source + static_cast<ptrdiff_t>(Clamp(r, lastRow)) * sourcePitchPixels;
    for (int32_t j = left; j < right; ++j) {
        const int32_t sx = kUOn ? uRow[j] : Clamp(j, lastColumn);
        destinationRow[j] =
            kVOn ? source[static_cast<ptrdiff_t>(vRow[j]) * sourcePitchPixels + sx] : sourceRow[sx];
    }
    const size_t count = static_cast<size_t>(right - left);
    if (kUOn) std::memset(uRow + left, 0, count * sizeof(int32_t));
    if (kVOn) std::memset(vRow + left, 0, count * sizeof(int32_t));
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
    for (int32_t r = rc.top; r < rc.bottom; ++r) {
        const uint32_t row = static_cast<uint32_t>(r);
        if (u.on) Accumulate<kPacked>(view.lattice, u, row, view.octaves, rc.left, rc.right);
        if (v.on) Accumulate<kPacked>(view.lattice, v, row, view.octaves, rc.left, rc.right);
        uint32_t* const destinationRow =
            destinationPixels + static_cast<ptrdiff_t>(r) * destinationPitchPixels;
        const auto copy =
            u.on ? (v.on ? CopyRow<kPacked, true, true> : CopyRow<kPacked, true, false>)
                 : (v.on ? CopyRow<kPacked, false, true> : CopyRow<kPacked, false, false>);
        copy(u, v, destinationRow, sourcePixels, sourcePitchPixels, view.sourceWidth,
             view.sourceHeight, rc.left, rc.right, r);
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
