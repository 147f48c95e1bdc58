// The MMX kernel against the plain-integer one on many random rows: all three forms,
// coordinates over the whole range, steps 0 .. 0x10000, 0 .. 40 octaves, column
// ranges anywhere, rows that already hold values. The plain form mirrors the
// instructions' wrap-around and saturation, so the two agree for any lattice, also
// one with values above 32767 that no fill produces.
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
    in.end = in.first + static_cast<int32_t>(gen() % 27) - 2;
    return in;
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
        std::vector<int32_t> plain(static_cast<size_t>(in.Columns()) + 1);
        for (int32_t& e : plain) e = static_cast<int32_t>(gen());
        std::vector<int32_t> mmx = plain;
        test::AddKernel(PackedKernel::Plain, &lattice, plain.data() - in.first, in, form);
        test::AddKernel(PackedKernel::Mmx, &lattice, mmx.data() - in.first, in, form);
        if (plain == mmx) continue;
        size_t column = 0;
        while (plain[column] == mmx[column]) ++column;
        FAIL() << c.name << " (seed " << c.seed << ") row " << i << ": " << test::FormName(form)
               << " " << test::Describe(in) << ": column " << in.first + int32_t(column)
               << " plain " << plain[column] << " mmx " << mmx[column];
    }
}

class KernelAgreement : public testing::Test {
  protected:
    void SetUp() override {
        if (!PackedKernelSupported(PackedKernel::Mmx)) GTEST_SKIP() << "no MMX on this processor";
    }
};

TEST_F(KernelAgreement, FifteenBitLattices) {
    ExpectKernelsAgree({"15-bit lattices", {Contents::FifteenBit, Contents::Filled}, 100000, 1});
}

TEST_F(KernelAgreement, AnyLatticeContents) {
    ExpectKernelsAgree(
        {"any contents", {Contents::SixteenBit, Contents::AnyWord, Contents::Extremes}, 30000, 2});
}

}  // namespace
}  // namespace glint
