// Render never touches memory outside the caller's buffers or the object's own
// copies: every configuration that would make a renderer do so is refused, with
// nothing drawn. Buffers here have exactly the size the interface describes (and
// guard bands), so that a stray access shows under AddressSanitizer.
#include <algorithm>
#include <random>

#include "tests/support/allocation_hooks.h"
#include "palette/palette_fixture.h"

namespace glint::test {
namespace {

// Fills the destination before every Render, so that a pixel written during a refused call no
// longer matches.
constexpr uint32_t kUntouched = 0x0BADF00D;

// One row of the table, replayed by RunCase on a fresh object. The "absent" values skip a call
// rather than pass a special argument: paletteBytes 0 means no SetPalette and bgWidth -1 means no
// SetBackground, whereas a 0 x 0 background is really set. The same status is expected with scalar
// and with packed arithmetic.
struct LimitCase {
    const char* name;
    bool noise;  // amplitude 5 (noise path) or 0 (plain path)
    bool keyed;
    int32_t width, height;
    uint32_t paletteBytes;      // 0: no palette
    int32_t bgWidth, bgHeight;  // -1: no background
    int32_t destinationPitch, sourcePitch;
    bool source;
    GlintRect rect;  // {-1}: the whole frame
    bool rowBuffer;  // false: SetOutputFormat before Initialize
    HRESULT status;
};

// Never reaches the object: RunCase calls SetRect only when left is at least 0.
constexpr GlintRect kWhole{-1, -1, -1, -1};

// Most refusals sit beside an accepted case that differs in one value, which pins the exact limit.
// On the plain path a pitch of 32 asks for 32 / 4 = 8 source bytes a row, so 7 is refused and 8
// drawn. The noise path goes by the rect: {1, 1, 4, 2} needs a background of 4 x 2, and 3 x 2 or 4
// x 1 fails. In the last group 0x20000000 x 4 and 0x01000000 x 0x80 both give 2^31, one more than
// 31 bits hold.
const LimitCase kCases[] = {
    // The plain path.
    {"plain control", false, false, 6, 3, 1024, -1, -1, 24, 6, true, kWhole, true, S_OK},
    {"plain, no palette", false, false, 6, 3, 0, -1, -1, 24, 6, true, kWhole, true, E_FAIL},
    {"plain, palette of 1023 bytes", false, false, 6, 3, 1023, -1, -1, 24, 6, true, kWhole, true,
     E_FAIL},
    {"plain, no palette, no source", false, false, 6, 3, 0, -1, -1, 24, 6, false, kWhole, true,
     S_OK},
    {"plain, source rows shorter than pitch / 4", false, false, 6, 3, 1024, -1, -1, 32, 7, true,
     kWhole, true, E_INVALIDARG},
    {"plain, source rows of pitch / 4", false, false, 6, 3, 1024, -1, -1, 32, 8, true, kWhole, true,
     S_OK},
    {"plain, pitch not a multiple of 4", false, false, 6, 3, 1024, -1, -1, 27, 6, true, kWhole,
     true, S_OK},
    {"keyed plain control", false, true, 6, 3, 1024, 6, 3, 24, 6, true, kWhole, true, S_OK},
    {"keyed plain, no background", false, true, 6, 3, 1024, -1, -1, 24, 6, true, kWhole, true,
     E_FAIL},
    {"keyed plain, no background, no source", false, true, 6, 3, 0, -1, -1, 24, 6, false, kWhole,
     true, E_FAIL},
    {"keyed plain, background narrower than pitch / 4", false, true, 6, 3, 1024, 6, 3, 28, 7, true,
     kWhole, true, E_FAIL},
    {"keyed plain, background as wide as pitch / 4", false, true, 6, 3, 1024, 7, 3, 28, 7, true,
     kWhole, true, S_OK},
    {"keyed plain, background one row short", false, true, 6, 3, 1024, 6, 2, 24, 6, true, kWhole,
     true, E_FAIL},
    {"keyed plain, empty background", false, true, 6, 3, 1024, 0, 0, 24, 6, true, kWhole, true,
     E_FAIL},
    {"keyed plain, zero rows need no background", false, true, 6, 0, 1024, -1, -1, 24, 6, true,
     kWhole, true, S_OK},
    // The noise path.
    {"noise control", true, false, 6, 3, 1024, -1, -1, 24, 6, true, kWhole, true, S_OK},
    {"noise, no palette", true, false, 6, 3, 0, -1, -1, 24, 6, true, kWhole, true, E_FAIL},
    {"noise, palette of 1023 bytes", true, false, 6, 3, 1023, -1, -1, 24, 6, true, kWhole, true,
     E_FAIL},
    {"noise, no row buffer", true, false, 6, 3, 1024, -1, -1, 24, 6, true, kWhole, false, E_FAIL},
    {"noise, no row buffer, empty rect",
     true,
     false,
     6,
     3,
     1024,
     -1,
     -1,
     24,
     6,
     true,
     {2, 1, 2, 3},
     false,
     E_FAIL},
    {"noise, source rows shorter than rect.right", true, false, 6, 3, 1024, -1, -1, 24, 5, true,
     kWhole, true, E_INVALIDARG},
    {"noise, source rows reach rect.right",
     true,
     false,
     6,
     3,
     1024,
     -1,
     -1,
     24,
     5,
     true,
     {1, 0, 5, 3},
     true,
     S_OK},
    {"keyed noise control", true, true, 6, 3, 1024, 6, 3, 24, 6, true, kWhole, true, S_OK},
    {"keyed noise, no background", true, true, 6, 3, 1024, -1, -1, 24, 6, true, kWhole, true,
     E_FAIL},
    {"keyed noise, background covers the rect only",
     true,
     true,
     6,
     3,
     1024,
     4,
     2,
     24,
     6,
     true,
     {1, 1, 4, 2},
     true,
     S_OK},
    {"keyed noise, background one column short of the rect",
     true,
     true,
     6,
     3,
     1024,
     3,
     2,
     24,
     6,
     true,
     {1, 1, 4, 2},
     true,
     E_FAIL},
    {"keyed noise, background one row short of the rect",
     true,
     true,
     6,
     3,
     1024,
     4,
     1,
     24,
     6,
     true,
     {1, 1, 4, 2},
     true,
     E_FAIL},
    {"keyed noise, empty rect needs no background",
     true,
     true,
     6,
     3,
     1024,
     -1,
     -1,
     24,
     6,
     true,
     {3, 0, 3, 3},
     true,
     S_OK},
    // Frames whose rows span more than 2^31 - 1 bytes.
    {"plain, outputHeight x pitch beyond 31 bits", false, false, 1, 0x20000000, 1024, -1, -1, 4, 1,
     false, kWhole, true, E_INVALIDARG},
    {"plain, outputHeight x sourcePitch beyond 31 bits", false, false, 1, 0x01000000, 1024, -1, -1,
     4, 0x80, true, kWhole, true, E_INVALIDARG},
    {"noise, outputHeight x pitch beyond 31 bits",
     true,
     false,
     1,
     0x20000000,
     1024,
     -1,
     -1,
     4,
     1,
     true,
     {0, 0, 1, 1},
     true,
     E_INVALIDARG},
    {"noise, outputHeight x sourcePitch beyond 31 bits",
     true,
     false,
     1,
     0x01000000,
     1024,
     -1,
     -1,
     4,
     0x80,
     true,
     {0, 0, 1, 1},
     true,
     E_INVALIDARG},
};

// Elements needed for `bytes` bytes, capped for the absurd formats (which must
// be refused before anything is touched).
size_t Elements(int64_t bytes, size_t elementSize) {
    // 65536 elements are far more than the ordinary cases use; only frames in the 2^31 byte group
    // reach the cap, which spares the test gigabytes of memory.
    const int64_t cap = 1 << 16;
    // Rounds up, so that a partial last pixel still has storage: 3 rows of pitch 27 are 81 bytes,
    // and (81 + 3) / 4 gives 21 pixels.
    return static_cast<size_t>(std::min<int64_t>((bytes + elementSize - 1) / elementSize, cap));
}

// Builds the object through its setters, renders once and checks the status, the guard bands, the
// destination and the noise row. The order of the setters matters, since the row buffer and the
// renderers depend on which call came first.
void RunCase(const LimitCase& c, int32_t packed) {
    SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ", scalar"));
    // Must be open before the setters run, because the renderer is picked inside SetOutputFormat
    // and SetTransparencyMode, not in Render.
    ArithmeticScope scope(packed);
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    if (!c.rowBuffer) {
        // With the format given before the noise type is known, the object ends up without a row
        // buffer, which is the state these cases need.
        ASSERT_EQ(fx->SetOutputFormat(c.width, c.height, 32), S_OK);
    }
    ASSERT_EQ(fx->Initialize(5, 17, 0), S_OK);
    if (c.rowBuffer) {
        ASSERT_EQ(fx->SetOutputFormat(c.width, c.height, 32), S_OK);
    } else {
        ASSERT_EQ(fx->SetTransparencyMode(0), S_OK);  // selects a noise renderer, no row
    }
    if (c.paletteBytes) {
        // The vector dies at the end of this block, well before Render, so a renderer that still
        // used the caller's pointer would read freed memory.
        std::vector<uint8_t> palette(c.paletteBytes, 0x42);
        ASSERT_EQ(fx->SetPalette(c.paletteBytes, palette.data()), S_OK);
    }
    if (c.bgWidth >= 0) {
        // The extra element keeps the vector from being empty for a 0 x 0 background, so data()
        // points at a real element and the case tests the size, not a missing pointer. The cast
        // makes the product a size_t.
        std::vector<uint32_t> background(static_cast<size_t>(c.bgWidth) * c.bgHeight + 1, 0x77);
        ASSERT_EQ(fx->SetBackground(background.data(), c.bgWidth, c.bgHeight, 32), S_OK);
    }
    if (c.keyed) {
        ASSERT_EQ(fx->SetTransparencyMode(1), S_OK);
    }
    if (c.rect.left >= 0) {
        ASSERT_EQ(fx->SetRect(&c.rect), S_OK);
    }
    ASSERT_EQ(fx->SetAmplitude(c.noise ? 5 : 0), S_OK);

    // The factor is widened first because 0x20000000 x 4 does not fit an int32_t. The size follows
    // from the pitch and not from the width, as the pitch is all that Render is told about the
    // buffer.
    Guarded<uint32_t> destination(Elements(int64_t{c.height} * c.destinationPitch, 4), kUntouched);
    Guarded<uint8_t> source(Elements(int64_t{c.height} * c.sourcePitch, 1), 9);
    EXPECT_EQ(CheckedRender(*fx, 77, destination.data(), c.destinationPitch,
                            c.source ? source.data() : nullptr, c.sourcePitch),
              c.status);
    // Checked for drawn and refused calls alike.
    EXPECT_TRUE(destination.GuardsIntact());
    EXPECT_TRUE(source.GuardsIntact());
    // A refusal has to come before the first pixel; a renderer that stopped halfway would fail
    // here. Drawn pixels are not compared in this test.
    if (c.status != S_OK) {
        EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(destination.size(), kUntouched));
    }
    // The buffer is null in the cases that never got one. Otherwise its whole capacity must read
    // zero after the call, drawn or refused, since leftover noise could leak into a later frame.
    if (const int32_t* row = fx->NoiseRowBuffer()) {
        for (uint32_t i = 0; i < fx->NoiseRowCapacity(); ++i) {
            EXPECT_EQ(row[i], 0);
        }
    }
}

TEST(RenderLimits, RefusedConfigurationsDrawNothing) {
    // A failed ASSERT inside RunCase leaves only that call, so the remaining cases still run; the
    // trace set there names the one that failed.
    for (const LimitCase& c : kCases)
        for (int32_t packed : {0, 1}) RunCase(c, packed);
}

// Many random configurations, each rendered into buffers of exactly the size the
// interface describes: whatever Render answers, it stays inside them, and a
// refusal leaves the destination as it was.
TEST(RenderLimits, RandomConfigurationsStayInsideTheBuffers) {
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    // Both bounds are inclusive. Every choice comes from the one generator, so adding, removing or
    // moving a pick changes all later cases. The mapping of uniform_int_distribution is left to
    // the standard library, so a case number may mean another configuration elsewhere.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int drawn = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
        ArithmeticScope scope(pick(0, 1));
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        const int32_t w = pick(0, 12), h = pick(0, 6);
        // A third of the cases each get type 0, 17 and 1; type 0 stands for an object on which
        // Initialize is never called.
        const int32_t type = pick(0, 2) == 0 ? 0 : pick(0, 1) ? 17 : 1;
        const bool early = pick(0, 3) == 0;
        if (early) {
            ASSERT_EQ(fx->SetOutputFormat(w, h, 32), S_OK);
        }
        if (type) {
            ASSERT_EQ(fx->Initialize(static_cast<uint32_t>(i), type, 0), S_OK);
        }
        // Sets the format in the usual place, or a second time for half of the early cases. About
        // one case in eight therefore has its format only from before Initialize.
        if (!early || pick(0, 1)) {
            ASSERT_EQ(fx->SetOutputFormat(w, h, 32), S_OK);
        }
        ASSERT_EQ(fx->SetSourceFormat(pick(0, w), h, 8), S_OK);
        // Nothing, far too little, one byte short, exactly 256 colours of 4 bytes, and a little
        // more.
        const uint32_t paletteSizes[] = {0, 3, 1023, 1024, 1030};
        const uint32_t paletteBytes = paletteSizes[pick(0, 4)];
        if (paletteBytes) {
            std::vector<uint8_t> palette(paletteBytes, 0x42);
            ASSERT_EQ(fx->SetPalette(paletteBytes, palette.data()), S_OK);
        }
        if (pick(0, 3)) {
            // Ranges from empty to slightly larger than the frame, so the background may be short
            // in either direction or in both.
            const int32_t bw = pick(0, w + 3), bh = pick(0, h + 1);
            std::vector<uint32_t> background(static_cast<size_t>(bw) * bh + 1, 0x77);
            ASSERT_EQ(fx->SetBackground(background.data(), bw, bh, 32), S_OK);
        }
        ASSERT_EQ(fx->SetTransparencyMode(pick(0, 1)), S_OK);
        if (w > 0 && h > 0 && pick(0, 1)) {
            const int32_t l = pick(0, w), t = pick(0, h);
            // Right and bottom start from left and top, so the rect is never inverted but may be
            // empty, as when l equals w. Braces evaluate the picks from left to right, which keeps
            // the sequence fixed.
            const GlintRect rect{l, t, pick(l, w), pick(t, h)};
            ASSERT_EQ(fx->SetRect(&rect), S_OK);
        }
        // Amplitude 0 sends half of the cases down the plain path.
        ASSERT_EQ(fx->SetAmplitude(pick(0, 1) ? 0 : pick(1, 32)), S_OK);
        // Reaches beyond the 256 entries of a full palette in both directions.
        ASSERT_EQ(fx->SetIndexOffset(pick(-300, 300)), S_OK);
        if (type == 17) {
            ASSERT_EQ(fx->SetOctaves(pick(1, 5)), S_OK);
        }

        // May fall short of a full row, need not be a multiple of 4, and is negative for some
        // frames of width 0.
        const int32_t pitch = 4 * w + pick(-2, 9);
        const int32_t sourcePitch = pick(0, w + 6);
        const bool withSource = pick(0, 4) != 0;
        // A negative pitch would make the size negative; it gets an empty buffer instead, where
        // any write hits a guard.
        Guarded<uint32_t> destination(Elements(int64_t{h} * std::max(pitch, 0), 4), kUntouched);
        Guarded<uint8_t> source(static_cast<size_t>(h) * sourcePitch, 5);
        const HRESULT hr =
            CheckedRender(*fx, static_cast<uint32_t>(pick(0, 1 << 20)), destination.data(), pitch,
                          withSource ? source.data() : nullptr, sourcePitch);
        ASSERT_TRUE(hr == S_OK || hr == E_FAIL || hr == E_INVALIDARG) << hr;
        ASSERT_TRUE(destination.GuardsIntact());
        ASSERT_TRUE(source.GuardsIntact());
        if (hr != S_OK) {
            ASSERT_EQ(destination.Contents(),
                      std::vector<uint32_t>(destination.size(), kUntouched));
            ++refused;
        } else {
            ++drawn;
        }
    }
    // Keeps the test from passing emptily: more than a tenth of the 3000 cases must end each way.
    EXPECT_GT(drawn, 300);
    EXPECT_GT(refused, 300);
}

// Nothing is allocated while rendering, on any path.
TEST(RenderLimits, RenderAllocatesNothing) {
    struct Path {
        const char* name;
        int32_t packed, mode, amplitude;
    };
    // The plain renderers have no packed form, so six combinations cover every path. The names
    // only label failures; nothing here checks which renderer ran.
    const Path paths[] = {
        {"RenderPalette", 0, 0, 0},     {"RenderPaletteKeyed", 0, 1, 0},
        {"RenderNoise", 0, 0, 6},       {"RenderNoiseKeyed", 0, 1, 6},
        {"RenderNoisePacked", 1, 0, 6}, {"RenderNoisePackedKeyed", 1, 1, 6},
    };
    for (const Path& p : paths) {
        ArithmeticScope scope(p.packed);
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        const std::vector<uint32_t> palette = TestPalette();
        const std::vector<uint32_t> background(64 * 16, 0);
        // Type 18 has a noise renderer for every mix of packed and keyed, while types 1 and 2 have
        // none for keyed mode.
        ASSERT_EQ(fx->Initialize(3, 18, 0), S_OK);
        ASSERT_EQ(fx->SetOutputFormat(64, 16, 32), S_OK);
        ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
        ASSERT_EQ(fx->SetBackground(background.data(), 64, 16, 32), S_OK);
        ASSERT_EQ(fx->SetTransparencyMode(p.mode), S_OK);
        ASSERT_EQ(fx->SetAmplitude(p.amplitude), S_OK);
        ASSERT_EQ(fx->SetOctaves(4), S_OK);
        // Both buffers exist before the first count is read, so their own allocations stay out of
        // the difference.
        std::vector<uint32_t> destination(64 * 16);
        const std::vector<uint8_t> source(64 * 16, 100);
        const uint64_t before = AllocationCount();
        // The result is kept and checked only after the second count, because the test macros may
        // allocate themselves.
        const HRESULT hr = CheckedRender(*fx, 12, destination.data(), 256, source.data(), 64);
        const uint64_t after = AllocationCount();
        EXPECT_EQ(hr, S_OK) << p.name;
        EXPECT_EQ(after - before, 0u) << p.name;
    }
}

}  // namespace
}  // namespace glint::test
