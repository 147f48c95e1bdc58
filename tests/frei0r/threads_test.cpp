// Both plugins driven from many threads at once, as a multi-threaded host drives
// them: instances of the two filters are constructed, reseeded, updated and
// destroyed concurrently. Every frame must be the one the same calls give on one
// thread; under ThreadSanitizer the run must also report nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "noise/packed_kernels.h"
#include "tests/frei0r/harness.h"

namespace glint::test {
namespace {

constexpr int kWidth = 40, kHeight = 24, kThreads = 8, kRounds = 6;

struct Filter {
    std::string (*path)();
    int seedParam;
};
const Filter kFilters[] = {{DisplacePluginPath, kDisplaceSeed}, {PalettePluginPath, kPaletteSeed}};

// What one thread does with one instance of a filter: seed it, render, reseed
// twice (the second time with a seed another thread uses), render after each.
std::vector<std::vector<uint32_t>> Script(const Frei0rPlugin& plugin, const Filter& filter,
                                          int thread, const std::vector<uint32_t>& in) {
    std::vector<std::vector<uint32_t>> frames;
    Frei0rInstance fx(plugin, kWidth, kHeight);
    const double seeds[] = {(thread + 1) / 32.0, (thread + 9) / 32.0,
                            ((thread + 1) % kThreads + 1) / 32.0};
    for (int step = 0; step < 3; ++step) {
        fx.SetNumber(filter.seedParam, seeds[step]);
        frames.push_back(fx.Update(0.2 + 0.04 * (thread + step), in));
    }
    return frames;
}

class Frei0rThreadsTest : public testing::Test {
  protected:
    // The plugins carry their own core, which the probe seam does not reach.
    static void SetUpTestSuite() { ForcePackedArithmetic(-1); }
};

TEST_F(Frei0rThreadsTest, BothFiltersConstructedAndReseededOnManyThreads) {
    Frei0rPlugin displace(kFilters[0].path()), palette(kFilters[1].path());
    ASSERT_TRUE(displace.Loaded()) << displace.Error();
    ASSERT_TRUE(palette.Loaded()) << palette.Error();
    const Frei0rPlugin* plugins[] = {&displace, &palette};
    const std::vector<uint32_t> in = TestImage(kWidth, kHeight, 21);

    // expected[filter][thread]: the script run alone.
    std::vector<std::vector<std::vector<std::vector<uint32_t>>>> expected(2);
    for (int f = 0; f < 2; ++f)
        for (int t = 0; t < kThreads; ++t)
            expected[f].push_back(Script(*plugins[f], kFilters[f], t, in));

    // Every thread runs the scripts of both filters, alternating which comes
    // first, so that constructions and reseeds of the two plugins overlap.
    std::vector<int> mismatches(kThreads, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < 2; ++k) {
                    const int f = (t + round + k) % 2;
                    if (Script(*plugins[f], kFilters[f], t, in) != expected[f][t]) ++mismatches[t];
                }
            }
        });
    go = true;
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A host's own rand() goes on as if no filter had been seeded.
TEST_F(Frei0rThreadsTest, SeedingLeavesTheHostsRandAlone) {
    const std::vector<uint32_t> in = TestImage(kWidth, kHeight, 22);
    for (const Filter& filter : kFilters) {
        Frei0rPlugin plugin(filter.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        std::srand(31337);
        std::vector<int> expected;
        for (int i = 0; i < 4; ++i) expected.push_back(std::rand());
        std::srand(31337);
        std::vector<int> got;
        for (int i = 0; i < 4; ++i) {
            Frei0rInstance fx(plugin, kWidth, kHeight);
            fx.SetNumber(filter.seedParam, (i + 3) / 16.0);
            fx.Update(0.5, in);
            got.push_back(std::rand());
        }
        EXPECT_EQ(got, expected) << filter.path();
    }
}

}  // namespace
}  // namespace glint::test
