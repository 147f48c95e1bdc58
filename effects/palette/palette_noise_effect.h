// The palette-noise effect: adds fractal value noise to the palette indices of an
// 8-bit image, clamps them, looks them up in a 256-colour palette and writes the
// colours into a 32-bit frame, optionally composited with a stored background
// through a colour key. At amplitude 0 it maps the image through the palette only.
//
// Configuration picks two of six renderers: SetOutputFormat and
// SetTransparencyMode choose them from a flag word. Render checks that the
// configuration and the caller's buffers cover everything the renderer touches,
// describes the frame (PaletteFrame) and hands it to the plain renderer at
// amplitude 0 and to the noise renderer otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/effect_object.h"
#include "effects/effect_settings.h"
#include "effects/noise_field.h"
#include "effects/palette/palette_renderers.h"

namespace glint {

// Choices this implementation makes where the interface leaves them open:
// - SetSourceFormat and SetOutputFormat refuse a negative width or height with
//   E_INVALIDARG and change nothing; SetOutputFormat also refuses a width above
//   GLINTFX_MAX_OUTPUT_WIDTH (glintfx.h), so that no call commits more than a few
//   MiB of row buffers.
// - SetOutputFormat allocates a wider row buffer before it changes anything; if
//   that fails it returns E_OUTOFMEMORY and the object keeps its previous state.
// - SetBackground refuses (E_INVALIDARG) a width whose pitch 4 x width does not fit
//   a signed 32-bit value and a byte count 4 x width x height above 0xFFFFFFFF; a
//   failed copy allocation returns E_OUTOFMEMORY. Both keep the previous background.
// - Render, after the argument checks of the interface, refuses what would make a
//   renderer touch memory outside the buffers: E_INVALIDARG when outputHeight rows
//   of either pitch exceed 0x7FFFFFFF bytes, or when a source row (sourcePitch
//   bytes) does not hold the columns read (destinationPitch / 4 on the plain path,
//   rect.right on the noise path); E_FAIL when the palette is missing or under
//   1024 bytes while a source is given, when in transparency mode 1 the background
//   does not cover every pixel written, or on the noise path when the row buffer
//   holds fewer than outputWidth entries. A refused Render draws nothing.
// - The constructor leaves Constructed() false when the lattice allocation fails.
// - With packed arithmetic, SetOutputFormat also grows a column plan (the packed
//   renderers' per-column data for a whole frame). Its allocation failing is not
//   reported: the packed renderers then accumulate row by row, with the same
//   result.
class PaletteNoiseEffect final : public EffectObject<IPaletteNoiseEffect> {
  public:
    explicit PaletteNoiseEffect(IUnknown* controllingUnknown);
    ~PaletteNoiseEffect() override;

    HRESULT STDMETHODCALLTYPE Initialize(uint32_t seed, int32_t effectType,
                                         int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE GetAmplitude(int32_t* amplitude) override;
    HRESULT STDMETHODCALLTYPE GetIndexOffset(int32_t* offset) override;
    HRESULT STDMETHODCALLTYPE GetDrift(int32_t* x, int32_t* y) override;
    HRESULT STDMETHODCALLTYPE GetScaleShifts(int32_t* xShift, int32_t* yShift,
                                             int32_t* timeShift) override;
    HRESULT STDMETHODCALLTYPE GetOctaves(int32_t* count) override;
    HRESULT STDMETHODCALLTYPE GetRect(GlintRect* out) override;
    HRESULT STDMETHODCALLTYPE SetSourceFormat(int32_t width, int32_t height,
                                              int32_t depth) override;
    HRESULT STDMETHODCALLTYPE SetOutputFormat(int32_t width, int32_t height,
                                              int32_t depth) override;
    HRESULT STDMETHODCALLTYPE SetAmplitude(int32_t amplitude) override;
    HRESULT STDMETHODCALLTYPE SetIndexOffset(int32_t offset) override;
    HRESULT STDMETHODCALLTYPE SetDrift(int32_t x, int32_t y) override;
    HRESULT STDMETHODCALLTYPE SetScaleShifts(int32_t xShift, int32_t yShift,
                                             int32_t timeShift) override;
    HRESULT STDMETHODCALLTYPE SetOctaves(int32_t count) override;
    HRESULT STDMETHODCALLTYPE SetRect(const GlintRect* r) override;
    HRESULT STDMETHODCALLTYPE Render(uint32_t frame, void* destination, int32_t destinationPitch,
                                     const void* source, int32_t sourcePitch) override;
    HRESULT STDMETHODCALLTYPE SetPalette(uint32_t size, const void* bytes) override;
    HRESULT STDMETHODCALLTYPE SetBackground(const void* pixels, int32_t width, int32_t height,
                                            int32_t depth) override;
    HRESULT STDMETHODCALLTYPE GetBackground(const void** pixels, int32_t* width,
                                            int32_t* height) override;
    HRESULT STDMETHODCALLTYPE GetTransparencyMode(int32_t* mode) override;
    HRESULT STDMETHODCALLTYPE SetTransparencyMode(int32_t mode) override;
    HRESULT STDMETHODCALLTYPE GetColorKey(uint32_t* key) override;
    HRESULT STDMETHODCALLTYPE SetColorKey(uint32_t key) override;
    HRESULT STDMETHODCALLTYPE GetReservedFlag(int32_t* flag) override;
    HRESULT STDMETHODCALLTYPE SetReservedFlag(int32_t flag) override;

    // Internal view for the library and its tests; not part of the client interface.
    RowRenderer SelectedNoiseRenderer() const { return noiseRenderer; }
    RowRenderer SelectedPlainRenderer() const { return plainRenderer; }
    const int32_t* NoiseRowBuffer() const { return noiseRow; }
    uint32_t NoiseRowCapacity() const { return noiseRowCapacity; }
    const NoiseColumnPlan& ColumnPlan() const { return columnPlan; }
    int32_t UsesPackedArithmetic() const { return usePackedArithmetic; }
    uint32_t PaletteSize() const { return paletteSize; }
    int32_t EffectType() const { return effectType; }

  private:
    void SelectNoiseRenderer();
    void SelectPlainRenderer();
    // Status of the checks that keep the selected renderer inside the buffers.
    HRESULT CheckPlainConfiguration(int32_t destinationPitch, const void* source,
                                    int32_t sourcePitch) const;
    HRESULT CheckNoiseConfiguration(int32_t destinationPitch, int32_t sourcePitch) const;

    // amplitudeShift, indexOffset (offset), drifts and scale exponents
    NoiseFieldSettings field{32, 0, 0, 0, 0, 0, 0};
    int32_t octaves = 1;
    int32_t reservedFlag = 0;
    GlintRect rect{0, 0, 0, 0};
    int32_t effectType = 0;
    uint32_t colorKey = 0;
    int32_t transparencyMode = 0;
    uint32_t* background = nullptr;
    int32_t backgroundPitch = 0;
    int32_t backgroundHeight = 0;
    int32_t backgroundWidth = 0;
    int32_t backgroundDepth = 0;
    int32_t usePackedArithmetic = 0;
    uint32_t paletteSize = 0;
    uint32_t* palette = nullptr;  // paletteSize bytes, rounded up to whole words
    int32_t* noiseRow = nullptr;
    uint32_t noiseRowCapacity = 0;
    // The packed renderers' columns, laid out once per Render; grown with the row.
    NoiseColumnPlan columnPlan;
    RowRenderer noiseRenderer = nullptr;
    NoiseArithmetic noiseArithmetic = kScalarNoise;  // of noiseRenderer
    RowRenderer plainRenderer = nullptr;
};

}  // namespace glint
