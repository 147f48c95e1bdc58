// Every packed kernel, on its own and through column plans, against the plain-
// integer kernel on many random rows: all three forms, coordinates over the whole
// range, steps 0 .. 0x10000, 0 .. 40 octaves, column ranges anywhere and up to a
// few hundred columns wide (several groups of eight and several of the kernels'
// chunks), rows that already hold values. The plain form mirrors the instructions'
// wrap-around and saturation, so all agree for any lattice, also one with values
// above 32767 that no fill produces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "noise/noise.h"
#include "noise/packed_kernels.h"
#include "tests/noise/noise_test_support.h"

namespace glint {
namespace {

using test::RowInputs;

enum class Contents {
    FifteenBit,  // random 0 .. 32767
    Filled,      // FillNoiseLattice's 15-bit form
    SixteenBit,  // random 0 .. 65535: half the lanes negative
    AnyWord,     // random 32-bit words: only the low 16 bits enter a lane
    Extremes,    // lane boundaries only
};

NoiseLattice MakeLattice(Contents contents, std::mt19937& gen) {
    static const uint32_t kExtremes[] = {0,      1,      0x7FFE,  0x7FFF,     0x8000,
                                         0x8001, 0xFFFF, 0x18000, 0xFFFFFFFF, 0x12345};
    NoiseLattice lattice{};
    switch (contents) {
        case Contents::FifteenBit:
            return test::RandomLattice(gen(), 0x7FFF);
        case Contents::Filled:
            FillNoiseLattice(lattice, 1, gen());
            return lattice;
        case Contents::SixteenBit:
            return test::RandomLattice(gen(), 0xFFFF);
        case Contents::AnyWord:
            return test::RandomLattice(gen(), 0xFFFFFFFF);
        case Contents::Extremes:
            for (uint32_t& e : lattice.entry) e = kExtremes[gen() % 10];
            return lattice;
    }
    return lattice;
}

RowInputs RandomRow(std::mt19937& gen) {
    RowInputs in;
    in.x0 = (gen() % 4 == 0) ? 0u - static_cast<uint32_t>(gen() % 0x400000) : gen();
    in.dx = test::RandomStep(gen);
    in.y0 = static_cast<int32_t>(gen());
    in.z0 = gen();
    in.octaves = static_cast<int32_t>(gen() % 41);
    in.first = static_cast<int32_t>(gen() % 129) - 64;
    // mostly short ranges (every start and end within a group), some wide ones
    const int32_t length =
        gen() % 8 == 0 ? static_cast<int32_t>(gen() % 300) : static_cast<int32_t>(gen() % 27) - 2;
    in.end = in.first + length;
    return in;
}

// The implementations compared with the plain kernel.
std::vector<test::Variant> Contenders(PackedNoiseForm form) {
    std::vector<test::Variant> contenders;
    for (PackedKernel k : test::SupportedKernels()) {
        if (k != PackedKernel::Plain) contenders.push_back(test::KernelVariant(k, form));
        contenders.push_back(test::PlannedVariant(k, form));
    }
    return contenders;
}

struct AgreementCase {
    const char* name;
    std::vector<Contents> contents;  // cycled, a new lattice every 250 rows
    int rows;
    uint32_t seed;
};

void ExpectKernelsAgree(const AgreementCase& c) {
    std::mt19937 gen(c.seed);
    NoiseLattice lattice{};
    for (int i = 0; i < c.rows; ++i) {
        if (i % 250 == 0) lattice = MakeLattice(c.contents[(i / 250) % c.contents.size()], gen);
        const RowInputs in = RandomRow(gen);
        const PackedNoiseForm form = test::kAllForms[gen() % 3];
        std::vector<int32_t> start(static_cast<size_t>(in.Columns()) + 1);
        for (int32_t& e : start) e = static_cast<int32_t>(gen());
        std::vector<int32_t> plain = start;
        test::AddKernel(PackedKernel::Plain, &lattice, plain.data() - in.first, in, form);
        for (const test::Variant& v : Contenders(form)) {
            std::vector<int32_t> other = start;
            v.Add(&lattice, other.data() - in.first, in);
            if (plain == other) continue;
            size_t column = 0;
            while (plain[column] == other[column]) ++column;
            FAIL() << c.name << " (seed " << c.seed << ") row " << i << ": " << v.Name() << " "
                   << test::Describe(in) << ": column " << in.first + int32_t(column) << " plain "
                   << plain[column] << " " << v.Name() << " " << other[column];
        }
    }
}

TEST(KernelAgreement, FifteenBitLattices) {
    ExpectKernelsAgree({"15-bit lattices", {Contents::FifteenBit, Contents::Filled}, 100000, 1});
}

TEST(KernelAgreement, AnyLatticeContents) {
    ExpectKernelsAgree(
        {"any contents", {Contents::SixteenBit, Contents::AnyWord, Contents::Extremes}, 30000, 2});
}

// A plan serves every row of a frame and is laid out again for the next: each of
// several rows from one plan, and plans laid out again in the same buffers for
// other ranges, equal the unplanned plain rows.
TEST(KernelAgreement, OnePlanManyRows) {
    std::mt19937 gen(3);
    for (PackedKernel k : test::SupportedKernels()) {
        NoiseColumnPlan plan;
        ASSERT_TRUE(ReserveNoiseColumnPlan(plan, 700));
        const PackedKernel active = ActivePackedKernel();
        ForcePackedKernel(k);
        for (int frame = 0; frame < 300; ++frame) {
            const NoiseLattice lattice =
                MakeLattice(frame % 2 ? Contents::Filled : Contents::AnyWord, gen);
            RowInputs in = RandomRow(gen);
            in.end = in.first + static_cast<int32_t>(gen() % 701);
            const PackedNoiseForm form = test::kAllForms[gen() % 3];
            const bool laidOut =
                PlanNoiseColumns(plan, &lattice, in.x0, in.dx, in.octaves, in.first, in.end);
            for (int r = 0; r < 4; ++r) {
                in.y0 = static_cast<int32_t>(gen());
                in.z0 = gen();
                std::vector<int32_t> plain(static_cast<size_t>(in.Columns()) + 1, 0);
                std::vector<int32_t> planned = plain;
                test::AddKernel(PackedKernel::Plain, &lattice, plain.data() - in.first, in, form);
                {
                    const PackedStateScope packed;
                    AccumulateNoiseRowPacked(packed, plan, planned.data() - in.first, in.y0, in.z0,
                                             form);
                }
                if (plain != planned) {
                    ForcePackedKernel(active);
                    ASSERT_TRUE(laidOut);
                    FAIL() << PackedKernelName(k) << " frame " << frame << " row " << r << " "
                           << test::FormName(form) << " " << test::Describe(in);
                }
            }
            EXPECT_TRUE(laidOut) << test::Describe(in);
        }
        ForcePackedKernel(active);
    }
}

}  // namespace
}  // namespace glint
