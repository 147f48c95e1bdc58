// The seeded lattice fill and the processor probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "noise/noise.h"
#include "noise/packed_kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace glint {
namespace {

constexpr uint32_t kSeeds[] = {0, 1, 12345, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

struct FormCase {
    int32_t usePackedArithmetic;
    uint32_t largest;
};
constexpr FormCase kForms[] = {{0, 0xFFFF}, {1, 0x7FFF}};

// Every entry is written (the sentinel is above both ranges) and within its form.
TEST(FillNoiseLattice, EntriesStayWithinTheirForm) {
    for (const FormCase& f : kForms) {
        for (uint32_t seed : kSeeds) {
            NoiseLattice lattice;
            for (uint32_t& e : lattice.entry) e = 0xFFFFFFFF;
            FillNoiseLattice(lattice, f.usePackedArithmetic, seed);
            uint32_t largest = 0;
            for (int k = 0; k < kNoiseLatticeEntries; ++k) {
                ASSERT_LE(lattice.entry[k], f.largest)
                    << "form " << f.usePackedArithmetic << " seed " << seed << " entry " << k;
                largest = std::max(largest, lattice.entry[k]);
            }
            // 768 products reach into the top bit of the form
            EXPECT_GT(largest, f.largest / 2) << "form " << f.usePackedArithmetic;
        }
    }
}

// Entry k is built from draws 2k and 2k + 1 after srand(seed).
TEST(FillNoiseLattice, EachEntryIsTheProductOfTwoDraws) {
    for (uint32_t seed : kSeeds) {
        NoiseLattice sixteen, fifteen;
        FillNoiseLattice(sixteen, 0, seed);
        FillNoiseLattice(fifteen, 1, seed);
        std::srand(seed);
        for (int k = 0; k < kNoiseLatticeEntries; ++k) {
            const uint32_t a = static_cast<uint32_t>(std::rand());
            const uint32_t b = static_cast<uint32_t>(std::rand());
            ASSERT_EQ(sixteen.entry[k], (a * b) & 0xFFFF) << "seed " << seed << " entry " << k;
            ASSERT_EQ(fifteen.entry[k], ((a * b) >> 1) & 0x7FFF)
                << "seed " << seed << " entry " << k;
        }
    }
}

TEST(FillNoiseLattice, FifteenBitFormIsTheSixteenBitFormHalved) {
    for (uint32_t seed : kSeeds) {
        NoiseLattice sixteen, fifteen;
        FillNoiseLattice(sixteen, 0, seed);
        FillNoiseLattice(fifteen, 1, seed);
        for (int k = 0; k < kNoiseLatticeEntries; ++k)
            ASSERT_EQ(fifteen.entry[k], sixteen.entry[k] >> 1) << "seed " << seed << " entry " << k;
    }
}

// The fill reseeds the shared generator and leaves it exactly 1536 draws on.
TEST(FillNoiseLattice, LeavesTheGenerator1536DrawsPastTheSeed) {
    for (const FormCase& f : kForms) {
        for (uint32_t seed : kSeeds) {
            std::srand(seed ^ 0x5555);
            std::rand();
            NoiseLattice lattice;
            FillNoiseLattice(lattice, f.usePackedArithmetic, seed);
            const int next = std::rand();
            std::srand(seed);
            for (int i = 0; i < 1536; ++i) std::rand();
            EXPECT_EQ(next, std::rand()) << "form " << f.usePackedArithmetic << " seed " << seed;
        }
    }
}

TEST(FillNoiseLattice, SameSeedGivesTheSameLattice) {
    for (const FormCase& f : kForms) {
        NoiseLattice once, again;
        FillNoiseLattice(once, f.usePackedArithmetic, 99);
        FillNoiseLattice(again, f.usePackedArithmetic, 100);
        EXPECT_NE(0, std::memcmp(once.entry, again.entry, sizeof once.entry));
        FillNoiseLattice(again, f.usePackedArithmetic, 99);
        EXPECT_EQ(0, std::memcmp(once.entry, again.entry, sizeof once.entry))
            << "form " << f.usePackedArithmetic;
    }
}

bool CpuidReportsMmx() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx >> 23) & 1;  // EDX bit 23: MMX
#else
    return false;
#endif
}

// Restores the command line's forcing of the probe after a test.
class ProbeTest : public testing::Test {
  protected:
    void SetUp() override { saved_ = ForcedPackedArithmetic(); }
    void TearDown() override { ForcePackedArithmetic(saved_); }
    int32_t saved_ = -1;
};

TEST_F(ProbeTest, AgreesWithTheProcessor) {
    ForcePackedArithmetic(-1);
    const int32_t flag = ProbePackedArithmetic();
    EXPECT_EQ(flag, CpuidReportsMmx() ? 1 : 0);
    EXPECT_EQ(ProcessorHasMmx(), CpuidReportsMmx());
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(flag, 1) << "every x86 processor this runs on has MMX";
    ClearPackedState();  // the instruction the probe stands for executes
#endif
}

TEST_F(ProbeTest, ForcingOverridesTheProcessor) {
    for (int32_t forced : {0, 1, 0}) {
        ForcePackedArithmetic(forced);
        const int32_t flag = ProbePackedArithmetic();
        EXPECT_EQ(flag, forced);
    }
    ForcePackedArithmetic(-1);
    const int32_t flag = ProbePackedArithmetic();
    EXPECT_EQ(flag, CpuidReportsMmx() ? 1 : 0);
}

// The probe's answer chooses the form of the fill.
TEST_F(ProbeTest, ScalarProcessorGetsTheSixteenBitLattice) {
    ForcePackedArithmetic(0);
    const int32_t flag = ProbePackedArithmetic();
    ASSERT_EQ(flag, 0);
    NoiseLattice probed, sixteen;
    FillNoiseLattice(probed, flag, 5);
    FillNoiseLattice(sixteen, 0, 5);
    EXPECT_EQ(0, std::memcmp(probed.entry, sixteen.entry, sizeof probed.entry));
}

// Restores the command line's choice of kernel after a test.
class KernelChoiceTest : public testing::Test {
  protected:
    void SetUp() override { saved_ = ActivePackedKernel(); }
    void TearDown() override { ForcePackedKernel(saved_); }
    PackedKernel saved_ = PackedKernel::Plain;
};

// The compiler's own processor query (CPUID and, for AVX2, the system's saving of
// the ymm state) as the second opinion on the engine's.
bool CompilerReports(PackedKernel kernel) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    switch (kernel) {
        case PackedKernel::Plain:
            return true;
        case PackedKernel::Mmx:
            return __builtin_cpu_supports("mmx");
        case PackedKernel::Sse2:
            return __builtin_cpu_supports("sse2");
        case PackedKernel::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return kernel == PackedKernel::Plain;
#endif
}

TEST_F(KernelChoiceTest, SupportFollowsTheProcessorQuery) {
    for (PackedKernel k : kAllPackedKernels)
        EXPECT_EQ(PackedKernelSupported(k), CompilerReports(k)) << PackedKernelName(k);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_TRUE(PackedKernelSupported(PackedKernel::Mmx));
#endif
}

TEST_F(KernelChoiceTest, DefaultIsTheFastestSupported) {
    ResetPackedKernel();
    PackedKernel fastest = PackedKernel::Plain;
    for (PackedKernel k : kAllPackedKernels)  // slowest first
        if (PackedKernelSupported(k)) fastest = k;
    EXPECT_EQ(ActivePackedKernel(), fastest) << PackedKernelName(ActivePackedKernel());
}

TEST_F(KernelChoiceTest, ForcingSelectsTheKernel) {
    for (PackedKernel k : kAllPackedKernels) {
        if (!PackedKernelSupported(k)) continue;
        ForcePackedKernel(k);
        EXPECT_EQ(ActivePackedKernel(), k);
    }
}

}  // namespace
}  // namespace glint
