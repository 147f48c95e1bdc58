// The palette-noise effect under whatever a host may configure: the input is a
// sequence of the interface's 30 operations with hostile arguments (plus one
// that makes the library's next allocation fail). Each status is compared with a
// model of the documented behaviour, the getters with the model's state, and
// every Render gets buffers of exactly the size the interface asks for, with the
// bytes it must not touch poisoned; the pixels it writes are checked against the
// palette, the background and the colour key.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

#include "effects/palette/palette_noise_effect.h"
#include "fuzz/effect_run.h"
#include "fuzz/fuzz_support.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"

namespace glint::fuzz {
namespace {

// 256 entries of four bytes, one for each value of a source byte. SetPalette accepts smaller
// sizes, and the refusal comes later: a Render that needs the palette is expected to give E_FAIL
// below this size.
constexpr uint32_t kUsablePaletteBytes = 1024;
// The model refuses a Render whose output height times a pitch exceeds this. The products are
// formed in 64 bits, so 65536 rows of 32768 bytes give 2147483648, one too many, instead of
// wrapping.
constexpr int64_t kMaxExtent = INT32_MAX;
// Pixel-octaves (noise path) or pixels (plain path) that one Render may cost.
constexpr uint64_t kRenderBudget = uint64_t{1} << 15;
// Plain renders and renders of one or two octaves may be large (operation 31 sets
// outputs of up to 8192 x 512): buffers of up to 4 MiB, up to 64 Ki pixels
// (-octaves) rendered in them.
constexpr uint64_t kLargeRenderBudget = uint64_t{1} << 16;
constexpr uint64_t kLargeRenderBufferCap = uint64_t{4} << 20;
// What all large renders of one input may cost together, so that no input comes
// near libFuzzer's time limit.
constexpr uint64_t kLargeWorkPerInput = uint64_t{1} << 16;
constexpr int kMaxOperations = 256;
constexpr uint32_t kGrey = 0xFF808080u;  // a pixel without source

// The caller's palette and background words tell where an output pixel came from.
uint32_t PaletteWord(uint32_t k) {
    return 0xA5000000u | (k << 8) | (k ^ 0x5Au);
}
// Reads k back from bits 8-15 and rebuilds the whole word. 0xA500015B passes, while 0xA5000158
// fails because entry 1 must end in 0x5B. A blend of two entries or a background word is caught
// the same way.
bool IsPaletteWord(uint32_t v) {
    return v == PaletteWord((v >> 8) & 0xFF);
}
// Repeats 0x11800000, 0x11800001, 0x11800002. A colour key equal to the low 24 bits of one of them
// therefore matches a third of the background, so a keyed Render mixes both outcomes within a row.
uint32_t BackgroundWord(uint64_t i) {
    return 0x11800000u | static_cast<uint32_t>(i % 3);
}

enum class Noise { None, Scalar, Packed, Keyed, PackedKeyed };
enum class Plain { None, Palette, Keyed };

// What the object should hold, from the documented behaviour of each operation.
struct Model : ModelAllocations {
    int32_t sourceWidth = 0, sourceHeight = 0, sourceDepth = 0;
    int32_t outputWidth = 0, outputHeight = 0, outputDepth = 0;
    int32_t amplitude = 0, indexOffset = 0, driftX = 0, driftY = 0;
    int32_t xShift = 0, yShift = 0, timeShift = 0, octaves = 1, reservedFlag = 0;
    GlintRect rect{0, 0, 0, 0};
    int32_t effectType = 0;
    uint32_t colorKey = 0;
    int32_t transparencyMode = 0;
    bool background = false;
    int32_t backgroundWidth = 0, backgroundHeight = 0;
    uint32_t paletteSize = 0;
    uint32_t rowCapacity = 0;  // 0: no row buffer
    int32_t packed = 0;
    Noise noise = Noise::None;
    Plain plain = Plain::None;
    // Run by an accepted SetOutputFormat or SetTransparencyMode and not by Initialize. A new
    // effect type or packed flag therefore leaves the expected renderer as it was until one of
    // those two succeeds, and CheckState would report a difference if Initialize selected here.
    void Select() {
        // The depth is 0 until an output format is accepted and the type is 0 until Initialize
        // accepts one, so both are needed for a noise renderer. In transparency mode 1, types 1
        // and 2 have none, while 17 and 18 have a keyed one.
        if (outputDepth != 32 || !KnownType(effectType))
            noise = Noise::None;
        else if (transparencyMode == 0)
            noise = packed ? Noise::Packed : Noise::Scalar;
        else if (ManyOctaves(effectType))
            noise = packed ? Noise::PackedKeyed : Noise::Keyed;
        else
            noise = Noise::None;
        // The effect type plays no part here: an object that was never initialized can still
        // render on the plain path once it has an output format.
        plain = outputDepth != 32 ? Plain::None : transparencyMode ? Plain::Keyed : Plain::Palette;
    }
};

// Turns the model's choice into the function pointer that the effect should hold, with null for no
// renderer, so that CheckState can compare pointers. The return after the switch covers values
// outside the enumeration.
RowRenderer Expected(Noise n) {
    switch (n) {
        case Noise::None:
            return nullptr;
        case Noise::Scalar:
            return RenderNoise;
        case Noise::Packed:
            return RenderNoisePacked;
        case Noise::Keyed:
            return RenderNoiseKeyed;
        case Noise::PackedKeyed:
            return RenderNoisePackedKeyed;
    }
    return nullptr;
}
RowRenderer Expected(Plain p) {
    switch (p) {
        case Plain::None:
            return nullptr;
        case Plain::Palette:
            return RenderPalette;
        case Plain::Keyed:
            return RenderPaletteKeyed;
    }
    return nullptr;
}

// The base supplies the decoder in_, the effect fx_, the interface pointer I() and the Call
// wrapper. Call gets true for SetOutputFormat, SetPalette and SetBackground, the operations whose
// model goes through Allocate, and false for the others made here.
class PaletteRun : public EffectRun<PaletteRun, PaletteNoiseEffect, IPaletteNoiseEffect> {
  public:
    using EffectRun::EffectRun;

    // One operation; `plan` > 0 makes the plan-th allocation of its call fail.
    void Step(uint32_t plan = 0);
    void CheckState() const;

  private:
    void Initialize();
    void GetFormat(bool output);
    void GetSingle(int slot);
    void GetDrift();
    void GetScaleShifts();
    void SetSourceFormat();
    void SetOutputFormat(bool large);
    void SetRect();
    void Render();
    void SetPalette();
    void SetBackground();
    void GetBackground();
    void CheckNoiseRowClear() const;

    Model m_;
    uint64_t largeWork_ = 0;  // spent by large renders of this input
};

// Reads the effect's own accessors instead of the interface getters, so a wrong internal state
// shows at the operation that caused it and not at some later getter or Render. Step runs this
// after each operation except the one that only plans a failure.
void PaletteRun::CheckState() const {
    GLINTFX_FUZZ_CHECK(fx_->SelectedNoiseRenderer() == Expected(m_.noise),
                       "noise renderer differs from the selection rules");
    GLINTFX_FUZZ_CHECK(fx_->SelectedPlainRenderer() == Expected(m_.plain),
                       "plain renderer differs from the selection rules");
    GLINTFX_FUZZ_CHECK(fx_->NoiseRowCapacity() == m_.rowCapacity,
                       "row buffer holds %u entries, expected %u", fx_->NoiseRowCapacity(),
                       m_.rowCapacity);
    GLINTFX_FUZZ_CHECK((fx_->NoiseRowBuffer() != nullptr) == (m_.rowCapacity != 0),
                       "row buffer presence differs from its capacity");
    GLINTFX_FUZZ_CHECK(fx_->PaletteSize() == m_.paletteSize, "palette size %u, expected %u",
                       fx_->PaletteSize(), m_.paletteSize);
    GLINTFX_FUZZ_CHECK(fx_->EffectType() == m_.effectType, "effect type %d, expected %d",
                       fx_->EffectType(), m_.effectType);
    GLINTFX_FUZZ_CHECK(fx_->UsesPackedArithmetic() == m_.packed, "packed flag differs");
}

// The row buffer must be all zero between renders. Render runs this after refused calls too, so
// leftovers from an early return are found. Without a buffer the pointer is null and the loop does
// not start.
void PaletteRun::CheckNoiseRowClear() const {
    const int32_t* row = fx_->NoiseRowBuffer();
    for (uint32_t i = 0; row && i < fx_->NoiseRowCapacity(); ++i)
        GLINTFX_FUZZ_CHECK(row[i] == 0, "row buffer entry %u is %d after Render", i, row[i]);
}

void PaletteRun::Initialize() {
    const InitializeArguments a = DecodeInitialize(in_);
    const int32_t type = a.type;
    const HRESULT s =
        Call(false, "Initialize", [&] { return I()->Initialize(a.seed, a.type, a.reserved); });
    // Recorded before the type is judged: the model expects the packed flag to follow even an
    // Initialize that is refused for its type.
    m_.packed = a.packed;
    HRESULT expected = E_INVALIDARG;
    // These two types work with one octave, so a larger count from before is reset. Types 17 and
    // 18 keep it: after SetOctaves(5) under type 17, Initialize with 18 still has 5, and
    // Initialize with 1 goes back to 1.
    if (type == 1 || type == 2) {
        m_.octaves = 1;
        m_.effectType = type;
        expected = S_OK;
    } else if (type == 17 || type == 18) {
        m_.effectType = type;
        expected = S_OK;
    }
    ExpectStatus("Initialize", s, expected);
}

void PaletteRun::GetFormat(bool output) {
    const uint8_t mask = in_.Byte();
    // No accepted format contains -7, so the value shows whether an out parameter was written.
    // With mask 5 the width and depth must arrive and h must still be -7; a null pointer is
    // allowed for each of them and the status stays S_OK.
    int32_t w = -7, h = -7, d = -7;
    Trace("fx->%s(%s, %s, %s)\n", output ? "GetOutputFormat" : "GetSourceFormat",
          mask & 1 ? "&w" : "nullptr", mask & 2 ? "&h" : "nullptr", mask & 4 ? "&d" : "nullptr");
    int32_t* pw = mask & 1 ? &w : nullptr;
    int32_t* ph = mask & 2 ? &h : nullptr;
    int32_t* pd = mask & 4 ? &d : nullptr;
    const HRESULT s = Call(false, "GetFormat", [&] {
        return output ? I()->GetOutputFormat(pw, ph, pd) : I()->GetSourceFormat(pw, ph, pd);
    });
    ExpectStatus(output ? "GetOutputFormat" : "GetSourceFormat", s, S_OK);
    const int32_t ew = output ? m_.outputWidth : m_.sourceWidth;
    const int32_t eh = output ? m_.outputHeight : m_.sourceHeight;
    const int32_t ed = output ? m_.outputDepth : m_.sourceDepth;
    GLINTFX_FUZZ_CHECK(w == (pw ? ew : -7) && h == (ph ? eh : -7) && d == (pd ? ed : -7),
                       "format %d x %d x %d, expected %d x %d x %d", w, h, d, ew, eh, ed);
}

// The getters with one required out: slots 6, 7, 10, 24, 26, 28.
void PaletteRun::GetSingle(int slot) {
    const bool withOut = in_.Byte() < 224;
    uint32_t value = 0xCCCCCCCCu;
    const char* name = "";
    uint32_t expected = 0;
    HRESULT s = S_OK;
    // Reading and writing a uint32_t through its signed counterpart is permitted by the aliasing
    // rules, so one variable can serve GetColorKey and the int32_t getters.
    auto* v32 = reinterpret_cast<int32_t*>(&value);
    static const char* const kNames[] = {"GetAmplitude", "GetIndexOffset",
                                         "GetOctaves",   "GetTransparencyMode",
                                         "GetColorKey",  "GetReservedFlag"};
    // The trace needs the name before the call is made, so that a call which crashes is still
    // printed; the switch below sets its own name too late for that. Slot 28 is the one left for
    // the last index.
    const int index = slot == 6    ? 0
                      : slot == 7  ? 1
                      : slot == 10 ? 2
                      : slot == 24 ? 3
                      : slot == 26 ? 4
                                   : 5;
    Trace("fx->%s(%s)\n", kNames[index], withOut ? "&value" : "nullptr");
    switch (slot) {
        case 6:
            name = "GetAmplitude";
            expected = static_cast<uint32_t>(m_.amplitude);
            s = Call(false, name, [&] { return I()->GetAmplitude(withOut ? v32 : nullptr); });
            break;
        case 7:
            name = "GetIndexOffset";
            expected = static_cast<uint32_t>(m_.indexOffset);
            s = Call(false, name, [&] { return I()->GetIndexOffset(withOut ? v32 : nullptr); });
            break;
        case 10:
            name = "GetOctaves";
            expected = static_cast<uint32_t>(m_.octaves);
            s = Call(false, name, [&] { return I()->GetOctaves(withOut ? v32 : nullptr); });
            break;
        case 24:
            name = "GetTransparencyMode";
            expected = static_cast<uint32_t>(m_.transparencyMode);
            s = Call(false, name,
                     [&] { return I()->GetTransparencyMode(withOut ? v32 : nullptr); });
            break;
        case 26:
            name = "GetColorKey";
            expected = m_.colorKey;
            s = Call(false, name, [&] { return I()->GetColorKey(withOut ? &value : nullptr); });
            break;
        default:
            name = "GetReservedFlag";
            expected = static_cast<uint32_t>(m_.reservedFlag);
            s = Call(false, name, [&] { return I()->GetReservedFlag(withOut ? v32 : nullptr); });
            break;
    }
    ExpectStatus(name, s, withOut ? S_OK : E_INVALIDARG);
    if (withOut)
        GLINTFX_FUZZ_CHECK(value == expected, "%s gave %d, expected %d", name,
                           static_cast<int32_t>(value), static_cast<int32_t>(expected));
}

void PaletteRun::GetDrift() {
    const uint8_t mask = in_.Byte();
    int32_t x = -7, y = -7;
    Trace("fx->GetDrift(%s, %s)\n", mask & 1 ? "&x" : "nullptr", mask & 2 ? "&y" : "nullptr");
    const HRESULT s = Call(false, "GetDrift", [&] {
        return I()->GetDrift(mask & 1 ? &x : nullptr, mask & 2 ? &y : nullptr);
    });
    ExpectStatus("GetDrift", s, S_OK);
    GLINTFX_FUZZ_CHECK(x == (mask & 1 ? m_.driftX : -7) && y == (mask & 2 ? m_.driftY : -7),
                       "drift differs");
}

void PaletteRun::GetScaleShifts() {
    const uint8_t mask = in_.Byte();
    int32_t x = -7, y = -7, t = -7;
    Trace("fx->GetScaleShifts(mask %u)\n", mask & 7u);
    const HRESULT s = Call(false, "GetScaleShifts", [&] {
        return I()->GetScaleShifts(mask & 1 ? &x : nullptr, mask & 2 ? &y : nullptr,
                                   mask & 4 ? &t : nullptr);
    });
    ExpectStatus("GetScaleShifts", s, S_OK);
    GLINTFX_FUZZ_CHECK(x == (mask & 1 ? m_.xShift : -7) && y == (mask & 2 ? m_.yShift : -7) &&
                           t == (mask & 4 ? m_.timeShift : -7),
                       "scale shifts differ");
}

void PaletteRun::SetSourceFormat() {
    static constexpr int32_t kDepths[] = {8, 16, 8, 16, 32, 24, 0, -8, 9};
    const int32_t w = in_.Int(0, 64), h = in_.Int(0, 64);
    // Mostly a listed depth, otherwise one around the range of -64 to 64. A refused format must
    // leave all three stored values as they were, which a later GetSourceFormat would reveal. Zero
    // width or height is accepted.
    const int32_t d = in_.Byte() < 224 ? in_.Pick(kDepths) : in_.Int(-64, 64);
    Trace("fx->SetSourceFormat(%d, %d, %d)\n", w, h, d);
    const HRESULT s = Call(false, "SetSourceFormat", [&] { return I()->SetSourceFormat(w, h, d); });
    HRESULT expected = E_INVALIDARG;
    if ((d == 8 || d == 16) && w >= 0 && h >= 0) {
        m_.sourceWidth = w;
        m_.sourceHeight = h;
        m_.sourceDepth = d;
        expected = S_OK;
    }
    ExpectStatus("SetSourceFormat", s, expected);
}

void PaletteRun::SetOutputFormat(bool large) {
    static constexpr int32_t kDepths[] = {32, 32, 32, 32, 8, 16, 24, 0, -32, 33};
    // The large variant draws from plain ranges without boundary values. Its biggest output, 8192
    // x 512, needs 16 MiB at the smallest pitch, beyond kLargeRenderBufferCap, so a Render of it
    // that should succeed is skipped; 8192 x 128 needs exactly 4 MiB and fits the buffer cap.
    const int32_t w = large ? in_.InRange(1024, 8192) : in_.Int(0, 64);
    const int32_t h = large ? in_.InRange(1, 512) : in_.Int(0, 48);
    const int32_t d = in_.Byte() < 224 ? in_.Pick(kDepths) : in_.Int(-64, 64);
    Trace("fx->SetOutputFormat(%d, %d, %d)\n", w, h, d);
    const HRESULT s = Call(true, "SetOutputFormat", [&] { return I()->SetOutputFormat(w, h, d); });
    HRESULT expected = S_OK;
    // Checked before the cast below, which relies on w not being negative. The height has no upper
    // limit here; Render refuses later when height times pitch grows too large.
    if (d != 32 || w < 0 || h < 0 || w > GLINTFX_MAX_OUTPUT_WIDTH) {
        expected = E_INVALIDARG;
    } else {
        // The row buffer only grows, so a narrower output keeps the old capacity and allocates
        // nothing. Allocate stands last in the condition: calling it when the library does not
        // allocate would put the model's count of allocations out of step with a planned failure.
        // Each entry takes four bytes, so width 64 asks for 256.
        const bool grow = static_cast<uint32_t>(w) > m_.rowCapacity;
        if (grow && KnownType(m_.effectType) && !m_.Allocate(uint64_t{4} * uint32_t(w))) {
            expected = E_OUTOFMEMORY;
        } else {
            m_.outputWidth = w;
            m_.outputHeight = h;
            m_.outputDepth = 32;
            // A new format discards an earlier rectangle in favour of the full output, even when
            // the size did not change. Select must come after the depth is stored because it reads
            // it.
            m_.rect = GlintRect{0, 0, w, h};
            m_.Select();
            // Without an accepted effect type there is no row buffer. A format set before
            // Initialize therefore leaves capacity 0; SetTransparencyMode(0) can then select a
            // noise renderer, and Render on the noise path must answer E_FAIL until the output
            // format is set again.
            if (grow) m_.rowCapacity = KnownType(m_.effectType) ? static_cast<uint32_t>(w) : 0;
        }
    }
    ExpectStatus("SetOutputFormat", s, expected);
}

void PaletteRun::SetRect() {
    const bool withRect = in_.Byte() < 240;
    // The output height may be INT32_MAX, where adding 1 in 32 bits would overflow; the sum is
    // made in 64 bits and clamped.
    const int32_t w1 = Clamp32(int64_t{m_.outputWidth} + 1);
    const int32_t h1 = Clamp32(int64_t{m_.outputHeight} + 1);
    // The usual range reaches one step outside the output on both sides, so edges that just fit
    // and edges that just miss are both common.
    int32_t l = in_.Int(-1, w1), r = in_.Int(-1, w1), t = in_.Int(-1, h1), b = in_.Int(-1, h1);
    // Independent edges are reversed about half the time, so three quarters of the byte values put
    // them in order. The rest keep reversed rectangles in play, which must be refused.
    if (in_.Byte() < 192) {
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
    }
    const GlintRect rect{l, t, r, b};
    if (withRect)
        Trace("fx->SetRect(&GlintRect{%d, %d, %d, %d})\n", l, t, r, b);
    else
        Trace("fx->SetRect(nullptr)\n");
    const HRESULT s =
        Call(false, "SetRect", [&] { return I()->SetRect(withRect ? &rect : nullptr); });
    HRESULT expected = E_INVALIDARG;
    // Equal edges pass: an empty rectangle is valid and makes a noise Render that succeeds without
    // drawing. A refused rectangle leaves the previous one in force.
    if (withRect && l >= 0 && r <= m_.outputWidth && t >= 0 && b <= m_.outputHeight && l <= r &&
        t <= b) {
        m_.rect = rect;
        expected = S_OK;
    }
    ExpectStatus("SetRect", s, expected);
}

void PaletteRun::SetPalette() {
    static constexpr uint32_t kSizes[] = {1024, 1024, 1024, 0, 1023, 1025, 4, 4096};
    const uint8_t mode = in_.Byte();
    uint32_t size;
    if (mode < 160)
        size = in_.Pick(kSizes);
    else if (mode < 224)
        size = static_cast<uint32_t>(in_.InRange(0, 1100));
    else
        size = static_cast<uint32_t>(in_.Int(0, 1 << 20));
    const bool withBytes = in_.Byte() < 232;
    // A size beyond what the gate grants gets an empty block: the copy is refused
    // before anything is read.
    ExactBuffer bytes(size <= kAllocationCap ? size : 0);
    // Entries are laid out little-endian, as the renderers' 32-bit words are read back. Bytes past
    // the 256 entries are 0xEE, and 0xEEEEEEEE is no palette word, so a pixel taken from beyond
    // the usable part would fail the check in Render.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes.data()[i] = i < kUsablePaletteBytes
                              ? static_cast<uint8_t>(PaletteWord(uint32_t(i / 4)) >> (8 * (i % 4)))
                              : 0xEE;
    Trace("fx->SetPalette(%u, %s)\n", size, withBytes ? "palette" : "nullptr");
    const HRESULT s = Call(true, "SetPalette", [&] {
        return I()->SetPalette(size, withBytes ? bytes.data() : nullptr);
    });
    HRESULT expected = S_OK;
    // A null pointer is an error only with a non-zero size, and then the old palette stays. Size 0
    // clears the palette whether or not a pointer is given. When the allocation fails the old
    // palette is gone as well, unlike in SetBackground.
    if (!withBytes && size != 0) {
        expected = E_INVALIDARG;
    } else if (size == 0) {
        m_.paletteSize = 0;
    } else if (!m_.Allocate((uint64_t{size} + 3) / 4 * 4)) {
        m_.paletteSize = 0;
        expected = E_OUTOFMEMORY;
    } else {
        // The allocation is rounded up to whole words but the size is kept as given. Size 1023
        // allocates 1024 bytes and still counts as too small in Render; 1025 allocates 1028.
        m_.paletteSize = size;
    }
    ExpectStatus("SetPalette", s, expected);
}

void PaletteRun::SetBackground() {
    static constexpr int32_t kDepths[] = {32, 32, 32, 8, 24, 0, -32};
    const int32_t w = in_.Int(0, 64), h = in_.Int(0, 48);
    const int32_t d = in_.Byte() < 224 ? in_.Pick(kDepths) : in_.Int(-64, 64);
    const bool withPixels = in_.Byte() < 232;
    // Computed in 64 bits: even with both sides at INT32_MAX the product stays just below 2^64, so
    // the comparison with 0xFFFFFFFF sees the true size. Negative sides give 0 and are refused by
    // their own test.
    const uint64_t bytes = w >= 0 && h >= 0 ? uint64_t{4} * uint32_t(w) * uint32_t(h) : 0;
    ExactBuffer pixels(bytes <= kAllocationCap ? bytes : 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels.data()[i] = static_cast<uint8_t>(BackgroundWord(i / 4) >> (8 * (i % 4)));
    Trace("fx->SetBackground(%s, %d, %d, %d)\n", withPixels ? "pixels" : "nullptr", w, h, d);
    const HRESULT s = Call(true, "SetBackground", [&] {
        return I()->SetBackground(withPixels ? pixels.data() : nullptr, w, h, d);
    });
    HRESULT expected = S_OK;
    // The width limit matters by itself when the height is 0: a width of 0x20000000 then asks for
    // 0 bytes and would pass the size test. A failed allocation changes nothing in the model, so
    // the previous background must survive it.
    if (w < 0 || h < 0 || d != 32 || !withPixels || w > 0x1FFFFFFF || bytes > 0xFFFFFFFFu) {
        expected = E_INVALIDARG;
    } else if (!m_.Allocate(bytes)) {
        expected = E_OUTOFMEMORY;
    } else {
        // A background of 0 x 0 pixels counts as present, so GetBackground must then return a
        // non-null pointer together with zero dimensions.
        m_.background = true;
        m_.backgroundWidth = w;
        m_.backgroundHeight = h;
    }
    ExpectStatus("SetBackground", s, expected);
}

void PaletteRun::GetBackground() {
    const uint8_t mask = in_.Byte() < 224 ? 7 : in_.Byte() & 7;
    // A non-null start value: if no background is set and the call forgets to write the pointer,
    // it stays non-null and the presence check below fails.
    const void* p = reinterpret_cast<const void*>(uintptr_t{0x1234});
    int32_t w = -7, h = -7;
    Trace("fx->GetBackground(mask %u)\n", mask);
    const HRESULT s = Call(false, "GetBackground", [&] {
        return I()->GetBackground(mask & 1 ? &p : nullptr, mask & 2 ? &w : nullptr,
                                  mask & 4 ? &h : nullptr);
    });
    ExpectStatus("GetBackground", s, mask == 7 ? S_OK : E_INVALIDARG);
    if (mask != 7) return;
    GLINTFX_FUZZ_CHECK((p != nullptr) == m_.background, "background presence differs");
    GLINTFX_FUZZ_CHECK(w == m_.backgroundWidth && h == m_.backgroundHeight,
                       "background %d x %d, expected %d x %d", w, h, m_.backgroundWidth,
                       m_.backgroundHeight);
    // The object's copy holds what was given, whatever ran since.
    const auto* words = static_cast<const uint32_t*>(p);
    // The dimensions were compared with the model just above, so the count matches what
    // SetBackground allocated and the loop stays inside the object's copy.
    const uint64_t count = m_.background ? uint64_t{uint32_t(w)} * uint32_t(h) : 0;
    for (uint64_t i = 0; i < count; ++i)
        GLINTFX_FUZZ_CHECK(words[i] == BackgroundWord(i), "background word %" PRIu64 " changed", i);
}

void PaletteRun::Render() {
    const uint32_t frame = in_.Any32();
    const bool withDestination = in_.Byte() < 240;
    // The range straddles the smallest legal pitch and includes pitches that are no multiple of
    // four. For width 10 the small values run from 35 to 52, and 35 to 39 must be refused.
    const int32_t dp = in_.Near(int64_t{4} * m_.outputWidth, -5, 12);
    const bool withSource = in_.Byte() < 224;
    // Two separate limits apply to the source pitch, the source width and the columns that are
    // read, so the value is drawn near either one.
    const int32_t sp = in_.Near(in_.Bool() ? m_.outputWidth : m_.sourceWidth, -3, 8);

    // The documented checks, in the order Render makes them.
    const int64_t h = m_.outputHeight;
    const bool plainPath = m_.amplitude == 0;
    const GlintRect& rc = m_.rect;
    const bool rectTouches = rc.left < rc.right && rc.top < rc.bottom;
    // The plain path fills whole rows of the pitch, not just the output width: with width 10 and
    // pitch 47 it draws 11 columns. This is why the source and the background are measured against
    // columns on that path.
    const int64_t columns = dp >= 0 ? dp / 4 : 0;
    const bool plainTouches = columns > 0 && h > 0;
    const bool keyed = m_.transparencyMode == 1;
    HRESULT expected = S_OK;
    // The first failing check decides the status, so the order of the branches matters when
    // several arguments are wrong. Past this point both pitches are at least as large as
    // non-negative widths, so the products below cannot be negative.
    if (!withDestination || int64_t{dp} < int64_t{4} * m_.outputWidth || sp < m_.sourceWidth) {
        expected = E_INVALIDARG;
    } else if (plainPath) {
        // Without a source the plain path draws grey and needs no palette, so the source and
        // palette checks are tied to withSource. The background is still required in keyed mode,
        // but only when there are pixels to draw.
        if (m_.plain == Plain::None)
            expected = E_FAIL;
        else if (h * dp > kMaxExtent)
            expected = E_INVALIDARG;
        else if (withSource && h * sp > kMaxExtent)
            expected = E_INVALIDARG;
        else if (withSource && plainTouches && sp < columns)
            expected = E_INVALIDARG;
        else if (withSource && m_.paletteSize < kUsablePaletteBytes)
            expected = E_FAIL;
        else if (keyed && plainTouches &&
                 (!m_.background || m_.backgroundWidth < columns || m_.backgroundHeight < h))
            expected = E_FAIL;
    } else {
        // The noise path cannot do without a source, and its pitch and background must reach the
        // rectangle's right and bottom edges rather than the whole row. The row buffer is required
        // even for an empty rectangle: capacity 0 gives E_FAIL with output width 0 too.
        if (m_.noise == Noise::None)
            expected = E_FAIL;
        else if (!withSource)
            expected = E_INVALIDARG;
        else if (h * dp > kMaxExtent || h * sp > kMaxExtent)
            expected = E_INVALIDARG;
        else if (rectTouches && sp < rc.right)
            expected = E_INVALIDARG;
        else if (m_.paletteSize < kUsablePaletteBytes)
            expected = E_FAIL;
        else if (m_.rowCapacity == 0 || m_.rowCapacity < static_cast<uint32_t>(m_.outputWidth))
            expected = E_FAIL;
        else if (keyed && rectTouches &&
                 (!m_.background || m_.backgroundWidth < rc.right ||
                  m_.backgroundHeight < rc.bottom))
            expected = E_FAIL;
    }

    // The caller provides output height rows of each pitch.
    uint64_t destinationBytes = dp > 0 && h > 0 ? uint64_t(h) * uint32_t(dp) : 0;
    uint64_t sourceBytes = sp > 0 && h > 0 ? uint64_t(h) * uint32_t(sp) : 0;
    const uint64_t rectArea = rectTouches ? uint64_t(rc.right - rc.left) * (rc.bottom - rc.top) : 0;
    // The cost follows what is drawn: all columns times height on the plain path, the rectangle's
    // area times the octaves on the noise path. A 64 x 48 rectangle with 4 octaves costs 12288.
    const uint64_t work = plainPath ? uint64_t(h) * uint64_t(columns)
                                    : rectArea * static_cast<uint64_t>(std::max(m_.octaves, 1));
    const bool large = plainPath || m_.octaves <= 2;
    const uint64_t budget = large ? kLargeRenderBudget : kRenderBudget;
    const uint64_t cap = large ? kLargeRenderBufferCap : kRenderBufferCap;
    // Only a Render that should succeed can be skipped, since a refused one does no drawing.
    // Beyond the limits for a single call, large renders share one allowance per input: a plain
    // 1024 x 64 render at pitch 4096 costs 65536 and uses it up.
    if (expected == S_OK) {
        const bool beyondSmall = destinationBytes > kRenderBufferCap ||
                                 sourceBytes > kRenderBufferCap || work > kRenderBudget;
        if (destinationBytes > cap || sourceBytes > cap || work > budget ||
            (beyondSmall && largeWork_ + work > kLargeWorkPerInput)) {
            Trace("// Render(%d, %d) skipped: %" PRIu64 " + %" PRIu64 " bytes, work %" PRIu64 "\n",
                  dp, sp, destinationBytes, sourceBytes, work);
            return;
        }
    } else {
        // Refused before anything is touched: an empty block shows any access.
        if (destinationBytes > kRenderBufferCap) destinationBytes = 0;
        if (sourceBytes > kRenderBufferCap) sourceBytes = 0;
    }
    // Charged only once the call is certain to be made, with the same test as beyondSmall above;
    // the two must stay alike or the allowance would not match what is spent.
    if (expected == S_OK && (destinationBytes > kRenderBufferCap ||
                             sourceBytes > kRenderBufferCap || work > kRenderBudget))
        largeWork_ += work;
    ExactBuffer destination(destinationBytes);
    ExactBuffer source(sourceBytes);
    // The source pattern changes from word to word, so neighbouring pixels use different palette
    // entries and a shifted or repeated read shows. Both snapshots are taken before any poisoning,
    // because copying poisoned bytes would itself be reported.
    destination.Fill(0xD5D5D500u);
    source.Fill(0x3C1F0E07u);
    destination.Snapshot();
    source.Snapshot();

    // The bytes the renderer may touch: whole rows of pitch / 4 pixels (plain) or
    // the rectangle (noise); all others are poisoned.
    const auto writable = [&](int64_t r, int64_t j) {  // pixel (j, r) may be written
        if (expected != S_OK) return false;
        if (plainPath) return r < h && j < columns;
        return r >= rc.top && r < rc.bottom && j >= rc.left && j < rc.right;
    };
    if (expected == S_OK) {
        // Everything is closed first and the drawn rows are opened one by one, which leaves the
        // gaps between rows, the sides of the rectangle and the tail of the buffer closed.
        destination.Poison(0, destination.size());
        source.Poison(0, source.size());
        const int64_t first = plainPath ? 0 : rc.left;
        const int64_t end = plainPath ? columns : rc.right;
        const int64_t top = plainPath ? 0 : rc.top;
        // An empty region opens no rows. This keeps a negative length from turning into a huge
        // size_t, and avoids walking up to INT32_MAX rows when the pitch holds no whole pixel.
        const int64_t bottom = end <= first ? top : plainPath ? h : rc.bottom;
        for (int64_t r = top; r < bottom; ++r) {
            // The two buffers step differently. Destination rows follow each other at whole
            // pixels, so with pitch 47 row 1 starts at byte 44, while the source steps by its full
            // pitch and holds one byte per pixel.
            destination.Unpoison(r * columns * 4 + first * 4, (end - first) * 4);
            if (withSource) source.Unpoison(r * sp + first, end - first);
        }
    }

    Trace("fx->Render(0x%08X, %s[%" PRIu64 " bytes], %d, %s[%" PRIu64 " bytes], %d)\n", frame,
          withDestination ? "destination" : "nullptr", destinationBytes, dp,
          withSource ? "source" : "nullptr", sourceBytes, sp);
    const HRESULT s = Call(false, "Render", [&] {
        return I()->Render(frame, withDestination ? destination.data() : nullptr, dp,
                           withSource ? source.data() : nullptr, sp);
    });
    // Has to precede every comparison below, since those read the bytes that were closed during
    // the call.
    destination.UnpoisonAll();
    source.UnpoisonAll();
    destination.CheckGuards();
    ExpectStatus("Render", s, expected);
    GLINTFX_FUZZ_CHECK(source.AllUnchanged(), "Render wrote into the source");
    CheckNoiseRowClear();
    if (s != S_OK) {
        GLINTFX_FUZZ_CHECK(destination.AllUnchanged(), "a refused Render drew");
        return;
    }

    // Every byte outside the pixels written is as it was; every pixel written comes
    // from where the documentation says. Rows start 4 x (dp / 4) bytes apart.
    const int64_t rowBytes = columns * 4;
    for (uint64_t i = 0; i < destination.size(); ++i) {
        // Bytes left over after the last row get row number h and so count as not writable: pitch
        // 47 and height 2 give 94 bytes, of which 88 to 93 must be untouched. A pitch below 4 puts
        // every byte there and avoids a division by zero.
        const int64_t r = rowBytes > 0 ? int64_t(i) / rowBytes : h;
        const int64_t j = rowBytes > 0 ? (int64_t(i) - r * rowBytes) / 4 : 0;
        if (!writable(r, j))
            GLINTFX_FUZZ_CHECK(destination.Unchanged(i),
                               "byte %" PRIu64 " outside the drawn pixels changed", i);
    }
    const uint8_t* in = source.data();
    const uint32_t key = m_.colorKey;
    const int64_t rows = columns > 0 ? h : 0;  // within the render budget
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t j = 0; j < columns; ++j) {
            if (!writable(r, j)) continue;
            uint32_t v;
            std::memcpy(&v, destination.data() + r * rowBytes + j * 4, 4);
            // The background is addressed with its own width as the row length, not the output's.
            // With width 64, pixel 2 of row 1 is word 66, which is 0x11800000.
            const uint32_t b = keyed ? BackgroundWord(uint64_t(r) * m_.backgroundWidth + j) : 0;
            if (plainPath) {
                // The source byte is the palette index as it stands: index offset and drift do not
                // enter the plain path, so the exact pixel can be predicted.
                const uint32_t mapped = withSource ? PaletteWord(in[r * sp + j]) : kGrey;
                // The key's top byte is ignored on this path. A key of 0x11800000 matches the word
                // 0x11800000 here, whereas the noise path compares the low 24 bits of the
                // background with the whole key and finds no match.
                const uint32_t want = keyed && ((b ^ key) & 0xFFFFFF) != 0 ? b : mapped;
                GLINTFX_FUZZ_CHECK(
                    v == want, "plain pixel (%" PRId64 ", %" PRId64 ") is 0x%08X, expected 0x%08X",
                    j, r, v, want);
            } else if (keyed && (b & 0xFFFFFF) != key) {
                // Background shown by the noise path comes out with its top byte set to 0xFF, so
                // 0x11800001 must appear as 0xFF800001. The plain path copies the word unaltered.
                GLINTFX_FUZZ_CHECK(v == (b | 0xFF000000u),
                                   "keyed pixel (%" PRId64 ", %" PRId64 ") is 0x%08X", j, r, v);
            } else {
                // The model does not compute the noise itself, so the test is membership: whatever
                // index was chosen, the pixel must be an exact palette word.
                GLINTFX_FUZZ_CHECK(
                    IsPaletteWord(v),
                    "noise pixel (%" PRId64 ", %" PRId64 ") 0x%08X is no palette entry", j, r, v);
            }
        }
    }
}

// Operation numbers up to 29 are the interface's slots; 30 plans a failure and 31 is the large
// form of 13. Changing the number or order of the values drawn here or in the methods changes what
// saved inputs mean.
void PaletteRun::Step(uint32_t plan) {
    const int32_t op = in_.InRange(0, 31);
    BeginStep(m_, plan);
    switch (op) {
        case 0:
        case 1:
        case 2:
            ReferenceStep(op);
            break;
        case 3:
            Initialize();
            break;
        case 4:
        case 5:
            GetFormat(op == 5);
            break;
        case 6:
        case 7:
        case 10:
        case 24:
        case 26:
        case 28:
            GetSingle(op);
            break;
        case 8:
            GetDrift();
            break;
        case 9:
            GetScaleShifts();
            break;
        case 11:
            GetRect(m_.rect);
            break;
        case 12:
            SetSourceFormat();
            break;
        case 13:
            SetOutputFormat(false);
            break;
        case 14: {
            const int32_t a = in_.Int(-2, 34);
            Trace("fx->SetAmplitude(%d)\n", a);
            const HRESULT s = Call(false, "SetAmplitude", [&] { return I()->SetAmplitude(a); });
            // Amplitude 0 is valid and switches Render to the plain path; 33, 34 and negative
            // values are refused and must leave the old amplitude.
            const bool ok = a >= 0 && a <= 32;
            if (ok) m_.amplitude = a;
            ExpectStatus("SetAmplitude", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 15: {
            const int32_t v = in_.Int(-300, 300);
            Trace("fx->SetIndexOffset(%d)\n", v);
            const HRESULT s = Call(false, "SetIndexOffset", [&] { return I()->SetIndexOffset(v); });
            m_.indexOffset = v;
            ExpectStatus("SetIndexOffset", s, S_OK);
            break;
        }
        case 16: {
            const int32_t x = in_.Int(-1000, 1000), y = in_.Int(-1000, 1000);
            Trace("fx->SetDrift(%d, %d)\n", x, y);
            const HRESULT s = Call(false, "SetDrift", [&] { return I()->SetDrift(x, y); });
            m_.driftX = x;
            m_.driftY = y;
            ExpectStatus("SetDrift", s, S_OK);
            break;
        }
        case 17: {
            const int32_t x = in_.Int(-1, 40), y = in_.Int(-1, 40), t = in_.Int(-1, 40);
            Trace("fx->SetScaleShifts(%d, %d, %d)\n", x, y, t);
            const HRESULT s =
                Call(false, "SetScaleShifts", [&] { return I()->SetScaleShifts(x, y, t); });
            // There is no upper limit on the shifts, so values of 32 and more are accepted and
            // reach the renderers. One negative value refuses all three together.
            const bool ok = x >= 0 && y >= 0 && t >= 0;
            if (ok) {
                m_.xShift = x;
                m_.yShift = y;
                m_.timeShift = t;
            }
            ExpectStatus("SetScaleShifts", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 18: {
            const int32_t n = in_.Int(-1, 70);
            Trace("fx->SetOctaves(%d)\n", n);
            const HRESULT s = Call(false, "SetOctaves", [&] { return I()->SetOctaves(n); });
            HRESULT expected = S_OK;
            // The two refusals differ. A count below 1 leaves the old value, but a count above 1
            // under a type without many octaves sets it to 1 and still reports E_INVALIDARG.
            if (n < 1) {
                expected = E_INVALIDARG;
            } else if (n == 1 || ManyOctaves(m_.effectType)) {
                m_.octaves = n;
            } else {
                m_.octaves = 1;
                expected = E_INVALIDARG;
            }
            ExpectStatus("SetOctaves", s, expected);
            break;
        }
        case 19:
            SetRect();
            break;
        case 20:
            Render();
            break;
        case 21:
            SetPalette();
            break;
        case 22:
            SetBackground();
            break;
        case 23:
            GetBackground();
            break;
        case 25: {
            const int32_t mode = in_.Int(-1, 2);
            Trace("fx->SetTransparencyMode(%d)\n", mode);
            const HRESULT s =
                Call(false, "SetTransparencyMode", [&] { return I()->SetTransparencyMode(mode); });
            const bool ok = mode == 0 || mode == 1;
            if (ok) {
                m_.transparencyMode = mode;
                m_.Select();
            }
            ExpectStatus("SetTransparencyMode", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 27: {
            // The first three each match one of the background words on both paths, 0x11800000
            // matches on the plain path only, and 0 matches none, so the background covers every
            // drawn pixel.
            static constexpr uint32_t kKeys[] = {0x800000, 0x800001, 0x800002, 0x11800000, 0};
            const uint32_t key = in_.Byte() < 192 ? in_.Pick(kKeys) : in_.Any32();
            Trace("fx->SetColorKey(0x%08X)\n", key);
            const HRESULT s = Call(false, "SetColorKey", [&] { return I()->SetColorKey(key); });
            m_.colorKey = key;
            ExpectStatus("SetColorKey", s, S_OK);
            break;
        }
        case 29: {
            const int32_t flag = in_.Int(-1, 2);
            Trace("fx->SetReservedFlag(%d)\n", flag);
            const HRESULT s =
                Call(false, "SetReservedFlag", [&] { return I()->SetReservedFlag(flag); });
            const bool ok = flag == 0 || flag == 1;
            if (ok) m_.reservedFlag = flag;
            ExpectStatus("SetReservedFlag", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 31:
            SetOutputFormat(true);
            break;
        default:
            // No interface method is called for this operation, so there is no new state to check
            // and the return skips CheckState.
            FailInNextStep();
            return;
    }
    CheckState();
}

}  // namespace
}  // namespace glint::fuzz

// libFuzzer calls this many times in one process, so nothing may carry over between inputs. The
// model and the work already spent are members of PaletteRun, not globals, for that reason.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glint::fuzz;
    return RunEffectInput<PaletteRun, glint::PaletteNoiseEffect>(data, size, kMaxOperations);
}
