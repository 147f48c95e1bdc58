// The engine's worked examples, with their intermediate values.
#include <gtest/gtest.h>

#include <vector>

#include "noise/noise.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

NoiseLattice RampLattice(bool fifteenBit) {
    NoiseLattice lattice{};
    for (uint32_t k = 0; k < kNoiseLatticeEntries; ++k)
        lattice.entry[k] = fifteenBit ? (257 * (k & 255)) >> 1 : 257 * (k & 255);
    return lattice;
}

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
    const std::vector<int32_t> quarter{-7714509, 40027955, 61724836, 39273636, -10119004, -59511644};
    const std::vector<int32_t> half{-15429018, 80055910, 123449673, 78547273, -20238007, -119023287};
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

}  // namespace
}  // namespace glint
