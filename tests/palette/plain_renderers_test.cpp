// The renderers of amplitude 0, through Render: whole rows of destinationPitch / 4
// pixels, the palette written unchanged, and the 24-bit colour key.
#include "palette/palette_fixture.h"

namespace glint::test {
namespace {

// No palette entry, background pixel or grey in these tests has this value, so a pixel that still
// holds it was not written.
constexpr uint32_t kUntouched = 0x0BADF00D;
// What both renderers write for an effect pixel when the source is null; no palette entry takes
// part.
constexpr uint32_t kGrey = 0xFF808080;

// A 3 x 2 output with a palette whose entry 7 has top byte 0.
class PlainFixture {
  public:
    explicit PlainFixture(int32_t width = 3, int32_t height = 2) : fx_(MakeEffect(outer_)) {
        palette_ = TestPalette();
        // The other entries carry top byte 0xC3. This one, with 0x00, exposes a renderer that sets
        // the top byte to a fixed value.
        palette_[7] = 0x00123456;
        // EXPECT, not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_EQ(fx_->SetSourceFormat(width, height, 8), S_OK);
        EXPECT_EQ(fx_->SetOutputFormat(width, height, 32), S_OK);
        // The first argument matches the palette's size in bytes, 256 entries of 4.
        EXPECT_EQ(fx_->SetPalette(1024, palette_.data()), S_OK);
    }
    PaletteNoiseEffect& fx() { return *fx_; }
    // Reads the modified palette, so index 7 gives 0x00123456 here while PaletteColour(7) does
    // not. Expected values that may involve index 7 have to come from this function.
    uint32_t Colour(uint8_t index) const { return palette_[index]; }

  private:
    // Declared before fx_, because MakeEffect takes its address during construction, and so that
    // it is destroyed after the effect.
    CountingUnknown outer_;
    EffectPtr fx_;
    std::vector<uint32_t> palette_;
};

// Both pitches are in bytes. A source row must hold at least destinationPitch / 4 indices, since
// that many are read whatever the frame width; a smaller sourcePitch would make the last row read
// past the buffer.
struct PitchCase {
    int32_t destinationPitch;
    int32_t sourcePitch;
};

TEST(RenderPalette, WritesWholeRowsOfPitchOverFour) {
    const PitchCase cases[] = {
        {12, 3},  // tight
        {28, 7},  // 4 pixels beyond the frame width, 4 more indices read per row
        {15, 3},  // not a multiple of 4: rows step by 3 pixels
        {14, 5},  // rounded down to 3 pixels, a wider source row
        {19, 4},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.destinationPitch) + ", source pitch " +
                     std::to_string(c.sourcePitch));
        PlainFixture f;
        const int32_t n = c.destinationPitch / 4;
        // The division comes after the doubling, so an uneven pitch leaves more spare pixels:
        // pitch 15 gives 30 / 4 + 1 = 8 elements, of which two rows of 3 use 6. The remaining 2
        // must stay untouched.
        Guarded<uint32_t> destination(2 * c.destinationPitch / 4 + 1, kUntouched);
        Guarded<uint8_t> source(2 * c.sourcePitch);
        // At most 14 indices, from 7 up to 46 and all different, so a wrong row step or column
        // picks a visibly wrong colour.
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 3 + 7);
        ASSERT_EQ(CheckedRender(f.fx(), 99, destination.data(), c.destinationPitch, source.data(),
                                c.sourcePitch),
                  S_OK);
        for (size_t i = 0; i < destination.size(); ++i) {
            // Splits by the pixel step n, not by the width of 3. For pitch 15, element 6 falls in
            // row 2, beyond the frame, and is expected untouched.
            const int32_t r = static_cast<int32_t>(i) / n, j = static_cast<int32_t>(i) % n;
            const uint32_t want = r < 2 ? f.Colour(source[r * c.sourcePitch + j]) : kUntouched;
            EXPECT_EQ(destination[i], want) << "pixel " << i;
        }
        EXPECT_TRUE(destination.GuardsIntact() && source.GuardsIntact());
    }
}

TEST(RenderPalette, PaletteEntryWrittenUnchangedTopByteIncluded) {
    PlainFixture f(2, 1);
    Guarded<uint32_t> destination(2, kUntouched);
    const uint8_t source[2] = {7, 255};
    ASSERT_EQ(CheckedRender(f.fx(), 0, destination.data(), 8, source, 2), S_OK);
    EXPECT_EQ(destination[0], 0x00123456u);
    EXPECT_EQ(destination[1], PaletteColour(255));
}

TEST(RenderPalette, NullSourceFillsGreyWithoutPalette) {
    CountingUnknown outer;
    EffectPtr fx = MakeEffect(outer);
    ASSERT_EQ(fx->SetOutputFormat(3, 2, 32), S_OK);
    // A pitch of 20 bytes makes rows of 5 pixels, so all 10 turn grey although the frame is only 3
    // wide.
    Guarded<uint32_t> destination(2 * 5, kUntouched);
    ASSERT_EQ(CheckedRender(*fx, 0, destination.data(), 20, nullptr, 0), S_OK);
    EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(10, kGrey));
    EXPECT_TRUE(destination.GuardsIntact());
}

TEST(RenderPalette, NothingWrittenForZeroRowsOrPitchBelowFour) {
    struct Case {
        int32_t width, height, pitch;
    };
    // The first case has no rows; in the other two, pitches 3 and 0 both round down to 0 pixels
    // per row.
    for (const Case& c : {Case{3, 0, 12}, Case{0, 2, 3}, Case{0, 2, 0}}) {
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        ASSERT_EQ(fx->SetOutputFormat(c.width, c.height, 32), S_OK);
        const std::vector<uint32_t> palette = TestPalette();
        ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
        Guarded<uint32_t> destination(4, kUntouched);
        const uint8_t source[16] = {};
        // Runs the palette path and the grey path. The cast is needed because a bare nullptr has
        // another type and the list's element type could not be deduced.
        for (const uint8_t* in : {source, static_cast<const uint8_t*>(nullptr)}) {
            EXPECT_EQ(CheckedRender(*fx, 0, destination.data(), c.pitch, in, 8), S_OK);
            EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(4, kUntouched));
        }
    }
}

// Amplitude 0 ignores the rectangle, the index offset, the noise settings and
// the frame counter.
TEST(RenderPalette, IgnoresRectOffsetAndFrame) {
    // Created before the effect, so that the forced probe answer is already in place when
    // Initialize runs.
    ArithmeticScope scope(0);
    PlainFixture f(4, 3);
    ASSERT_EQ(f.fx().Initialize(5, 17, 0), S_OK);
    ASSERT_EQ(f.fx().SetOutputFormat(4, 3, 32), S_OK);
    // Covers the single pixel (1, 1). If it were honoured, 11 of the 12 pixels would remain
    // kUntouched.
    const GlintRect rect{1, 1, 2, 2};
    ASSERT_EQ(f.fx().SetRect(&rect), S_OK);
    ASSERT_EQ(f.fx().SetIndexOffset(100), S_OK);
    ASSERT_EQ(f.fx().SetDrift(3, 4), S_OK);
    const uint8_t source[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<uint32_t> want(12);
    for (int i = 0; i < 12; ++i) want[i] = f.Colour(source[i]);
    // 65537 lies past the point where noise frames wrap, at 65536.
    for (uint32_t frame : {0u, 1u, 65537u}) {
        std::vector<uint32_t> destination(12, kUntouched);
        ASSERT_EQ(CheckedRender(f.fx(), frame, destination.data(), 16, source, 4), S_OK);
        EXPECT_EQ(destination, want) << "frame " << frame;
    }
}

struct PlainKeyCase {
    uint32_t background;
    uint32_t key;
    // True when the low 24 bits of background and key agree, so the palette colour or grey is
    // expected instead of the background.
    bool effectShows;
};

// Low 24 bits of both compared; a background pixel that shows is copied unchanged.
TEST(RenderPaletteKeyed, ComparesLow24BitsAndCopiesBackground) {
    const PlainKeyCase cases[] = {
        {0x00102030, 0x00102030, true},  {0x7F102030, 0x00102030, true},
        {0x00102030, 0xFF102030, true},  {0xAB102030, 0x5C102030, true},
        {0x00102031, 0x00102030, false}, {0x01000000, 0x00000000, true},
        {0x12345678, 0xFF102030, false}, {0x00000000, 0x00FFFFFF, false},
    };
    for (const PlainKeyCase& c : cases) {
        for (bool withSource : {true, false}) {
            SCOPED_TRACE("background " + std::to_string(c.background) + " key " +
                         std::to_string(c.key) + (withSource ? " source" : " no source"));
            PlainFixture f(2, 2);
            const uint32_t back[4] = {c.background, c.background, c.background, c.background};
            ASSERT_EQ(f.fx().SetBackground(back, 2, 2, 32), S_OK);
            ASSERT_EQ(f.fx().SetColorKey(c.key), S_OK);
            ASSERT_EQ(f.fx().SetTransparencyMode(1), S_OK);
            // Confirms that the mode switched renderers, so the pixels below really come from the
            // keyed one.
            EXPECT_EQ(f.fx().SelectedPlainRenderer(), RenderPaletteKeyed);
            const uint8_t source[4] = {7, 8, 9, 10};
            Guarded<uint32_t> destination(4, kUntouched);
            ASSERT_EQ(
                CheckedRender(f.fx(), 0, destination.data(), 8, withSource ? source : nullptr, 2),
                S_OK);
            for (int i = 0; i < 4; ++i) {
                const uint32_t effect = withSource ? f.Colour(source[i]) : kGrey;
                EXPECT_EQ(destination[i], c.effectShows ? effect : c.background) << i;
            }
        }
    }
}

// A mixed background, a wider destination row and a wider background: the
// background is addressed by its own width, the palette only where the key matches.
TEST(RenderPaletteKeyed, MixedBackgroundWithPaddedRows) {
    PlainFixture f(3, 2);
    const uint32_t key = 0x00ABCDEF;
    // Background 5 wide; the destination pitch gives 4 pixels per row.
    const uint32_t back[10] = {key,        0x11000001, 0xFFABCDEF, 0x22000002, 0x33,
                               0x44000004, key,        0x55000005, 0x01ABCDEF, 0x66};
    ASSERT_EQ(f.fx().SetBackground(back, 5, 2, 32), S_OK);
    ASSERT_EQ(f.fx().SetColorKey(key), S_OK);
    ASSERT_EQ(f.fx().SetTransparencyMode(1), S_OK);
    // Rows of 5 indices, of which the 4 destination pixels use the first 4. The fifth column, 0
    // here and 0x33 or 0x66 in the background, must not appear in the output.
    const uint8_t source[10] = {1, 2, 3, 4, 0, 5, 6, 7, 8, 0};
    Guarded<uint32_t> destination(8, kUntouched);
    ASSERT_EQ(CheckedRender(f.fx(), 0, destination.data(), 16, source, 5), S_OK);
    // Row 1 starts at background element 5. Pixel 5 therefore sees element 6, the key, and takes
    // source[6] = 6; pixel 7 sees 0x01ABCDEF, which matches despite its top byte, and takes index
    // 8.
    const std::vector<uint32_t> want{f.Colour(1), 0x11000001,  f.Colour(3), 0x22000002,
                                     0x44000004,  f.Colour(6), 0x55000005,  f.Colour(8)};
    EXPECT_EQ(destination.Contents(), want);
    EXPECT_TRUE(destination.GuardsIntact());
}

TEST(RenderPaletteKeyed, NullSourceWithoutMatchCopiesTheBackground) {
    PlainFixture f(3, 2);
    // No element has low 24 bits 0xFFFFFF, so grey must not show; the two values with a high top
    // byte check that it is copied as well.
    const uint32_t back[6] = {1, 2, 3, 0x80000004, 5, 0xFF000006};
    ASSERT_EQ(f.fx().SetBackground(back, 3, 2, 32), S_OK);
    ASSERT_EQ(f.fx().SetColorKey(0x00FFFFFF), S_OK);
    ASSERT_EQ(f.fx().SetTransparencyMode(1), S_OK);
    Guarded<uint32_t> destination(6, kUntouched);
    ASSERT_EQ(CheckedRender(f.fx(), 0, destination.data(), 12, nullptr, 3), S_OK);
    EXPECT_EQ(destination.Contents(), std::vector<uint32_t>(back, back + 6));
}

}  // namespace
}  // namespace glint::test
