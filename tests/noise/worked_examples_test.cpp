// The engine's worked examples, with their intermediate values: the test lattice
// whose entry k holds 257 * k (scalar) or (257 * k) >> 1 (packed), x0 0x28000,
// dx 0x4000, y0 0x14000, z0 0x30000, one octave, columns 0 .. 5.
#include <gtest/gtest.h>

#include <vector>

#include "noise/noise.h"
#include "noise/packed_kernels.h"
#include "tests/noise/noise_test_support.h"
#include "tests/noise/reference_noise.h"

namespace glint {
namespace {

using test::RowInputs;
using test::Variant;

NoiseLattice RampLattice(bool fifteenBit) {
    NoiseLattice lattice{};
    for (uint32_t k = 0; k < kNoiseLatticeEntries; ++k)
        lattice.entry[k] = fifteenBit ? (257 * (k & 255)) >> 1 : 257 * (k & 255);
    return lattice;
}

constexpr RowInputs kExample{0x28000, 0x4000, 0x14000, 0x30000, 1, 0, 6};

TEST(WorkedExample, ScalarOneLevel) {
    const NoiseLattice lattice = RampLattice(false);
    std::vector<int32_t> row(6, 0);
    AccumulateNoiseRow(&lattice, row.data(), 0x28000, 0x4000, 0x14000, 0x30000, 1, 0, 6);
    EXPECT_EQ(row, (std::vector<int32_t>{-30748060, 160221796, 247017799, 157212999, -40357561,
                                         -237928121}));
}

struct PackedCase {
    PackedKernel kernel;
    PackedNoiseForm form;
    std::vector<int32_t> expected;
};

TEST(WorkedExample, PackedOneLevel) {
    const NoiseLattice lattice = RampLattice(true);
    const std::vector<int32_t> quarter{-7714509, 40027955,  61724836,
                                       39273636, -10119004, -59511644};
    const std::vector<int32_t> half{-15429018, 80055910,  123449673,
                                    78547273,  -20238007, -119023287};
    for (PackedKernel kernel : {PackedKernel::Plain, PackedKernel::Mmx}) {
        if (!PackedKernelSupported(kernel)) continue;
        for (PackedCase c : {PackedCase{kernel, PackedNoiseForm::QuarterScale, quarter},
                             PackedCase{kernel, PackedNoiseForm::HalfScale, half},
                             PackedCase{kernel, PackedNoiseForm::HalfScaleSignedY, half}}) {
            std::vector<int32_t> row(6, 0);
            PackedKernelFunction(c.kernel)(&lattice, row.data(), 0x28000, 0x4000, 0x14000, 0x30000,
                                           1, 0, 6, c.form);
            ClearPackedState();
            EXPECT_EQ(row, c.expected) << PackedKernelName(kernel) << " form " << int(c.form);
        }
    }
}

TEST(WorkedExample, DispatchedPackedOneLevel) {
    const NoiseLattice lattice = RampLattice(true);
    const std::vector<int32_t> quarter{-7714509, 40027955,  61724836,
                                       39273636, -10119004, -59511644};
    EXPECT_EQ(test::DispatchedVariant(PackedNoiseForm::QuarterScale).Run(lattice, kExample),
              quarter);
}

// The hashing of the example's (y, z) cells, shared by both paths.
TEST(WorkedExample, HashOfTheRow) {
    const test::reference::Hash h = test::reference::HashCells(0x14000 >> 16, 0x30000 >> 16);
    EXPECT_EQ(h.p0, 108u);
    EXPECT_EQ(h.p1, 175u);
    EXPECT_EQ(h.q00, 223u);
    EXPECT_EQ(h.q01, 255u);
    EXPECT_EQ(h.q10, 12u);
    EXPECT_EQ(h.q11, 1u);
    EXPECT_EQ(test::reference::FadeOf(0x30000), 0u);
    EXPECT_EQ(test::reference::FadeOf(0x14000), 10240u);
    EXPECT_EQ(test::reference::FadeOf(0x28000), 32768u);
}

struct CornerCase {
    bool packed;
    uint32_t u;
    uint32_t c;
};

// The model's corner values of the example, which the rows below observe directly.
TEST(WorkedExample, CornerParts) {
    const test::reference::Hash h = test::reference::HashCells(1, 3);
    const NoiseLattice scalar = RampLattice(false), packed = RampLattice(true);
    const test::reference::Corner s2 =
        test::reference::BlendCorner(scalar.entry, h, 0, 10240, 2, 16);
    const test::reference::Corner p2 =
        test::reference::BlendCorner(packed.entry, h, 0, 5120, 2, 15);
    EXPECT_EQ(s2.index00, 79u);
    EXPECT_EQ(s2.index10, 33u);
    EXPECT_EQ(s2.index01, 155u);
    EXPECT_EQ(s2.index11, 108u);
    EXPECT_EQ(scalar.entry[79], 20303u);
    EXPECT_EQ(scalar.entry[33], 8481u);
    EXPECT_EQ(scalar.entry[155], 39835u);
    EXPECT_EQ(scalar.entry[108], 27756u);
    EXPECT_EQ(packed.entry[79], 10151u);
    EXPECT_EQ(packed.entry[33], 4240u);
    EXPECT_EQ(packed.entry[155], 19917u);
    EXPECT_EQ(packed.entry[108], 13878u);
    EXPECT_EQ(s2.a, 20302u);
    EXPECT_EQ(s2.b, 39834u);
    EXPECT_EQ(p2.a, 10150u);
    EXPECT_EQ(p2.b, 19916u);

    for (const CornerCase& c :
         {CornerCase{false, 2, 23353}, CornerCase{false, 3, 40307}, CornerCase{false, 4, 22767},
          CornerCase{true, 2, 11675}, CornerCase{true, 3, 20152}, CornerCase{true, 4, 11382}}) {
        const test::reference::Corner k =
            c.packed ? test::reference::BlendCorner(packed.entry, h, 0, 5120, c.u, 15)
                     : test::reference::BlendCorner(scalar.entry, h, 0, 10240, c.u, 16);
        EXPECT_EQ(k.c, c.c) << "u " << c.u << (c.packed ? " packed" : " scalar");
    }
}

// Column 0 of the example: the x blend at hx = 16384 and its centring.
TEST(WorkedExample, FirstColumnSums) {
    const NoiseLattice scalar = RampLattice(false), packed = RampLattice(true);
    const int32_t d = test::reference::PackedCentred(packed.entry, 0x28000, 0x14000, 0x30000);
    EXPECT_EQ(d, -15429018);
    EXPECT_EQ(static_cast<uint32_t>(d) + 0x1FFFFFFFu, 521441893u);  // S
    EXPECT_EQ(
        test::reference::ScalarColumn(scalar.entry, 0x28000, 0x14000, 0x30000, 0) + 0x3FFFFFFF,
        1042993763);  // V >> 1
}

// At a zero x fraction the x blend keeps only c0, so the row shows the corner
// values themselves: ((c * 0xFFFF) >> 1) - 0x3FFFFFFF, or c * 0x7FFF - 0x1FFFFFFF.
// One column per cell at x = 2, 3, 4 (the example's c(2), c(3), c(4)); with a zero
// y fraction too, the corner is a - 1 (the complement of a zero weight).
struct ObservedCornerCase {
    int32_t y0;
    std::vector<int32_t> scalar, quarter, half;
};

TEST(WorkedExample, CornersShowAtAZeroFraction) {
    const NoiseLattice scalar = RampLattice(false), packed = RampLattice(true);
    const ObservedCornerCase cases[] = {
        // c = 23353, 40307, 22767 (scalar) and 11675, 20152, 11382 (packed)
        {0x14000,
         {-308522396, 247017799, -327724151},
         {-77158093, 61724836, -81958459},
         {-154316186, 123449673, -163916917}},
        // column 0 only: c(2) = a - 1 = 20301 (scalar) and 10149 (packed)
        {0x10000, {-408528806}, {-102159314}, {-204318628}},
    };
    for (const ObservedCornerCase& c : cases) {
        const RowInputs in{
            0x20000, 0x10000, c.y0, 0x30000, 1, 0, static_cast<int32_t>(c.scalar.size())};
        for (const Variant& v : test::AllVariants()) {
            const std::vector<int32_t>& expected = !v.Packed() ? c.scalar
                                                   : v.form == PackedNoiseForm::QuarterScale
                                                       ? c.quarter
                                                       : c.half;
            EXPECT_EQ(v.Run(v.Packed() ? packed : scalar, in), expected)
                << v.Name() << " y0 " << test::Hex(static_cast<uint32_t>(c.y0));
        }
    }
}

// Column 2 is the first of cell 3; its value needs the carried c(3) as c0 and the
// new c(4) as c1. Starting the row there must give the same value.
TEST(WorkedExample, CarriedCornerEqualsAFreshStart) {
    const NoiseLattice scalar = RampLattice(false), packed = RampLattice(true);
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice& lattice = v.Packed() ? packed : scalar;
        const std::vector<int32_t> whole = v.Run(lattice, kExample);
        RowInputs fromCell3 = kExample;
        fromCell3.x0 = 0x30000;
        fromCell3.first = 2;
        const std::vector<int32_t> tail = v.Run(lattice, fromCell3);
        EXPECT_EQ(std::vector<int32_t>(whole.begin() + 2, whole.end()), tail) << v.Name();
    }
}

// The model reproduces both rows, so the other tests may use it as a reference.
TEST(WorkedExample, ModelReproducesTheRows) {
    const NoiseLattice scalar = RampLattice(false), packed = RampLattice(true);
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice& lattice = v.Packed() ? packed : scalar;
        EXPECT_EQ(test::reference::Row(v, lattice, kExample), v.Run(lattice, kExample)) << v.Name();
    }
}

}  // namespace
}  // namespace glint
