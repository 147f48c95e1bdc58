// The frei0r filters' own parts: clamping and mapping of parameters, the frame
// counter taken from the host's time, luma and alpha, and the gradient palette.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/settings.h"

namespace glint::f0r {
namespace {

// Checks the arithmetic under two video filters against tables of worked values. Host parameters
// in 0..1 are clamped, stored and mapped to integer settings; host time becomes a wrapping frame
// number; pixels are split into luma and alpha and get their alpha back; three colours become a
// 256-entry palette. The settings tests follow the whole chain, from SetDefaults through an array
// of ParamValue to a settings struct, at the defaults and at the ends of each range. Tests share
// only constants and a small builder, so they can run in any order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Frei0rParams, ClampUnitKeepsTheUnitIntervalAndPinsEverythingElse) {
    struct Case {
        double in, out;
    } cases[] = {{0.0, 0.0},  {0.3, 0.3},   {1.0, 1.0},  {1.7, 1.0}, {-3.0, 0.0},
                 {kInf, 1.0}, {-kInf, 0.0}, {kNaN, 0.0}, {-0.0, 0.0}};
    // The comparison is plain ==, so -0.0 matches either sign of zero. NaN must come out as an
    // ordinary 0.0; a NaN passed through would fail here, as it equals nothing.
    for (const Case& c : cases) EXPECT_EQ(ClampUnit(c.in), c.out) << "value " << c.in;
}

TEST(Frei0rParams, MapRangeRoundsOntoTheIntegerRange) {
    struct Case {
        double value;
        int32_t lo, hi, expected;
    } cases[] = {
        {0.375, 0, 16, 6},        // default amplitude: 6.0
        {0.03125, 0, 16, 1},      // 0.5 rounds away from zero
        {0.03, 0, 16, 0},         // 0.48
        {0.25, 1, 8, 3},          // default octaves: 1 + round(1.75)
        {0.5, -16, 16, 0},        // centred drift
        {0.53, -16, 16, 1},       // -16 + round(16.96)
        {0.0, -256, 256, -256},   // ends of the offset range
        {1.0, -256, 256, 256},    //
        {0.0, 1, 65535, 1},       // seeds
        {1.0, 1, 65535, 65535},   //
        {1.7, 0, 10, 10},         // out of range: clamped
        {-3.0, 0, 10, 0},         //
        {kNaN, -255, 255, -255},  // NaN counts as 0
        {0.5, -255, 255, 0},      // centred index offset
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapRange(c.value, c.lo, c.hi), c.expected)
            << "value " << c.value << " onto " << c.lo << ".." << c.hi;
}

// The threshold for true is 0.5 itself, and NaN counts as false. Components scale by 255 and
// round: 0.5 gives 127.5 and so 128, while values outside 0..1 are pinned before they could wrap
// in a byte.
TEST(Frei0rParams, BoolsAndColourComponents) {
    EXPECT_FALSE(MapBool(0.0));
    EXPECT_FALSE(MapBool(0.49));
    EXPECT_TRUE(MapBool(0.5));
    EXPECT_TRUE(MapBool(7.0));
    EXPECT_FALSE(MapBool(kNaN));
    struct Case {
        float in;
        uint8_t out;
    } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.2f, 51}, {-0.1f, 0}, {3.0f, 255}};
    for (const Case& c : cases) EXPECT_EQ(MapColorComponent(c.in), c.out) << "component " << c.in;
}

TEST(Frei0rParams, StoreClampsAndLoadReturnsTheStoredValue) {
    ParamValue v{};
    const double big = 5.0;
    // The parameter travels through an untyped pointer, so the kind must match what it points to:
    // a double for Double and Bool, a Color for Color.
    StoreParam(ParamKind::Double, &big, v);
    // -1 is a value the clamp can't produce, so a load that writes nothing would show.
    double back = -1;
    LoadParam(ParamKind::Double, v, &back);
    EXPECT_EQ(back, 1.0);
    const double nan = kNaN;
    StoreParam(ParamKind::Bool, &nan, v);
    LoadParam(ParamKind::Bool, v, &back);
    EXPECT_EQ(back, 0.0);
    // Each component is clamped by itself. 0.25 is exact in a float and must come back unchanged
    // between two pinned neighbours.
    const Color c{-1.0f, 0.25f, 9.0f};
    StoreParam(ParamKind::Color, &c, v);
    Color out{};
    LoadParam(ParamKind::Color, v, &out);
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(out.g, 0.25f);
    EXPECT_EQ(out.b, 1.0f);
}

// The frame is round(time * fps), with time divided by 1000 first in effect when it is in
// milliseconds: 120 ms at 30 fps is 3.6 and gives 4. The wrap has to cope with products that fit
// no integer type, as the 1e300 row shows, and with negative ones; non-finite input gives 0.
TEST(Frei0rTime, FrameIsRoundedTimeTimesRateModulo65536) {
    struct Case {
        double time, fps;
        bool ms;
        uint32_t frame;
    } cases[] = {
        {0.0, 25, false, 0},
        {1.0, 25, false, 25},
        {3 * 0.04, 25, false, 3},        // seconds as hosts compute them (0.12000000000000001)
        {3 * 0.04 * 1000, 25, true, 3},  // FFmpeg's milliseconds
        {40.0, 30, true, 1},             // 1.2 frames
        {120.0, 30, true, 4},            // 3.6 frames
        {0.02, 25, false, 1},            // exactly half a frame rounds up
        {-0.02, 25, false, 65535},       // and down below zero: -1 wraps
        {-0.04, 25, false, 65535},       // -1
        {2621.44, 25, false, 0},         // 65536 frames
        {2621.48, 25, false, 1},         // 65537
        {1234.5, 0, false, 0},           // a rate of 0 holds frame 0
        {kNaN, 25, false, 0},
        {kInf, 25, false, 0},
        {1.0, kInf, false, 0},
        {1e300, 25, false, 0},  // 2.5e301 is a multiple of 65536
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameFromTime(c.time, c.fps, c.ms), c.frame)
            << "time " << c.time << (c.ms ? " ms" : " s") << " at " << c.fps << " fps";
}

// Multiplying by 1000 and scaling back can change the last bits of a double, so a product may fall
// just under a whole number. Rounding absorbs that where truncation would repeat a frame. The 3000
// frames stay below 65536, so n can be compared without a wrap.
TEST(Frei0rTime, SecondsAndMillisecondsOfTheSameMomentGiveTheSameFrame) {
    for (int n = 0; n < 3000; ++n) {
        const double seconds = n * (1.0 / 29.97);
        ASSERT_EQ(FrameFromTime(seconds, 29.97, false), FrameFromTime(seconds * 1000, 29.97, true))
            << "frame " << n;
        ASSERT_EQ(FrameFromTime(seconds, 29.97, false), static_cast<uint32_t>(n)) << "frame " << n;
    }
}

// The limit itself is accepted and each side is checked on its own. The largest 32-bit value would
// slip past a test that added one to the side before comparing.
TEST(Frei0rSizes, FrameSidesFromOneToTheLimit) {
    EXPECT_TRUE(ValidFrameSize(1, 1));
    EXPECT_TRUE(ValidFrameSize(317, 239));
    EXPECT_TRUE(ValidFrameSize(kMaxFrameSide, kMaxFrameSide));
    EXPECT_FALSE(ValidFrameSize(0, 240));
    EXPECT_FALSE(ValidFrameSize(320, 0));
    EXPECT_FALSE(ValidFrameSize(kMaxFrameSide + 1, 8));
    EXPECT_FALSE(ValidFrameSize(8, 0xFFFFFFFFu));
}

// The defaults documented for users, setting by setting.
TEST(Frei0rParams, DisplacementDefaultsAndBothEnds) {
    ParamValue v[kDisplaceParamCount];
    // The array starts uninitialised, so the defaults must be filled in before the settings are
    // read from it.
    SetDefaults(kDisplacementParams, kDisplaceParamCount, v);
    DisplacementSettings s = DisplacementFromParams(v);
    EXPECT_EQ(s.framesPerSecond, 25.0);
    EXPECT_FALSE(s.milliseconds);
    EXPECT_EQ(s.amplitudeU, 6);
    EXPECT_EQ(s.amplitudeV, 6);
    EXPECT_EQ(s.scaleX, 5);
    EXPECT_EQ(s.scaleY, 5);
    EXPECT_EQ(s.scaleTime, 4);
    EXPECT_EQ(s.octaves, 3);
    EXPECT_EQ(s.driftX, 0);
    EXPECT_EQ(s.driftY, 0);
    EXPECT_EQ(s.offsetU, 0);
    EXPECT_EQ(s.offsetV, 0);
    EXPECT_EQ(s.seed, 1u);

    for (ParamValue& p : v) p.number = 1.0;
    s = DisplacementFromParams(v);
    EXPECT_EQ(s.framesPerSecond, 100.0);
    EXPECT_TRUE(s.milliseconds);
    EXPECT_EQ(s.amplitudeU, 16);
    EXPECT_EQ(s.amplitudeV, 16);
    EXPECT_EQ(s.scaleX, 10);
    EXPECT_EQ(s.scaleY, 10);
    EXPECT_EQ(s.scaleTime, 10);
    EXPECT_EQ(s.octaves, 8);
    EXPECT_EQ(s.driftX, 16);
    EXPECT_EQ(s.driftY, 16);
    EXPECT_EQ(s.offsetU, 256);
    EXPECT_EQ(s.offsetV, 256);
    EXPECT_EQ(s.seed, 65535u);

    for (ParamValue& p : v) p.number = -1.0;  // as a host that skips the clamp might
    // These numbers did not pass through StoreParam, so the mapping must clamp too: unclamped,
    // octaves would become 1 + round(-7) = -6 instead of 1.
    s = DisplacementFromParams(v);
    EXPECT_EQ(s.framesPerSecond, 0.0);
    EXPECT_EQ(s.amplitudeU, 0);
    EXPECT_EQ(s.octaves, 1);
    EXPECT_EQ(s.driftY, -16);
    EXPECT_EQ(s.offsetV, -256);
    EXPECT_EQ(s.seed, 1u);
}

TEST(Frei0rParams, PaletteDefaultsAndBothEnds) {
    ParamValue v[kPaletteParamCount];
    SetDefaults(kPaletteParams, kPaletteParamCount, v);
    PaletteSettings s = PaletteFromParams(v);
    EXPECT_EQ(s.framesPerSecond, 25.0);
    EXPECT_FALSE(s.milliseconds);
    EXPECT_EQ(s.amplitude, 6);
    EXPECT_EQ(s.scaleX, 4);
    EXPECT_EQ(s.scaleY, 4);
    EXPECT_EQ(s.scaleTime, 3);
    EXPECT_EQ(s.octaves, 3);
    EXPECT_EQ(s.driftX, 0);
    EXPECT_EQ(s.driftY, 0);
    EXPECT_EQ(s.indexOffset, 0);
    EXPECT_EQ(s.seed, 1u);
    // Colours are held as floats and arrive here as bytes; the 51 in the shadow is what a
    // component of 0.2 maps to.
    const uint8_t shadow[3] = {13, 8, 51}, mid[3] = {204, 64, 82}, high[3] = {255, 235, 140};
    EXPECT_EQ(0, std::memcmp(s.shadow, shadow, 3));
    EXPECT_EQ(0, std::memcmp(s.midtone, mid, 3));
    EXPECT_EQ(0, std::memcmp(s.highlight, high, 3));
    EXPECT_TRUE(s.threeColors);

    // Both the number and the colour are set in each entry, so the loop need not know which kind a
    // parameter has.
    for (ParamValue& p : v) p = {1.0, {1.0f, 1.0f, 1.0f}};
    s = PaletteFromParams(v);
    EXPECT_EQ(s.amplitude, 12);
    EXPECT_EQ(s.indexOffset, 255);
    EXPECT_EQ(s.octaves, 8);
    EXPECT_EQ(s.seed, 65535u);
    EXPECT_EQ(s.shadow[1], 255);
    for (ParamValue& p : v) p = {0.0, {0.0f, 0.0f, 0.0f}};
    s = PaletteFromParams(v);
    EXPECT_EQ(s.amplitude, 0);
    EXPECT_EQ(s.indexOffset, -255);
    EXPECT_EQ(s.driftX, -16);
    EXPECT_FALSE(s.threeColors);
}

TEST(Frei0rParams, EveryParameterHasANameAKindAndADefaultInRange) {
    struct Table {
        const ParamDescription* params;
        int count;
    } tables[] = {{kDisplacementParams, kDisplaceParamCount}, {kPaletteParams, kPaletteParamCount}};
    for (const Table& t : tables) {
        // The frame rate and milliseconds indices are used on both tables, so these two parameters
        // must keep the same positions in each.
        EXPECT_STREQ(t.params[kFrameRate].name, "frame rate");
        EXPECT_STREQ(t.params[kMilliseconds].name, "milliseconds");
        for (int i = 0; i < t.count; ++i) {
            const ParamDescription& p = t.params[i];
            // A missing name ends the test here, because the checks below print and compare it.
            ASSERT_NE(p.name, nullptr) << i;
            ASSERT_NE(p.explanation, nullptr) << p.name;
            EXPECT_GE(p.number, 0.0) << p.name;
            EXPECT_LE(p.number, 1.0) << p.name;
            // Comparing with the earlier entries only covers each pair once and never sets a name
            // against itself.
            for (int j = 0; j < i; ++j) EXPECT_STRNE(p.name, t.params[j].name);
        }
    }
}

// The weights are 77, 150 and 29. They add up to 256, so a grey keeps its level: (128 * 256 + 128)
// >> 8 = 128, and white can't exceed 255.
TEST(Frei0rPixels, LumaWorkedExamples) {
    struct Case {
        uint8_t r, g, b, luma;
    } cases[] = {
        {0, 0, 0, 0},         {255, 255, 255, 255},
        {128, 128, 128, 128}, {255, 0, 0, 77},  // (19635 + 128) >> 8
        {0, 255, 0, 149},                       // (38250 + 128) >> 8
        {0, 0, 255, 29},                        // (7395 + 128) >> 8
        {10, 200, 30, 124},                     // (770 + 30000 + 870 + 128) >> 8 = 31768 >> 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(Luma(c.r, c.g, c.b), c.luma) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// The bound of 1.0 is tight. Rounding the weights to 256ths costs at most about 0.455 of a level,
// for pure red or for full green with blue, and rounding the result at most 0.5 more.
TEST(Frei0rPixels, LumaStaysWithinOneLevelOfTheBt601Formula) {
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    for (int i = 0; i < 100000; ++i) {
        // The three draws happen in the order written and the generator's sequence is fixed by the
        // standard, so a reported case can be reproduced from its seed and number.
        const uint8_t r = rng() & 255, g = rng() & 255, b = rng() & 255;
        const double exact = 0.299 * r + 0.587 * g + 0.114 * b;
        ASSERT_LE(std::fabs(Luma(r, g, b) - exact), 1.0)
            << "seed " << seed << " case " << i << ": " << int(r) << "," << int(g) << "," << int(b);
    }
}

TEST(Frei0rPixels, SplitAndRestoreWorkByteWiseAndInPlace) {
    // Bytes R, G, B, A of three pixels, the layout of RGBA8888 in memory.
    const uint8_t bytes[12] = {255, 0, 0, 10, 0, 255, 0, 20, 128, 128, 128, 255};
    uint32_t frame[3 + 2];  // guard pixels on both sides
    // Copying bytes rather than writing 32-bit constants keeps the R, G, B, A order in memory the
    // same whatever the machine's byte order.
    std::memcpy(frame + 1, bytes, sizeof bytes);
    frame[0] = frame[4] = 0xDEADBEEF;
    uint8_t luma[3], alpha[3];
    SplitLumaAlpha(frame + 1, 3, luma, alpha);
    EXPECT_EQ(luma[0], 77);
    EXPECT_EQ(luma[1], 149);
    EXPECT_EQ(luma[2], 128);
    EXPECT_EQ(alpha[0], 10);
    EXPECT_EQ(alpha[1], 20);
    EXPECT_EQ(alpha[2], 255);

    // The alpha bytes are overwritten as well, so the right values afterwards can come only from
    // the saved array.
    std::memset(frame + 1, 0x77, 12);  // the effect overwrites the frame
    RestoreAlpha(frame + 1, 3, alpha);
    uint8_t out[12];
    std::memcpy(out, frame + 1, 12);
    const uint8_t expected[12] = {0x77, 0x77, 0x77, 10,   0x77, 0x77,
                                  0x77, 20,   0x77, 0x77, 0x77, 255};
    // Only the fourth byte of each pixel may change; the colour bytes keep what the effect wrote.
    EXPECT_EQ(0, std::memcmp(out, expected, 12));
    EXPECT_EQ(frame[0], 0xDEADBEEFu);
    EXPECT_EQ(frame[4], 0xDEADBEEFu);
}

// Three bytes are read from each vector, so each must hold at least three. Settings not passed in
// stay zero.
PaletteSettings Gradient(std::vector<uint8_t> shadow, std::vector<uint8_t> mid,
                         std::vector<uint8_t> high, bool three) {
    PaletteSettings s{};
    std::memcpy(s.shadow, shadow.data(), 3);
    std::memcpy(s.midtone, mid.data(), 3);
    std::memcpy(s.highlight, high.data(), 3);
    s.threeColors = three;
    return s;
}

TEST(Frei0rPixels, TwoColourGradientFromBlackToWhiteIsTheIdentity) {
    uint8_t palette[kPaletteBytes + 8];
    std::memset(palette, 0xA5, sizeof palette);
    // The midtone of 9 differs from both ends, so it would disturb the ramp if the two-colour mode
    // used it. The palette starts four bytes in, leaving a guard on either side.
    BuildGradientPalette(Gradient({0, 0, 0}, {9, 9, 9}, {255, 255, 255}, false), palette + 4);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 + 4 * i;
        ASSERT_EQ(e[0], i);  // (255 i + 127) / 255 = i
        ASSERT_EQ(e[1], i);
        ASSERT_EQ(e[2], i);
        ASSERT_EQ(e[3], 255);
    }
    // A write before the first entry or after the last would change one of these bytes.
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(palette[g], 0xA5);
        EXPECT_EQ(palette[kPaletteBytes + 4 + g], 0xA5);
    }
}

TEST(Frei0rPixels, ThreeColourGradientPassesThroughItsStops) {
    uint8_t palette[kPaletteBytes];
    // The stops sit at 0, 128 and 255, so the first half has 128 steps and the second 127, each
    // with its own divisor and rounding term. Falling channels use the same weighted sum: blue at
    // index 1 is (200 x 127 + 100 + 64) / 128 = 199.
    BuildGradientPalette(Gradient({0, 10, 200}, {255, 0, 100}, {255, 255, 0}, true), palette);
    struct Case {
        int index;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 10, 200},     {128, 255, 0, 100}, {255, 255, 255, 0},
        {64, 128, 5, 150},    // (255 x 64 + 64) / 128 = 128; (640 + 64) / 128 = 5
        {192, 255, 129, 50},  // (255 x 64 + 63) / 127 = 129; (100 x 63 + 63) / 127 = 50
        {1, 2, 10, 199},      // (255 + 64) / 128 = 2; (1270 + 64) / 128 = 10
    };
    for (const Case& c : cases) {
        const uint8_t* e = palette + 4 * c.index;
        EXPECT_EQ(e[0], c.r) << "entry " << c.index;
        EXPECT_EQ(e[1], c.g) << "entry " << c.index;
        EXPECT_EQ(e[2], c.b) << "entry " << c.index;
        EXPECT_EQ(e[3], 255) << "entry " << c.index;
    }
}

// The ranges are half-open and the answer must not depend on argument order. With 16 bytes each, a
// start 15 bytes on shares one byte, while a start 16 bytes on only touches the end and does not
// overlap.
TEST(Frei0rPixels, OverlapOfTwoFrames) {
    uint8_t buffer[64] = {};
    EXPECT_TRUE(Overlaps(buffer, buffer, 16));
    EXPECT_TRUE(Overlaps(buffer, buffer + 15, 16));
    EXPECT_TRUE(Overlaps(buffer + 15, buffer, 16));
    EXPECT_FALSE(Overlaps(buffer, buffer + 16, 16));
    EXPECT_FALSE(Overlaps(buffer + 32, buffer, 16));
}

}  // namespace
}  // namespace glint::f0r
