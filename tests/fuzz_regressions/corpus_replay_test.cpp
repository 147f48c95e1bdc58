// Every seed input of the fuzz harnesses, run through the harness it was made
// for, with all of the harness's checks: statuses against the documented model,
// getters against what was set, buffers of exactly the documented size, pixels
// against their sources, reference counts against the references held. A failed
// check aborts the program with the check's message (GLINTFX_FUZZ_TRACE=1 prints
// the input as a sequence of calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_regressions/corpus.h"

extern "C" int glintfx_palette_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_displacement_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_server_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_server_fuzzer_init(int* argc, char*** argv);

namespace glint::test {
namespace {

using Entry = int (*)(const uint8_t*, size_t);

Entry EntryFor(const std::string& harness) {
    if (harness == "palette_fuzzer") return glintfx_palette_fuzzer_input;
    if (harness == "displacement_fuzzer") return glintfx_displacement_fuzzer_input;
    if (harness == "server_fuzzer") {
        static const int initialized = glintfx_server_fuzzer_init(nullptr, nullptr);
        (void)initialized;
        return glintfx_server_fuzzer_input;
    }
    return nullptr;
}

class CorpusReplay : public testing::TestWithParam<size_t> {};

TEST_P(CorpusReplay, PassesTheHarnessChecks) {
    const CorpusInput& input = kCorpus[GetParam()];
    const Entry entry = EntryFor(input.harness);
    ASSERT_NE(entry, nullptr) << "no harness " << input.harness;
    EXPECT_EQ(entry(input.data, input.size), 0);
}

TEST(CorpusReplay, EveryHarnessHasSeeds) {
    for (const char* harness : {"palette_fuzzer", "displacement_fuzzer", "server_fuzzer"}) {
        size_t seeds = 0;
        for (size_t i = 0; i < kCorpusSize; ++i)
            seeds += std::strcmp(kCorpus[i].harness, harness) == 0;
        EXPECT_GE(seeds, 3u) << harness;
    }
}

// Deterministic mutations of every seed, so the ordinary suites (the 32-bit build
// under Wine too) reach beyond the seeds themselves while every run sees the same
// inputs. Each mutant takes one to four edits of the kinds libFuzzer makes.
constexpr uint32_t kMutantsPerSeed = 64;
// Seeds named large_* render frames of megabytes; their mutants mostly do too.
constexpr uint32_t kMutantsPerLargeSeed = 16;

class Mutator {
  public:
    explicit Mutator(uint64_t seed) : state_(seed) {}
    uint32_t Next() {  // splitmix64, upper half
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

    void Mutate(std::vector<uint8_t>& bytes) {
        static const uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x20, 0x40, 0x10};
        const uint32_t edits = 1 + Below(4);
        for (uint32_t e = 0; e < edits; ++e) {
            const uint32_t at = Below(static_cast<uint32_t>(bytes.size()) + 1);
            switch (Below(6)) {
                case 0:  // flip a bit
                    if (at < bytes.size()) bytes[at] ^= static_cast<uint8_t>(1u << Below(8));
                    break;
                case 1:  // a random byte
                    if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(Next());
                    break;
                case 2:  // a boundary byte
                    if (at < bytes.size()) bytes[at] = kInteresting[Below(sizeof kInteresting)];
                    break;
                case 3:  // insert a byte
                    bytes.insert(bytes.begin() + at, static_cast<uint8_t>(Next()));
                    break;
                case 4:  // erase up to 4 bytes
                    if (at < bytes.size())
                        bytes.erase(
                            bytes.begin() + at,
                            bytes.begin() + std::min<size_t>(bytes.size(), at + 1 + Below(4)));
                    break;
                default:  // repeat a piece, as a sequence of calls repeats
                    if (at < bytes.size()) {
                        const size_t length = std::min<size_t>(bytes.size() - at, 1 + Below(16));
                        const std::vector<uint8_t> piece(bytes.begin() + at,
                                                         bytes.begin() + at + length);
                        bytes.insert(bytes.begin() + Below(static_cast<uint32_t>(bytes.size()) + 1),
                                     piece.begin(), piece.end());
                    }
                    break;
            }
        }
    }

  private:
    uint64_t state_;
};

// The mutants of one seed follow from its name alone, not from its place.
uint64_t SeedOf(const CorpusInput& input) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char* text : {input.harness, "/", input.name})
        for (const char* c = text; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    return h;
}

class CorpusMutants : public testing::TestWithParam<size_t> {};

TEST_P(CorpusMutants, PassTheHarnessChecks) {
    const CorpusInput& input = kCorpus[GetParam()];
    const Entry entry = EntryFor(input.harness);
    ASSERT_NE(entry, nullptr) << "no harness " << input.harness;
    Mutator mutator(SeedOf(input));
    const bool large = std::strncmp(input.name, "large_", 6) == 0;
    for (uint32_t m = 0; m < (large ? kMutantsPerLargeSeed : kMutantsPerSeed); ++m) {
        std::vector<uint8_t> bytes(input.data, input.data + input.size);
        mutator.Mutate(bytes);
        // A failed check aborts with its message; GLINTFX_FUZZ_TRACE=1 prints
        // every mutant as its sequence of calls.
        EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << "mutant " << m;
    }
}

std::string InputName(const testing::TestParamInfo<size_t>& info) {
    std::string name = std::string(kCorpus[info.param].harness) + "_" + kCorpus[info.param].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorpusReplay, testing::Range(size_t{0}, kCorpusSize), InputName);
INSTANTIATE_TEST_SUITE_P(Seeds, CorpusMutants, testing::Range(size_t{0}, kCorpusSize), InputName);

}  // namespace
}  // namespace glint::test
