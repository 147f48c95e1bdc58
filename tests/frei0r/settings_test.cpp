// The frei0r filters' own parts: clamping and mapping of parameters, the frame
// counter taken from the host's time, luma and alpha, and the gradient palette.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/params.h"

namespace glint::f0r {
namespace {

// NaN fails every ordered comparison, so a clamp built from plain less-than tests can let it
// through. The cases below pin what each function returns for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Infinities go to the nearer end and NaN goes to 0. EXPECT_EQ compares by value, and -0.0 equals
// 0.0, so the last case accepts a zero of either sign.
TEST(Frei0rParams, ClampUnitKeepsTheUnitIntervalAndPinsEverythingElse) {
    struct Case {
        double in, out;
    } cases[] = {{0.0, 0.0},  {0.3, 0.3},   {1.0, 1.0},  {1.7, 1.0}, {-3.0, 0.0},
                 {kInf, 1.0}, {-kInf, 0.0}, {kNaN, 0.0}, {-0.0, 0.0}};
    for (const Case& c : cases) EXPECT_EQ(ClampUnit(c.in), c.out) << "value " << c.in;
}

// The value is multiplied by the range's unit, rounded with halves away from zero, and then
// clamped. The range is not stretched from its lower end: 0.375 onto 1..8 is 0.375 x 8 = 3, and
// 0.0 gives 0, which only the clamp raises to 1.
TEST(Frei0rParams, MapSettingRoundsValueTimesUnitWithinTheRange) {
    struct Case {
        double value;
        int32_t lo, hi, expected;
    } cases[] = {
        {0.375, 0, 16, 6},           // default amplitude: 6.0
        {0.03125, 0, 16, 1},         // 0.5 rounds away from zero
        {0.03, 0, 16, 0},            // 0.48
        {0.375, 1, 8, 3},            // default octaves
        {0.0, 1, 8, 1},              // below the range: its lower end
        {0.0, -16, 16, 0},           // a drift of 0
        {-0.5, -16, 16, -8},         // negative drifts and offsets
        {-0.03125, -16, 16, -1},     // -0.5 rounds away from zero
        {-1.0, -256, 256, -256},     // ends of the offset range
        {1.0, -256, 256, 256},       //
        {1.0 / 65535, 1, 65535, 1},  // seeds
        {1.0, 1, 65535, 65535},      //
        {1.7, 0, 10, 10},            // out of range: clamped
        {-3.0, 0, 10, 0},            //
        {-1e300, -255, 255, -255},   //
        {kNaN, -255, 255, 0},        // NaN counts as 0
        {kNaN, 1, 8, 1},             //
        {0.2, -255, 255, 51},        // index offset
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSetting(c.value, c.lo, c.hi), c.expected)
            << "value " << c.value << " onto " << c.lo << ".." << c.hi;
    // The unit is the larger magnitude of the two ends, so a range of -256..16 scales by 256. The
    // range 0..0 yields 1 rather than 0, which keeps a division by the unit defined.
    EXPECT_EQ(SettingUnit(1, 8), 8);
    EXPECT_EQ(SettingUnit(-256, 16), 256);
    EXPECT_EQ(SettingUnit(0, 0), 1);
}

TEST(Frei0rParams, BoolsAndColourComponents) {
    // The threshold is 0.5 and belongs to true. Values beyond 1 still count as true, and NaN
    // counts as false.
    EXPECT_FALSE(MapBool(0.0));
    EXPECT_FALSE(MapBool(0.49));
    EXPECT_TRUE(MapBool(0.5));
    EXPECT_TRUE(MapBool(7.0));
    EXPECT_FALSE(MapBool(kNaN));
    struct Case {
        float in;
        uint8_t out;
    } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.2f, 51}, {-0.1f, 0}, {3.0f, 255}};
    // A component is clamped to 0..1 and scaled by 255 with rounding: 0.5 x 255 = 127.5 becomes
    // 128, and 0.2 x 255 becomes 51.
    for (const Case& c : cases) EXPECT_EQ(MapColorComponent(c.in), c.out) << "component " << c.in;
}

// The returned reference points into params, so the vector must outlive it. The search stops at
// the first match and therefore relies on names being unique, which CheckTable verifies.
const Param& ParamNamed(const std::vector<Param>& params, const char* name) {
    for (const Param& p : params)
        if (std::strcmp(p.row.name, name) == 0) return p;
    // ADD_FAILURE is used because the fatal assertions return without a value and cannot stand in
    // a function that returns one. The first entry is handed back so the caller still has a valid
    // object, which requires a table that is not empty.
    ADD_FAILURE() << "no parameter " << name;
    return params[0];
}

// Values are stored clamped into the parameter's range: 0..1, or the setting's
// range over its unit.
TEST(Frei0rParams, StoreClampsIntoTheRangeAndLoadReturnsTheStoredValue) {
    const std::vector<Param>& params = DisplacementParams();
    struct Case {
        const char* param;
        double in, stored;
    } cases[] = {
        {"amplitude x", 5.0, 1.0},   {"amplitude x", -1.0, 0.0}, {"frame rate", 3.0, 1.0},
        {"milliseconds", kNaN, 0.0}, {"drift x", -0.25, -0.25},  {"drift x", -7.0, -1.0},
        {"offset y", kInf, 1.0},     {"octaves", 0.0, 0.125},    {"seed", 0.0, 1.0 / 65535},
        {"seed", kNaN, 1.0 / 65535}, {"drift y", kNaN, 0.0},
    };
    // The bounds are the setting's ends divided by its unit. Octaves run over 1..8, so 0.0 is
    // stored as 1/8 = 0.125, and seed 0.0 as 1/65535. NaN is treated as 0 first and then clamped,
    // which is why it gives 0 for drift but 1/65535 for the seed.
    for (const Case& c : cases) {
        const Param& p = ParamNamed(params, c.param);
        ParamValue v{};
        StoreParam(p, &c.in, v);
        // The start value lies outside every range tested here, so a LoadParam that wrote nothing
        // would fail the comparison.
        double back = -99;
        LoadParam(p, v, &back);
        EXPECT_EQ(back, c.stored) << c.param << " = " << c.in;
    }
    const Param& highlight = ParamNamed(PaletteParams(), "highlight color");
    ParamValue v{};
    const Color c{-1.0f, 0.25f, 9.0f};
    // A colour parameter takes the address of a Color instead of a double, and each component is
    // clamped by itself. The middle one, 0.25, is exact in a float and must come back unchanged.
    StoreParam(highlight, &c, v);
    Color out{};
    LoadParam(highlight, v, &out);
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(out.g, 0.25f);
    EXPECT_EQ(out.b, 1.0f);
}

// Time multiplied by the rate, divided by 1000 for milliseconds, is rounded and wrapped into
// 0..65535. A product that is not finite gives frame 0. The 1e300 case is finite but fits no
// integer type, so the wrap has to happen before the conversion to an integer.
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

// Dividing by 29.97 and multiplying again can land a hair below n, where truncation would give n -
// 1. Rounding absorbs that error in both units. The loop stays far below 65536 frames, so the
// result can be compared with n directly.
TEST(Frei0rTime, SecondsAndMillisecondsOfTheSameMomentGiveTheSameFrame) {
    for (int n = 0; n < 3000; ++n) {
        const double seconds = n * (1.0 / 29.97);
        ASSERT_EQ(FrameFromTime(seconds, 29.97, false), FrameFromTime(seconds * 1000, 29.97, true))
            << "frame " << n;
        ASSERT_EQ(FrameFromTime(seconds, 29.97, false), static_cast<uint32_t>(n)) << "frame " << n;
    }
}

// Both ends of the range are valid, and each side is checked on its own, so one bad side rejects
// the frame. The last case is the largest 32-bit value, which is also what -1 becomes when
// converted to unsigned.
TEST(Frei0rSizes, FrameSidesFromOneToTheLimit) {
    EXPECT_TRUE(ValidFrameSize(1, 1));
    EXPECT_TRUE(ValidFrameSize(317, 239));
    EXPECT_TRUE(ValidFrameSize(kMaxFrameSide, kMaxFrameSide));
    EXPECT_FALSE(ValidFrameSize(0, 240));
    EXPECT_FALSE(ValidFrameSize(320, 0));
    EXPECT_FALSE(ValidFrameSize(kMaxFrameSide + 1, 8));
    EXPECT_FALSE(ValidFrameSize(8, 0xFFFFFFFFu));
}

// Every setting parameter names a row of the client core, a range inside that
// row's and a default inside its own; the explanation hosts show names the range
// and the unit, and both ends of every range reach the client's settings.
template <class S>
void CheckTable(const std::vector<Param>& params, int count) {
    // The table is indexed by position just below, so a wrong size has to stop here. A fatal
    // assertion returns from CheckTable only, and the calling test goes on with its next table.
    ASSERT_EQ(params.size(), static_cast<size_t>(count));
    EXPECT_STREQ(params[kFrameRate].row.name, "frame rate");
    EXPECT_STREQ(params[kMilliseconds].row.name, "milliseconds");
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        SCOPED_TRACE(p.row.name);
        // Comparing with the earlier entries alone covers every pair once.
        for (size_t j = 0; j < i; ++j) EXPECT_STRNE(p.row.name, params[j].row.name);
        EXPECT_GE(p.number, p.min);
        EXPECT_LE(p.number, p.max);
        // A parameter with a null setting, such as one that no client row backs, shows its plain
        // description and has no range to compare, so the remaining checks do not apply to it.
        if (p.row.setting == nullptr) {
            EXPECT_EQ(p.explanation, p.row.what);
            continue;
        }
        const client::SettingRow<S>* row = client::FindSetting<S>(p.row.setting);
        // The row is dereferenced from here on, so an unknown setting name must end the check
        // instead of continuing.
        ASSERT_NE(row, nullptr);
        EXPECT_GE(p.row.lo, row->lo);
        EXPECT_LE(p.row.hi, row->hi);
        // The fields form a bit mask in which bit k selects value k of the row. Drift x of the
        // displacement filter sets values 0 and 2, a mask of 1 + 4 = 5. The mask must select
        // something and may not reach past the row's last value: a row of width 4 allows 1..15.
        EXPECT_NE(p.row.fields, 0u);
        EXPECT_LT(p.row.fields, 1u << row->width);
        // The default exists twice, as the host's number and as the client's integer, and the two
        // must agree: an amplitude of 0.375 on 0..16 must map to 6.
        EXPECT_EQ(MapSetting(p.number, p.row.lo, p.row.hi), p.row.settingDefault);
        const int32_t unit = SettingUnit(p.row.lo, p.row.hi);
        // For octaves the text after the description reads "1..8 = value x 8".
        EXPECT_EQ(p.explanation, std::string(p.row.what) + ", " + std::to_string(p.row.lo) + ".." +
                                     std::to_string(p.row.hi) + " = value x " +
                                     std::to_string(unit));
        // Each pass starts again from the defaults and changes parameter i alone, so a wrong
        // result can be traced to that parameter.
        for (const double end : {p.min, p.max}) {
            std::vector<ParamValue> values(params.size());
            SetDefaults(params, values.data());
            values[i].number = end;
            S s{};
            // ApplyParams returns an error text, and an empty one means success.
            ASSERT_EQ(ApplyParams(params, values.data(), s), "");
            // The row's get function fills this array and returns how many values it wrote, so
            // eight slots must be enough for the widest row. The widest one spelled out in these
            // tests, scale, has six.
            int64_t stored[8];
            const size_t n = row->get(s, stored);
            for (size_t k = 0; k < n; ++k) {
                // Values outside the mask belong to other parameters and are skipped. The exact
                // comparison with p.min is sound because end is a copy of one of the two bounds.
                if (p.row.fields & (1u << k))
                    EXPECT_EQ(stored[k], end == p.min ? p.row.lo : p.row.hi) << "value " << k;
            }
        }
    }
}

TEST(Frei0rParams, TablesNameClientRowsWithRangesInsideTheirs) {
    CheckTable<client::DisplacementSettings>(DisplacementParams(), kDisplacementParamCount);
    CheckTable<client::PaletteNoiseSettings>(PaletteParams(), kPaletteParamCount);
}

// The defaults documented for users, in the client's words (the filters share
// drift and scale between the displacement effect's two fields).
TEST(Frei0rParams, DefaultsGiveTheDocumentedSettings) {
    std::vector<ParamValue> v(kDisplacementParamCount);
    SetDefaults(DisplacementParams(), v.data());
    EXPECT_EQ(FramesPerSecond(v.data()), 25.0);
    EXPECT_FALSE(Milliseconds(v.data()));
    client::DisplacementSettings d;
    ASSERT_EQ(ApplyParams(DisplacementParams(), v.data(), d), "");
    // A setting with several values is written as a comma-separated list. Scale holds two triples,
    // one for each displacement field, and so the same defaults appear twice.
    const std::pair<const char*, const char*> displacement[] = {
        {"seed", "1"},        {"octaves", "3"},  {"amplitude", "6,6"},
        {"drift", "0,0,0,0"}, {"offset", "0,0"}, {"scale", "5,5,4,5,5,4"}};
    for (const auto& [name, text] : displacement)
        EXPECT_EQ(client::ValueText(d, *client::FindSetting<client::DisplacementSettings>(name)),
                  text)
            << name;

    // Assigning fresh values, not just resizing, makes sure nothing from the displacement filter's
    // defaults remains in the vector.
    v.assign(kPaletteParamCount, ParamValue{});
    SetDefaults(PaletteParams(), v.data());
    client::PaletteNoiseSettings p;
    ASSERT_EQ(ApplyParams(PaletteParams(), v.data(), p), "");
    const std::pair<const char*, const char*> palette[] = {
        {"seed", "1"},    {"octaves", "3"},   {"amplitude", "6"},
        {"drift", "0,0"}, {"scale", "4,4,3"}, {"index_offset", "0"}};
    for (const auto& [name, text] : palette)
        EXPECT_EQ(client::ValueText(p, *client::FindSetting<client::PaletteNoiseSettings>(name)),
                  text)
            << name;
    // A switch is kept in the same number member as the other values, with 1.0 for on.
    EXPECT_EQ(v[kPaletteThreeColors].number, 1.0);
    EXPECT_EQ(MapColorComponent(v[kPaletteShadow].color.r), 13);
    EXPECT_EQ(MapColorComponent(v[kPaletteMidtone].color.g), 64);
    EXPECT_EQ(MapColorComponent(v[kPaletteHighlight].color.b), 140);
}

// One drift parameter of the displacement filter moves both fields.
TEST(Frei0rParams, ASharedParameterSetsEveryValueItNames) {
    std::vector<ParamValue> v(kDisplacementParamCount);
    SetDefaults(DisplacementParams(), v.data());
    // These indices are positions in the displacement table, so reordering its parameters means
    // changing them here. The numbers go in directly, without the clamping of StoreParam, and must
    // already lie in range.
    v[8].number = -0.25;  // drift x
    v[9].number = 0.5;    // drift y
    v[6].number = 0.7;    // time scale
    client::DisplacementSettings d;
    ASSERT_EQ(ApplyParams(DisplacementParams(), v.data(), d), "");
    // Drift is ordered x, y for the first field and then x, y for the second. With a unit of 16,
    // -0.25 becomes -4 and 0.5 becomes 8.
    EXPECT_EQ((std::array<int32_t, 4>{-4, 8, -4, 8}), d.drift);
    // Only the third value of each triple follows the time scale: 0.7 x 10 = 7. The others keep
    // their defaults, which shows that the mask limits what a parameter writes.
    EXPECT_EQ((std::array<int32_t, 6>{5, 5, 7, 5, 5, 7}), d.scale);
}

// The integer weights are 77, 150 and 29. They add up to 256, so a grey keeps its level exactly:
// (256 v + 128) >> 8 = v.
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

// The weights differ from the formula's by at most 0.00178 x 255, about 0.454 of a level in either
// direction, and rounding adds up to 0.5. The total stays just under 1, so the limit leaves little
// room for changing a weight.
TEST(Frei0rPixels, LumaStaysWithinOneLevelOfTheBt601Formula) {
    // A fixed seed repeats the same colours on every run, and the message gives seed and case so
    // that a failure can be reproduced.
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    for (int i = 0; i < 100000; ++i) {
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
    // Copying bytes into the words keeps R, G, B, A in memory order whatever the machine's byte
    // order. Code that extracted channels by shifting would have to take that order into account.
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

    // The alpha bytes are overwritten as well, so the values checked afterwards can only come from
    // RestoreAlpha.
    std::memset(frame + 1, 0x77, 12);  // the effect overwrites the frame
    RestoreAlpha(frame + 1, 3, alpha);
    uint8_t out[12];
    std::memcpy(out, frame + 1, 12);
    const uint8_t expected[12] = {0x77, 0x77, 0x77, 10,   0x77, 0x77,
                                  0x77, 20,   0x77, 0x77, 0x77, 255};
    EXPECT_EQ(0, std::memcmp(out, expected, 12));
    EXPECT_EQ(frame[0], 0xDEADBEEFu);
    EXPECT_EQ(frame[4], 0xDEADBEEFu);
}

// The wide loops (sixteen pixels a step) against Luma pixel by pixel, at every
// count up to four steps and a tail, from unaligned addresses, with guard bytes
// around every buffer.
TEST(Frei0rPixels, SplitAndRestoreOfAnyCountMatchThePixelByPixelForm) {
    const uint32_t seed = 20270103;
    std::mt19937 rng(seed);
    constexpr size_t kGuard = 16;
    // The counts sit on and beside multiples of sixteen, so the wide loop runs zero, one or
    // several times with tails from none to fifteen pixels. A count of 0 must touch nothing.
    for (size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 1000, 1031}) {
        for (size_t shift : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " count " << count << " shift " << shift);
            std::vector<uint8_t> frame(4 * count + 2 * kGuard + shift);
            for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
            const std::vector<uint8_t> original = frame;
            uint8_t* pixels = frame.data() + kGuard + shift;
            // Luma and alpha get different guard values, so an overrun from one buffer's data into
            // its guard shows up under its own pattern.
            std::vector<uint8_t> luma(count + 2 * kGuard, 0xA5), alpha(count + 2 * kGuard, 0x5A);
            // The functions take whole pixels; memcpy keeps the frame's bytes
            // at any address, as the plugins' frames arrive.
            std::vector<uint32_t> words(count);
            // The data pointer of an empty vector may be null, and memcpy needs valid pointers
            // even for a length of 0.
            if (count) std::memcpy(words.data(), pixels, 4 * count);
            SplitLumaAlpha(words.data(), count, luma.data() + kGuard, alpha.data() + kGuard);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = pixels + 4 * i;
                ASSERT_EQ(luma[kGuard + i], Luma(p[0], p[1], p[2])) << "pixel " << i;
                ASSERT_EQ(alpha[kGuard + i], p[3]) << "pixel " << i;
            }
            // The guards are sixteen bytes wide, as much as one full step writes to each output,
            // so a whole step too many is still caught.
            for (size_t g = 0; g < kGuard; ++g) {
                ASSERT_EQ(luma[g], 0xA5);
                ASSERT_EQ(luma[kGuard + count + g], 0xA5);
                ASSERT_EQ(alpha[g], 0x5A);
                ASSERT_EQ(alpha[kGuard + count + g], 0x5A);
            }
            // The effect overwrites the pixels; the alphas come back, nothing else changes.
            std::vector<uint8_t> restored(4 * count);
            for (uint8_t& b : restored) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> expected = restored;
            // Only every fourth byte is replaced. The colour bytes are random, so a changed one is
            // very likely to be noticed in the comparison.
            for (size_t i = 0; i < count; ++i) expected[4 * i + 3] = alpha[kGuard + i];
            if (count) std::memcpy(words.data(), restored.data(), 4 * count);
            RestoreAlpha(words.data(), count, alpha.data() + kGuard);
            if (count) std::memcpy(restored.data(), words.data(), 4 * count);
            ASSERT_EQ(restored, expected);
            ASSERT_EQ(frame, original);
        }
    }
}

// Each vector must hold at least three bytes, because exactly three are copied from it without
// looking at its size.
Gradient MakeGradient(std::vector<uint8_t> shadow, std::vector<uint8_t> mid,
                      std::vector<uint8_t> high, bool three) {
    Gradient s{};
    std::memcpy(s.shadow, shadow.data(), 3);
    std::memcpy(s.midtone, mid.data(), 3);
    std::memcpy(s.highlight, high.data(), 3);
    s.threeColors = three;
    return s;
}

TEST(Frei0rPixels, TwoColourGradientFromBlackToWhiteIsTheIdentity) {
    uint8_t palette[kPaletteBytes + 8];
    std::memset(palette, 0xA5, sizeof palette);
    // The midtone of 9, 9, 9 lies off the ramp from black to white. If the two-colour form used
    // it, the identity below would break. The palette starts four bytes in, leaving a guard on
    // each side.
    BuildGradientPalette(MakeGradient({0, 0, 0}, {9, 9, 9}, {255, 255, 255}, false), palette + 4);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 + 4 * i;
        ASSERT_EQ(e[0], i);  // (255 i + 127) / 255 = i
        ASSERT_EQ(e[1], i);
        ASSERT_EQ(e[2], i);
        ASSERT_EQ(e[3], 255);
    }
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(palette[g], 0xA5);
        EXPECT_EQ(palette[kPaletteBytes + 4 + g], 0xA5);
    }
}

// The stops sit at entries 0, 128 and 255, so the lower half spans 128 steps and the upper half
// 127. Each half rounds with its own half divisor, 64 or 63. Blue at entry 1 is (200 x 127 + 100 +
// 64) / 128 = 199.
TEST(Frei0rPixels, ThreeColourGradientPassesThroughItsStops) {
    uint8_t palette[kPaletteBytes];
    BuildGradientPalette(MakeGradient({0, 10, 200}, {255, 0, 100}, {255, 255, 0}, true), palette);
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

// Both ranges have the same length and exclude their end. A distance of 15 shares one byte and
// counts as overlap, while ranges 16 apart only touch. The order of the two pointers does not
// matter.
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
