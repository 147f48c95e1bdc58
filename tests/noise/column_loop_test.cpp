// The incremental column loop (corner values carried from cell to cell) against a
// from-scratch evaluation of every column, across cell boundaries and the 32-bit
// wrap of the x coordinate.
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

enum class Layout {
    RendererSteps,   // dx = 0x10000 >> s, any start
    AnyStep,         // dx 0 .. 0x10000, any start
    WrapsPast2To32,  // X passes 2^32 (cell 0xFFFF to 0) inside the row
    OneCellSteps,    // dx = 0x10000: a new cell every column
};

struct LoopCase {
    Layout layout;
    const char* name;
    int rows;
};

RowInputs MakeInputs(Layout layout, std::mt19937& gen) {
    RowInputs in;
    const int32_t columns = 1 + static_cast<int32_t>(gen() % 80);
    in.first = static_cast<int32_t>(gen() % 200) - 100;
    in.end = in.first + columns;
    in.y0 = static_cast<int32_t>(gen());
    in.z0 = gen();
    in.octaves = 1 + static_cast<int32_t>(gen() % 12);
    switch (layout) {
        case Layout::RendererSteps:
            in.dx = 0x10000u >> (gen() % 9);
            in.x0 = gen();
            break;
        case Layout::AnyStep:
            in.dx = static_cast<uint32_t>(gen() % 0x10001);
            in.x0 = gen();
            break;
        case Layout::WrapsPast2To32: {
            in.dx = 0x100 + static_cast<uint32_t>(gen() % 0xFF01);
            // start a few columns before 2^32 so the first level wraps mid-row
            in.end = in.first + columns + 1;
            const uint32_t before = 1 + static_cast<uint32_t>(gen() % columns);
            in.x0 = 0u - before * in.dx + static_cast<uint32_t>(gen() % in.dx);
            in.octaves = 1 + static_cast<int32_t>(gen() % 3);
            break;
        }
        case Layout::OneCellSteps:
            in.dx = 0x10000;
            in.x0 = (gen() % 2) ? gen() : 0xFFF00000u + static_cast<uint32_t>(gen() % 0x100000);
            break;
    }
    return in;
}

TEST(ColumnLoop, MatchesAFreshEvaluationOfEveryColumn) {
    const LoopCase cases[] = {
        {Layout::RendererSteps, "renderer steps", 150},
        {Layout::AnyStep, "any step", 150},
        {Layout::WrapsPast2To32, "wrap past 2^32", 150},
        {Layout::OneCellSteps, "one cell per column", 100},
    };
    for (const Variant& v : test::AllVariants()) {
        std::mt19937 gen(1234);
        for (const LoopCase& c : cases) {
            for (int i = 0; i < c.rows; ++i) {
                const NoiseLattice lattice = test::RandomLattice(gen(), v.LatticeMask());
                const RowInputs in = MakeInputs(c.layout, gen);
                const std::vector<int32_t> got = v.Run(lattice, in);
                const std::vector<int32_t> want = test::reference::Row(v, lattice, in);
                ASSERT_EQ(got, want)
                    << v.Name() << " " << c.name << " row " << i << ": " << test::Describe(in);
            }
        }
    }
}

// The wrapping layout really does wrap: some row of it has a column whose x is
// below the previous column's.
TEST(ColumnLoop, WrapLayoutCrossesTheTopOfTheRange) {
    std::mt19937 gen(1234);
    int wrapped = 0;
    for (int i = 0; i < 50; ++i) {
        const RowInputs in = MakeInputs(Layout::WrapsPast2To32, gen);
        const uint32_t last = in.x0 + static_cast<uint32_t>(in.Columns() - 1) * in.dx;
        if (last < in.x0) ++wrapped;
    }
    EXPECT_EQ(wrapped, 50);
}

// Lattices filled by the engine's own fill, one octave per renderer scale, so that the
// reference is also checked on the values a real effect reads.
TEST(ColumnLoop, MatchesOnFilledLattices) {
    NoiseLattice sixteen, fifteen;
    FillNoiseLattice(sixteen, 0, 424242);
    FillNoiseLattice(fifteen, 1, 424242);
    std::mt19937 gen(77);
    for (const Variant& v : test::AllVariants()) {
        const NoiseLattice& lattice = v.Packed() ? fifteen : sixteen;
        for (uint32_t s = 0; s <= 8; ++s) {
            RowInputs in;
            in.x0 = gen();
            in.dx = 0x10000u >> s;
            in.y0 = static_cast<int32_t>(gen());
            in.z0 = gen();
            in.octaves = 1 + static_cast<int32_t>(s);
            in.first = 0;
            in.end = 200;
            ASSERT_EQ(v.Run(lattice, in), test::reference::Row(v, lattice, in))
                << v.Name() << " " << test::Describe(in);
        }
    }
}

}  // namespace
}  // namespace glint
