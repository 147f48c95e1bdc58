// The displacement effect object: every pixel of the destination rectangle is
// copied from a source position moved by two independent noise fields, U for the
// column and V for the row.
//
// Made by the effect host as
//     new (std::nothrow) DisplacementEffect(host, controllingUnknown)
// and discarded by it unless Constructed(). Its IUnknown operations are forwarded
// to the controlling unknown (EffectObject).
//
// Choices this object makes where the client interface leaves room:
// - SetSourceFormat and SetOutputFormat refuse a negative width or height with
//   E_INVALIDARG and change nothing; SetOutputFormat also refuses a width above
//   GLINTFX_MAX_OUTPUT_WIDTH (glintfx.h), so that no call commits more than a few
//   MiB of row buffers. A negative output size would otherwise leave
//   the rectangle of an earlier, larger frame in force and ask the row buffers for
//   a count that is huge as an unsigned number. Zero is accepted.
// - Render returns E_FAIL and draws nothing while the source is empty (width or
//   height below 1), while the row buffers hold fewer than outputWidth entries
//   (their allocation in SetOutputFormat failed) and when the lattice could not be
//   allocated. These checks follow the null-pointer (E_INVALIDARG) and renderer
//   (E_FAIL) checks.
// - A failed row allocation leaves no row buffers and a capacity of 0; the next
//   SetOutputFormat with a width above 0 tries again.
// - The lattice is zeroed at construction, so a Render before Initialize is
//   deterministic: every column of a field then accumulates the same value, a
//   uniform displacement.
// - With packed arithmetic, SetOutputFormat also grows a column plan per field
//   (the packed renderer's per-column data for a whole frame) once the rows are in
//   place. Its allocation failing is not reported: the renderer then accumulates
//   row by row, with the same result.
#pragma once

#include <cstdint>

#include "glintfx.h"
#include "noise/noise.h"
#include "server/effect_object.h"

namespace glint {

class DisplacementEffect;

// The row renderer that Render calls: (object, frame, destination, destination
// pitch, source, source pitch). Pitches are signed byte distances between rows.
using DisplacementRowRenderer = void (*)(DisplacementEffect& effect, uint32_t frame,
                                         void* destination, int32_t destinationPitch,
                                         const void* source, int32_t sourcePitch);

// Scalar renderer: AccumulateNoiseRow, the field's amplitude shift.
void RenderDisplacement(DisplacementEffect& effect, uint32_t frame, void* destination,
                        int32_t destinationPitch, const void* source, int32_t sourcePitch);
// Packed renderer: AccumulateNoiseRowPacked (HalfScaleSignedY), one less shift;
// clears the packed-register state before it returns.
void RenderDisplacementPacked(DisplacementEffect& effect, uint32_t frame, void* destination,
                              int32_t destinationPitch, const void* source, int32_t sourcePitch);

class DisplacementEffect final : public EffectObject<IDisplacementEffect> {
  public:
    static constexpr int32_t kDefaultEffectType = 18;
    // The V field is sampled this many columns further than the U field.
    static constexpr int32_t kVFieldColumnOffset = 123;

    DisplacementEffect(EffectHost* owner, IUnknown* outer);
    ~DisplacementEffect() override;

    HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t effectType,
                                         int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t* uAmplitude, int32_t* vAmplitude) override;
    HRESULT STDMETHODCALLTYPE GetDisplacementOffset(int32_t* uOffsetOut,
                                                    int32_t* vOffsetOut) override;
    HRESULT STDMETHODCALLTYPE GetDrift(int32_t* uDriftXOut, int32_t* uDriftYOut,
                                       int32_t* vDriftXOut, int32_t* vDriftYOut) override;
    HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t* uX, int32_t* uY, int32_t* uTime, int32_t* vX,
                                             int32_t* vY, int32_t* vTime) override;
    HRESULT STDMETHODCALLTYPE GetOctaves(int32_t* octavesOut) override;
    HRESULT STDMETHODCALLTYPE GetRect(GlintRect* rectOut) override;
    HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t width, int32_t height,
                                              int32_t depth) override;
    HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t width, int32_t height,
                                              int32_t depth) override;
    HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t uAmplitude, int32_t vAmplitude) override;
    HRESULT STDMETHODCALLTYPE SetDisplacementOffset(int32_t u, int32_t v) override;
    HRESULT STDMETHODCALLTYPE SetDrift(int32_t uX, int32_t uY, int32_t vX, int32_t vY) override;
    HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t uX, int32_t uY, int32_t uTime, int32_t vX,
                                             int32_t vY, int32_t vTime) override;
    HRESULT STDMETHODCALLTYPE SetOctaves(int32_t count) override;
    HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* r) override;
    HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination, int32_t destinationPitch,
                                     const void* source, int32_t sourcePitch) override;

    // Inspection for the library and its tests; not part of the client interface.
    DisplacementRowRenderer NoiseRenderer() const { return noiseRenderer; }
    const int32_t* UNoiseRow() const { return uNoiseRow; }
    const int32_t* VNoiseRow() const { return vNoiseRow; }
    uint32_t NoiseRowCapacity() const { return noiseRowCapacity; }
    const NoiseColumnPlan& UColumnPlan() const { return uColumnPlan; }
    const NoiseColumnPlan& VColumnPlan() const { return vColumnPlan; }
    int32_t UsesPackedArithmetic() const { return usePackedArithmetic; }
    int32_t EffectType() const { return effectType; }
    const NoiseLattice* Lattice() const { return lattice; }

  private:
    friend struct DisplacementRenderAccess;  // the two renderers

    void SelectNoiseRenderer();
    void ReleaseNoiseRows();

    int32_t uAmplitudeShift = 0;  // 32 - amplitude; 32 switches the field off
    int32_t vAmplitudeShift = 0;
    int32_t uOffset = 0;
    int32_t vOffset = 0;
    int32_t uDriftX = 0;
    int32_t uDriftY = 0;
    int32_t vDriftX = 0;
    int32_t vDriftY = 0;
    int32_t uXScaleShift = 0;  // used modulo 32 by the renderers
    int32_t uYScaleShift = 0;
    int32_t uTimeScaleShift = 0;
    int32_t vXScaleShift = 0;
    int32_t vYScaleShift = 0;
    int32_t vTimeScaleShift = 0;
    int32_t usePackedArithmetic = 0;
    int32_t octaves = 1;
    GlintRect rect{0, 0, 0, 0};
    int32_t effectType = kDefaultEffectType;
    DisplacementRowRenderer noiseRenderer = nullptr;
    int32_t* uNoiseRow = nullptr;  // all zero between calls
    int32_t* vNoiseRow = nullptr;
    uint32_t noiseRowCapacity = 0;
    // The packed renderer's columns of each field, laid out once per Render.
    NoiseColumnPlan uColumnPlan;
    NoiseColumnPlan vColumnPlan;
};

}  // namespace glint
