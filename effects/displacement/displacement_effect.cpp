// The displacement effect object: settings, their checks, the renderer choice and
// the row buffers. The renderers are in displacement_renderers.cpp.
#include "effects/displacement/displacement_effect.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "noise/row_storage.h"

namespace glint {

IUnknown* MakeDisplacementEffect(IUnknown* controllingUnknown, HostedEffectLink*& hosted) {
    return EffectObject<IDisplacementEffect>::MakeHosted<DisplacementEffect>(controllingUnknown,
                                                                             hosted);
}

DisplacementEffect::DisplacementEffect(IUnknown* outer)
    : EffectObject<IDisplacementEffect>(outer) {}

DisplacementEffect::~DisplacementEffect() {
    ReleaseNoiseRows();
}

// Used by the destructor and before each reallocation. Clearing the pointers and the capacity
// together matters: if the new allocation fails, Render sees a capacity of 0 and never touches
// freed rows.
void DisplacementEffect::ReleaseNoiseRows() {
    FreeNoiseRow(uNoiseRow);
    FreeNoiseRow(vNoiseRow);
    uNoiseRow = nullptr;
    vNoiseRow = nullptr;
    noiseRowCapacity = 0;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::Initialize(uint32_t seed, int32_t type,
                                                         int32_t reserved) {
    const platform::LockGuard hold(objectLock);
    // The probe first: the fill's value form depends on it.
    usePackedArithmetic = ProbePackedArithmetic();
    // A missing lattice is not reported here; Initialize can still succeed, and Render then
    // returns E_FAIL.
    if (lattice) FillNoiseLattice(*lattice, usePackedArithmetic, seed);
    // Checked after the fill, so a refused type keeps the previous effectType but the lattice
    // already holds the new seed's values.
    if (!IsEffectType(type)) return E_INVALIDARG;
    effectType = type;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetAmplitude(int32_t* uAmplitude,
                                                           int32_t* vAmplitude) {
    const platform::LockGuard hold(objectLock);
    // The field stores the shift, not the amplitude: a shift of 24 reads back as 8. A null pointer
    // just skips that value, so a caller can ask for one of the two.
    if (uAmplitude) *uAmplitude = 32 - uField.amplitudeShift;
    if (vAmplitude) *vAmplitude = 32 - vField.amplitudeShift;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetDisplacementOffset(int32_t* uOffsetOut,
                                                                    int32_t* vOffsetOut) {
    const platform::LockGuard hold(objectLock);
    if (uOffsetOut) *uOffsetOut = uField.offset;
    if (vOffsetOut) *vOffsetOut = vField.offset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetDrift(int32_t* uDriftXOut, int32_t* uDriftYOut,
                                                       int32_t* vDriftXOut, int32_t* vDriftYOut) {
    const platform::LockGuard hold(objectLock);
    if (uDriftXOut) *uDriftXOut = uField.driftX;
    if (uDriftYOut) *uDriftYOut = uField.driftY;
    if (vDriftXOut) *vDriftXOut = vField.driftX;
    if (vDriftYOut) *vDriftYOut = vField.driftY;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetScaleShifts(int32_t* uX, int32_t* uY,
                                                             int32_t* uTime, int32_t* vX,
                                                             int32_t* vY, int32_t* vTime) {
    const platform::LockGuard hold(objectLock);
    if (uX) *uX = uField.xScaleShift;
    if (uY) *uY = uField.yScaleShift;
    if (uTime) *uTime = uField.timeScaleShift;
    if (vX) *vX = vField.xScaleShift;
    if (vY) *vY = vField.yScaleShift;
    if (vTime) *vTime = vField.timeScaleShift;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetOctaves(int32_t* octavesOut) {
    const platform::LockGuard hold(objectLock);
    // With a single value to return, null is an error here, unlike in the getters with several
    // outputs.
    if (!octavesOut) return E_INVALIDARG;
    *octavesOut = octaves;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::GetRect(GlintRect* rectOut) {
    const platform::LockGuard hold(objectLock);
    if (!rectOut) return E_INVALIDARG;
    *rectOut = rect;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetSourceFormat(int32_t width, int32_t height,
                                                              int32_t depth) {
    const platform::LockGuard hold(objectLock);
    // Checked before anything is stored, so a refused call keeps the earlier format. A size of
    // zero is accepted here and refused by Render.
    if (depth != 32 || width < 0 || height < 0) return E_INVALIDARG;
    sourceWidth = width;
    sourceHeight = height;
    sourceDepth = 32;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetOutputFormat(int32_t width, int32_t height,
                                                              int32_t depth) {
    const platform::LockGuard hold(objectLock);
    if (depth != 32 || width < 0 || height < 0 || width > GLINTFX_MAX_OUTPUT_WIDTH)
        return E_INVALIDARG;
    // Stored before SetRect runs, because the rectangle is checked against the output size.
    outputWidth = width;
    outputHeight = height;
    outputDepth = 32;

    // Through the interface, as a client would; the whole frame always passes.
    const GlintRect whole{0, 0, width, height};
    // This replaces any rectangle set earlier, so clients call SetRect after SetOutputFormat.
    // SetRect takes objectLock again while it is held here, so the lock must let the same thread
    // in twice.
    static_cast<IDisplacementEffect*>(this)->SetRect(&whole);

    SelectNoiseRenderer();

    const uint32_t needed = static_cast<uint32_t>(width);
    // The rows only grow: after a width of 800, a width of 640 keeps them and 1024 replaces them.
    // Nothing is copied across, since the rows are all zero between calls.
    if (needed > noiseRowCapacity) {
        ReleaseNoiseRows();
        // Both rows or neither.
        int32_t* u = AllocateNoiseRow(needed);
        int32_t* v = AllocateNoiseRow(needed);
        if (u && v) {
            uNoiseRow = u;
            vNoiseRow = v;
            noiseRowCapacity = needed;
        } else {
            // At least one of the two is null here; the other must not leak.
            FreeNoiseRow(u);
            FreeNoiseRow(v);
        }
    }
    // The plans only speed the packed renderer up: where they cannot grow it
    // accumulates row by row, with the same result, so their failure is no error.
    if (usePackedArithmetic && noiseRowCapacity >= needed) {
        ReserveNoiseColumnPlan(uColumnPlan, needed);
        ReserveNoiseColumnPlan(vColumnPlan, needed);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetAmplitude(int32_t uAmplitude, int32_t vAmplitude) {
    const platform::LockGuard hold(objectLock);
    if (uAmplitude < 0 || uAmplitude > 32 || vAmplitude < 0 || vAmplitude > 32) return E_INVALIDARG;
    // Amplitude 32 gives shift 0, the full strength; amplitude 0 gives shift 32, which Render
    // takes as the field being off.
    uField.amplitudeShift = 32 - uAmplitude;
    vField.amplitudeShift = 32 - vAmplitude;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetDisplacementOffset(int32_t u, int32_t v) {
    const platform::LockGuard hold(objectLock);
    uField.offset = u;
    vField.offset = v;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetDrift(int32_t uX, int32_t uY, int32_t vX,
                                                       int32_t vY) {
    const platform::LockGuard hold(objectLock);
    uField.driftX = uX;
    uField.driftY = uY;
    vField.driftX = vX;
    vField.driftY = vY;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetScaleShifts(int32_t uX, int32_t uY, int32_t uTime,
                                                             int32_t vX, int32_t vY,
                                                             int32_t vTime) {
    const platform::LockGuard hold(objectLock);
    // All six are checked before the first is stored, so a refused call cannot leave U changed and
    // V old.
    if (uX < 0 || uY < 0 || uTime < 0 || vX < 0 || vY < 0 || vTime < 0) return E_INVALIDARG;
    uField.xScaleShift = uX;
    uField.yScaleShift = uY;
    uField.timeScaleShift = uTime;
    vField.xScaleShift = vX;
    vField.yScaleShift = vY;
    vField.timeScaleShift = vTime;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetOctaves(int32_t count) {
    const platform::LockGuard hold(objectLock);
    if (count < 1) return E_INVALIDARG;
    // Judged against the current effectType, so Initialize comes first when the type is not the
    // default 18.
    if (count > 1 && !AllowsManyOctaves(effectType)) return E_INVALIDARG;
    octaves = count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::SetRect(const GlintRect* r) {
    const platform::LockGuard hold(objectLock);
    if (!r || !RectFitsOutput(*r)) return E_INVALIDARG;
    rect = *r;
    return S_OK;
}

// Reads the arithmetic that Initialize probed, the effect type and the output depth.
// SetOutputFormat is the only caller, so Initialize must come before it for its choices to reach
// the renderer.
void DisplacementEffect::SelectNoiseRenderer() {
    const uint32_t flags = RendererFlags(usePackedArithmetic, effectType, outputDepth, 0);
    noiseRenderer = DisplacementRendererForFlags(flags);
    // The arithmetic must match the renderer, because Render scales the field start and amplitude
    // by it. Without a renderer it falls back to scalar, and Render refuses to draw.
    noiseArithmetic = noiseRenderer ? DisplacementArithmeticForFlags(flags) : kScalarNoise;
}

HRESULT STDMETHODCALLTYPE DisplacementEffect::Render(uint32_t frame, void* destination,
                                                     int32_t destinationPitch, const void* source,
                                                     int32_t sourcePitch) {
    // Held for the whole frame: the rows and column plans are shared scratch memory, and the
    // settings must not change between rows.
    const platform::LockGuard hold(objectLock);
    if (!destination) return E_INVALIDARG;
    if (!source) return E_INVALIDARG;
    if (!noiseRenderer) return E_FAIL;
    // The renderers clamp into the source and index the rows by output column:
    // refuse what would take either outside its buffer.
    if (sourceWidth < 1 || sourceHeight < 1) return E_FAIL;
    if (noiseRowCapacity < static_cast<uint32_t>(outputWidth)) return E_FAIL;
    if (!lattice) return E_FAIL;
    const auto describe = [&](const NoiseFieldSettings& s, uint32_t startColumn, int32_t* row,
                              NoiseColumnPlan* plan) {
        DisplacementField d{};
        // A field that is off reaches the pass as a null row, so its offset moves nothing either:
        // with U amplitude 0, each pixel keeps its own column, clamped to the source.
        d.on = s.amplitudeShift != 32;
        d.start = StartNoiseField(s, frame, startColumn, noiseArithmetic);
        d.scaling = ScaleNoiseField(s.amplitudeShift, noiseArithmetic.scaleBits);
        // Negative offsets rely on unsigned wraparound: -3 becomes 0xFFFFFFFD, and adding column
        // 10 gives 7.
        d.offset = static_cast<uint32_t>(s.offset);
        d.row = row;
        d.plan = plan;
        return d;
    };
    // Both fields start at the rectangle's left edge, V a further 123 columns along: with left at
    // 10, U starts from 10 and V from 133. Without that gap, equal settings would give both fields
    // the same noise and move pixels only along a diagonal.
    const uint32_t left = static_cast<uint32_t>(rect.left);
    const DisplacementFrame f{
        static_cast<uint32_t*>(destination),
        PixelsPerRow(destinationPitch),
        static_cast<const uint32_t*>(source),
        PixelsPerRow(sourcePitch),
        sourceWidth,
        sourceHeight,
        rect,
        lattice,
        octaves,
        describe(uField, left, uNoiseRow, &uColumnPlan),
        describe(vField, left + kVFieldColumnOffset, vNoiseRow, &vColumnPlan)};
    // Returns no status, so every condition that could fail has to be refused above. It also
    // leaves both rows zeroed, which the next frame's accumulation depends on.
    noiseRenderer(f);
    return S_OK;
}

}  // namespace glint
