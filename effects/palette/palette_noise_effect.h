// The palette-noise effect: adds fractal value noise to the palette indices of an
// 8-bit image, clamps them, looks them up in a 256-colour palette and writes the
// colours into a 32-bit frame, optionally composited with a stored background
// through a colour key. At amplitude 0 it maps the image through the palette only.
//
// Configuration picks one of six renderers (plain functions): SetOutputFormat and
// SetTransparencyMode choose them from a flag word; Render calls the plain one at
// amplitude 0 and the noise one otherwise, after checking that the configuration
// and the caller's buffers cover everything the renderer touches.
#pragma once

#include <cstdint>

#include "server/effect_object.h"

namespace glint {

class PaletteNoiseEffect;

// Noise path: (object, frame, destination, destinationPitch, source, sourcePitch,
// background, backgroundPitch). Pitches are in bytes; pixel rows step by pitch / 4.
using RowRenderer = void (*)(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                             int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                             const uint32_t* background, int32_t backgroundPitch);
// Amplitude 0: the same without the frame counter.
using PlainRenderer = void (*)(PaletteNoiseEffect* effect, uint32_t* destination,
                               int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                               const uint32_t* background, int32_t backgroundPitch);

// The two plain renderers (plain_renderers.cpp) cover outputHeight rows of
// destinationPitch / 4 pixels. A null source gives opaque mid-grey.
void RenderPalette(PaletteNoiseEffect* effect, uint32_t* destination, int32_t destinationPitch,
                   const uint8_t* source, int32_t sourcePitch, const uint32_t* background,
                   int32_t backgroundPitch);
// Shows the background wherever its low 24 bits differ from those of the key.
void RenderPaletteKeyed(PaletteNoiseEffect* effect, uint32_t* destination, int32_t destinationPitch,
                        const uint8_t* source, int32_t sourcePitch, const uint32_t* background,
                        int32_t backgroundPitch);

// The four noise renderers (noise_renderers.cpp) fill the rectangle only. The
// packed ones accumulate at a quarter (RenderNoisePacked) or half
// (RenderNoisePackedKeyed) of the scalar scale and shift by 2 or 1 less; both
// empty the packed-register state before they return, on every path.
void RenderNoise(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                 int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                 const uint32_t* background, int32_t backgroundPitch);
// The keyed noise renderers compare the whole key with the background's low 24
// bits and write a background pixel that shows through with its top byte 0xFF.
void RenderNoiseKeyed(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                      int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                      const uint32_t* background, int32_t backgroundPitch);
void RenderNoisePacked(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                       int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                       const uint32_t* background, int32_t backgroundPitch);
void RenderNoisePackedKeyed(PaletteNoiseEffect* effect, uint32_t frame, uint32_t* destination,
                            int32_t destinationPitch, const uint8_t* source, int32_t sourcePitch,
                            const uint32_t* background, int32_t backgroundPitch);

// Bits of the selection word.
enum PaletteRendererFlag : uint32_t {
    kFlagPackedArithmetic = 0x001,
    kFlagEffectType1 = 0x002,
    kFlagEffectType17 = 0x004,
    kFlagEffectType2 = 0x008,
    kFlagEffectType18 = 0x010,
    kFlagOutputDepth32 = 0x100,
    kFlagTransparent = 0x200,
};

uint32_t PaletteRendererFlags(int32_t usePackedArithmetic, int32_t effectType, int32_t outputDepth,
                              int32_t transparencyMode);
// Exact words of the selection table; every other word selects none (null).
RowRenderer NoiseRendererForFlags(uint32_t flags);
// Only bits 0x100 and 0x200 count: 0x100 plain, 0x300 keyed, else none.
PlainRenderer PlainRendererForFlags(uint32_t flags);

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
    PaletteNoiseEffect(EffectHost* host, IUnknown* controllingUnknown);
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
    PlainRenderer SelectedPlainRenderer() const { return plainRenderer; }
    const int32_t* NoiseRowBuffer() const { return noiseRow; }
    uint32_t NoiseRowCapacity() const { return noiseRowCapacity; }
    const NoiseColumnPlan& ColumnPlan() const { return columnPlan; }
    int32_t UsesPackedArithmetic() const { return usePackedArithmetic; }
    uint32_t PaletteSize() const { return paletteSize; }
    int32_t EffectType() const { return effectType; }

  private:
    friend void RenderPalette(PaletteNoiseEffect*, uint32_t*, int32_t, const uint8_t*, int32_t,
                              const uint32_t*, int32_t);
    friend void RenderPaletteKeyed(PaletteNoiseEffect*, uint32_t*, int32_t, const uint8_t*, int32_t,
                                   const uint32_t*, int32_t);
    template <bool kPacked, bool kKeyed>
    friend void RenderNoiseRows(PaletteNoiseEffect*, uint32_t, uint32_t*, int32_t, const uint8_t*,
                                int32_t, const uint32_t*, int32_t);

    void SelectNoiseRenderer();
    void SelectPlainRenderer();
    // Status of the checks that keep the selected renderer inside the buffers.
    HRESULT CheckPlainConfiguration(int32_t destinationPitch, const void* source,
                                    int32_t sourcePitch) const;
    HRESULT CheckNoiseConfiguration(int32_t destinationPitch, int32_t sourcePitch) const;

    int32_t amplitudeShift = 32;
    int32_t indexOffset = 0;
    int32_t driftX = 0;
    int32_t driftY = 0;
    int32_t xScaleShift = 0;
    int32_t yScaleShift = 0;
    int32_t timeScaleShift = 0;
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
    PlainRenderer plainRenderer = nullptr;
};

}  // namespace glint
