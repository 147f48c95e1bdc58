// The palette-noise effect object: settings, renderer selection and the checks
// that Render makes before it hands a frame to a renderer.
#include "effects/palette/palette_noise_effect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "noise/row_storage.h"

namespace glint {
namespace {

// Setters validate and store state under objectLock, and Render turns that state into a
// PaletteFrame for one renderer. Initialize fixes the effect type and the arithmetic but selects
// no renderer, so SetOutputFormat should follow it: that call sizes the row buffer, resets the
// rectangle and selects both renderers. Palette and background are private copies, replaced by
// their setters and freed by the destructor. Many settings are accepted in an unfinished state,
// and Render is where missing or undersized buffers are refused.
constexpr uint32_t kUsablePaletteBytes = 256 * 4;
constexpr int64_t kMaxExtent = std::numeric_limits<int32_t>::max();
// Widest row whose byte count (4 per pixel) a signed 32-bit pitch can hold.
constexpr int32_t kMaxRowPixels = std::numeric_limits<int32_t>::max() / 4;

// Words that hold `bytes` bytes, or 0 when no array of them can be made here. An
// array new of more than PTRDIFF_MAX bytes throws std::bad_array_new_length, even
// in its nothrow form; on a 32-bit target that begins at 2 GiB.
size_t WordsFor(uint64_t bytes, bool& addressable) {
    // Rounds up: 1022 bytes give 1025 / 4 = 256 words. The sum is formed in 64 bits, so a 32-bit
    // byte count near its maximum does not wrap.
    const uint64_t words = (bytes + 3) / 4;
    addressable =
        words <= static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / sizeof(uint32_t);
    // Zero bytes also give 0 words but with addressable true, so callers must test the flag and
    // not the count.
    return addressable ? static_cast<size_t>(words) : 0;
}

}  // namespace

IUnknown* MakePaletteNoiseEffect(IUnknown* controllingUnknown, HostedEffectLink*& hosted) {
    return EffectObject<IPaletteNoiseEffect>::MakeHosted<PaletteNoiseEffect>(controllingUnknown,
                                                                             hosted);
}

PaletteNoiseEffect::PaletteNoiseEffect(IUnknown* outer)
    : EffectObject<IPaletteNoiseEffect>(outer) {}

PaletteNoiseEffect::~PaletteNoiseEffect() {
    // The lattice is not freed here, because the base destructor owns it. The noise row goes
    // through FreeNoiseRow, the counterpart of AllocateNoiseRow, and not through delete[].
    delete[] palette;
    FreeNoiseRow(noiseRow);
    delete[] background;
}

// The arithmetic is probed first because filling the lattice depends on it. Both happen before the
// type check, so a call refused for its type has still reseeded the lattice, while effectType and
// octaves keep their values.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::Initialize(uint32_t seed, int32_t type,
                                                         int32_t reserved) {
    const platform::LockGuard hold(objectLock);
    usePackedArithmetic = ProbePackedArithmetic();
    if (lattice) FillNoiseLattice(*lattice, usePackedArithmetic, seed);
    if (!IsEffectType(type)) return E_INVALIDARG;
    // Keeps the rule that a one-octave type never carries a larger count left from an earlier type
    // 17 or 18.
    if (!AllowsManyOctaves(type)) octaves = 1;
    effectType = type;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetAmplitude(int32_t* amplitude) {
    const platform::LockGuard hold(objectLock);
    if (!amplitude) return E_INVALIDARG;
    *amplitude = 32 - field.amplitudeShift;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetIndexOffset(int32_t* offset) {
    const platform::LockGuard hold(objectLock);
    if (!offset) return E_INVALIDARG;
    *offset = field.offset;
    return S_OK;
}

// Either pointer may be null, so a caller can ask for one component alone; GetScaleShifts works
// the same way.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetDrift(int32_t* x, int32_t* y) {
    const platform::LockGuard hold(objectLock);
    if (x) *x = field.driftX;
    if (y) *y = field.driftY;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetScaleShifts(int32_t* xShift, int32_t* yShift,
                                                             int32_t* timeShift) {
    const platform::LockGuard hold(objectLock);
    if (xShift) *xShift = field.xScaleShift;
    if (yShift) *yShift = field.yScaleShift;
    if (timeShift) *timeShift = field.timeScaleShift;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetOctaves(int32_t* count) {
    const platform::LockGuard hold(objectLock);
    if (!count) return E_INVALIDARG;
    *count = octaves;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetRect(GlintRect* out) {
    const platform::LockGuard hold(objectLock);
    if (!out) return E_INVALIDARG;
    *out = rect;
    return S_OK;
}

// The stored width is the least source pitch that Render accepts. As it is never negative, a
// negative source pitch is always refused there.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetSourceFormat(int32_t width, int32_t height,
                                                              int32_t depth) {
    const platform::LockGuard hold(objectLock);
    if (depth != 8 && depth != 16) return E_INVALIDARG;
    if (width < 0 || height < 0) return E_INVALIDARG;
    sourceWidth = width;
    sourceHeight = height;
    sourceDepth = depth;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetOutputFormat(int32_t width, int32_t height,
                                                              int32_t depth) {
    const platform::LockGuard hold(objectLock);
    if (depth != 32) return E_INVALIDARG;
    if (width < 0 || height < 0 || width > GLINTFX_MAX_OUTPUT_WIDTH) return E_INVALIDARG;

    // The wider row comes first so that a failed allocation changes nothing.
    int32_t* wider = nullptr;
    const bool grow = static_cast<uint32_t>(width) > noiseRowCapacity;
    // Before a successful Initialize no row is allocated, yet the format is still accepted. The
    // capacity then drops to 0 below, so a later SetOutputFormat with a non-zero width allocates
    // the row.
    if (grow && IsEffectType(effectType)) {
        wider = AllocateNoiseRow(static_cast<uint32_t>(width));
        if (!wider) return E_OUTOFMEMORY;
    }

    // The size must be stored before SetRect, which checks against it, and the depth before the
    // selections, which read it for the flag word.
    outputWidth = width;
    outputHeight = height;
    outputDepth = 32;
    const GlintRect whole{0, 0, width, height};
    // SetRect locks objectLock again on this thread, so the lock has to be recursive. The
    // rectangle always fits here, and any rectangle set earlier is replaced by the whole output.
    static_cast<IPaletteNoiseEffect*>(this)->SetRect(&whole);
    SelectNoiseRenderer();
    SelectPlainRenderer();
    // The row only grows: going from 800 to 640 pixels keeps the 800-entry buffer, and a return to
    // 800 allocates nothing.
    if (grow) {
        FreeNoiseRow(noiseRow);
        noiseRow = wider;
        noiseRowCapacity = wider ? static_cast<uint32_t>(width) : 0;
    }
    // The plan only speeds the packed renderers up: where it cannot grow they
    // accumulate row by row, with the same result, so its failure is no error.
    if (usePackedArithmetic && noiseRowCapacity >= static_cast<uint32_t>(width))
        ReserveNoiseColumnPlan(columnPlan, static_cast<uint32_t>(width));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetAmplitude(int32_t amplitude) {
    const platform::LockGuard hold(objectLock);
    if (amplitude < 0 || amplitude > 32) return E_INVALIDARG;
    // Amplitude 8 is stored as a shift of 24. Amplitude 0 becomes 32, which Render takes as the
    // sign for the plain path, so the noise path sees only 0..31.
    field.amplitudeShift = 32 - amplitude;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetIndexOffset(int32_t offset) {
    const platform::LockGuard hold(objectLock);
    field.offset = offset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetDrift(int32_t x, int32_t y) {
    const platform::LockGuard hold(objectLock);
    field.driftX = x;
    field.driftY = y;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetScaleShifts(int32_t xShift, int32_t yShift,
                                                             int32_t timeShift) {
    const platform::LockGuard hold(objectLock);
    // There is no upper limit because the shifts are masked when a frame starts: 33 acts as 1,
    // although GetScaleShifts still returns 33.
    if (xShift < 0 || yShift < 0 || timeShift < 0) return E_INVALIDARG;
    field.xScaleShift = xShift;
    field.yScaleShift = yShift;
    field.timeScaleShift = timeShift;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetOctaves(int32_t count) {
    const platform::LockGuard hold(objectLock);
    if (count < 1) return E_INVALIDARG;
    if (count == 1) {
        octaves = 1;
        return S_OK;
    }
    // For a one-octave type, or before Initialize has set a type, a count above 1 is refused but
    // still resets octaves to 1. A count below 1 changes nothing.
    if (AllowsManyOctaves(effectType)) {
        octaves = count;
        return S_OK;
    }
    octaves = 1;
    return E_INVALIDARG;
}

// Right and bottom are exclusive, so an empty rectangle is valid and makes the noise path draw
// nothing. A refused rectangle leaves the old one in place.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetRect(const GlintRect* r) {
    const platform::LockGuard hold(objectLock);
    if (!r || !RectFitsOutput(*r)) return E_INVALIDARG;
    rect = *r;
    return S_OK;
}

// Works from the destination pitch and not from outputWidth: at width 640 a pitch of 2576 bytes
// gives 644 columns, so source and background must each supply 644. Without a source, neither its
// pitch nor the palette is checked.
HRESULT PaletteNoiseEffect::CheckPlainConfiguration(int32_t destinationPitch, const void* source,
                                                    int32_t sourcePitch) const {
    // Columns and rows that the plain renderers touch: the whole pitch of every row.
    const int64_t columns = PixelsPerRow(destinationPitch);
    const bool touches = columns > 0 && outputHeight > 0;
    // The product is formed in 64 bits, since height times pitch can exceed the 32-bit range that
    // it is compared with.
    if (int64_t{outputHeight} * destinationPitch > kMaxExtent) return E_INVALIDARG;
    if (source) {
        if (int64_t{outputHeight} * sourcePitch > kMaxExtent) return E_INVALIDARG;
        if (touches && sourcePitch < columns) return E_INVALIDARG;
        if (!palette || paletteSize < kUsablePaletteBytes) return E_FAIL;
    }
    if (transparencyMode == 1 && touches &&
        (!background || backgroundWidth < columns || backgroundHeight < outputHeight))
        return E_FAIL;
    return S_OK;
}

// Needs only rect.right columns and rect.bottom rows from the background, and rect.right bytes
// from each source row. The pitch, palette and noise row checks apply even to an empty rectangle.
HRESULT PaletteNoiseEffect::CheckNoiseConfiguration(int32_t destinationPitch,
                                                    int32_t sourcePitch) const {
    // The noise renderers touch the rectangle only; SetRect keeps it inside the output.
    const bool touches = rect.left < rect.right && rect.top < rect.bottom;
    if (int64_t{outputHeight} * destinationPitch > kMaxExtent) return E_INVALIDARG;
    if (int64_t{outputHeight} * sourcePitch > kMaxExtent) return E_INVALIDARG;
    if (touches && sourcePitch < rect.right) return E_INVALIDARG;
    // The size is compared in bytes, so a 1022-byte palette is refused although its storage was
    // rounded up to 256 words.
    if (!palette || paletteSize < kUsablePaletteBytes) return E_FAIL;
    if (!noiseRow || noiseRowCapacity < static_cast<uint32_t>(outputWidth)) return E_FAIL;
    if (transparencyMode == 1 && touches &&
        (!background || backgroundWidth < rect.right || backgroundHeight < rect.bottom))
        return E_FAIL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::Render(uint32_t frame, void* destination,
                                                     int32_t destinationPitch, const void* source,
                                                     int32_t sourcePitch) {
    const platform::LockGuard hold(objectLock);
    if (!destination) return E_INVALIDARG;
    // Also rules out negative destination pitches, as outputWidth is at least 0; the checks below
    // rely on that.
    if (int64_t{destinationPitch} < int64_t{4} * outputWidth) return E_INVALIDARG;
    if (sourcePitch < sourceWidth) return E_INVALIDARG;

    // Zeroed first because the plain path leaves the rectangle, lattice and noise fields unset.
    PaletteFrame f{};
    f.destination = static_cast<uint32_t*>(destination);
    f.destinationStride = PixelsPerRow(destinationPitch);
    f.source = static_cast<const uint8_t*>(source);
    f.sourcePitch = sourcePitch;
    f.background = background;
    f.backgroundStride = PixelsPerRow(backgroundPitch);
    f.rows = outputHeight;
    f.palette = palette;
    f.colorKey = colorKey;
    // The plain path accepts a null source; the noise path does not.
    if (field.amplitudeShift == 32) {
        if (!plainRenderer) return E_FAIL;
        const HRESULT usable = CheckPlainConfiguration(destinationPitch, source, sourcePitch);
        if (usable != S_OK) return usable;
        plainRenderer(f);
        return S_OK;
    }
    if (!noiseRenderer) return E_FAIL;
    if (!source) return E_INVALIDARG;
    const HRESULT usable = CheckNoiseConfiguration(destinationPitch, sourcePitch);
    if (usable != S_OK) return usable;
    f.rect = rect;
    f.lattice = lattice;
    f.octaves = octaves;
    // The arithmetic must be the one selected together with noiseRenderer, or coordinates and
    // scaling would not match its sums. Amplitude 31 gives shift 1: with scaleBits 0 that is a
    // right shift by 1, with scaleBits 2 a left shift by 1.
    f.field = StartNoiseField(field, frame, static_cast<uint32_t>(rect.left), noiseArithmetic);
    f.scaling = ScaleNoiseField(field.amplitudeShift, noiseArithmetic.scaleBits);
    f.indexOffset = static_cast<uint32_t>(field.offset);
    f.noiseRow = noiseRow;
    f.plan = &columnPlan;
    noiseRenderer(f);
    return S_OK;
}

// The old palette is freed before the new one is allocated, so a failed allocation leaves the
// object with none. Size 0 removes the palette on purpose, and then a null pointer is allowed.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetPalette(uint32_t size, const void* bytes) {
    const platform::LockGuard hold(objectLock);
    if (!bytes && size != 0) return E_INVALIDARG;
    delete[] palette;
    palette = nullptr;
    paletteSize = size;
    if (size == 0) return S_OK;
    bool addressable = false;
    const size_t words = WordsFor(size, addressable);
    if (addressable) palette = new (std::nothrow) uint32_t[words];
    if (!palette) {
        paletteSize = 0;
        return E_OUTOFMEMORY;
    }
    // Must precede the copy, which overwrites the part of this word that the caller supplied. The
    // index is valid because size is not 0 here.
    palette[words - 1] = 0;  // the bytes past `size` in the last word
    std::memcpy(palette, bytes, size);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetBackground(const void* pixels, int32_t width,
                                                            int32_t height, int32_t depth) {
    const platform::LockGuard hold(objectLock);
    if (width < 0 || height < 0 || depth != 32 || !pixels) return E_INVALIDARG;
    // Cannot wrap: even two extents of 0x7FFFFFFF times 4 bytes stay below 2^64.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) *
                           static_cast<uint32_t>(depth / 8);
    if (width > kMaxRowPixels || bytes > 0xFFFFFFFFu) return E_INVALIDARG;

    bool addressable = false;
    const size_t words = WordsFor(bytes, addressable);
    uint32_t* copy = addressable ? new (std::nothrow) uint32_t[words] : nullptr;
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, pixels, static_cast<size_t>(bytes));

    // The old copy is freed only after the new one is complete, so a failure keeps it, and a
    // pointer obtained from GetBackground may be passed back in as the source.
    delete[] background;
    background = copy;
    backgroundHeight = height;
    backgroundDepth = 32;
    backgroundWidth = width;
    backgroundPitch = 4 * width;
    return S_OK;
}

// Hands out the object's own buffer, not a copy. The pointer is null before the first
// SetBackground and dangles after the next successful one or once the object is freed.
HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetBackground(const void** pixels, int32_t* width,
                                                            int32_t* height) {
    const platform::LockGuard hold(objectLock);
    if (!pixels || !width || !height) return E_INVALIDARG;
    *pixels = background;
    *width = backgroundWidth;
    *height = backgroundHeight;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetTransparencyMode(int32_t* mode) {
    const platform::LockGuard hold(objectLock);
    if (!mode) return E_INVALIDARG;
    *mode = transparencyMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetTransparencyMode(int32_t mode) {
    const platform::LockGuard hold(objectLock);
    if (mode < 0 || mode > 1) return E_INVALIDARG;
    // Mode 1 is accepted without a background; Render checks for one. Both renderers are
    // reselected because the mode is a bit of their flag word.
    transparencyMode = mode;
    SelectNoiseRenderer();
    SelectPlainRenderer();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetColorKey(uint32_t* key) {
    const platform::LockGuard hold(objectLock);
    if (!key) return E_INVALIDARG;
    *key = colorKey;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetColorKey(uint32_t key) {
    const platform::LockGuard hold(objectLock);
    colorKey = key;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::GetReservedFlag(int32_t* flag) {
    const platform::LockGuard hold(objectLock);
    if (!flag) return E_INVALIDARG;
    *flag = reservedFlag;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PaletteNoiseEffect::SetReservedFlag(int32_t flag) {
    const platform::LockGuard hold(objectLock);
    if (flag < 0 || flag > 1) return E_INVALIDARG;
    reservedFlag = flag;
    return S_OK;
}

// Renderer and arithmetic come from one flag word and must change together. Packed arithmetic,
// type 17, depth 32 and mode 1 give 0x001 + 0x004 + 0x100 + 0x200 = 0x305.
void PaletteNoiseEffect::SelectNoiseRenderer() {
    const uint32_t flags =
        RendererFlags(usePackedArithmetic, effectType, outputDepth, transparencyMode);
    noiseRenderer = NoiseRendererForFlags(flags);
    noiseArithmetic = NoiseArithmeticForFlags(flags);
}

// Uses the same flag word as the noise selection, so any change to one of its four inputs takes
// effect only when both selections run again.
void PaletteNoiseEffect::SelectPlainRenderer() {
    plainRenderer = PlainRendererForFlags(
        RendererFlags(usePackedArithmetic, effectType, outputDepth, transparencyMode));
}

}  // namespace glint
