// The seeded lattice fill and the processor probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// The Windows C run-time's rand() after srand(seed), written out here apart from
// the library's generator: the state advances as state * 214013 + 2531011 modulo
// 2^32 and each draw is bits 16..30 of it.
std::vector<uint32_t> RunTimeDraws(uint32_t seed, int count) {
    std::vector<uint32_t> draws;
    uint64_t state = seed;
    for (int i = 0; i < count; ++i) {
        state = (state * 214013 + 2531011) % 4294967296u;
        draws.push_back(static_cast<uint32_t>(state / 65536 % 32768));
    }
    return draws;
}

struct DrawCase {
    uint32_t seed;
    uint32_t first[6];
};
// The run-time's own first draws: 41, 18467, 6334 ... after srand(1) is the
// sequence every Windows program has seen. Bit 31 of the seed never reaches bits
// 16..30 of the state, so 0 and 0x80000000 draw alike.
constexpr DrawCase kRunTimeDraws[] = {
    {0, {38, 7719, 21238, 2437, 8855, 11797}},
    {1, {41, 18467, 6334, 26500, 19169, 15724}},
    {12345, {7584, 19164, 25795, 22125, 5828, 23405}},
    {0x7FFFFFFF, {35, 29739, 3374, 11141, 31308, 7870}},
    {0x80000000, {38, 7719, 21238, 2437, 8855, 11797}},
    {0xFFFFFFFF, {35, 29739, 3374, 11141, 31308, 7870}},
};

TEST(LatticeRandom, DrawsTheWindowsRunTimeSequence) {
    for (const DrawCase& c : kRunTimeDraws) {
        const std::vector<uint32_t> reference = RunTimeDraws(c.seed, 6);
        LatticeRandom generator(c.seed);
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(reference[i], c.first[i]) << "seed " << c.seed << " draw " << i;
            ASSERT_EQ(generator.Next(), c.first[i]) << "seed " << c.seed << " draw " << i;
        }
    }
}

// Where the fill takes the process's generator, that generator must be the one
// the lattice is defined by; the Windows run-time's is.
TEST(LatticeRandom, IsTheProcessGeneratorWhereTheFillUsesIt) {
    if (!kLatticeDrawsFromProcessRandom) GTEST_SKIP() << "the fill has its own generator here";
    for (uint32_t seed : kSeeds) {
        const std::vector<uint32_t> reference = RunTimeDraws(seed, 4000);
        std::srand(seed);
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(static_cast<uint32_t>(std::rand()), reference[i])
                << "seed " << seed << " draw " << i;
    }
}

// Entry k is built from draws 2k and 2k + 1 after seeding.
TEST(FillNoiseLattice, EachEntryIsTheProductOfTwoDraws) {
    for (uint32_t seed : kSeeds) {
        NoiseLattice sixteen, fifteen;
        FillNoiseLattice(sixteen, 0, seed);
        FillNoiseLattice(fifteen, 1, seed);
        const std::vector<uint32_t> draws = RunTimeDraws(seed, 2 * kNoiseLatticeEntries);
        for (int k = 0; k < kNoiseLatticeEntries; ++k) {
            const uint32_t a = draws[2 * k], b = draws[2 * k + 1];
            ASSERT_EQ(sixteen.entry[k], (a * b) & 0xFFFF) << "seed " << seed << " entry " << k;
            ASSERT_EQ(fifteen.entry[k], ((a * b) >> 1) & 0x7FFF)
                << "seed " << seed << " entry " << k;
        }
    }
}

// FNV-1a over the entries' little-endian bytes.
uint64_t Digest(const NoiseLattice& lattice) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint32_t e : lattice.entry)
        for (int byte = 0; byte < 4; ++byte) {
            h ^= (e >> (8 * byte)) & 0xFF;
            h *= 0x100000001b3u;
        }
    return h;
}

// Whole lattices pinned, so that no change of the draws, their order or the
// product goes unnoticed on either build.
TEST(FillNoiseLattice, PinnedLattices) {
    struct Pinned {
        uint32_t seed;
        int32_t form;
        uint32_t first[4];
        uint32_t last;
        uint64_t digest;
    };
    const Pinned cases[] = {
        {1, 0, {36251, 13304, 13292, 50548}, 65206, 0x4efc77ad449c9f0bu},
        {1, 1, {18125, 6652, 6646, 25274}, 32603, 0xfa37da8888cb642eu},
        {12345, 0, {46464, 26887, 23924, 31817}, 56345, 0xb8c1c4b2f255282eu},
        {12345, 1, {23232, 13443, 11962, 15908}, 28172, 0x68f82538e0deb14du},
        {0xFFFFFFFF, 0, {57825, 37606, 44136, 64065}, 13480, 0x5fe7cde3acd87881u},
        {0xFFFFFFFF, 1, {28912, 18803, 22068, 32032}, 6740, 0xcc217517d4df5126u},
    };
    for (const Pinned& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " form " + std::to_string(c.form));
        NoiseLattice lattice;
        FillNoiseLattice(lattice, c.form, c.seed);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(lattice.entry[k], c.first[k]) << "entry " << k;
        EXPECT_EQ(lattice.entry[kNoiseLatticeEntries - 1], c.last);
        EXPECT_EQ(Digest(lattice), c.digest);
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

// Windows: the fill reseeds the run-time's generator and leaves it exactly 1536
// draws on, as the DLL always has.
TEST(FillNoiseLattice, LeavesTheGenerator1536DrawsPastTheSeed) {
    if (!kLatticeDrawsFromProcessRandom) GTEST_SKIP() << "the fill has its own generator here";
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

// Elsewhere the process's generator goes on as if no fill had happened.
TEST(FillNoiseLattice, LeavesTheProcessGeneratorAlone) {
    if (kLatticeDrawsFromProcessRandom) GTEST_SKIP() << "the fill reseeds the process's generator";
    for (const FormCase& f : kForms) {
        for (uint32_t seed : kSeeds) {
            const unsigned host = seed ^ 0x5555;
            std::srand(host);
            std::vector<int> expected;
            for (int i = 0; i < 8; ++i) expected.push_back(std::rand());
            std::srand(host);
            std::vector<int> got;
            for (int i = 0; i < 8; ++i) {
                NoiseLattice lattice;
                FillNoiseLattice(lattice, f.usePackedArithmetic, seed + i);
                got.push_back(std::rand());
            }
            EXPECT_EQ(got, expected) << "form " << f.usePackedArithmetic << " seed " << seed;
        }
    }
}

// Fills on many threads at once, each of its own seed, give what a fill alone
// gives (and, under ThreadSanitizer, touch nothing they share).
TEST(FillNoiseLattice, ConcurrentFillsDoNotDisturbEachOther) {
    if (kLatticeDrawsFromProcessRandom) GTEST_SKIP() << "the fill draws from a shared generator";
    constexpr int kThreads = 8, kRounds = 50;
    std::vector<NoiseLattice> got(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                FillNoiseLattice(got[t], t & 1, 1000 + static_cast<uint32_t>(t));
        });
    go = true;
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) {
        NoiseLattice alone;
        FillNoiseLattice(alone, t & 1, 1000 + static_cast<uint32_t>(t));
        EXPECT_EQ(0, std::memcmp(alone.entry, got[t].entry, sizeof alone.entry)) << "thread " << t;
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

// What the probe must answer: MMX on x86; without the x86 kernels (any other
// processor) the packed path in its plain-integer form is always there.
int32_t ExpectedProbe() {
    if (RequestedKernel().kind == KernelRequest::Kind::Scalar) return 0;  // GLINTFX_KERNEL
#ifdef GLINTFX_HAVE_X86_KERNELS
    return CpuidReportsMmx() ? 1 : 0;
#else
    return 1;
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
    EXPECT_EQ(flag, ExpectedProbe());
    EXPECT_EQ(ProcessorHasMmx(), CpuidReportsMmx());
#ifdef GLINTFX_HAVE_X86_KERNELS
    EXPECT_TRUE(ProcessorHasMmx()) << "every x86 processor this runs on has MMX";
    ClearPackedState();  // the instruction the probe stands for executes
#endif
}

// A build without the x86 kernels takes the packed path on the plain kernel, or
// on ARM64 on the NEON one, so its pictures are those of the MMX path.
TEST_F(ProbeTest, WithoutX86KernelsThePackedPathRunsPlain) {
#ifdef GLINTFX_HAVE_X86_KERNELS
    GTEST_SKIP() << "this build has the x86 kernels";
#else
#ifdef GLINTFX_HAVE_NEON_KERNELS
    const PackedKernel fastest = PackedKernel::Neon;
#else
    const PackedKernel fastest = PackedKernel::Plain;
#endif
    ForcePackedArithmetic(-1);
    EXPECT_EQ(ProbePackedArithmetic(), ExpectedProbe());
    ResetPackedKernel();
    const KernelRequest& request = RequestedKernel();
    const bool requested = request.kind == KernelRequest::Kind::Kernel &&
                           (request.kernel == PackedKernel::Plain || request.kernel == fastest);
    EXPECT_EQ(ActivePackedKernel(), requested ? request.kernel : fastest);
    for (PackedKernel k : kAllPackedKernels)
        EXPECT_EQ(PackedKernelSupported(k), k == PackedKernel::Plain || k == fastest)
            << PackedKernelName(k);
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
    EXPECT_EQ(flag, ExpectedProbe());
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
#ifdef GLINTFX_HAVE_X86_KERNELS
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
        case PackedKernel::Avx512:
#ifdef GLINTFX_AVX512_EMULATED_BUILD
            // On SIMDe's portable code, present wherever the AVX2 kernel is.
            return __builtin_cpu_supports("avx2");
#else
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        case PackedKernel::Neon:
            return false;
    }
    return false;
#elif defined(GLINTFX_HAVE_NEON_KERNELS)
    // Advanced SIMD is part of every ARMv8-A processor.
    return kernel == PackedKernel::Plain || kernel == PackedKernel::Neon;
#else
    return kernel == PackedKernel::Plain;
#endif
}

TEST_F(KernelChoiceTest, SupportFollowsTheProcessorQuery) {
    for (PackedKernel k : kAllPackedKernels)
        EXPECT_EQ(PackedKernelSupported(k), CompilerReports(k)) << PackedKernelName(k);
#ifdef GLINTFX_HAVE_X86_KERNELS
    EXPECT_TRUE(PackedKernelSupported(PackedKernel::Mmx));
#endif
}

// The kernel GLINTFX_KERNEL names where this processor has it, else the fastest.
TEST_F(KernelChoiceTest, DefaultIsTheRequestedOrTheFastestSupported) {
    ResetPackedKernel();
    PackedKernel expected = PackedKernel::Plain;
    for (PackedKernel k : kAllPackedKernels)  // slowest first
        if (PackedKernelSupported(k)) expected = k;
    const KernelRequest& request = RequestedKernel();
    if (request.kind == KernelRequest::Kind::Kernel && PackedKernelSupported(request.kernel))
        expected = request.kernel;
    EXPECT_EQ(ActivePackedKernel(), expected) << PackedKernelName(ActivePackedKernel());
}

TEST(KernelRequestTest, NamesOfTheEnvironmentVariable) {
    struct Case {
        const char* value;
        KernelRequest::Kind kind;
        PackedKernel kernel;
    };
    const Case cases[] = {
        {nullptr, KernelRequest::Kind::None, PackedKernel::Plain},
        {"", KernelRequest::Kind::None, PackedKernel::Plain},
        {"scalar", KernelRequest::Kind::Scalar, PackedKernel::Plain},
        {"plain", KernelRequest::Kind::Kernel, PackedKernel::Plain},
        {"mmx", KernelRequest::Kind::Kernel, PackedKernel::Mmx},
        {"sse2", KernelRequest::Kind::Kernel, PackedKernel::Sse2},
        {"avx2", KernelRequest::Kind::Kernel, PackedKernel::Avx2},
        {"avx512", KernelRequest::Kind::Kernel, PackedKernel::Avx512},
        {"neon", KernelRequest::Kind::Kernel, PackedKernel::Neon},
        {"AVX2", KernelRequest::Kind::Unknown, PackedKernel::Plain},
        {"avx", KernelRequest::Kind::Unknown, PackedKernel::Plain},
        {"sse2 ", KernelRequest::Kind::Unknown, PackedKernel::Plain},
    };
    for (const Case& c : cases) {
        const KernelRequest r = ParseKernelRequest(c.value);
        EXPECT_EQ(r.kind, c.kind) << (c.value ? c.value : "(unset)");
        if (c.kind == KernelRequest::Kind::Kernel) {
            EXPECT_EQ(r.kernel, c.kernel) << c.value;
        }
    }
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
