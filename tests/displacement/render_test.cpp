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

struct Buffers {
    Image source;
    Image destination;
};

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
    ASSERT_EQ(fx.Render(frame, b.destination.Origin(), b.destination.Pitch(), b.source.Origin(),
                        b.source.Pitch()),
              S_OK)
        << what;
    ASSERT_TRUE(NoiseRowsAreZero(fx)) << what;
    const GlintRect rc = RectOf(c);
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

Image RenderFrame(const Config& c, Renderer renderer, uint32_t frame,
                  const std::string& what = "") {
    TestEffect fx;
    Configure(*fx, c, renderer);
    Buffers b = MakeBuffers(c);
    RenderChecked(*fx, c, frame, b, what + " " + Name(renderer));
    return std::move(b.destination);
}

bool SameRect(const Image& a, const Image& b, const GlintRect& rc) {
    for (int32_t y = rc.top; y < rc.bottom; ++y)
        for (int32_t x = rc.left; x < rc.right; ++x)
            if (a.At(x, y) != b.At(x, y)) return false;
    return true;
}

// A source with room around the output, and offsets that centre the output in it,
// so that moderate displacements are not clamped.
Config Roomy(int32_t outputWidth, int32_t outputHeight, int32_t margin) {
    Config c;
    c.outputWidth = outputWidth;
    c.outputHeight = outputHeight;
    c.sourceWidth = outputWidth + 2 * margin;
    c.sourceHeight = outputHeight + 2 * margin;
    c.u.offset = margin;
    c.v.offset = margin;
    return c;
}

class DisplacementRender : public testing::TestWithParam<Renderer> {};

INSTANTIATE_TEST_SUITE_P(Both, DisplacementRender,
                         testing::Values(Renderer::Scalar, Renderer::Packed),
                         [](const testing::TestParamInfo<Renderer>& p) {
                             return std::string(Name(p.param));
                         });

TEST_P(DisplacementRender, MatchesReferenceFrameOnRandomConfigurations) {
    const uint32_t seed = 20261220;
    std::mt19937 random(seed);
    auto pick = [&random](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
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
        const ReferenceFrame expected = ComputeReferenceFrame(c, GetParam(), frame);
        const GlintRect& rc = expected.rect;
        for (int32_t y = rc.top; y < rc.bottom; ++y)
            for (int32_t x = rc.left; x < rc.right; ++x)
                ASSERT_EQ(b.destination.At(x, y), expected.At(x, y))
                    << what << " at " << x << "," << y;
        // The same object again: the rows were left clean for the next frame.
        Buffers again = MakeBuffers(c, sourceBottomUp, destinationBottomUp, 1);
        RenderChecked(*fx, c, frame, again, what + " (second render)");
        ASSERT_TRUE(SameRect(b.destination, again.destination, rc)) << what;
    }
}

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
            ASSERT_EQ(out.At(x, y), SourcePixel(std::min(ex, c.sourceWidth - 1), std::max(ey, 0)))
                << "at " << x << "," << y << " sums " << us[x] << ", " << vs[x];
        }
    }
    for (int field = 0; field < 2; ++field) {
        EXPECT_GT(negative[field], 0) << "field " << field;
        EXPECT_GT(other[field], 0) << "field " << field;
    }
}

}  // namespace
}  // namespace glint::test
