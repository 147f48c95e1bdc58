// The packed accumulation against the scalar one on lattices filled from the same
// seed: four times a QuarterScale row and twice a half-form row stay within 2^19 of
// the scalar row (y0 below 2^31, at most 32 octaves), without being equal to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "noise/noise.h"
#include "tests/noise/noise_test_support.h"

namespace glint {
namespace {

using test::RowInputs;
using test::Variant;

TEST(ScalarVersusPacked, CloseButNotEqual) {
    constexpr int64_t kBound = int64_t{1} << 19;
    std::mt19937 gen(2024);
    int64_t largest = 0;
    long entries = 0, equal = 0;
    for (uint32_t seed : {1u, 7u, 31337u, 0xDEADBEEFu}) {
        NoiseLattice sixteen, fifteen;
        FillNoiseLattice(sixteen, 0, seed);
        FillNoiseLattice(fifteen, 1, seed);
        for (int i = 0; i < 150; ++i) {
            RowInputs in;
            in.x0 = gen();
            in.dx = test::RandomStep(gen);
            in.y0 = static_cast<int32_t>(gen() & 0x7FFFFFFF);
            in.z0 = gen();
            in.octaves = 1 + static_cast<int32_t>(gen() % 32);
            in.first = static_cast<int32_t>(gen() % 64);
            in.end = in.first + 1 + static_cast<int32_t>(gen() % 64);
            const std::vector<int32_t> scalar = test::ScalarVariant().Run(sixteen, in);
            for (const Variant& v : test::PackedVariants()) {
                const std::vector<int32_t> packed = v.Run(fifteen, in);
                const int64_t scale = v.form == PackedNoiseForm::QuarterScale ? 4 : 2;
                for (size_t j = 0; j < packed.size(); ++j) {
                    const int64_t d = scale * packed[j] - scalar[j];
                    const int64_t difference = d < 0 ? -d : d;
                    ASSERT_LT(difference, kBound) << v.Name() << " seed " << seed << " column " << j
                                                  << " " << test::Describe(in);
                    largest = std::max(largest, difference);
                    ++entries;
                    equal += d == 0;
                }
            }
        }
    }
    // The truncations fall at different places: most entries differ.
    EXPECT_LT(equal, entries / 100) << "largest difference " << largest;
    EXPECT_GT(largest, 1 << 10);
}

}  // namespace
}  // namespace glint
