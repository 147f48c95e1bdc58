// The two displacement renderers, each checked in the same run: against a
// reference frame from the engine's accumulations, and on the cases whose outcome
// is known without one (fields off, amplitude 1, edges, scale exponents, frames).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/displacement/displacement_support.h"

namespace glint::test {
namespace {

// One frame's source and destination images. Both are owned here, so they must outlive the render
// call that gets their origins and pitches.
struct Buffers {
    Image source;
    Image destination;
};

// Every source pixel is filled with a value that encodes its own column and row, so a rendered
// pixel tells which source position it was copied from: SourceX and SourceY read that position
// back. The destination starts with guard words, against which later checks detect stray writes.
// The two bottom-up flags and the padding change the memory layout without changing the picture.
Buffers MakeBuffers(const Config& c, bool sourceBottomUp = false, bool destinationBottomUp = false,
                    int32_t padding = 3) {
    Buffers b{Image(c.sourceWidth, c.sourceHeight, padding, sourceBottomUp),
              Image(c.outputWidth, c.outputHeight, padding, destinationBottomUp)};
    b.source.FillCoordinates();
    b.destination.FillGuards();
    return b;
}

// Renders one frame and checks what holds for every frame: S_OK, both rows zero
// afterwards, nothing outside the rectangle written, nothing but source pixels
// inside it.
void RenderChecked(DisplacementEffect& fx, const Config& c, uint32_t frame, Buffers& b,
                   const std::string& what) {
    // The helper returns void because the fatal ASSERT macros can be used in void functions only.
    // Checking the result first means that the buffer checks below run on a finished frame.
    ASSERT_EQ(CheckedRender(fx, frame, b.destination.Origin(), b.destination.Pitch(),
                            b.source.Origin(), b.source.Pitch()),
              S_OK)
        << what;
    ASSERT_TRUE(NoiseRowsAreZero(fx)) << what;
    const GlintRect rc = RectOf(c);
    // The map is indexed by word rather than by coordinate, so the second loop also covers words
    // that belong to no pixel of the rectangle. WordIndex hides the row order, which lets one
    // check serve top-down and bottom-up images. With an empty rectangle nothing is marked and
    // every word must still hold its guard.
    std::vector<bool> inside(b.destination.WordCount(), false);
    for (int32_t y = rc.top; y < rc.bottom; ++y)
        for (int32_t x = rc.left; x < rc.right; ++x) {
            inside[b.destination.WordIndex(x, y)] = true;
            const uint32_t p = b.destination.At(x, y);
            ASSERT_TRUE(SourceX(p) < c.sourceWidth && SourceY(p) < c.sourceHeight)
                << what << " pixel " << x << "," << y << " holds " << std::hex << p;
        }
    for (size_t i = 0; i < b.destination.WordCount(); ++i)
        if (!inside[i]) {
            ASSERT_EQ(b.destination.Words()[i], b.destination.GuardAt(i)) << what;
        }
}

// Each call sets up a fresh effect, so two frames being compared share no state from an earlier
// render. Callers that need the same object twice, or images in another layout, call RenderChecked
// themselves.
Image RenderFrame(const Config& c, Renderer renderer, uint32_t frame,
                  const std::string& what = "") {
    TestEffect fx;
    Configure(*fx, c, renderer);
    Buffers b = MakeBuffers(c);
    RenderChecked(*fx, c, frame, b, what + " " + Name(renderer));
    // The move is spelled out because a member of a local object is not moved implicitly on
    // return; without it the image would be copied.
    return std::move(b.destination);
}

// Compares by picture coordinate, so the two images may differ in row order and padding. An empty
// rectangle counts as equal.
bool SameRect(const Image& a, const Image& b, const GlintRect& rc) {
    for (int32_t y = rc.top; y < rc.bottom; ++y)
        for (int32_t x = rc.left; x < rc.right; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

// A source with room around the output, and offsets that centre the output in it,
// so that moderate displacements are not clamped.
Config Roomy(int32_t outputWidth, int32_t outputHeight, int32_t margin) {
    // For output width 29 and margin 20 the source is 69 columns wide. The last output column, 28,
    // goes to 48 through the offset, and 20 further is 68, the last source column, so shifts of up
    // to 20 either way stay inside. The fields are off until the caller sets an amplitude. Code
    // that changes the output size afterwards must change the source size with it.
    Config c;
    c.outputWidth = outputWidth;
    c.outputHeight = outputHeight;
    c.sourceWidth = outputWidth + 2 * margin;
    c.sourceHeight = outputHeight + 2 * margin;
    c.u.offset = margin;
    c.v.offset = margin;
    return c;
}

// The parameter is the renderer, so each TEST_P below runs once for the scalar and once for the
// packed one.
class DisplacementRender : public testing::TestWithParam<Renderer> {};

INSTANTIATE_TEST_SUITE_P(Both, DisplacementRender,
                         testing::Values(Renderer::Scalar, Renderer::Packed),
                         [](const testing::TestParamInfo<Renderer>& p) {
                             return std::string(Name(p.param));
                         });

TEST_P(DisplacementRender, MatchesReferenceFrameOnRandomConfigurations) {
    // The seed is fixed, so a failing case comes back on the next run. The standard fixes the
    // output of mt19937 but not the way uniform_int_distribution uses it, so another standard
    // library may draw other cases. The failure text therefore prints the configuration as well as
    // the seed.
    const uint32_t seed = 20261220;
    std::mt19937 random(seed);
    // Both bounds are inclusive. All draws come from one generator, so adding, removing or moving
    // a call changes every later case.
    auto pick = [&random](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    // Ordinary values are mixed with extremes: one field in five is switched off, one offset in
    // ten and one drift in four span the full 32-bit range. Exponents run to 40, past 31, so the
    // modulo 32 rule is exercised too.
    auto pickField = [&](FieldSettings& f) {
        f.amplitude = pick(0, 4) == 0 ? 0 : pick(1, 32);
        f.offset = pick(0, 9) == 0 ? pick(INT_MIN, INT_MAX) : pick(-20, 20);
        f.driftX = pick(0, 3) == 0 ? pick(INT_MIN, INT_MAX) : pick(-70000, 70000);
        f.driftY = pick(0, 3) == 0 ? pick(INT_MIN, INT_MAX) : pick(-70000, 70000);
        f.xShift = pick(0, 40);
        f.yShift = pick(0, 40);
        f.timeShift = pick(0, 40);
    };
    for (int n = 0; n < 120; ++n) {
        Config c;
        // The cast maps the signed range onto all 2^32 seeds; the frame number below is drawn in
        // the same way.
        c.seed = static_cast<uint32_t>(pick(INT_MIN, INT_MAX));
        c.effectType = pick(0, 1) ? 17 : 18;
        c.sourceWidth = pick(1, 40);
        c.sourceHeight = pick(1, 30);
        c.outputWidth = pick(1, 40);
        c.outputHeight = pick(1, 30);
        pickField(c.u);
        pickField(c.v);
        c.octaves = pick(1, 6);
        if (pick(0, 1)) {
            c.wholeFrame = false;
            // Right is drawn from left upwards and bottom from top upwards, so the rectangle is
            // never inverted but can be empty. If left equals the output width, for example, right
            // must equal it too.
            c.rect.left = pick(0, c.outputWidth);
            c.rect.right = pick(c.rect.left, c.outputWidth);
            c.rect.top = pick(0, c.outputHeight);
            c.rect.bottom = pick(c.rect.top, c.outputHeight);
        }
        const uint32_t frame = static_cast<uint32_t>(pick(INT_MIN, INT_MAX));
        const bool sourceBottomUp = pick(0, 1), destinationBottomUp = pick(0, 1);
        const std::string what = "case " + std::to_string(n) + " of seed " + std::to_string(seed) +
                                 " frame " + std::to_string(frame) +
                                 (sourceBottomUp ? " source bottom-up" : "") +
                                 (destinationBottomUp ? " destination bottom-up" : "") + ": " +
                                 testing::PrintToString(c);

        TestEffect fx;
        Configure(*fx, c, GetParam());
        Buffers b = MakeBuffers(c, sourceBottomUp, destinationBottomUp, pick(0, 3));
        RenderChecked(*fx, c, frame, b, what);
        // The expectation is computed for the renderer under test, since the scalar and packed
        // sums are not bit-identical. Pixels outside the rectangle need no comparison here,
        // because RenderChecked has already held them against their guards.
        const ReferenceFrame expected = ComputeReferenceFrame(c, GetParam(), frame);
        const GlintRect& rc = expected.rect;
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            for (int32_t x = rc.left; x < rc.right; ++x)
                ASSERT_EQ(b.destination.At(x, y), expected.At(x, y))
                    << what << " at " << x << "," << y;
        // The same object again: the rows were left clean for the next frame.
        Buffers again = MakeBuffers(c, sourceBottomUp, destinationBottomUp, 1);
        // Leftovers in the noise rows would be added to this second frame and show up as a
        // difference. The padding is fixed at 1 here, so the pitches can differ from those of the
        // first render.
        RenderChecked(*fx, c, frame, again, what + " (second render)");
        ASSERT_TRUE(SameRect(b.destination, again.destination, rc)) << what;
    }
}

// Configurations that random ones rarely reach, each against the reference frame.
TEST_P(DisplacementRender, MatchesReferenceFrameOnChosenConfigurations) {
    struct Case {
        const char* what;
        Config config;
        uint32_t frame;
    };
    std::vector<Case> cases;
    // Every case starts from the same small frame with both fields on at amplitude 9 and changes
    // what its description names. The braces give amplitude, offset, driftX, driftY and xShift
    // first, then the other two exponents; passing the old offset back keeps the centring done by
    // Roomy.
    auto add = [&cases](const char* what, uint32_t frame, auto&& adjust) {
        Config c = Roomy(29, 9, 20);
        c.u = {9, c.u.offset, 3, 1, 2, 1, 1};
        c.v = {9, c.v.offset, 1, 3, 1, 2, 1};
        adjust(c);
        cases.push_back({what, c, frame});
    };
    // y starts at or above 32768: from the tenth level on, y is halved as a
    // signed number in both renderers.
    add("twelve octaves, y start above 32767", 1, [](Config& c) {
        c.octaves = 12;
        c.u.driftY = 40000;
        c.v.driftY = 50000;
        c.u.amplitude = c.v.amplitude = 12;
    });
    // At frame 3 the U drift of 33000 makes 99000, which is 33464 in its low 16 bits, so bit 15 of
    // the y start is set here as well.
    add("33 octaves: the first level is shifted by 32", 3, [](Config& c) {
        c.octaves = 33;
        c.u.driftY = 33000;
        c.u.amplitude = c.v.amplitude = 14;
    });
    // Frame 1 makes each start equal to its drift, so 50000 and 40000 reach the renderer
    // unchanged.
    add("x starts above 32767 at exponents 12 and 9", 1, [](Config& c) {
        c.octaves = 4;
        c.u.driftX = 50000;
        c.v.driftX = 40000;
        c.u.xShift = 12;
        c.v.xShift = 9;
    });
    add("exponents 16 and 17: one cell per 2^16 columns, then none", 2, [](Config& c) {
        c.u.xShift = 16;
        c.v.xShift = 17;
        c.u.driftX = -30000;
    });
    // Modulo 2^32 this frame number acts as -1, so the products with the drifts wrap: INT_MIN
    // stays INT_MIN, and INT_MAX becomes INT_MIN + 1.
    add("the largest drifts", 0xFFFFFFFFu, [](Config& c) {
        c.u.driftX = INT_MIN;
        c.u.driftY = INT_MAX;
        c.v.driftX = INT_MAX;
        c.v.driftY = INT_MIN;
        c.octaves = 5;
    });
    add("rectangle away from the origin", 7, [](Config& c) {
        c.wholeFrame = false;
        c.rect = {11, 2, 27, 8};
        c.octaves = 3;
    });
    // Past 63 octaves the rows add the later levels at once; y starts negative in
    // the first rows of u and positive in v.
    // Small amplitudes, so that what those levels add shows; seeds whose later
    // levels are negative (each of them then adds -1 to the packed sums).
    add("2^31 - 1 octaves", 3, [](Config& c) {
        c.seed = 2;
        c.octaves = INT_MAX;
        c.u.driftY = -7;
        c.v.driftY = 5;
        c.u.amplitude = c.v.amplitude = 5;
    });
    add("2^31 - 1 octaves on a 640x480 frame", 2, [](Config& c) {
        c.octaves = INT_MAX;
        c.outputWidth = 640;
        c.outputHeight = 480;
        // The output has grown after Roomy ran, so the source is resized by hand: 640 + 2 * 20 and
        // 480 + 2 * 20 keep the margin that the offsets of 20 were chosen for.
        c.sourceWidth = 680;
        c.sourceHeight = 520;
        c.seed = 42;
        c.u.driftY = -100;
        c.u.amplitude = c.v.amplitude = 4;
    });
    // With INT_MAX as offset, column 1 already leaves the 32-bit range before any displacement is
    // added, so the result depends on the sum wrapping exactly as it does in the reference.
    add("amplitude 32 with offsets near the limits", 5, [](Config& c) {
        c.u.amplitude = c.v.amplitude = 32;
        c.u.offset = INT_MAX;
        c.v.offset = INT_MIN;
    });
    for (const Case& k : cases) {
        TestEffect fx;
        Configure(*fx, k.config, GetParam());
        Buffers b = MakeBuffers(k.config);
        RenderChecked(*fx, k.config, k.frame, b, k.what);
        const ReferenceFrame expected = ComputeReferenceFrame(k.config, GetParam(), k.frame);
        const GlintRect& rc = expected.rect;
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            for (int32_t x = rc.left; x < rc.right; ++x)
                ASSERT_EQ(b.destination.At(x, y), expected.At(x, y))
                    << k.what << " at " << x << "," << y;
    }
}

// At amplitude 32 the whole sum moves the pixel (the packed one doubled): an
// offset that cancels the sum of one chosen pixel brings it back into the source.
TEST_P(DisplacementRender, FullAmplitudeUsesTheWholeSum) {
    // The offsets start at zero here because they are worked out below, per pixel, from the
    // reference sums.
    Config c;
    c.outputWidth = 16;
    c.outputHeight = 8;
    c.sourceWidth = 20;
    c.sourceHeight = 20;
    c.u = {32, 0, 2, 1, 3, 2, 1};
    c.v = {32, 0, 1, 2, 2, 3, 1};
    c.octaves = 2;
    const uint32_t frame = 6;
    // The lattice is built once from c although the rendered configurations differ from it,
    // because they differ in their offsets alone.
    const NoiseLattice lattice = LatticeFor(c, GetParam());
    // The packed sums are at half the scale of the scalar ones, so they count twice when turned
    // into positions.
    const int32_t factor = GetParam() == Renderer::Packed ? 2 : 1;
    // Checks the pixels (0,0), (5,5) and (15,7).
    for (const int32_t px : {0, 5, 15}) {
        const int32_t py = px % 8;
        const std::vector<int32_t> us =
            ReferenceFieldRow(lattice, GetParam(), c.u, c.octaves, frame, py, 0, 0, c.outputWidth);
        // The V field is read 123 columns further along the same noise as the U field, hence the
        // 123 where U passes 0.
        const std::vector<int32_t> vs = ReferenceFieldRow(lattice, GetParam(), c.v, c.octaves,
                                                          frame, py, 123, 0, c.outputWidth);
        Config k = c;
        // The renderer adds px, the offset and the scaled sum, so this offset leaves exactly 11,
        // and the one below leaves 13. The terms are summed in 64 bits and then wrapped, as they
        // can exceed 32 bits; the renderer's own wrapping cancels that. The target (11,13) lies
        // inside the 20x20 source, where clamping to an edge cannot produce it by accident.
        k.u.offset = Wrap32(int64_t{11} - px - int64_t{us[px]} * factor);
        k.v.offset = Wrap32(int64_t{13} - py - int64_t{vs[px]} * factor);
        const Image out = RenderFrame(k, GetParam(), frame);
        EXPECT_EQ(out.At(px, py), SourcePixel(11, 13))
            << "pixel " << px << "," << py << " sums " << us[px] << ", " << vs[px];
    }
}

// pitch / 4 rounds down: a pitch 3 bytes above a whole number of pixels addresses
// the same rows, top-down and bottom-up alike.
TEST_P(DisplacementRender, PitchesAreDividedByFourRoundingDown) {
    // Rounding down matters for negative pitches. For a bottom-up image with rows of 15 pixels the
    // pitch is -60; -57 / 4 rounds down to -15, the same row, while truncation towards zero would
    // give -14 and address other pixels.
    Config c = Roomy(13, 9, 6);
    c.u.amplitude = c.v.amplitude = 4;
    c.octaves = 2;
    TestEffect fx;
    Configure(*fx, c, GetParam());
    // Bit 0 of the layout turns the source bottom-up and bit 1 the destination, so the four values
    // cover all combinations.
    for (int layout = 0; layout < 4; ++layout) {
        Buffers exact = MakeBuffers(c, layout & 1, layout & 2, 2);
        RenderChecked(*fx, c, 3, exact, "exact pitches");
        Buffers b = MakeBuffers(c, layout & 1, layout & 2, 2);
        // This goes to CheckedRender directly because RenderChecked would pass the unaltered
        // pitches of the buffers.
        ASSERT_EQ(CheckedRender(*fx, 3, b.destination.Origin(), b.destination.Pitch() + 3,
                                b.source.Origin(), b.source.Pitch() + 3),
                  S_OK);
        EXPECT_TRUE(SameRect(exact.destination, b.destination, RectOf(c))) << "layout " << layout;
    }
}

// With amplitude 0 a coordinate passes through unchanged apart from the clamp to the source. For
// the 7x5 source, output pixel (11,8) must therefore show source pixel (6,4). The drifts and
// exponents are set to non-zero values to show that they are ignored as well.
TEST_P(DisplacementRender, FieldsOffCopyTheClampedSourceWhateverTheOffsets) {
    struct Case {
        int32_t sourceWidth, sourceHeight, uOffset, vOffset;
    };
    const Case cases[] = {
        {24, 18, 0, 0},   {24, 18, 5, -7}, {24, 18, INT_MAX, INT_MIN},
        {7, 5, 0, 0},      // narrower and lower: last column and row repeat
        {7, 30, -100, 3},  // narrower only
        {30, 2, 9, 9},     // lower only
        {1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        Config c;
        c.outputWidth = 12;
        c.outputHeight = 9;
        c.sourceWidth = k.sourceWidth;
        c.sourceHeight = k.sourceHeight;
        c.u = {0, k.uOffset, 3, 4, 1, 1, 1};
        c.v = {0, k.vOffset, 5, 6, 1, 1, 1};
        const Image out = RenderFrame(c, GetParam(), 77);
        for (int32_t y = 0; y < c.outputHeight; ++y)
            for (int32_t x = 0; x < c.outputWidth; ++x)
                ASSERT_EQ(out.At(x, y), SourcePixel(std::min(x, c.sourceWidth - 1),
                                                    std::min(y, c.sourceHeight - 1)))
                    << testing::PrintToString(c) << " at " << x << "," << y;
    }
}

// Switching one field off must leave its own axis alone while the other axis still moves. The
// cases pair each axis with a moderate amplitude and with 32, the largest.
TEST_P(DisplacementRender, AFieldThatIsOffKeepsItsCoordinate) {
    struct Case {
        int32_t uAmplitude, vAmplitude;
    };
    for (const Case k : {Case{0, 5}, Case{5, 0}, Case{0, 32}, Case{32, 0}}) {
        Config c = Roomy(20, 16, 40);
        c.u.amplitude = k.uAmplitude;
        c.v.amplitude = k.vAmplitude;
        c.u.xShift = c.v.xShift = 2;
        c.u.yShift = c.v.yShift = 2;
        // The offset of a field that is off has no effect.
        if (k.uAmplitude == 0) c.u.offset = 1000;
        if (k.vAmplitude == 0) c.v.offset = -1000;
        const Image out = RenderFrame(c, GetParam(), 3);
        // Collects the distinct shifts along the axis that is on. Without this a renderer that
        // ignored both fields would pass the coordinate checks.
        std::set<int32_t> moved;
        for (int32_t y = 0; y < c.outputHeight; ++y)
            for (int32_t x = 0; x < c.outputWidth; ++x) {
                const uint32_t p = out.At(x, y);
                if (k.uAmplitude == 0) {
                    ASSERT_EQ(SourceX(p), x) << "at " << x << "," << y;
                    moved.insert(SourceY(p) - y);
                } else {
                    ASSERT_EQ(SourceY(p), y) << "at " << x << "," << y;
                    moved.insert(SourceX(p) - x);
                }
            }
        EXPECT_GT(moved.size(), 2u) << "the field that is on moves pixels by varying amounts";
    }
}

// Amplitude 1 shifts the 32-bit sum right by 31, which leaves just its sign: 0 or -1. Column x
// thus reads x + 3 or x + 2, and row y reads y - 2 or y - 3.
TEST_P(DisplacementRender, AmplitudeOneWithOffsetsMovesByThreeAndMinusTwo) {
    Config c;
    c.outputWidth = 40;
    c.outputHeight = 30;
    c.sourceWidth = 42;   // the last columns clamp
    c.sourceHeight = 30;  // the first rows clamp
    c.u = {1, 3, 2, 1, 3, 3, 2};
    c.v = {1, -2, -1, 2, 3, 3, 2};
    c.octaves = 3;
    const uint32_t frame = 9;
    const Image out = RenderFrame(c, GetParam(), frame);
    const NoiseLattice lattice = LatticeFor(c, GetParam());
    // Index 0 counts U and index 1 counts V. Both signs must turn up in both fields, or one of the
    // two outcomes would go untested.
    int negative[2] = {0, 0}, other[2] = {0, 0};
    for (int32_t y = 0; y < c.outputHeight; ++y) {
        const std::vector<int32_t> us =
            ReferenceFieldRow(lattice, GetParam(), c.u, c.octaves, frame, y, 0, 0, c.outputWidth);
        const std::vector<int32_t> vs =
            ReferenceFieldRow(lattice, GetParam(), c.v, c.octaves, frame, y, 123, 0, c.outputWidth);
        for (int32_t x = 0; x < c.outputWidth; ++x) {
            // One position less where the accumulated value is negative.
            const int32_t ex = x + 3 - (us[x] < 0 ? 1 : 0);
            const int32_t ey = y - 2 - (vs[x] < 0 ? 1 : 0);
            ++(us[x] < 0 ? negative : other)[0];
            ++(vs[x] < 0 ? negative : other)[1];
            // One bound per axis is enough. Columns never fall below 2 but can reach 39 + 3 = 42,
            // one past the last column 41; rows never exceed 27 but can start at -3.
            ASSERT_EQ(out.At(x, y), SourcePixel(std::min(ex, c.sourceWidth - 1), std::max(ey, 0)))
                << "at " << x << "," << y << " sums " << us[x] << ", " << vs[x];
        }
    }
    for (int field = 0; field < 2; ++field) {
        EXPECT_GT(negative[field], 0) << "field " << field;
        EXPECT_GT(other[field], 0) << "field " << field;
    }
}

// At amplitude 1 the field takes away one position at most, so the offset decides alone. U offset
// 38 sends column 0 to at least 37, beyond the last column 16; U offset -22 sends column 20 to at
// most -2. The rows work the same way, so every output pixel shows one corner of the source.
TEST_P(DisplacementRender, OffsetsCanPushEverySampleToAnEdge) {
    struct Case {
        bool uToLast;  // U offset sourceWidth + outputWidth, else -(outputWidth + 1)
        bool vToLast;  // V offset sourceHeight + outputHeight, else -(outputHeight + 1)
    };
    for (const Case k :
         {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
        Config c;
        c.sourceWidth = 17;
        c.sourceHeight = 13;
        c.outputWidth = 21;
        c.outputHeight = 11;
        c.u = {1, k.uToLast ? c.sourceWidth + c.outputWidth : -(c.outputWidth + 1), 1, 2, 1, 1, 1};
        c.v = {1, k.vToLast ? c.sourceHeight + c.outputHeight : -(c.outputHeight + 1), 2, 1, 1, 1,
               1};
        c.octaves = 2;
        const Image out = RenderFrame(c, GetParam(), 1000);
        const uint32_t expected =
            SourcePixel(k.uToLast ? c.sourceWidth - 1 : 0, k.vToLast ? c.sourceHeight - 1 : 0);
        for (int32_t y = 0; y < c.outputHeight; ++y)
            for (int32_t x = 0; x < c.outputWidth; ++x)
                ASSERT_EQ(out.At(x, y), expected) << "at " << x << "," << y;
    }
}

// The column step is 2^16 shifted right by the exponent: 1 at exponent 16 and 0 from 17 on. The
// noise position then stays put along a row, and every pixel of the row moves by the same amount.
TEST_P(DisplacementRender, XExponentsFrom17To31GiveEveryColumnOfARowOneValue) {
    for (int32_t exponent = 17; exponent <= 31; ++exponent) {
        Config c = Roomy(24, 12, 70);
        c.u = {8, c.u.offset, 5, 1, exponent, 1, 2};
        // With V off, each output row reads its own source row, so just the columns need looking
        // at.
        c.v.amplitude = 0;
        c.octaves = 2;
        const Image out = RenderFrame(c, GetParam(), 4321);
        std::set<int32_t> perFrame;
        for (int32_t y = 0; y < c.outputHeight; ++y) {
            // At column 0 the source column is itself the shift, with the offset of 70 included.
            const int32_t shift = SourceX(out.At(0, y));
            perFrame.insert(shift);
            for (int32_t x = 0; x < c.outputWidth; ++x)
                ASSERT_EQ(SourceX(out.At(x, y)) - x, shift)
                    << "exponent " << exponent << " at " << x << "," << y;
        }
        EXPECT_GT(perFrame.size(), 1u)
            << "rows still move by different amounts, exponent " << exponent;
    }
}

TEST_P(DisplacementRender, ExponentsAreTakenModulo32) {
    struct Case {
        const char* what;
        // Each list holds the x, y and time exponents of U, followed by those of V.
        int32_t high[6], low[6];
    };
    const Case cases[] = {
        {"32 acts as 0, 33 as 1", {32, 33, 32, 33, 32, 33}, {0, 1, 0, 1, 0, 1}},
        {"33 .. 38 act as 1 .. 6", {33, 34, 35, 36, 37, 38}, {1, 2, 3, 4, 5, 6}},
        {"63 acts as 31", {63, 40, 2, 63, 41, 3}, {31, 8, 2, 31, 9, 3}},
    };
    for (const Case& k : cases) {
        Config base = Roomy(20, 10, 40);
        base.u.amplitude = base.v.amplitude = 7;
        base.u.driftX = 300;
        base.v.driftY = -200;
        base.octaves = 3;
        // Both copies share everything but the exponents, so any difference between the two
        // pictures comes from those.
        Config high = base, low = base;
        for (Config* c : {&high, &low}) {
            const int32_t* e = c == &high ? k.high : k.low;
            c->u.xShift = e[0];
            c->u.yShift = e[1];
            c->u.timeShift = e[2];
            c->v.xShift = e[3];
            c->v.yShift = e[4];
            c->v.timeShift = e[5];
        }
        const GlintRect rc = RectOf(base);
        EXPECT_TRUE(
            SameRect(RenderFrame(high, GetParam(), 321), RenderFrame(low, GetParam(), 321), rc))
            << k.what;
    }
}

TEST_P(DisplacementRender, VFieldIsTheUField123ColumnsFurther) {
    // Equal settings for both fields; exponents small enough that the start and
    // every step are whole 16.16 values, so V at column j is U at j + 123.
    Config c = Roomy(200, 6, 40);
    // At amplitude 6 a shifted 32-bit sum lies between -32 and 31, inside the margin of 40, so no
    // pixel is clamped and the source coordinates give back the exact displacements. The exponent
    // 3 makes each column step 2^13, a whole 16.16 value.
    c.u = {6, c.u.offset, 0, 1, 3, 2, 1};
    c.v = c.u;
    c.octaves = 2;
    const Image out = RenderFrame(c, GetParam(), 17);
    int differing = 0;
    for (int32_t y = 0; y < c.outputHeight; ++y)
        for (int32_t x = 0; x < c.outputWidth; ++x) {
            const int32_t du = SourceX(out.At(x, y)) - x;
            const int32_t dv = SourceY(out.At(x, y)) - y;
            // Counts pixels whose two displacements differ. If the noise were constant, the
            // shifted comparison below would hold without proving anything, so more than half of
            // the pixels must differ.
            differing += du != dv;
            // Of the 200 columns, 0 to 76 have a partner 123 columns to the right.
            if (x + 123 < c.outputWidth) {
                ASSERT_EQ(dv, SourceX(out.At(x + 123, y)) - (x + 123)) << "at " << x << "," << y;
            }
        }
    EXPECT_GT(differing, c.outputWidth * c.outputHeight / 2);
}

TEST_P(DisplacementRender, FramesRepeatEvery65536) {
    Config c = Roomy(24, 16, 30);
    c.u = {6, c.u.offset, 3, -2, 2, 2, 1};
    c.v = {5, c.v.offset, -1, 4, 3, 1, 0};
    c.octaves = 3;
    // 65535 is included because its successor crosses the period, and 123456 because it already
    // lies beyond one period. 0x7FFF0000 is 32767 periods, which tests a distant repeat; none of
    // these additions overflows 32 bits. Frame f + 1 must differ, so that a renderer which ignores
    // the frame number fails.
    for (uint32_t f : {0u, 1u, 65535u, 123456u}) {
        const GlintRect rc = RectOf(c);
        const Image a = RenderFrame(c, GetParam(), f);
        EXPECT_TRUE(SameRect(a, RenderFrame(c, GetParam(), f + 65536), rc)) << "frame " << f;
        EXPECT_TRUE(SameRect(a, RenderFrame(c, GetParam(), f + 0x7FFF0000u), rc)) << "frame " << f;
        EXPECT_FALSE(SameRect(a, RenderFrame(c, GetParam(), f + 1), rc)) << "frame " << f;
    }
}

TEST_P(DisplacementRender, EmptyRectangleWritesNothing) {
    // The rectangles have no width, no height, or neither, the last two at opposite corners of the
    // output.
    for (const GlintRect r : {GlintRect{5, 5, 5, 10}, GlintRect{2, 3, 10, 3}, GlintRect{0, 0, 0, 0},
                              GlintRect{16, 12, 16, 12}}) {
        Config c;
        c.outputWidth = 16;
        c.outputHeight = 12;
        c.u.amplitude = c.v.amplitude = 9;
        c.wholeFrame = false;
        c.rect = r;
        RenderFrame(c, GetParam(), 5);  // checks every word outside the rectangle
    }
}

TEST_P(DisplacementRender, BottomUpImagesGiveTheSamePicture) {
    Config c = Roomy(23, 17, 12);
    c.u = {5, c.u.offset, 2, 3, 2, 2, 1};
    c.v = {5, c.v.offset, -3, 1, 2, 2, 1};
    c.octaves = 2;
    c.wholeFrame = false;
    c.rect = {2, 1, 21, 16};
    TestEffect fx;
    Configure(*fx, c, GetParam());
    // This top-down pair is layout 0 and serves as the expected picture. It has padding 3 and the
    // pairs below have 2, so their pitches differ in size as well as in direction.
    Buffers reference = MakeBuffers(c, false, false);
    RenderChecked(*fx, c, 99, reference, "top-down");
    for (int layout = 1; layout < 4; ++layout) {
        Buffers b = MakeBuffers(c, layout & 1, layout & 2, 2);
        const std::string what = std::string(layout & 1 ? "bottom-up source " : "") +
                                 (layout & 2 ? "bottom-up destination" : "");
        RenderChecked(*fx, c, 99, b, what);
        EXPECT_TRUE(SameRect(reference.destination, b.destination, c.rect)) << what;
    }
}

TEST_P(DisplacementRender, WritesOnlyTheRectangle) {
    Config c = Roomy(30, 20, 10);
    c.u.amplitude = c.v.amplitude = 4;
    c.wholeFrame = false;
    c.rect = {3, 4, 27, 9};
    // The returned image is not needed: RenderFrame already fails if a word outside the rectangle
    // has lost its guard.
    RenderFrame(c, GetParam(), 8);
}

// Before Initialize the lattice is zero: every column of a field accumulates the
// same value, (0 - 0x3FFFFFFF) at one octave, so amplitude 4 moves every pixel by
// floor(-1073741823 / 2^28) = -4 in both directions.
TEST(DisplacementRenderBeforeInitialize, ZeroLatticeMovesEveryPixelUniformly) {
    TestEffect fx;
    ASSERT_EQ(fx->SetSourceFormat(12, 10, 32), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(12, 10, 32), S_OK);
    ASSERT_EQ(fx->NoiseRenderer(), &RenderDisplacement);  // no probe has run yet
    ASSERT_EQ(fx->SetAmplitude(4, 4), S_OK);
    // This configuration never reaches the effect, which was set up through its setters above. It
    // supplies the image sizes and the rectangle for the helpers and must match those calls.
    Config c;
    c.sourceWidth = c.outputWidth = 12;
    c.sourceHeight = c.outputHeight = 10;
    Buffers b = MakeBuffers(c);
    RenderChecked(*fx, c, 1, b, "before Initialize");
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(b.destination.At(x, y), SourcePixel(std::max(x - 4, 0), std::max(y - 4, 0)));
}

// The packed renderer empties the packed-register state on every path, so that
// x87 floating point works right after it (on i686 the two share registers).
TEST(DisplacementPackedRenderer, LeavesFloatingPointUsable) {
    // The second rectangle is empty, which covers the path that renders no rows.
    for (const GlintRect r : {GlintRect{0, 0, 8, 6}, GlintRect{3, 3, 3, 3}}) {
        Config c;
        c.outputWidth = 8;
        c.outputHeight = 6;
        c.u.amplitude = c.v.amplitude = 3;
        c.wholeFrame = false;
        c.rect = r;
        TestEffect fx;
        Configure(*fx, c, Renderer::Packed);
        Buffers b = MakeBuffers(c);
        ASSERT_EQ(CheckedRender(*fx, 2, b.destination.Origin(), b.destination.Pitch(),
                                b.source.Origin(), b.source.Pitch()),
                  S_OK);
        // Volatile keeps the compiler from working out the result in advance, so the arithmetic
        // really runs after the render. 1.25 * 3 + 0.5 is exactly 4.25 in binary, so an equality
        // test is sound.
        volatile double x = 1.25;
        volatile double y = x * 3.0 + 0.5;
        const bool exact = y == 4.25;
        EXPECT_TRUE(exact);
    }
}

// Where both renderers sample the same lattice cells, the scalar sum and twice the
// packed one differ by less than 2^19, so their displacements differ by at most
// (2^19 >> shift) + 1 at every amplitude. Where the arithmetic and the logical
// start shifts pick different cells, the pictures differ.
TEST(DisplacementScalarAndPacked, SameScaleWhereTheySampleTheSameCells) {
    // In this table the start columns matter once the exponent, modulo 32, plus the octaves
    // exceeds 9: a field starting above 32767 then samples different cells in the two renderers.
    // So 4 + 5 with start 40000 still agrees, 8 + 4 with 40000 does not, and 8 + 4 with 30000
    // does. The flags record this for each field separately.
    struct Case {
        const char* what;
        int32_t xShift, octaves;
        int32_t uDriftX, vDriftX;  // frame 1: the 16-bit start columns
        bool uSame, vSame;
    };
    const Case cases[] = {
        {"exponent + octaves 9, starts above 32767", 4, 5, 40000, 50000, true, true},
        {"exponent 0, 9 octaves, starts above 32767", 0, 9, 65000, 33000, true, true},
        {"exponent 8, 1 octave", 8, 1, 40000, 60000, true, true},
        {"exponent 8, 4 octaves, starts below 32768", 8, 4, 1000, 30000, true, true},
        {"exponent 40 acts as 8, 3 octaves, starts below 32768", 40, 3, 32000, 0, true, true},
        {"exponent 8, 4 octaves, U start above 32767", 8, 4, 40000, 0, false, true},
        {"exponent 5, 6 octaves, V start above 32767", 5, 6, 7, 39000, true, false},
    };
    for (const Case& k : cases) {
        const bool allSame = k.uSame && k.vSame;
        // Cases that agree in both fields run at all 32 amplitudes. A case with a differing field
        // runs at 8 alone, where the displacements are large enough to tell the pictures apart.
        for (int32_t amplitude = allSame ? 1 : 8; amplitude <= (allSame ? 32 : 8); ++amplitude) {
            // Room for the displacement of low amplitudes; high ones clamp anyway.
            Config c = Roomy(40, 12, amplitude <= 9 ? (1 << (amplitude - 1)) + 4 : 24);
            c.u = {amplitude, c.u.offset, k.uDriftX, 3, k.xShift, 2, 3};
            c.v = {amplitude, c.v.offset, k.vDriftX, -5, k.xShift, 3, 2};
            c.octaves = k.octaves;
            const std::string what =
                std::string(k.what) + ", amplitude " + std::to_string(amplitude);
            const Image scalar = RenderFrame(c, Renderer::Scalar, 1, what);
            const Image packed = RenderFrame(c, Renderer::Packed, 1, what);
            // At amplitude 8 the shift is 24 and the tolerance is 0 + 1 = 1; at amplitude 13 the
            // shift is 19 and it is 1 + 1 = 2. The extra one covers two close values that fall on
            // either side of a rounding step.
            const int64_t tolerance = ((int64_t{1} << 19) >> (32 - amplitude)) + 1;
            int beyond[2] = {0, 0};
            int32_t largest = 0;
            for (int32_t y = 0; y < c.outputHeight; ++y)
                for (int32_t x = 0; x < c.outputWidth; ++x) {
                    const uint32_t s = scalar.At(x, y), p = packed.At(x, y);
                    // Clamping both positions to the same range can bring them closer but never
                    // move them apart, so the tolerance also holds for clamped pixels.
                    beyond[0] += std::abs(SourceX(s) - SourceX(p)) > tolerance;
                    beyond[1] += std::abs(SourceY(s) - SourceY(p)) > tolerance;
                    // The largest displacement of the scalar picture in either axis, with the
                    // offset taken out.
                    largest = std::max({largest, std::abs(SourceX(s) - x - c.u.offset),
                                        std::abs(SourceY(s) - y - c.v.offset)});
                }
            const int pixels = c.outputWidth * c.outputHeight;
            if (k.uSame) {
                EXPECT_EQ(beyond[0], 0) << what;
            } else {
                // More than a quarter of the 480 pixels must be beyond the tolerance, so a few
                // stray differences do not count as different cells.
                EXPECT_GT(beyond[0], pixels / 4) << what;
            }
            if (k.vSame) {
                EXPECT_EQ(beyond[1], 0) << what;
            } else {
                EXPECT_GT(beyond[1], pixels / 4) << what;
            }
            // Small amplitudes are left out because their range is too short: amplitude 1, for
            // example, yields -1 or 0 and can never reach 2.
            if (amplitude >= 6) {
                EXPECT_GE(largest, 2) << what << ": the fields do move pixels";
            }
        }
    }
}

}  // namespace
}  // namespace glint::test
