// The row buffers of the widest output are address space, not memory, until a
// render reaches them: SetOutputFormat makes them zeroed without touching their
// pages, so a frame of no rows at the widest width costs next to nothing. Read
// from the process's resident set, which only Linux reports this way (and which
// ThreadSanitizer's allocator inflates).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "server/exports.h"
#include "tests/server/com_checks.h"

#if defined(__SANITIZE_THREAD__)
#define GLINTFX_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLINTFX_TEST_TSAN 1
#endif
#endif

namespace glint::test {
namespace {

#if defined(__linux__) && !defined(GLINTFX_TEST_TSAN)
int64_t ResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &size, &resident);
    std::fclose(file);
    return read == 2 ? int64_t{resident} * 4096 : -1;
}
#endif

template <class Effect>
Effect* MakeEffect(IUnknown* host, const IID& iid) {
    void* out = nullptr;
    return host->QueryInterface(iid, &out) == S_OK ? static_cast<Effect*>(out) : nullptr;
}

TEST(RowResidency, WidestOutputWithoutRowsCommitsNoRowMemory) {
#if !defined(__linux__)
    GTEST_SKIP() << "no resident-set figure here";
#elif defined(GLINTFX_TEST_TSAN)
    GTEST_SKIP() << "ThreadSanitizer touches the shadow of every allocation";
#else
    void* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &factory), S_OK);
    void* out = nullptr;
    ASSERT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IUnknown, &out),
              S_OK);
    static_cast<IClassFactory*>(factory)->Release();
    auto* host = static_cast<IUnknown*>(out);
    auto* palette = MakeEffect<IPaletteNoiseEffect>(host, IID_IPaletteNoiseEffect);
    auto* displacement = MakeEffect<IDisplacementEffect>(host, IID_IDisplacementEffect);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(displacement, nullptr);
    ASSERT_EQ(palette->Initialize(1, 17, 0), S_OK);
    ASSERT_EQ(displacement->Initialize(1, 18, 0), S_OK);

    // One 4 MiB row for the palette effect, two for the displacement effect.
    const int64_t rowBytes = int64_t{GLINTFX_MAX_OUTPUT_WIDTH} * 4;
    const int64_t before = ResidentBytes();
    ASSERT_GT(before, 0);
    ASSERT_EQ(palette->SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 0, 32), S_OK);
    ASSERT_EQ(displacement->SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 0, 32), S_OK);
    const int64_t grown = ResidentBytes() - before;
    EXPECT_LT(grown, rowBytes) << "three rows of " << rowBytes << " bytes were made";

    palette->Release();
    displacement->Release();
    EXPECT_EQ(host->Release(), 0u);
#endif
}

}  // namespace
}  // namespace glint::test
