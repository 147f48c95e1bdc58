// Octave counts far beyond the coordinates' 32 bits: every accumulation adds
// exactly the sum of all its levels, wrapping 32-bit arithmetic included, while
// evaluating at most 63 of them. Checked against the kernels evaluating every
// level (any lattice, counts up to a few thousand) and against a closed form the
// test computes on its own in 64-bit arithmetic (up to 2^31 - 1), for the scalar
// accumulation and every packed kernel, form and entry point, planned or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "noise/level_tail.h"
#include "noise/noise.h"
#include "noise/packed_kernels.h"
#include "tests/noise/noise_test_support.h"
#include "tests/noise/reference_noise.h"

namespace glint {
namespace {

using test::RowInputs;
using test::Variant;

// Around each place where the levels left out start or change their pattern: 32
// (the first level with x, step and z 0), 63 and 64 (the bounds), and whole and
// partial cycles of 32 beyond.
constexpr int32_t kCounts[] = {1,   31,  32,  33,  34,  62,  63,   64,   65,   66,   95,   96,  97,
                               127, 128, 129, 159, 160, 161, 1000, 1023, 1024, 1025, 2079, 4097};

// Every level evaluated: the scalar loop before its bound, and the plain packed
// kernel, which no bound touches and which every packed kernel equals.
std::vector<int32_t> EveryLevel(const Variant& v, const NoiseLattice& lattice, const RowInputs& in,
                                const std::vector<int32_t>& start) {
    std::vector<int32_t> row = start;
    int32_t* column0 = row.data() - in.first;
    if (v.Packed())
        AccumulateNoiseRowPackedPlain(&lattice, column0, in.x0, in.dx, in.y0, in.z0, in.octaves,
                                      in.first, in.end, v.form);
    else
        AccumulateNoiseRowLevels(&lattice, column0, in.x0, in.dx, in.y0, in.z0, in.octaves,
                                 in.first, in.end);
    return row;
}

std::vector<int32_t> Bounded(const Variant& v, const NoiseLattice& lattice, const RowInputs& in,
                             const std::vector<int32_t>& start) {
    std::vector<int32_t> row = start;
    v.Add(&lattice, row.data() - in.first, in);
    return row;
}

RowInputs RandomInputs(std::mt19937& gen, int32_t octaves) {
    RowInputs in;
    in.x0 = gen();
    // mostly the renderers' steps; now and then one above a cell, taken as a cell
    in.dx = gen() % 8 == 0 ? 0x10001u + gen() % 0xFFFEFFFFu : test::RandomStep(gen);
    in.y0 = static_cast<int32_t>(gen());
    in.z0 = gen();
    in.octaves = octaves;
    in.first = static_cast<int32_t>(gen() % 64) - 32;
    in.end = in.first + 1 + static_cast<int32_t>(gen() % 80);
    return in;
}

// First differing column, or -1.
int FirstDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return -1;
}

TEST(OctaveCount, BoundedSumEqualsEveryLevelForAnyLattice) {
    std::mt19937 gen(20261220);
    const std::vector<Variant> variants = test::AllVariants();
    for (int32_t octaves : kCounts) {
        for (int trial = 0; trial < 3; ++trial) {
            RowInputs in = RandomInputs(gen, octaves);
            // both signs of y, which decides the levels' y once halved arithmetically
            if (trial == 0 && in.y0 >= 0) in.y0 = ~in.y0;
            if (trial == 1 && in.y0 < 0) in.y0 = ~in.y0;
            // the lattice forms, and words no fill produces
            const uint32_t mask = trial == 0 ? 0x7FFF : trial == 1 ? 0xFFFF : 0xFFFFFFFF;
            const NoiseLattice lattice = test::RandomLattice(gen(), mask);
            std::vector<int32_t> start(static_cast<size_t>(in.Columns()));
            for (int32_t& e : start) e = gen() % 2 ? static_cast<int32_t>(gen()) : 0;
            for (const Variant& v : variants) {
                const std::vector<int32_t> want = EveryLevel(v, lattice, in, start);
                const std::vector<int32_t> got = Bounded(v, lattice, in, start);
                const int at = FirstDifference(want, got);
                ASSERT_EQ(at, -1) << v.Name() << " " << test::Describe(in) << " mask "
                                  << test::Hex(mask) << " column " << in.first + at << ": "
                                  << got[at] << " instead of " << want[at];
            }
        }
    }
}

// The shift of level n (n = octaves - 1 - k) as each implementation applies it.
int LevelShiftOf(const Variant& v, int64_t n) {
    if (!v.Packed() || v.form == PackedNoiseForm::HalfScale) return static_cast<int>(n % 32);
    const int64_t amount = n + (v.form == PackedNoiseForm::QuarterScale ? 1 : 0);
    return static_cast<int>(std::min<int64_t>(amount, 31));
}

// The whole sum from the model of the arithmetic (reference_noise.h): its first
// 32 levels column by column; every later level has x, step and z 0 and y 0 or -1,
// hence one centred value d, and the levels n = 0 .. octaves - 33 that it covers
// are counted by shift in 64 bits.
std::vector<int32_t> ClosedForm(const Variant& v, const NoiseLattice& lattice,
                                const RowInputs& in) {
    const int32_t direct = std::min(in.octaves, 32);
    std::vector<uint32_t> sum(static_cast<size_t>(in.Columns()), 0);
    for (int32_t k = 0; k < direct; ++k) {
        const int32_t n = in.octaves - 1 - k;
        const uint32_t x = test::reference::HalveLogical(in.x0, k);
        const uint32_t step = test::reference::HalveLogical(std::min(in.dx, 0x10000u), k);
        const uint32_t z = test::reference::HalveLogical(in.z0, k);
        const uint32_t y = v.SignedY()
                               ? static_cast<uint32_t>(test::reference::HalveArithmetic(in.y0, k))
                               : test::reference::HalveLogical(static_cast<uint32_t>(in.y0), k);
        for (size_t i = 0; i < sum.size(); ++i) {
            const uint32_t column = x + static_cast<uint32_t>(i) * step;
            sum[i] += static_cast<uint32_t>(
                v.Packed() ? test::reference::PackedColumn(lattice.entry, column, y, z, n, v.form)
                           : test::reference::ScalarColumn(lattice.entry, column, y, z, n));
        }
    }
    if (in.octaves > 32) {
        const uint32_t y = v.SignedY() && in.y0 < 0 ? 0xFFFFFFFFu : 0u;
        const int32_t d = v.Packed() ? test::reference::PackedCentred(lattice.entry, 0, y, 0)
                                     : test::reference::ScalarColumn(lattice.entry, 0, y, 0, 0);
        const int64_t levels = int64_t{in.octaves} - 32;  // n = 0 .. levels - 1
        uint64_t count[32] = {};
        if (levels <= 256) {
            for (int64_t n = 0; n < levels; ++n) ++count[LevelShiftOf(v, n)];
        } else if (LevelShiftOf(v, 32) == 0) {  // shift n mod 32
            for (int s = 0; s < 32; ++s) count[s] = levels / 32 + (s < levels % 32 ? 1 : 0);
        } else {  // the first few unsaturated, then 31
            for (int64_t n = 0; n < 31; ++n) ++count[LevelShiftOf(v, n)];
            count[31] += static_cast<uint64_t>(levels - 31);
        }
        uint64_t tail = 0;
        for (int s = 0; s < 32; ++s) tail += count[s] * static_cast<uint32_t>(d >> s);
        for (uint32_t& e : sum) e += static_cast<uint32_t>(tail);
    }
    return std::vector<int32_t>(sum.begin(), sum.end());
}

TEST(OctaveCount, SumsMatchTheClosedFormUpToTheLargestCount) {
    constexpr int32_t kLarge[] = {
        33, 64, 65, 96, 97, 1000, 1 << 20 | 7, 0x40000020, INT32_MAX - 1, INT32_MAX};
    std::mt19937 gen(31);
    NoiseLattice filled[2];
    FillNoiseLattice(filled[0], 0, 271828);
    FillNoiseLattice(filled[1], 1, 271828);
    for (int32_t octaves : kLarge) {
        for (int trial = 0; trial < 4; ++trial) {
            RowInputs in = RandomInputs(gen, octaves);
            if ((trial & 1) == (in.y0 < 0 ? 1 : 0)) in.y0 = ~in.y0;  // y0 < 0 when trial is even
            for (const Variant& v : test::AllVariants()) {
                // A kernel on its own may evaluate every level; the bound is the
                // entry points' (CTest runs this program once per active kernel).
                if (v.kind == Variant::Kernel && octaves > 4097) continue;
                // the lattice in the form the implementation reads: filled, or random
                const NoiseLattice lattice =
                    trial < 2 ? filled[v.Packed()] : test::RandomLattice(gen(), v.LatticeMask());
                const std::vector<int32_t> want = ClosedForm(v, lattice, in);
                const std::vector<int32_t> got = v.Run(lattice, in);
                const int at = FirstDifference(want, got);
                ASSERT_EQ(at, -1) << v.Name() << " " << test::Describe(in) << " column "
                                  << in.first + at << ": " << got[at] << " instead of " << want[at];
                // The closed form is the model's own sum wherever that is affordable.
                if (octaves <= 1000 && trial == 0) {
                    RowInputs clamped = in;
                    clamped.dx = std::min(in.dx, 0x10000u);
                    ASSERT_EQ(test::reference::Row(v, lattice, clamped), want)
                        << test::Describe(in);
                }
            }
        }
    }
}

// What the levels left out add: hand-checked values of the two patterns.
TEST(OctaveCount, OmittedLevelsSumByPattern) {
    struct Case {
        int32_t octaves;
        LevelShift kind;
        int32_t d;
        uint32_t want;
    } const cases[] = {
        {63, LevelShift::Modulo32, -5, 0},  // below the bound: nothing left out
        {63, LevelShift::Saturating, -5, 0},
        {64, LevelShift::Saturating, -5, 0xFFFFFFFFu},  // one level of -1
        {64, LevelShift::Saturating, 5, 0},
        {INT32_MAX, LevelShift::Saturating, -1, 0u - (0x7FFFFFFFu - 63)},
        // 64 = 32 + 32: one cycle of 32 left out; 8 >> 0 .. 8 >> 3 = 8 + 4 + 2 + 1
        {64, LevelShift::Modulo32, 8, 15},
        {95, LevelShift::Modulo32, 8, 15},
        {96, LevelShift::Modulo32, 8, 30},
        // -1 >> r is -1 for every r: (2^31 - 1 - 63) / 32 = 2^26 - 2 cycles of -32
        {INT32_MAX, LevelShift::Modulo32, -1, (0x4000000u - 2) * (0u - 32u)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OmittedLevelsSum(c.octaves, c.kind, c.d), c.want)
            << c.octaves << " octaves, d " << c.d;
        EXPECT_LE(EvaluatedLevels(c.octaves, c.kind), 63);
    }
    EXPECT_EQ(EvaluatedLevels(INT32_MAX, LevelShift::Modulo32), 63);
    EXPECT_EQ(EvaluatedLevels(64, LevelShift::Modulo32), 32);
    EXPECT_EQ(EvaluatedLevels(0, LevelShift::Saturating), 0);
    EXPECT_EQ(EvaluatedLevels(-7, LevelShift::Modulo32), -7);
}

}  // namespace
}  // namespace glint
