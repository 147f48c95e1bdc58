// The displacement effect object: every pixel of the destination rectangle is
// copied from a source position moved by two independent noise fields, U for the
// column and V for the row.
//
// Made for an effect host by MakeDisplacementEffect (hosted_effect.h). Its
// IUnknown operations are forwarded to the controlling unknown (EffectObject).
// Render checks its arguments, describes the frame (DisplacementFrame) and hands
// it to the renderer that SetOutputFormat selected.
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

#include <cstddef>
#include <cstdint>

#include "effects/effect_object.h"
#include "effects/effect_settings.h"
#include "effects/displacement/displacement_renderers.h"
#include "effects/noise_field.h"
#include "glintfx.h"
#include "noise/noise.h"

namespace glint {

class DisplacementEffect final : public EffectObject<IDisplacementEffect> {
  public:
    static constexpr int32_t kDefaultEffectType = 18;
    // The V field is sampled this many columns further than the U field.
    static constexpr int32_t kVFieldColumnOffset = 123;

    explicit DisplacementEffect(IUnknown* outer);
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
    void SelectNoiseRenderer();
    void ReleaseNoiseRows();

    // Amplitude shift 0 (amplitude 32), offset, drifts, scale exponents.
    NoiseFieldSettings uField{0, 0, 0, 0, 0, 0, 0};
    NoiseFieldSettings vField{0, 0, 0, 0, 0, 0, 0};
    int32_t usePackedArithmetic = 0;
    int32_t octaves = 1;
    GlintRect rect{0, 0, 0, 0};
    int32_t effectType = kDefaultEffectType;
    DisplacementRowRenderer noiseRenderer = nullptr;
    NoiseArithmetic noiseArithmetic = kScalarNoise;  // of noiseRenderer
    int32_t* uNoiseRow = nullptr;                    // all zero between calls
    int32_t* vNoiseRow = nullptr;
    uint32_t noiseRowCapacity = 0;
    // The packed renderer's columns of each field, laid out once per Render.
    NoiseColumnPlan uColumnPlan;
    NoiseColumnPlan vColumnPlan;
};

}  // namespace glint
