// What both effects share: the effect types, the renderer flag word, the row
// stride of a pitch, and a field's start coordinates and scaling, each against
// its rule worked out in 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "effects/effect_settings.h"
#include "effects/noise_field.h"

namespace glint {
namespace {

// The loop runs past both pairs of known values, so the neighbours 0, 3, 16 and 19 must be
// refused. Of the four known types, 17 and 18 are the ones that also allow many octaves.
TEST(EffectSettings, EffectTypesAndWhatTheyAllow) {
    for (int32_t type = -3; type <= 40; ++type) {
        const bool known = type == 1 || type == 2 || type == 17 || type == 18;
        EXPECT_EQ(IsEffectType(type), known) << type;
        EXPECT_EQ(AllowsManyOctaves(type), type == 17 || type == 18) << type;
    }
    EXPECT_FALSE(IsEffectType(std::numeric_limits<int32_t>::min()));
}

TEST(EffectSettings, FlagWordHasOneBitPerCondition) {
    struct Case {
        int32_t packed, type, depth, mode;
        uint32_t word;
    };
    // The first eight rows set no condition or a single one. The rest mix them: packed 7, type 18,
    // depth 32 and mode 1 give 0x001 + 0x010 + 0x100 + 0x200 = 0x311. Packed counts as soon as it
    // is nonzero, while mode 2, depth 24 and type 5 add no bit.
    const Case cases[] = {
        {0, 0, 0, 0, 0x000},   {1, 0, 0, 0, 0x001},  {0, 1, 0, 0, 0x002},  {0, 17, 0, 0, 0x004},
        {0, 2, 0, 0, 0x008},   {0, 18, 0, 0, 0x010}, {0, 0, 32, 0, 0x100}, {0, 0, 0, 1, 0x200},
        {7, 18, 32, 1, 0x311}, {1, 5, 24, 2, 0x001}, {0, 3, 32, 0, 0x100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RendererFlags(c.packed, c.type, c.depth, c.mode), c.word)
            << c.packed << " " << c.type << " " << c.depth << " " << c.mode;
}

TEST(EffectSettings, PixelsPerRowRoundsDownWithoutNegating) {
    struct Case {
        int32_t pitch;
        int64_t pixels;
    };
    // Negative pitches tell floor from truncation: -5 / 4 is -1 in C++, but the rule wants -2. The
    // smallest pitch must keep its sign.
    const Case cases[] = {
        {0, 0},
        {3, 0},
        {4, 1},
        {7, 1},
        {1280, 320},
        {-1, -1},
        {-4, -1},
        {-5, -2},
        {-1280, -320},
        {std::numeric_limits<int32_t>::max(), 536870911},
        {std::numeric_limits<int32_t>::min(), -536870912},
        {std::numeric_limits<int32_t>::min() + 1, -536870912},
    };
    for (const Case& c : cases) EXPECT_EQ(int64_t{PixelsPerRow(c.pitch)}, c.pixels) << c.pitch;
}

// The rules: the 16-bit integer part of (drift f + column) in 16.16, shifted by
// the exponent modulo 32 as a signed number (floor division) or an unsigned one.
uint32_t Shifted(uint64_t integerPart, int32_t exponent, CoordinateShift kind) {
    // Only the low 16 bits survive, so positions wrap at 65536. An integer part of 0x18000 becomes
    // 0x80000000, which is -32768.0 when read as signed.
    const uint32_t fixed = static_cast<uint32_t>((integerPart & 0xFFFF) << 16);
    const int s = exponent % 32;
    if (kind == CoordinateShift::Logical) return fixed >> s;
    const int64_t value = static_cast<int32_t>(fixed);
    const int64_t d = int64_t{1} << s;
    // C++ division truncates toward zero, so a negative value has its magnitude rounded up first.
    // For -65536 and s = 17, (65536 + 131071) / 131072 is 1 and the result is -1, where truncation
    // would give 0.
    const int64_t floor = value >= 0 ? value / d : -((-value + d - 1) / d);
    return static_cast<uint32_t>(floor);
}

TEST(NoiseField, StartCoordinatesFollowTheirRules) {
    // The fixed seed repeats the same cases on every run, so a reported case number can be found
    // again.
    std::mt19937 gen(20261220);
    const auto any = [&] { return static_cast<int32_t>(gen()); };
    const auto small = [&](int32_t n) { return static_cast<int32_t>(gen() % (2 * n + 1)) - n; };
    for (int i = 0; i < 20000; ++i) {
        NoiseFieldSettings s{};
        s.amplitudeShift = static_cast<int32_t>(gen() % 33);
        // Full-range drifts come up in every third and fifth case, the others stay within -9 to 9.
        // Both kinds are needed, for wrapping and for ordinary values.
        s.driftX = i % 3 ? small(9) : any();
        s.driftY = i % 5 ? small(9) : any();
        // Exponents reach 69 to cover the modulo: 33 must act like 1, and 69 like 5.
        s.xScaleShift = static_cast<int32_t>(gen() % 70);
        s.yScaleShift = static_cast<int32_t>(gen() % 70);
        s.timeScaleShift = static_cast<int32_t>(gen() % 70);
        const uint32_t frame = i % 4 ? gen() % 300 : gen();
        const uint32_t column = gen() % 70000;
        const int32_t row = static_cast<int32_t>(gen() % 70000);
        const NoiseArithmetic arithmetic{
            gen() % 2 ? CoordinateShift::Logical : CoordinateShift::Arithmetic,
            gen() % 2 ? CoordinateShift::Logical : CoordinateShift::Arithmetic, 0};

        const NoiseFieldFrame start = StartNoiseField(s, frame, column, arithmetic);
        const uint64_t f = frame % 65536;
        // The product stays below 2^47 in magnitude, so 64 bits hold it exactly. A drift of -1 at
        // frame 1 and column 0 gives -1, whose low 16 bits are 0xFFFF.
        const uint64_t xs = static_cast<uint64_t>(int64_t{s.driftX} * int64_t(f) + column);
        const uint64_t ys = static_cast<uint64_t>(int64_t{s.driftY} * int64_t(f) + row);
        const uint32_t x0 = Shifted(xs, s.xScaleShift, arithmetic.x);
        // One column is 1.0, or 0x10000, before scaling. Exponent 3 gives 0x2000, 16 gives 1, and
        // 17 to 31 leave no step at all.
        const uint32_t dx = s.xScaleShift % 32 > 16 ? 0 : 0x10000u >> (s.xScaleShift % 32);
        // Time is shifted as unsigned whatever the arithmetic of x and y.
        const uint32_t z0 = static_cast<uint32_t>(f << 16) >> (s.timeScaleShift % 32);
        const int32_t y0 = static_cast<int32_t>(Shifted(ys, s.yScaleShift, arithmetic.y));
        const int32_t y = NoiseFieldRowY(start, row);
        // The test stops at the first mismatch, so a broken rule doesn't print thousands of
        // failures.
        if (start.x0 != x0 || start.dx != dx || start.z0 != z0 || y != y0) {
            ADD_FAILURE() << "case " << i << ": drift " << s.driftX << "," << s.driftY
                          << " exponents " << s.xScaleShift << "," << s.yScaleShift << ","
                          << s.timeScaleShift << " frame " << frame << " column " << column
                          << " row " << row << ": x0 " << start.x0 << "/" << x0 << " dx "
                          << start.dx << "/" << dx << " z0 " << start.z0 << "/" << z0 << " y0 " << y
                          << "/" << y0;
            return;
        }
    }
}

TEST(NoiseField, ScalingMakesUpForTheSumsScale) {
    struct Case {
        int32_t amplitudeShift, scaleBits;
        NoiseScaling scaling;
    };
    // The net right shift is amplitudeShift - scaleBits, and a negative result turns into a left
    // shift: 5 and 1 give right 4, 1 and 2 give left 1. At most one of the two shifts is nonzero.
    const Case cases[] = {
        {0, 0, {0, 0}}, {31, 0, {31, 0}}, {5, 1, {4, 0}}, {1, 1, {0, 0}},   {0, 1, {0, 1}},
        {2, 2, {0, 0}}, {1, 2, {0, 1}},   {0, 2, {0, 2}}, {31, 2, {29, 0}},
    };
    for (const Case& c : cases) {
        const NoiseScaling s = ScaleNoiseField(c.amplitudeShift, c.scaleBits);
        EXPECT_EQ(s.rightShift, c.scaling.rightShift) << c.amplitudeShift << " " << c.scaleBits;
        EXPECT_EQ(s.leftShift, c.scaling.leftShift) << c.amplitudeShift << " " << c.scaleBits;
    }
}

}  // namespace
}  // namespace glint
