// Every seed input of the fuzz harnesses, run through the harness it was made
// for, with all of the harness's checks: statuses against the documented model,
// getters against what was set, buffers of exactly the documented size, pixels
// against their sources, reference counts against the references held. A failed
// check aborts the program with the check's message (GLINTFX_FUZZ_TRACE=1 prints
// the input as a sequence of calls).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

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

std::string InputName(const testing::TestParamInfo<size_t>& info) {
    std::string name = std::string(kCorpus[info.param].harness) + "_" + kCorpus[info.param].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorpusReplay, testing::Range(size_t{0}, kCorpusSize), InputName);

}  // namespace
}  // namespace glint::test
