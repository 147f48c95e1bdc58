// Edge cases that pin down the arithmetic of the row accumulations: the complement
// of a weight, constant lattices, shift amounts by form, the octave loop's halving,
// the period of the lattice and the halving of y by form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "noise/noise.h"
#include "tests/noise/noise_test_support.h"
#include "tests/noise/reference_noise.h"

namespace glint {
namespace {

using test::RowInputs;
using test::Variant;

// Expected value by implementation: scalar, QuarterScale, the two half forms.
struct ByScale {
    int32_t scalar, quarter, half;
    int32_t For(const Variant& v) const {
        if (!v.Packed()) return scalar;
        return v.form == PackedNoiseForm::QuarterScale ? quarter : half;
    }
};

RowInputs RandomInputs(std::mt19937& gen, int32_t octaves, int32_t columns) {
    RowInputs in;
    in.x0 = gen();
    in.dx = test::RandomStep(gen);
    in.y0 = static_cast<int32_t>(gen());
    in.z0 = gen();
    in.octaves = octaves;
    in.first = static_cast<int32_t>(gen() % 64) - 32;
    in.end = in.first + columns;
    return in;
}

// With all three fractions 0 a level keeps only the lattice value v of the column's
// own corner (q00): each blend with a zero weight yields one less than its input, so
// c = v - 2 and the x blend is c * 0xFFFF (scalar) or c * 0x7FFF (packed). The other
// entries are random, to show that they get no weight.
struct ComplementCase {
    uint32_t x0;
    int32_t y0;
    uint32_t z0;
};

TEST(EdgeCases, ZeroWeightsPairWithTheFullComplement) {
    const ByScale expected{-1041039858, -252084723, -504169445};
    const ComplementCase cases[] = {
        {0x50000, 0x70000, 0x90000},
        {0, 0, 0},
        {0xFFFF0000, static_cast<int32_t>(0x80000000), 0x12340000},
        {0x00FF0000, -0x10000, 0xFFFF0000},
    };
    for (const ComplementCase& c : cases) {
        const test::reference::Hash h =
            test::reference::HashCells(static_cast<uint32_t>(c.y0) >> 16, c.z0 >> 16);
        const uint32_t own = test::reference::Perm(h.q00 + (c.x0 >> 16));
        for (const Variant& v : test::AllVariants()) {
            NoiseLattice lattice = test::RandomLattice(c.x0 ^ c.z0, v.LatticeMask());
            lattice.entry[own] = 1000;
            const RowInputs in{c.x0, 0, c.y0, c.z0, 1, 0, 3};
            EXPECT_EQ(v.Run(lattice, in), std::vector<int32_t>(3, expected.For(v)))
                << v.Name() << " " << test::Describe(in);
        }
    }
}

// Lattice entries 0..255 all equal: every column of every level has the same
// centred value, d = -0x3FFFFFFF or 1073610754 (scalar), -0x1FFFFFFF or 536739844
// (packed), so the row shows each level's shift amount. Entries 256..767 hold
// values that would change every sum if they were read.
struct ConstantCase {
    Variant variant;
    uint32_t value;
    int32_t octaves;
    int32_t expected;
};

TEST(EdgeCases, ConstantLatticesShowEachLevelsShift) {
    using F = PackedNoiseForm;
    const Variant scalar = test::ScalarVariant();
    const Variant quarter = test::DispatchedVariant(F::QuarterScale);
    const Variant half = test::DispatchedVariant(F::HalfScale);
    const Variant signedY = test::DispatchedVariant(F::HalfScaleSignedY);
    const ConstantCase cases[] = {
        // scalar: level n shifted by n mod 32; 33 octaves add level 32 unshifted and wrap
        {scalar, 0, 1, -1073741823},
        {scalar, 0, 32, -2147483647},
        {scalar, 0, 33, 1073741826},
        {scalar, 0xFFFF, 1, 1073610754},
        {scalar, 0xFFFF, 32, 2147221494},
        {scalar, 0xFFFF, 33, -1074135048},
        // QuarterScale: n + 1, saturating: each level from n = 31 on adds the sign
        {quarter, 0, 1, -268435456},
        {quarter, 0, 31, -536870913},
        {quarter, 0, 32, -536870914},
        {quarter, 0, 33, -536870915},
        {quarter, 0, 40, -536870922},
        {quarter, 0x7FFF, 1, 268369922},
        {quarter, 0x7FFF, 32, 536739831},
        {quarter, 0x7FFF, 40, 536739831},
        // HalfScale: n mod 32: 33 octaves add level 32 unshifted, 34 also level 33 >> 1
        {half, 0, 1, -536870911},
        {half, 0, 32, -1073741824},
        {half, 0, 33, -1610612735},
        {half, 0, 34, -1879048191},
        {half, 0x7FFF, 1, 536739844},
        {half, 0x7FFF, 32, 1073479675},
        {half, 0x7FFF, 33, 1610219519},
        {half, 0x7FFF, 34, 1878589441},
        // HalfScaleSignedY: n, saturating from n = 32 on
        {signedY, 0, 32, -1073741824},
        {signedY, 0, 33, -1073741825},
        {signedY, 0, 40, -1073741832},
        {signedY, 0x7FFF, 33, 1073479675},
    };
    std::mt19937 gen(7);
    for (const ConstantCase& c : cases) {
        for (const Variant& v :
             c.variant.Packed() ? test::PackedVariants() : std::vector<Variant>{c.variant}) {
            if (v.Packed() && v.form != c.variant.form) continue;
            NoiseLattice lattice = test::ConstantLattice(c.value);
            for (int k = 256; k < kNoiseLatticeEntries; ++k) lattice.entry[k] = 0x5A5A5A5Au + k;
            const RowInputs in = RandomInputs(gen, c.octaves, 9);
            EXPECT_EQ(v.Run(lattice, in), std::vector<int32_t>(9, c.expected))
                << v.Name() << " value " << c.value << " " << test::Describe(in);
        }
    }
}

// The first level processed alone: a row of N octaves minus the row of N - 1
// octaves on once-halved inputs (which are exactly the remaining levels).
std::vector<int64_t> FirstLevel(const Variant& v, const NoiseLattice& lattice, RowInputs in) {
    const std::vector<int32_t> all = v.Run(lattice, in);
    RowInputs rest = in;
    rest.octaves = in.octaves - 1;
    rest.x0 >>= 1;
    rest.dx >>= 1;
    rest.y0 = v.HalveY(in.y0, 1);
    rest.z0 >>= 1;
    const std::vector<int32_t> others = v.Run(lattice, rest);
    std::vector<int64_t> level(all.size());
    // modulo 2^32: beyond 32 octaves the sums may wrap
    for (size_t i = 0; i < all.size(); ++i)
        level[i] =
            static_cast<int32_t>(static_cast<uint32_t>(all[i]) - static_cast<uint32_t>(others[i]));
    return level;
}

enum class FirstLevelIs {
    OneOctaveRow,        // shift 0: the one-octave row of the same inputs
    OneOctaveRowHalved,  // shift 1 below that: the one-octave row >> 1
    SignOnly,            // 0 or -1 only (saturated or shifted past all bits)
};

struct ShiftCase {
    Variant::Kind kind;  // Scalar or Dispatched (then every kernel as well)
    PackedNoiseForm form;
    int32_t octaves;
    FirstLevelIs expected;
};

TEST(EdgeCases, ShiftAmountsWrapOrSaturateByForm) {
    using F = PackedNoiseForm;
    const ShiftCase cases[] = {
        {Variant::Scalar, F::QuarterScale, 32, FirstLevelIs::SignOnly},
        {Variant::Scalar, F::QuarterScale, 33, FirstLevelIs::OneOctaveRow},
        {Variant::Scalar, F::QuarterScale, 34, FirstLevelIs::OneOctaveRowHalved},
        {Variant::Dispatched, F::QuarterScale, 32, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::QuarterScale, 33, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::QuarterScale, 40, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::HalfScale, 32, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::HalfScale, 33, FirstLevelIs::OneOctaveRow},
        {Variant::Dispatched, F::HalfScale, 34, FirstLevelIs::OneOctaveRowHalved},
        {Variant::Dispatched, F::HalfScaleSignedY, 32, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::HalfScaleSignedY, 33, FirstLevelIs::SignOnly},
        {Variant::Dispatched, F::HalfScaleSignedY, 40, FirstLevelIs::SignOnly},
    };
    std::mt19937 gen(11);
    for (const ShiftCase& c : cases) {
        std::vector<Variant> variants;
        if (c.kind == Variant::Scalar) {
            variants.push_back(test::ScalarVariant());
        } else {
            for (const Variant& v : test::PackedVariants())
                if (v.form == c.form) variants.push_back(v);
        }
        for (const Variant& v : variants) {
            bool sawZero = false, sawMinusOne = false;
            for (int trial = 0; trial < 8; ++trial) {
                const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
                const RowInputs in = RandomInputs(gen, c.octaves, 24);
                const std::vector<int64_t> level = FirstLevel(v, lattice, in);
                RowInputs one = in;
                one.octaves = 1;
                const std::vector<int32_t> oneRow = v.Run(lattice, one);
                for (size_t i = 0; i < level.size(); ++i) {
                    switch (c.expected) {
                        case FirstLevelIs::OneOctaveRow:
                            ASSERT_EQ(level[i], oneRow[i]) << v.Name() << " " << test::Describe(in);
                            break;
                        case FirstLevelIs::OneOctaveRowHalved:
                            ASSERT_EQ(level[i], oneRow[i] >> 1)
                                << v.Name() << " " << test::Describe(in);
                            break;
                        case FirstLevelIs::SignOnly:
                            ASSERT_TRUE(level[i] == 0 || level[i] == -1)
                                << v.Name() << " adds " << level[i] << " " << test::Describe(in);
                            sawZero |= level[i] == 0;
                            sawMinusOne |= level[i] == -1;
                            break;
                    }
                }
            }
            if (c.expected == FirstLevelIs::SignOnly) {
                EXPECT_TRUE(sawZero && sawMinusOne) << v.Name() << " octaves " << c.octaves;
            }
        }
    }
}

// Below 32 octaves: the first level is the one-octave row of the same inputs shifted
// by N - 1 further, and the remaining levels are the row of N - 1 octaves on the
// once-halved x0, dx, y0 and z0 (the halved start plus the halved step).
TEST(EdgeCases, EachOctaveStartsFromHalvedInputs) {
    std::mt19937 gen(13);
    for (const Variant& v : test::AllVariants()) {
        for (int32_t octaves = 2; octaves <= 31; ++octaves) {
            const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
            const RowInputs in = RandomInputs(gen, octaves, 20);
            RowInputs one = in;
            one.octaves = 1;
            const std::vector<int32_t> oneRow = v.Run(lattice, one);
            const std::vector<int64_t> level = FirstLevel(v, lattice, in);
            for (size_t i = 0; i < level.size(); ++i)
                ASSERT_EQ(level[i], oneRow[i] >> (octaves - 1))
                    << v.Name() << " column " << i << " " << test::Describe(in);
        }
    }
}

// With odd x0 and dx, the second level's column j sits at (x0 >> 1) + j * (dx >> 1),
// not at (x0 + j * dx) >> 1; the two drift apart by half a unit per column, which
// over 256 columns moves fade indices.
TEST(EdgeCases, SecondOctaveHalvesStartAndStepSeparately) {
    const RowInputs in{0x2468B, 0x0FFF, 0x35A17, 0x71C3D, 2, 0, 256};
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice lattice = test::RandomLattice(99, v.LatticeMask());
        const std::vector<int32_t> row = v.Run(lattice, in);
        RowInputs top = in;
        top.octaves = 1;
        const std::vector<int32_t> firstLevel = v.Run(lattice, top);
        RowInputs second = top;
        second.x0 = in.x0 >> 1;
        second.dx = in.dx >> 1;
        second.y0 = v.HalveY(in.y0, 1);
        second.z0 = in.z0 >> 1;
        const std::vector<int32_t> secondLevel = v.Run(lattice, second);
        int differing = 0;
        for (int32_t j = 0; j < in.end; ++j) {
            ASSERT_EQ(row[j], (firstLevel[j] >> 1) + secondLevel[j]) << v.Name() << " column " << j;
            RowInputs halvedFull = second;
            halvedFull.x0 = (in.x0 + static_cast<uint32_t>(j) * in.dx) >> 1;
            halvedFull.first = j;
            halvedFull.end = j + 1;
            if (v.Run(lattice, halvedFull)[0] != secondLevel[j]) ++differing;
        }
        EXPECT_GT(differing, 0) << v.Name();
    }
}

TEST(EdgeCases, StepZeroGivesEveryColumnTheSameValue) {
    std::mt19937 gen(17);
    for (const Variant& v : test::AllVariants()) {
        for (int32_t octaves : {1, 2, 5, 12, 33}) {
            const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
            RowInputs in = RandomInputs(gen, octaves, 40);
            in.dx = 0;
            const std::vector<int32_t> row = v.Run(lattice, in);
            EXPECT_EQ(row, std::vector<int32_t>(row.size(), row[0]))
                << v.Name() << " " << test::Describe(in);
        }
    }
}

// The hash takes each cell modulo 256, so one octave repeats every 2^24 in x, y, z;
// one cell (2^16) already changes the row.
struct PeriodCase {
    const char* axis;
    uint32_t add;
    bool same;
};

TEST(EdgeCases, OneOctaveRepeatsEvery256Cells) {
    const PeriodCase cases[] = {
        {"x", 1u << 24, true},  {"y", 1u << 24, true},  {"z", 1u << 24, true},
        {"x", 1u << 16, false}, {"y", 1u << 16, false}, {"z", 1u << 16, false},
    };
    std::mt19937 gen(19);
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
        for (const PeriodCase& c : cases) {
            const RowInputs in = RandomInputs(gen, 1, 48);
            RowInputs moved = in;
            const char axis = c.axis[0];
            if (axis == 'x') moved.x0 += c.add;
            if (axis == 'y')
                moved.y0 = static_cast<int32_t>(static_cast<uint32_t>(moved.y0) + c.add);
            if (axis == 'z') moved.z0 += c.add;
            if (c.same) {
                EXPECT_EQ(v.Run(lattice, moved), v.Run(lattice, in))
                    << v.Name() << " +" << test::Hex(c.add) << " in " << c.axis;
            } else {
                EXPECT_NE(v.Run(lattice, moved), v.Run(lattice, in))
                    << v.Name() << " +" << test::Hex(c.add) << " in " << c.axis;
            }
        }
    }
}

// HalfScale halves y logically, HalfScaleSignedY arithmetically. The cell and fade
// indices use bits 8..23, which differ between the two only after nine halvings
// of a y0 with its top bit set: from the tenth level processed on.
TEST(EdgeCases, HalvingOfYByForm) {
    std::mt19937 gen(23);
    for (PackedKernel kernel : test::SupportedKernels()) {
        const Variant unsignedY = test::KernelVariant(kernel, PackedNoiseForm::HalfScale);
        const Variant signedY = test::KernelVariant(kernel, PackedNoiseForm::HalfScaleSignedY);
        for (int trial = 0; trial < 6; ++trial) {
            const NoiseLattice lattice = test::RandomLattice(gen(), 0x7FFF);
            for (bool topBit : {true, false}) {
                for (int32_t octaves = 1; octaves <= 32; ++octaves) {
                    RowInputs in = RandomInputs(gen, octaves, 32);
                    in.y0 = static_cast<int32_t>(topBit ? in.y0 | INT32_MIN : in.y0 & INT32_MAX);
                    const bool same = !topBit || octaves <= 9;
                    if (same) {
                        ASSERT_EQ(unsignedY.Run(lattice, in), signedY.Run(lattice, in))
                            << PackedKernelName(kernel) << " " << test::Describe(in);
                    } else {
                        ASSERT_NE(unsignedY.Run(lattice, in), signedY.Run(lattice, in))
                            << PackedKernelName(kernel) << " " << test::Describe(in);
                    }
                }
            }
        }
    }
}

// The scalar path halves y arithmetically too: for a negative y0 it agrees with the
// model's arithmetic halving through many levels, which a logical halving would
// leave from the tenth level on.
TEST(EdgeCases, ScalarHalvesYAsASignedNumber) {
    std::mt19937 gen(29);
    const Variant scalar = test::ScalarVariant();
    for (int trial = 0; trial < 20; ++trial) {
        const NoiseLattice lattice = test::RandomLattice(gen(), 0xFFFF);
        RowInputs in = RandomInputs(gen, 16, 24);
        in.y0 |= INT32_MIN;
        ASSERT_EQ(scalar.Run(lattice, in), test::reference::Row(scalar, lattice, in))
            << test::Describe(in);
    }
}

}  // namespace
}  // namespace glint
