// The four noise renderers: against a from-scratch reference frame, and the
// properties that hold whatever the lattice holds.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "palette/palette_fixture.h"

namespace glint::test {
namespace {

// Its top byte 0x0B differs from the 0xC3 of palette colours and the 0xFF of background that shows
// through, so a pixel still holding it was not written.
constexpr uint32_t kUntouched = 0x0BADF00D;

// A frame rendered through the interface into a guarded destination.
struct Rendered {
    HRESULT status;
    // Rows of pitch / 4 pixels each, including any padding to the right of the frame.
    std::vector<uint32_t> pixels;
    // Covers both buffers: a stray write around the source fails it as well as one around the
    // destination.
    bool guardsIntact;
    // The noise row buffer was zero over its whole capacity after the call, not just over the
    // columns drawn.
    bool rowClear;
};

// Renders one frame and gathers what the tests judge: status, pixels, guards and the state of the
// row buffer. The source is copied between guards first, so the caller's vector is not what the
// renderer sees.
Rendered RenderFrame(PaletteNoiseEffect& fx, const NoiseSetup& s, uint32_t frame,
                     int32_t destinationPitch, const std::vector<uint8_t>& source,
                     int32_t sourcePitch) {
    // The stride in pixels is the pitch divided by 4, rounded down: 99 bytes give 24 pixels, so 12
    // rows hold 288. A pitch that is not a multiple of 4 gets one spare pixel in the buffer.
    const size_t pixels = static_cast<size_t>(s.height) * (destinationPitch / 4);
    Guarded<uint32_t> destination(pixels + (destinationPitch % 4 ? 1 : 0), kUntouched);
    Guarded<uint8_t> in(source.size());
    std::copy(source.begin(), source.end(), in.data());
    Rendered out;
    out.status =
        CheckedRender(fx, frame, destination.data(), destinationPitch, in.data(), sourcePitch);
    out.pixels = destination.Contents();
    // Drops the spare pixel, so that the size is height times stride and can be compared with a
    // reference frame directly.
    out.pixels.resize(pixels);
    out.guardsIntact = destination.GuardsIntact() && in.GuardsIntact();
    // Read after the render on purpose: the accumulation adds to what the row holds, so anything
    // left here would leak into the next row or frame.
    const int32_t* row = fx.NoiseRowBuffer();
    out.rowClear = std::all_of(row, row + fx.NoiseRowCapacity(), [](int32_t v) { return v == 0; });
    return out;
}

// One setup to be rendered on every noise path and compared with the reference frame, with
// optional padding in the rows of either buffer.
struct ReferenceCase {
    const char* name;
    NoiseSetup setup;
    uint32_t frame;
    int32_t pitchExtra;   // bytes beyond 4 x width in a destination row
    int32_t sourceExtra;  // bytes beyond the width in a source row
};

// Fills the noise parameters and the rectangle. Width, height, seed and colour key keep their
// defaults; the tests that allocate 24 * 12 pixels by hand rely on the default size being 24 x 12.
NoiseSetup MakeSetup(int32_t amplitude, int32_t offset, int32_t dxDrift, int32_t dyDrift,
                     int32_t xs, int32_t ys, int32_t ts, int32_t octaves, GlintRect rect) {
    NoiseSetup s;
    s.amplitude = amplitude;
    s.indexOffset = offset;
    s.driftX = dxDrift;
    s.driftY = dyDrift;
    s.xShift = xs;
    s.yShift = ys;
    s.timeShift = ts;
    s.octaves = octaves;
    s.rect = rect;
    return s;
}

// Takes the setup by value and returns the changed copy, so it can wrap MakeSetup inside a table's
// initialiser.
NoiseSetup Sized(NoiseSetup s, int32_t width, int32_t height) {
    s.width = width;
    s.height = height;
    return s;
}

// Frames at or beyond 65536 wrap, so 70000 acts as 4464. Rectangles are left, top, right, bottom
// with the last two exclusive. The pitch case has 4 * 24 + 3 = 99 bytes per row, which counts as
// 24 pixels.
const ReferenceCase kReferenceCases[] = {
    {"whole frame, one octave", MakeSetup(7, 0, 0, 0, 2, 2, 3, 1, {0, 0, 24, 12}), 5, 0, 0},
    {"inner rect, drift, three octaves", MakeSetup(6, -5, 3, -2, 2, 3, 4, 3, {3, 2, 21, 11}), 70000,
     8, 5},
    // x and y start negative: scalar renderers shift the sign in, packed ones zeros.
    {"negative coordinates, large exponents", MakeSetup(8, 0, -3, -1, 12, 10, 5, 2, {1, 1, 23, 12}),
     1000, 16, 0},
    {"exponent 33 acts as 1, pitch not a multiple of 4",
     MakeSetup(5, 9, 1, 1, 33, 1, 34, 4, {0, 3, 24, 9}), 65535, 3, 2},
    {"exponent above 16: one x value per row", MakeSetup(8, 0, 2, 0, 17, 1, 2, 2, {2, 0, 20, 12}),
     77, 0, 0},
    {"amplitude 32: indices driven to 0 or 255 by sign",
     MakeSetup(32, 0, 0, 0, 4, 4, 4, 1, {0, 0, 24, 12}), 9, 0, 0},
    {"amplitude 31", MakeSetup(31, 0, 0, 0, 4, 4, 4, 2, {0, 0, 24, 12}), 9, 0, 0},
    {"amplitude 1, many octaves", MakeSetup(1, 0, 0, 0, 1, 1, 1, 12, {0, 0, 24, 12}), 300, 0, 0},
    // Past 63 octaves the rows add the later levels at once: y from -5 up, both signs.
    {"2^31 - 1 octaves", MakeSetup(9, 0, 1, -1, 2, 2, 3, INT32_MAX, {0, 0, 24, 12}), 5, 0, 0},
    {"97 octaves", MakeSetup(9, 0, 1, -1, 2, 2, 3, 97, {0, 0, 24, 12}), 5, 0, 0},
    {"640x480, 2^31 - 1 octaves",
     Sized(MakeSetup(8, 3, -2, -3, 3, 3, 2, INT32_MAX, {0, 0, 640, 480}), 640, 480), 7, 0, 0},
};

TEST(NoiseRenderers, MatchReferenceFrameBuiltFromTheRowAccumulation) {
    for (const NoisePath& path : AllNoisePaths()) {
        ArithmeticScope scope(path.packed, path.kernel);
        for (const ReferenceCase& c : kReferenceCases) {
            SCOPED_TRACE(path.name + ": " + c.name);
            // Declared before the effect that is made with it, so it is destroyed after the
            // effect.
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            const NoiseSetup& s = c.setup;
            const std::vector<uint32_t> background =
                CheckerBackground(s.width, s.height, s.colorKey);
            ConfigureNoise(*fx, path, s, background);
            // Both pitches are in bytes: a destination pixel takes 4 and a source pixel 1.
            const int32_t pitch = 4 * s.width + c.pitchExtra;
            const int32_t sourcePitch = s.width + c.sourceExtra;
            const std::vector<uint8_t> source = PatternSource(s.height, sourcePitch);

            const Rendered got = RenderFrame(*fx, s, c.frame, pitch, source, sourcePitch);
            ASSERT_EQ(got.status, S_OK);
            // The reference is drawn over the same marker value, so pixels outside the rectangle
            // and in the row padding are compared too, not just the drawn ones.
            const std::vector<uint32_t> initial(got.pixels.size(), kUntouched);
            const std::vector<uint32_t> want = ReferenceFrame(path, s, c.frame, initial, pitch / 4,
                                                              source, sourcePitch, background);
            // A failed ASSERT leaves the test at the first wrong pixel; the 640x480 case could
            // otherwise report 307200 of them. The index is split by the stride to print column
            // and row.
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got.pixels[i], want[i])
                    << "pixel " << i % (pitch / 4) << ", " << i / (pitch / 4);
            EXPECT_TRUE(got.guardsIntact);
            EXPECT_TRUE(got.rowClear);
        }
    }
}

// A second, differently configured frame on the same object must not see
// anything left from the first: the row buffer is all zero between calls.
TEST(NoiseRenderers, ConsecutiveFramesAreIndependent) {
    for (const NoisePath& path : AllNoisePaths()) {
        SCOPED_TRACE(path.name);
        ArithmeticScope scope(path.packed, path.kernel);
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        NoiseSetup s = MakeSetup(8, 0, 1, 1, 2, 2, 2, 3, {0, 0, 24, 12});
        const std::vector<uint32_t> background = CheckerBackground(s.width, s.height, s.colorKey);
        ConfigureNoise(*fx, path, s, background);
        const std::vector<uint8_t> source = PatternSource(s.height, s.width);
        // Frame 3 is drawn before and after frame 4 on one object, and each result is compared
        // with a reference built from nothing, so a remnant of the previous frame would show.
        for (uint32_t frame : {3u, 4u, 3u}) {
            const Rendered got = RenderFrame(*fx, s, frame, 4 * s.width, source, s.width);
            const std::vector<uint32_t> want =
                ReferenceFrame(path, s, frame, std::vector<uint32_t>(got.pixels.size(), kUntouched),
                               s.width, source, s.width, background);
            EXPECT_EQ(got.pixels, want) << "frame " << frame;
            EXPECT_TRUE(got.rowClear);
        }
    }
}

TEST(NoiseRenderers, OnlyTheRectangleIsWritten) {
    for (const NoisePath& path : AllNoisePaths()) {
        SCOPED_TRACE(path.name);
        ArithmeticScope scope(path.packed, path.kernel);
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        // An inner rectangle of 12 columns by 5 rows, leaving 228 of the 288 pixels that must keep
        // the marker value.
        NoiseSetup s = MakeSetup(8, 0, 0, 0, 2, 2, 2, 2, {5, 3, 17, 8});
        const std::vector<uint32_t> background = CheckerBackground(s.width, s.height, s.colorKey);
        ConfigureNoise(*fx, path, s, background);
        const std::vector<uint8_t> source = PatternSource(s.height, s.width);
        const Rendered got = RenderFrame(*fx, s, 11, 4 * s.width, source, s.width);
        ASSERT_EQ(got.status, S_OK);
        for (int32_t r = 0; r < s.height; ++r) {
            for (int32_t j = 0; j < s.width; ++j) {
                // Repeats the bounds of the rectangle above by hand; change both together. Right
                // and bottom are exclusive, so column 17 and row 8 lie outside.
                const bool inside = j >= 5 && j < 17 && r >= 3 && r < 8;
                const uint32_t p = got.pixels[static_cast<size_t>(r) * s.width + j];
                // Every written pixel is a palette colour or a background pixel.
                EXPECT_EQ(p != kUntouched, inside) << j << ", " << r;
            }
        }
        EXPECT_TRUE(got.guardsIntact);
        EXPECT_TRUE(got.rowClear);
    }
}

TEST(NoiseRenderers, EmptyRectangleWritesNothing) {
    // No width, no height, and neither. The first two have one extent that is not zero, so testing
    // a single dimension would not be enough to find them empty.
    const GlintRect empties[] = {{4, 2, 4, 10}, {0, 6, 24, 6}, {0, 0, 0, 0}};
    for (const NoisePath& path : AllNoisePaths()) {
        ArithmeticScope scope(path.packed, path.kernel);
        for (const GlintRect& rect : empties) {
            SCOPED_TRACE(path.name + " rect " + std::to_string(rect.left) + "," +
                         std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
                         std::to_string(rect.bottom));
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            NoiseSetup s;
            s.rect = rect;
            const std::vector<uint32_t> background =
                CheckerBackground(s.width, s.height, s.colorKey);
            ConfigureNoise(*fx, path, s, background);
            const std::vector<uint8_t> source = PatternSource(s.height, s.width);
            const Rendered got = RenderFrame(*fx, s, 1, 4 * s.width, source, s.width);
            // An empty rectangle is a successful call, not an error.
            EXPECT_EQ(got.status, S_OK);
            EXPECT_EQ(got.pixels, std::vector<uint32_t>(got.pixels.size(), kUntouched));
            EXPECT_TRUE(got.rowClear);
        }
    }
}

TEST(NoiseRenderers, FramesRepeatEvery65536) {
    // The two frames of a pair differ by a multiple of 65536: 131071 is 65535 + 65536, and
    // 0xFFFF0005 is 5 + 65535 * 65536. The last pair would expose arithmetic that used more than
    // the low 16 bits.
    const std::pair<uint32_t, uint32_t> pairs[] = {
        {0, 65536}, {123, 123 + 65536}, {65535, 131071}, {5, 0xFFFF0005u}};
    for (const NoisePath& path : AllNoisePaths()) {
        SCOPED_TRACE(path.name);
        ArithmeticScope scope(path.packed, path.kernel);
        CountingUnknown outer;
        EffectPtr fx = MakeEffect(outer);
        // Both drifts are non-zero and the time exponent is small, so x, y and z all depend on the
        // frame number and each has to wrap.
        const NoiseSetup s = MakeSetup(8, 0, 3, -2, 1, 2, 3, 3, {0, 0, 24, 12});
        const std::vector<uint32_t> background = CheckerBackground(s.width, s.height, s.colorKey);
        ConfigureNoise(*fx, path, s, background);
        const std::vector<uint8_t> source = PatternSource(s.height, s.width);
        for (const auto& [a, b] : pairs) {
            const Rendered first = RenderFrame(*fx, s, a, 4 * s.width, source, s.width);
            const Rendered second = RenderFrame(*fx, s, b, 4 * s.width, source, s.width);
            EXPECT_EQ(first.pixels, second.pixels) << a << " vs " << b;
        }
        // The animation moves at all: a different frame differs.
        EXPECT_NE(RenderFrame(*fx, s, 0, 4 * s.width, source, s.width).pixels,
                  RenderFrame(*fx, s, 40, 4 * s.width, source, s.width).pixels);
    }
}

// Noise of up to 2^(amplitude - 1) steps cannot pull an index offset of -512 or
// +512 back into 0..255.
TEST(NoiseRenderers, IndexOffsetOf512Saturates) {
    for (const NoisePath& path : AllNoisePaths()) {
        ArithmeticScope scope(path.packed, path.kernel);
        for (int32_t octaves : {1, 4, 32}) {
            // At amplitude 8 the noise reaches 128 steps, so even a source byte of 255 ends at 255
            // - 512 + 128 = -129 and clamps to 0. The loop cannot go up to 10, where noise of 512
            // steps could cancel the offset.
            for (int32_t amplitude = 1; amplitude <= 8; ++amplitude) {
                for (int32_t offset : {-512, 512}) {
                    SCOPED_TRACE(path.name + " octaves " + std::to_string(octaves) + " amplitude " +
                                 std::to_string(amplitude) + " offset " + std::to_string(offset));
                    CountingUnknown outer;
                    EffectPtr fx = MakeEffect(outer);
                    NoiseSetup s =
                        MakeSetup(amplitude, offset, 1, 1, 1, 1, 1, octaves, {0, 0, 24, 12});
                    // All-key background: the keyed renderers show the effect everywhere.
                    const std::vector<uint32_t> background(24 * 12, s.colorKey);
                    ConfigureNoise(*fx, path, s, background);
                    const std::vector<uint8_t> source = PatternSource(s.height, s.width);
                    const Rendered got = RenderFrame(*fx, s, 17, 4 * s.width, source, s.width);
                    // Each sign of the offset has a single possible colour, and the rectangle is
                    // the whole frame, so one value must fill it.
                    const uint32_t want = PaletteColour(offset < 0 ? 0 : 255);
                    EXPECT_EQ(got.pixels, std::vector<uint32_t>(got.pixels.size(), want));
                }
            }
        }
    }
}

// Column j of frame 1 samples the field where column j + 1 of frame 0 did, when
// the field moves one column per frame and time hardly advances.
TEST(NoiseRenderers, DriftOfOneColumnPerFrame) {
    for (const NoisePath& path : AllNoisePaths()) {
        ArithmeticScope scope(path.packed, path.kernel);
        for (int32_t octaves : {1, 4}) {
            SCOPED_TRACE(path.name + " octaves " + std::to_string(octaves));
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            // With x exponent 0, neighbouring columns are a whole lattice cell apart, which is
            // also the drift per frame. Time exponent 20 turns frame 1 into 65536 >> 20 = 0, so
            // both frames sample the same z.
            const NoiseSetup s = MakeSetup(8, 0, 1, 0, 0, 0, 20, octaves, {2, 1, 22, 11});
            const std::vector<uint32_t> background(24 * 12, s.colorKey);
            ConfigureNoise(*fx, path, s, background);
            // A uniform source is needed here: the noise moves with the drift but the source does
            // not, so a pattern would make shifted pixels differ.
            const std::vector<uint8_t> source(static_cast<size_t>(s.width) * s.height, 128);
            const Rendered f0 = RenderFrame(*fx, s, 0, 4 * s.width, source, s.width);
            const Rendered f1 = RenderFrame(*fx, s, 1, 4 * s.width, source, s.width);
            int differing = 0;
            for (int32_t r = 1; r < 11; ++r) {
                // Stops one column early because column j + 1 must still lie in the rectangle;
                // column 21 of frame 1 has no partner in frame 0.
                for (int32_t j = 2; j + 1 < 22; ++j) {
                    const size_t at = static_cast<size_t>(r) * s.width + j;
                    EXPECT_EQ(f1.pixels[at], f0.pixels[at + 1]) << j << ", " << r;
                    // Counts neighbours that differ within frame 0, since a constant field would
                    // pass the shifted comparison without proving any movement.
                    differing += f0.pixels[at] != f0.pixels[at + 1];
                }
            }
            EXPECT_GT(differing, 0) << "the field does not vary along x";
        }
    }
}

// xScaleShift 17 or more: the step is 0, so a uniform source gives uniform rows.
TEST(NoiseRenderers, LargeXExponentGivesOneValuePerRow) {
    for (const NoisePath& path : AllNoisePaths()) {
        ArithmeticScope scope(path.packed, path.kernel);
        // The step per column is 65536 >> xs: exponent 16 would still leave 1, while 17 is the
        // first to give 0.
        for (int32_t xs : {17, 20, 31}) {
            SCOPED_TRACE(path.name + " xScaleShift " + std::to_string(xs));
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            const NoiseSetup s = MakeSetup(8, 0, 5, 0, xs, 1, 2, 3, {0, 0, 24, 12});
            const std::vector<uint32_t> background(24 * 12, s.colorKey);
            ConfigureNoise(*fx, path, s, background);
            const std::vector<uint8_t> source(static_cast<size_t>(s.width) * s.height, 128);
            const Rendered got = RenderFrame(*fx, s, 9, 4 * s.width, source, s.width);
            // Compares each pixel with the first of its own row only; different rows may well
            // differ, as y still advances.
            for (int32_t r = 0; r < s.height; ++r)
                for (int32_t j = 1; j < s.width; ++j)
                    EXPECT_EQ(got.pixels[r * s.width + j], got.pixels[r * s.width])
                        << j << ", " << r;
        }
    }
}

// The packed accumulations run at a quarter (no key) or half (keyed) of the
// scalar scale; the renderers' final shift is 2 or 1 smaller and turns into a
// left shift near amplitude 32. One pixel whose accumulated value a is known is
// pulled to index 100 by the offset; any other scaling would saturate it.
struct ScaleCase {
    // The unkeyed multiplier is 2^(amplitude - 30) and the keyed one 2^(amplitude - 31), because
    // the keyed rows already hold twice the value.
    int32_t amplitude;
    bool keyed;
    int64_t multiplier;  // scaled = a * multiplier, or a / divisor when multiplier is 0
    int32_t divisor;
};

TEST(NoiseRenderers, PackedRenderersCompensateTheirScale) {
    // At amplitude 32 the quarter-scale row needs a factor of 4 and the half-scale row 2. Each
    // step down in amplitude halves the factor, until keyed amplitude 30 has to divide by 2.
    const ScaleCase cases[] = {
        {32, false, 4, 0}, {31, false, 2, 0}, {30, false, 1, 0},
        {32, true, 2, 0},  {31, true, 1, 0},  {30, true, 0, 2},
    };
    for (PackedKernel kernel : {PackedKernel::Plain, PackedKernel::Mmx}) {
        if (!PackedKernelSupported(kernel)) continue;
        ArithmeticScope scope(1, kernel);
        for (const ScaleCase& c : cases) {
            SCOPED_TRACE(std::string(PackedKernelName(kernel)) + " amplitude " +
                         std::to_string(c.amplitude) + (c.keyed ? " keyed" : ""));
            // A rectangle of the single row 4 without drift, so one direct call of the kernel can
            // predict everything that is drawn.
            NoiseSetup s = MakeSetup(c.amplitude, 0, 0, 0, 3, 3, 2, 2, {0, 4, 24, 5});
            NoiseLattice lattice{};
            // Uses the setup's seed and the 15-bit form that the packed kernels expect, to obtain
            // the same lattice as the effect.
            FillNoiseLattice(lattice, 1, s.seed);
            std::vector<int32_t> row(24, 0);
            const PackedNoiseForm form =
                c.keyed ? PackedNoiseForm::HalfScale : PackedNoiseForm::QuarterScale;
            // Follows from frame 6 and time exponent 2: 393216 >> 2 = 98304. It must agree with
            // the frame rendered below, as y0 must with row 4 and the step with x exponent 3.
            const uint32_t z0 = (6u << 16) >> 2;
            PackedKernelFunction(kernel)(&lattice, row.data(), 0, 0x10000 >> 3,
                                         static_cast<int32_t>((4u << 16) >> 3), z0, 2, 0, 24, form);
            // Needed before any floating-point work, because a packed kernel may leave the
            // registers it shares with the x87 unit in use.
            ClearPackedState();
            // A column whose value is far from 0 but whose scaled value fits easily.
            int32_t column = -1;
            // The upper limit keeps four times the value below 2^29, so the offset fits in 32
            // bits. The lower one makes a scale wrong by a factor of 2 miss by more than 2^18
            // steps, far outside 0 to 255.
            for (int32_t j = 0; j < 24 && column < 0; ++j)
                if (std::abs(row[j]) > (1 << 20) && std::abs(row[j]) < (1 << 27)) column = j;
            ASSERT_GE(column, 0) << "no suitable column";
            const int64_t a = row[column];
            // Multiplier 0 marks keyed amplitude 30, the one case in which the value is halved.
            const int64_t scaled = c.multiplier ? a * c.multiplier : FloorShift(a, 1);
            // The source byte is 128, so the index becomes 128 + offset + scaled = 100. For a =
            // 3000000 and multiplier 4 the offset is -12000028; scaling by 2 instead would give
            // -5999900, which clamps to 0.
            s.indexOffset = static_cast<int32_t>(100 - 128 - scaled);

            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            const NoisePath path{"packed", 1, kernel, c.keyed,
                                 c.keyed ? RenderNoisePackedKeyed : RenderNoisePacked};
            const std::vector<uint32_t> background(24 * 12, s.colorKey);
            ConfigureNoise(*fx, path, s, background);
            const std::vector<uint8_t> source(static_cast<size_t>(s.width) * s.height, 128);
            const Rendered got = RenderFrame(*fx, s, 6, 4 * s.width, source, s.width);
            // Row 4 starts at pixel 4 * 24. Only the chosen column is checked, since the offset is
            // fitted to its value alone.
            EXPECT_EQ(got.pixels[4 * 24 + column], PaletteColour(100)) << "a = " << a;
        }
    }
}

// The scalar and the packed renderers show the same field at the same scale, but
// they truncate at other places: close, not identical.
TEST(NoiseRenderers, ScalarAndPackedAgreeClosely) {
    for (bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "not keyed");
        NoiseSetup s = MakeSetup(8, 0, 0, 0, 2, 2, 3, 4, {0, 0, 96, 64});
        s.width = 96;
        s.height = 64;
        // The background is the key colour throughout, so the keyed renderers show noise in each
        // pixel and can be compared like the others.
        const std::vector<uint32_t> background(96 * 64, s.colorKey);
        const std::vector<uint8_t> source(96 * 64, 128);
        std::vector<uint32_t> scalar, packed;
        {
            // The braces end this scope and destroy its effect before the packed arithmetic is
            // selected, so the two settings do not overlap.
            ArithmeticScope scope(0);
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            ConfigureNoise(
                *fx,
                {"scalar", 0, PackedKernel::Plain, keyed, keyed ? RenderNoiseKeyed : RenderNoise},
                s, background);
            scalar = RenderFrame(*fx, s, 21, 4 * 96, source, 96).pixels;
        }
        {
            ArithmeticScope scope(1, PackedKernel::Plain);
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            ConfigureNoise(*fx,
                           {"packed", 1, PackedKernel::Plain, keyed,
                            keyed ? RenderNoisePackedKeyed : RenderNoisePacked},
                           s, background);
            packed = RenderFrame(*fx, s, 21, 4 * 96, source, 96).pixels;
        }
        int differing = 0, spread = 0;
        for (size_t i = 0; i < scalar.size(); ++i) {
            const int d = PaletteIndexOf(scalar[i]) - PaletteIndexOf(packed[i]);
            // At amplitude 8 an index step is 2^24 in scalar units, while the rows differ by less
            // than 2^19. The indices can therefore differ only where the two values fall on either
            // side of a step, and then by 1.
            EXPECT_LE(std::abs(d), 1) << "pixel " << i;
            differing += d != 0;
            // The source is 128 everywhere, so any other index comes from noise. More than 1000 of
            // the 6144 pixels must show some, or near-constant frames would agree trivially.
            spread += PaletteIndexOf(scalar[i]) != 128;
        }
        // At least one pixel must differ, which shows that two different accumulations really ran.
        EXPECT_GT(differing, 0);
        EXPECT_GT(spread, 1000) << "too little noise to compare";
    }
}

// One background pixel and key, and whether the noise replaces that background.
struct NoiseKeyCase {
    uint32_t backgroundPixel;
    uint32_t key;
    bool effectShows;
};

// The whole key is compared with the background's low 24 bits, and background
// that shows through is made opaque.
TEST(NoiseRenderers, ColourKeyComparesTheWholeKey) {
    // The background's top byte is ignored: 0x7F102030 reduces to 0x102030 and matches. The key's
    // is not, so 0xFF102030 exceeds any 24-bit value and fails even against an identical
    // background.
    const NoiseKeyCase cases[] = {
        {0x00102030, 0x00102030, true},  {0x7F102030, 0x00102030, true},
        {0x00102031, 0x00102030, false}, {0x12345678, 0x00102030, false},
        {0x00102030, 0xFF102030, false}, {0xFF102030, 0xFF102030, false},
        {0x00000000, 0x00000000, true},
    };
    for (const NoisePath& path : AllNoisePaths()) {
        if (!path.keyed) continue;
        ArithmeticScope scope(path.packed, path.kernel);
        for (const NoiseKeyCase& c : cases) {
            SCOPED_TRACE(path.name + " background " + std::to_string(c.backgroundPixel) + " key " +
                         std::to_string(c.key));
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            NoiseSetup s = MakeSetup(4, 0, 0, 0, 2, 2, 2, 1, {0, 0, 24, 12});
            s.colorKey = c.key;
            const std::vector<uint32_t> background(24 * 12, c.backgroundPixel);
            ConfigureNoise(*fx, path, s, background);
            const std::vector<uint8_t> source(24 * 12, 77);
            const Rendered got = RenderFrame(*fx, s, 2, 4 * 24, source, 24);
            for (uint32_t p : got.pixels) {
                // The noise decides the two middle bytes, so only the top and bottom ones are
                // tested where the effect shows. Where it does not, the result is exact:
                // 0x12345678 comes out as 0xFF345678.
                if (c.effectShows)
                    EXPECT_EQ(p & 0xFF0000FFu, 0xC300005Au);  // a palette entry
                else
                    EXPECT_EQ(p, c.backgroundPixel | 0xFF000000u);
            }
        }
    }
}

#ifdef GLINTFX_HAVE_MMX_KERNEL
// The packed registers share their state with the x87 unit: without emms after
// them every x87 load fails. (On x86-64 doubles use SSE and this holds anyway.)
volatile double g_factor = 1.5;
// Kept out of line and fed by a volatile, so the load and the multiplication happen at run time
// where the test calls it, instead of being folded to a constant.
__attribute__((noinline)) double Arithmetic() {
    return g_factor * 3.0 + 0.25;
}

TEST(NoiseRenderers, PackedRenderersLeaveThePackedStateEmpty) {
    if (!PackedKernelSupported(PackedKernel::Mmx)) GTEST_SKIP() << "no MMX";
    ArithmeticScope scope(1, PackedKernel::Mmx);
    // The contents do not matter: this lattice only serves the direct kernel call that puts the
    // packed registers in use.
    const NoiseLattice lattice{};
    for (bool keyed : {false, true}) {
        // The second rectangle has no width, so no row is drawn, yet the renderer must still clear
        // the state it was handed.
        for (GlintRect rect : {GlintRect{0, 0, 24, 12}, GlintRect{3, 3, 3, 9}}) {
            CountingUnknown outer;
            EffectPtr fx = MakeEffect(outer);
            NoiseSetup s;
            s.rect = rect;
            const std::vector<uint32_t> background(24 * 12, s.colorKey);
            ConfigureNoise(*fx,
                           {"packed", 1, PackedKernel::Mmx, keyed,
                            keyed ? RenderNoisePackedKeyed : RenderNoisePacked},
                           s, background);
            std::vector<uint32_t> destination(24 * 12);
            const std::vector<uint8_t> source(24 * 12, 1);
            std::vector<int32_t> row(4, 0);
            // Leave the packed state in use, as an earlier packed row would.
            AccumulateNoiseRowPackedMmx(&lattice, row.data(), 0, 0x1000, 0, 0, 1, 0, 4,
                                        PackedNoiseForm::QuarterScale);
            const HRESULT hr = CheckedRender(*fx, 1, destination.data(), 96, source.data(), 24);
            // Must come straight after the render and before the clearing below, which would hide
            // registers left in use. The expected result is 1.5 * 3 + 0.25 = 4.75.
            const double x = Arithmetic();
            // Restores the floating-point unit before the checks, so a renderer that left it
            // occupied fails here without upsetting later code.
            ClearPackedState();
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(x, 4.75) << (keyed ? "keyed" : "not keyed") << ", rect width "
                               << rect.right - rect.left;
        }
    }
}
#endif

}  // namespace
}  // namespace glint::test
