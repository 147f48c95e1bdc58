// The displacement effect under whatever a host may configure: the input is a
// sequence of the interface's 21 operations with hostile arguments (plus one that
// makes the library's next allocation fail). Each status is compared with a model
// of the documented behaviour and the getters with the model's state. Every
// Render gets a destination that holds exactly the output frame and a source of
// exactly sourceHeight rows of sourceWidth pixels, both addressed with their
// signed pitches (bottom-up for a negative one); every byte outside the
// rectangle's pixels (destination) or the source area (source) is poisoned, and
// every pixel written must be one of the source's.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <utility>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "fuzz/effect_run.h"
#include "fuzz/fuzz_support.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"

namespace glint::fuzz {
namespace {

// Pixel-octaves per field that one Render may cost.
constexpr uint64_t kRenderBudget = uint64_t{1} << 15;
// Renders of one or two octaves may be large (operation 22 sets formats of up to
// 8192 x 512): buffers of up to 4 MiB, up to 64 Ki pixel-octaves rendered in
// them.
constexpr uint64_t kLargeRenderBudget = uint64_t{1} << 16;
constexpr uint64_t kLargeRenderBufferCap = uint64_t{4} << 20;
// The source's words are tagged with their index in 20 bits: at most 4 MiB.
constexpr uint64_t kLargeSourceBufferCap = uint64_t{4} << 20;
// What all large renders of one input may cost together, so that no input comes
// near libFuzzer's time limit.
constexpr uint64_t kLargeWorkPerInput = uint64_t{1} << 16;
constexpr int kMaxOperations = 256;
// The tag lies above the 20 index bits, so a pixel whose top 12 bits are 0x400 came from the
// source. The destination's fill has other top bits, so a pixel left undrawn inside the rectangle
// is recognised too.
constexpr uint32_t kSourceTag = 0x40000000u;  // source pixel i holds kSourceTag | i

// The state that the documented rules predict. It changes by the decoded arguments and those
// rules, not by what the library returned, so a wrong status and a wrong side effect both show up.
// The initial values are those expected of an effect on which no setter has been called.
struct Model : ModelAllocations {
    int32_t sourceWidth = 0, sourceHeight = 0, sourceDepth = 0;
    int32_t outputWidth = 0, outputHeight = 0, outputDepth = 0;
    int32_t uAmplitude = 32, vAmplitude = 32, uOffset = 0, vOffset = 0;
    int32_t drift[4] = {0, 0, 0, 0};
    int32_t shifts[6] = {0, 0, 0, 0, 0, 0};
    int32_t octaves = 1;
    GlintRect rect{0, 0, 0, 0};
    int32_t effectType = 18;
    int32_t packed = 0;
    // Null until an output format is accepted; until then Render is expected to fail.
    DisplacementRowRenderer renderer = nullptr;
    // Entries in each of the two row buffers. It grows with the widest accepted output and drops
    // to 0 when either allocation fails.
    uint32_t rowCapacity = 0;
};

// Whether source word k of the span lies in one of the sourceHeight rows of
// sourceWidth pixels that start stepBytes apart.
bool InSourceArea(int64_t k, const RowSpan& span, int64_t stepBytes, int64_t width,
                  int64_t height) {
    // Positions are measured from row 0's first pixel. In a bottom-up span that row lies at the
    // far end, so q is negative for the rows after it.
    const int64_t q = k - int64_t(span.rowZeroOffset / 4);  // pixels after row 0's first
    const int64_t step = stepBytes / 4;
    // With a step of 0 all rows coincide, and row 0 stands for them.
    int64_t r = 0;
    if (step > 0) {
        // The last row starting at or before q leaves the smallest remainder, so it decides even
        // when rows overlap. The clamp serves a final row longer than the step: with step 4, width
        // 6 and height 3, q = 13 gives 3, clamped to 2, and 13 - 8 = 5 is inside.
        r = std::min(height - 1, q >= 0 ? q / step : -1);
    } else if (step < 0) {
        // Rounding up finds the nearest row that starts at or before q. With step -5 and q = -7,
        // (7 + 5 - 1) / 5 = 2; row 2 starts at -10, so the word is pixel 3 of that row.
        r = q >= 0 ? 0 : (-q + (-step) - 1) / (-step);
    }
    // Words before the first row in memory come out as row -1 (downward) or as row height or more
    // (bottom-up), and both are refused here.
    return r >= 0 && r < height && q - r * step >= 0 && q - r * step < width;
}

// Plays one input against the effect. Step picks an operation, whose method decodes its arguments,
// makes the library call through Call, updates the model by the documented rules and compares the
// status; CheckState then compares the effect's inner state with the model. The order in which
// arguments are decoded is part of the input format: changing it gives every saved input another
// meaning.
class DisplacementRun : public EffectRun<DisplacementRun, DisplacementEffect, IDisplacementEffect> {
  public:
    using EffectRun::EffectRun;

    // One operation; `plan` > 0 makes the plan-th allocation of its call fail.
    void Step(uint32_t plan = 0);
    void CheckState() const;

  private:
    void Initialize();
    void GetFormat(bool output);
    void GetPairs(int slot);
    void GetScaleShifts();
    void GetOctaves();
    void SetFormat(bool output, bool large);
    void SetScaleShifts();
    void SetRect();
    void Render();
    void CheckRowsClear() const;

    Model m_;
    uint64_t largeWork_ = 0;  // spent by large renders of this input
};

// Runs after refused operations as well as accepted ones, so a setter that returns an error but
// still touches the renderer or the buffers is caught at that step. Amplitudes, offsets and the
// like are compared only when the input picks their getters.
void DisplacementRun::CheckState() const {
    GLINTFX_FUZZ_CHECK(fx_->NoiseRenderer() == m_.renderer,
                       "row renderer differs from the selection rules");
    GLINTFX_FUZZ_CHECK(fx_->NoiseRowCapacity() == m_.rowCapacity,
                       "row buffers hold %u entries, expected %u", fx_->NoiseRowCapacity(),
                       m_.rowCapacity);
    // The two buffers exist as a pair: both pointers are set when the capacity is nonzero and both
    // are null when it is 0.
    GLINTFX_FUZZ_CHECK((fx_->UNoiseRow() != nullptr) == (m_.rowCapacity != 0) &&
                           (fx_->VNoiseRow() != nullptr) == (m_.rowCapacity != 0),
                       "row buffer presence differs from their capacity");
    GLINTFX_FUZZ_CHECK(fx_->EffectType() == m_.effectType, "effect type %d, expected %d",
                       fx_->EffectType(), m_.effectType);
    GLINTFX_FUZZ_CHECK(fx_->UsesPackedArithmetic() == m_.packed, "packed flag differs");
}

// The row buffers must be all zero between renders. The whole capacity is scanned, not just the
// current output width, because the buffers may be wider than the present format needs.
void DisplacementRun::CheckRowsClear() const {
    for (const int32_t* row : {fx_->UNoiseRow(), fx_->VNoiseRow()})
        for (uint32_t i = 0; row && i < fx_->NoiseRowCapacity(); ++i)
            GLINTFX_FUZZ_CHECK(row[i] == 0, "row buffer entry %u is %d after Render", i, row[i]);
}

void DisplacementRun::Initialize() {
    const InitializeArguments a = DecodeInitialize(in_);
    const int32_t type = a.type;
    const HRESULT s =
        Call(false, "Initialize", [&] { return I()->Initialize(a.seed, a.type, a.reserved); });
    // The packed flag is taken over even when the type is refused. The renderer stays as it was,
    // since the model picks it only when an output format is accepted.
    m_.packed = a.packed;
    // A refused type leaves the previous one in force. The octave count is not reset in either
    // case.
    if (KnownType(type)) m_.effectType = type;
    ExpectStatus("Initialize", s, KnownType(type) ? S_OK : E_INVALIDARG);
}

void DisplacementRun::GetFormat(bool output) {
    const uint8_t mask = in_.Byte();
    // -7 cannot be a stored width, height or depth, so an output that the call failed to write is
    // recognised.
    int32_t w = -7, h = -7, d = -7;
    Trace("fx->%s(mask %u)\n", output ? "GetOutputFormat" : "GetSourceFormat", mask & 7u);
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
    // A null pointer must not keep the other values from being written, and the variable behind it
    // must still hold -7.
    GLINTFX_FUZZ_CHECK(w == (pw ? ew : -7) && h == (ph ? eh : -7) && d == (pd ? ed : -7),
                       "format %d x %d x %d, expected %d x %d x %d", w, h, d, ew, eh, ed);
}

// GetAmplitude (6), GetDisplacementOffset (7), GetDrift (8): optional outs.
void DisplacementRun::GetPairs(int slot) {
    const uint8_t mask = in_.Byte();
    int32_t v[4] = {-7, -7, -7, -7};
    int32_t* p[4];
    // Slots 6 and 7 pass only the first two pointers; the other two entries are then unused.
    for (int i = 0; i < 4; ++i) p[i] = mask & (1 << i) ? &v[i] : nullptr;
    HRESULT s;
    int32_t expected[4] = {-7, -7, -7, -7};
    int count = 2;
    if (slot == 6) {
        Trace("fx->GetAmplitude(mask %u)\n", mask & 3u);
        s = Call(false, "GetAmplitude", [&] { return I()->GetAmplitude(p[0], p[1]); });
        expected[0] = m_.uAmplitude;
        expected[1] = m_.vAmplitude;
    } else if (slot == 7) {
        Trace("fx->GetDisplacementOffset(mask %u)\n", mask & 3u);
        s = Call(false, "GetDisplacementOffset",
                 [&] { return I()->GetDisplacementOffset(p[0], p[1]); });
        expected[0] = m_.uOffset;
        expected[1] = m_.vOffset;
    } else {
        Trace("fx->GetDrift(mask %u)\n", mask & 15u);
        s = Call(false, "GetDrift", [&] { return I()->GetDrift(p[0], p[1], p[2], p[3]); });
        std::copy(m_.drift, m_.drift + 4, expected);
        count = 4;
    }
    ExpectStatus("getter", s, S_OK);
    for (int i = 0; i < 4; ++i) {
        // Values beyond the slot's count and those with a null pointer must be untouched.
        const int32_t want = i < count && p[i] ? expected[i] : -7;
        GLINTFX_FUZZ_CHECK(v[i] == want, "getter of slot %d: value %d is %d, expected %d", slot, i,
                           v[i], want);
    }
}

void DisplacementRun::GetScaleShifts() {
    const uint8_t mask = in_.Byte();
    int32_t v[6] = {-7, -7, -7, -7, -7, -7};
    int32_t* p[6];
    for (int i = 0; i < 6; ++i) p[i] = mask & (1 << i) ? &v[i] : nullptr;
    Trace("fx->GetScaleShifts(mask %u)\n", mask & 63u);
    const HRESULT s = Call(false, "GetScaleShifts",
                           [&] { return I()->GetScaleShifts(p[0], p[1], p[2], p[3], p[4], p[5]); });
    ExpectStatus("GetScaleShifts", s, S_OK);
    // Accepted shifts are never negative, so -7 here can only mean that nothing was written.
    for (int i = 0; i < 6; ++i)
        GLINTFX_FUZZ_CHECK(v[i] == (p[i] ? m_.shifts[i] : -7), "scale shift %d is %d", i, v[i]);
}

void DisplacementRun::GetOctaves() {
    // Unlike the getters with several outputs, this one is expected to refuse a null pointer. 224
    // of the 256 byte values pass a real one.
    const bool withOut = in_.Byte() < 224;
    int32_t n = -7;
    Trace("fx->GetOctaves(%s)\n", withOut ? "&n" : "nullptr");
    const HRESULT s =
        Call(false, "GetOctaves", [&] { return I()->GetOctaves(withOut ? &n : nullptr); });
    ExpectStatus("GetOctaves", s, withOut ? S_OK : E_INVALIDARG);
    GLINTFX_FUZZ_CHECK(n == (withOut ? m_.octaves : -7), "octaves %d, expected %d", n, m_.octaves);
}

void DisplacementRun::SetFormat(bool output, bool large) {
    // 32 is repeated because it is the one depth accepted; without the repeats most formats would
    // be refused and few renders would run.
    static constexpr int32_t kDepths[] = {32, 32, 32, 32, 8, 16, 24, 0, -32, 33};
    const int32_t w = large ? in_.InRange(1024, 8192) : in_.Int(0, 64);
    const int32_t h = large ? in_.InRange(1, 512) : in_.Int(0, 48);
    const int32_t d = in_.Byte() < 224 ? in_.Pick(kDepths) : in_.Int(-64, 64);
    const char* name = output ? "SetOutputFormat" : "SetSourceFormat";
    Trace("fx->%s(%d, %d, %d)\n", name, w, h, d);
    // Only the output format may allocate, so its flag doubles as the permission; an allocation
    // while setting the source format is an error.
    const HRESULT s = Call(output, name, [&] {
        return output ? I()->SetOutputFormat(w, h, d) : I()->SetSourceFormat(w, h, d);
    });
    // Zero width or height is a valid format. Only the output width has an upper limit, which the
    // row buffers depend on.
    const bool ok = d == 32 && w >= 0 && h >= 0 && (!output || w <= GLINTFX_MAX_OUTPUT_WIDTH);
    if (ok && !output) {
        m_.sourceWidth = w;
        m_.sourceHeight = h;
        m_.sourceDepth = 32;
    } else if (ok) {
        m_.outputWidth = w;
        m_.outputHeight = h;
        m_.outputDepth = 32;
        // An accepted output format discards any earlier rectangle and selects the whole frame,
        // even when the size has not changed.
        m_.rect = GlintRect{0, 0, w, h};
        // The packed flag counts at this moment; a later Initialize affects the choice only at the
        // next accepted output format.
        m_.renderer = m_.packed ? RenderDisplacementPacked : RenderDisplacement;
        // The buffers are replaced only to grow. Going from width 100 to 64 allocates nothing and
        // leaves the capacity at 100.
        if (static_cast<uint32_t>(w) > m_.rowCapacity) {
            // Both rows are asked for; both or neither are kept.
            const bool u = m_.Allocate(uint64_t{4} * uint32_t(w));
            const bool v = m_.Allocate(uint64_t{4} * uint32_t(w));
            // A failed allocation does not restore the old buffers, and the setter still reports
            // S_OK. If the second allocation fails at width 64, the capacity becomes 0 and the
            // next Render with valid pointers is expected to return E_FAIL.
            m_.rowCapacity = u && v ? static_cast<uint32_t>(w) : 0;
        }
    }
    ExpectStatus(name, s, ok ? S_OK : E_INVALIDARG);
}

void DisplacementRun::SetScaleShifts() {
    int32_t v[6];
    for (int32_t& x : v) x = in_.Int(-1, 40);
    Trace("fx->SetScaleShifts(%d, %d, %d, %d, %d, %d)\n", v[0], v[1], v[2], v[3], v[4], v[5]);
    const HRESULT s = Call(false, "SetScaleShifts",
                           [&] { return I()->SetScaleShifts(v[0], v[1], v[2], v[3], v[4], v[5]); });
    // One negative shift refuses all six and leaves the stored ones alone. There is no upper
    // limit, so 40 is accepted.
    const bool ok = std::all_of(v, v + 6, [](int32_t x) { return x >= 0; });
    if (ok) std::copy(v, v + 6, m_.shifts);
    ExpectStatus("SetScaleShifts", s, ok ? S_OK : E_INVALIDARG);
}

void DisplacementRun::SetRect() {
    const bool withRect = in_.Byte() < 240;
    // One past the edge lets a decoded rectangle just miss the frame. The sum is made in 64 bits
    // and clamped because an accepted height may be INT32_MAX.
    const int32_t w1 = Clamp32(int64_t{m_.outputWidth} + 1);
    const int32_t h1 = Clamp32(int64_t{m_.outputHeight} + 1);
    int32_t l = in_.Int(-1, w1), r = in_.Int(-1, w1), t = in_.Int(-1, h1), b = in_.Int(-1, h1);
    // Most rectangles are put in order so that they have a chance of being accepted; the rest keep
    // reversed edges, which must be refused.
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
    // Edges may coincide: an empty rectangle is accepted and makes Render draw nothing. A refused
    // one leaves the earlier rectangle in place.
    const bool ok = withRect && l >= 0 && r <= m_.outputWidth && t >= 0 && b <= m_.outputHeight &&
                    l <= r && t <= b;
    if (ok) m_.rect = rect;
    ExpectStatus("SetRect", s, ok ? S_OK : E_INVALIDARG);
}

// Works in four stages: predict the status from the model, skip what would cost too much, build
// buffers whose forbidden bytes are poisoned, then call and examine every destination byte.
// Predictions come first because the buffer sizes and the poisoning depend on them.
void DisplacementRun::Render() {
    const uint32_t frame = in_.Any32();
    const bool withDestination = in_.Byte() < 240;
    const bool destinationUp = in_.Byte() < 64;  // bottom-up: a negative pitch
    // The range around the exact row size includes pitches that are too short, so rows overlap,
    // and ones that are not a multiple of four.
    int32_t dp = in_.Near(int64_t{4} * m_.outputWidth, -5, 12);
    // Negating through unsigned arithmetic keeps INT32_MIN defined; it maps to itself.
    if (destinationUp) dp = static_cast<int32_t>(0u - static_cast<uint32_t>(dp));
    const bool withSource = in_.Byte() < 240;
    const bool sourceUp = in_.Byte() < 64;
    int32_t sp = in_.Near(int64_t{4} * m_.sourceWidth, -5, 12);
    if (sourceUp) sp = static_cast<int32_t>(0u - static_cast<uint32_t>(sp));

    // A null pointer outranks every other reason, so it gives E_INVALIDARG even before any format
    // is set. A capacity below the output width means that an earlier allocation failed.
    HRESULT expected = S_OK;
    if (!withDestination || !withSource)
        expected = E_INVALIDARG;
    else if (!m_.renderer)
        expected = E_FAIL;
    else if (m_.sourceWidth < 1 || m_.sourceHeight < 1)
        expected = E_FAIL;
    else if (m_.rowCapacity < static_cast<uint32_t>(m_.outputWidth))
        expected = E_FAIL;

    // Rows step by pitch >> 2 pixels (an arithmetic shift).
    const int64_t dStep = int64_t{dp >> 2} * 4, sStep = int64_t{sp >> 2} * 4;
    // The spans use the rounded step, not the raw pitch: 18 becomes 4 pixels or 16 bytes, and -18
    // becomes -5 pixels or -20 bytes.
    RowSpan dSpan = SpanOfRows(m_.outputHeight, int64_t{4} * m_.outputWidth, dStep);
    RowSpan sSpan = SpanOfRows(m_.sourceHeight, int64_t{4} * m_.sourceWidth, sStep);
    const GlintRect rc = m_.rect;
    const bool touches = rc.left < rc.right && rc.top < rc.bottom;
    const uint64_t area = touches ? uint64_t(rc.right - rc.left) * (rc.bottom - rc.top) : 0;
    const uint64_t work = area * static_cast<uint64_t>(std::max(m_.octaves, 1));
    const bool large = m_.octaves <= 2;
    const uint64_t budget = large ? kLargeRenderBudget : kRenderBudget;
    const uint64_t cap = large ? kLargeRenderBufferCap : kRenderBufferCap;
    if (expected == S_OK) {
        const bool beyondSmall = dSpan.bytes > kRenderBufferCap || sSpan.bytes > kRenderBufferCap ||
                                 work > kRenderBudget;
        // A render over the small limits must also fit what is left of the input's allowance. With
        // 2 octaves, a 200 x 100 rectangle costs 40000: the first is run, a second would reach
        // 80000 and is skipped.
        if (dSpan.bytes > cap || sSpan.bytes > std::min(cap, kLargeSourceBufferCap) ||
            work > budget || (beyondSmall && largeWork_ + work > kLargeWorkPerInput)) {
            Trace("// Render(%d, %d) skipped: %" PRIu64 " + %" PRIu64 " bytes, work %" PRIu64 "\n",
                  dp, sp, dSpan.bytes, sSpan.bytes, work);
            return;
        }
    } else {
        // A render that must be refused needs no real pixels, so a huge span shrinks to an empty
        // one. Its buffer still has a non-null address, which keeps the expected status from
        // turning into E_INVALIDARG.
        if (dSpan.bytes > kRenderBufferCap) dSpan = RowSpan{};
        if (sSpan.bytes > kRenderBufferCap) sSpan = RowSpan{};
    }
    if (expected == S_OK &&
        (dSpan.bytes > kRenderBufferCap || sSpan.bytes > kRenderBufferCap || work > kRenderBudget))
        largeWork_ += work;
    ExactBuffer destination(dSpan.bytes);
    ExactBuffer source(sSpan.bytes);
    destination.Fill(0xD5D5D500u);
    source.Fill(0x77777700u);
    // Source word k holds kSourceTag | k, so that a pixel written tells which word
    // was read (a span holds at most 2^20 words).
    const int64_t sw = m_.sourceWidth;
    for (size_t k = 0; k < source.size() / 4; ++k) {
        const uint32_t tag = kSourceTag | static_cast<uint32_t>(k);
        std::memcpy(source.data() + 4 * k, &tag, 4);
    }
    // The snapshots read every byte, so they have to be taken after the tags are written and
    // before anything is poisoned.
    destination.Snapshot();
    source.Snapshot();

    // Which destination bytes the rectangle's pixels cover.
    std::vector<bool> drawn(destination.size(), false);
    if (expected == S_OK) {
        // Everything is closed first and the pixels are opened row by row. Poisoning gaps between
        // rows instead could close pixels of an overlapping row again.
        destination.Poison(0, destination.size());
        if (touches)
            for (int64_t r = rc.top; r < rc.bottom; ++r) {
                // For a 4 x 3 output with pitch -16, row 0 starts at byte 32; with left = 1, row 2
                // starts at 32 - 32 + 4 = 4.
                const int64_t at = int64_t(dSpan.rowZeroOffset) + r * dStep + int64_t{rc.left} * 4;
                const int64_t n = int64_t{rc.right - rc.left} * 4;
                destination.Unpoison(static_cast<size_t>(at), static_cast<size_t>(n));
                std::fill(drawn.begin() + at, drawn.begin() + at + n, true);
            }
        source.Poison(0, source.size());
        // Rows no further apart than their own length cover the whole span. With 10 pixels and a
        // step of 48 bytes, 8 bytes after each row but the last in memory stay poisoned.
        if (sStep == 0 || (sStep < 0 ? -sStep : sStep) <= 4 * sw) {
            source.Unpoison(0, source.size());  // the rows leave no gap
        } else {
            for (int64_t r = 0; r < m_.sourceHeight; ++r)
                source.Unpoison(static_cast<size_t>(int64_t(sSpan.rowZeroOffset) + r * sStep),
                                static_cast<size_t>(4 * sw));
        }
    }

    Trace("fx->Render(0x%08X, %s[%" PRIu64 " bytes, row 0 at %" PRIu64 "], %d, %s[%" PRIu64
          " bytes, row 0 at %" PRIu64 "], %d)\n",
          frame, withDestination ? "destination" : "nullptr", dSpan.bytes, dSpan.rowZeroOffset, dp,
          withSource ? "source" : "nullptr", sSpan.bytes, sSpan.rowZeroOffset, sp);
    const HRESULT s = Call(false, "Render", [&] {
        return I()->Render(frame,
                           withDestination ? destination.data() + dSpan.rowZeroOffset : nullptr, dp,
                           withSource ? source.data() + sSpan.rowZeroOffset : nullptr, sp);
    });
    // The checks below read all bytes, so the poison has to go first.
    destination.UnpoisonAll();
    source.UnpoisonAll();
    destination.CheckGuards();
    ExpectStatus("Render", s, expected);
    GLINTFX_FUZZ_CHECK(source.AllUnchanged(), "Render wrote into the source");
    CheckRowsClear();
    // ExpectStatus has aborted on any mismatch, so from here on the status is the predicted one.
    if (s != S_OK) {
        GLINTFX_FUZZ_CHECK(destination.AllUnchanged(), "a refused Render drew");
        return;
    }
    // With an empty rectangle no byte is marked as drawn, and the whole destination must be
    // unchanged.
    for (size_t i = 0; i < destination.size(); ++i) {
        if (!drawn[i]) {
            GLINTFX_FUZZ_CHECK(destination.Unchanged(i), "byte %zu outside the rectangle changed",
                               i);
        } else if (i % 4 == 0) {
            // Rows start at multiples of four in the span, so one test at each pixel's first byte
            // covers the whole word.
            uint32_t v;
            std::memcpy(&v, destination.data() + i, 4);
            GLINTFX_FUZZ_CHECK((v & 0xFFF00000u) == kSourceTag &&
                                   InSourceArea(v & 0xFFFFFu, sSpan, sStep, sw, m_.sourceHeight),
                               "destination byte %zu holds 0x%08X, no source pixel", i, v);
        }
    }
}

void DisplacementRun::Step(uint32_t plan) {
    const int32_t op = in_.InRange(0, 22);
    // Done before the arguments are decoded, so that the model's allocation count and the planned
    // failure both start afresh for this operation's call.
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
        case 8:
            GetPairs(op);
            break;
        case 9:
            GetScaleShifts();
            break;
        case 10:
            GetOctaves();
            break;
        case 11:
            GetRect(m_.rect);
            break;
        case 12:
        case 13:
            SetFormat(op == 13, false);
            break;
        case 14: {
            const int32_t u = in_.Int(-2, 34), v = in_.Int(-2, 34);
            Trace("fx->SetAmplitude(%d, %d)\n", u, v);
            const HRESULT s = Call(false, "SetAmplitude", [&] { return I()->SetAmplitude(u, v); });
            // Both amplitudes must lie in 0 to 32 inclusive; if one does not, neither is stored.
            const bool ok = u >= 0 && u <= 32 && v >= 0 && v <= 32;
            if (ok) {
                m_.uAmplitude = u;
                m_.vAmplitude = v;
            }
            ExpectStatus("SetAmplitude", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 15: {
            const int32_t u = in_.Int(-100, 100), v = in_.Int(-100, 100);
            Trace("fx->SetDisplacementOffset(%d, %d)\n", u, v);
            const HRESULT s = Call(false, "SetDisplacementOffset",
                                   [&] { return I()->SetDisplacementOffset(u, v); });
            // Every value is valid here, as for the drift, so the model stores without a test.
            m_.uOffset = u;
            m_.vOffset = v;
            ExpectStatus("SetDisplacementOffset", s, S_OK);
            break;
        }
        case 16: {
            int32_t d[4];
            for (int32_t& x : d) x = in_.Int(-1000, 1000);
            Trace("fx->SetDrift(%d, %d, %d, %d)\n", d[0], d[1], d[2], d[3]);
            const HRESULT s =
                Call(false, "SetDrift", [&] { return I()->SetDrift(d[0], d[1], d[2], d[3]); });
            std::copy(d, d + 4, m_.drift);
            ExpectStatus("SetDrift", s, S_OK);
            break;
        }
        case 17:
            SetScaleShifts();
            break;
        case 18: {
            const int32_t n = in_.Int(-1, 70);
            Trace("fx->SetOctaves(%d)\n", n);
            const HRESULT s = Call(false, "SetOctaves", [&] { return I()->SetOctaves(n); });
            // One octave suits every type; more depend on the type in force now. Switching type
            // later does not lower a count already stored.
            const bool ok = n == 1 || (n > 1 && ManyOctaves(m_.effectType));
            if (ok) m_.octaves = n;
            ExpectStatus("SetOctaves", s, ok ? S_OK : E_INVALIDARG);
            break;
        }
        case 19:
            SetRect();
            break;
        case 20:
            Render();
            break;
        case 22:
            SetFormat(in_.Byte() & 1, true);
            break;
        default:
            // Operation 21 runs the following operation through a nested Step, which checks the
            // state itself, hence the return without another check.
            FailInNextStep();
            return;
    }
    CheckState();
}

}  // namespace
}  // namespace glint::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glint::fuzz;
    // A failed check aborts the process instead of returning, which is how libFuzzer notices it.
    return RunEffectInput<DisplacementRun, glint::DisplacementEffect>(data, size, kMaxOperations);
}
