// What the fuzz harnesses found, each as the sequence of calls that showed it.
//
// All three are of one kind and show on the 32-bit target (the Windows build,
// run under Wine): there an array new of more than PTRDIFF_MAX bytes (2 GiB)
// throws std::bad_array_new_length even in its nothrow form, before any
// allocation function is called. The exception left the operation, which has to
// answer with a status, and ended the host's process. Such a size now counts as
// a failed allocation.
//
// The calls run with the harnesses' allocation gate armed, which fails every
// allocation above 4 MiB: on a 64-bit build the same sizes are then refused as
// they would be on a machine without the memory, so the tests need none and
// hold on both targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "effects/palette/palette_noise_effect.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/counting_unknown.h"

namespace glint::test {
namespace {

using fuzz::ArmedCall;

// displacement_fuzzer: SetOutputFormat(903666688, 24, 32). Each row buffer of
// that width needs 3.4 GiB. Such widths are now above the widest output accepted
// and refused before anything is allocated.
TEST(FuzzFinding, DisplacementRowsBeyondTheArrayLimitAreAFailedAllocation) {
    CountingUnknown outer;
    std::unique_ptr<DisplacementEffect> fx(new DisplacementEffect(&outer));
    IDisplacementEffect* i = fx.get();
    ASSERT_EQ(i->Initialize(1, 18, 0), S_OK);
    ASSERT_EQ(i->SetSourceFormat(4, 4, 32), S_OK);
    {
        ArmedCall armed;
        EXPECT_EQ(i->SetOutputFormat(903666688, 24, 32), E_INVALIDARG);
        EXPECT_EQ(fuzz::AllocationGate::Count(), 0u);
    }
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    EXPECT_EQ(fx->UNoiseRow(), nullptr);
    EXPECT_EQ(fx->VNoiseRow(), nullptr);

    // 0x1FFFFFFF entries are 4 bytes short of 2 GiB: refused, nothing asked for.
    {
        ArmedCall armed;
        EXPECT_EQ(i->SetOutputFormat(0x1FFFFFFF, 1, 32), E_INVALIDARG);
        EXPECT_EQ(fuzz::AllocationGate::Count(), 0u);
    }
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);

    // The widest accepted row is one the gate grants; a failure of its allocation
    // is not reported and leaves no rows.
    fuzz::AllocationGate::FailInNextCall(2);
    {
        ArmedCall armed;
        EXPECT_EQ(i->SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 0, 32), S_OK);
        EXPECT_EQ(fuzz::AllocationGate::Count(), 2u);  // both rows asked for, the second refused
    }
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    EXPECT_EQ(fx->UNoiseRow(), nullptr);

    // Without rows Render refuses; a frame whose rows can be made renders again.
    std::vector<uint32_t> destination(16), source(16, 0x11223344u);
    EXPECT_EQ(i->Render(0, destination.data(), 16, source.data(), 16), E_FAIL);
    ASSERT_EQ(i->SetOutputFormat(4, 4, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowCapacity(), 4u);
    ASSERT_EQ(i->SetAmplitude(0, 0), S_OK);
    EXPECT_EQ(i->Render(0, destination.data(), 16, source.data(), 16), S_OK);
    EXPECT_EQ(destination, source);
    EXPECT_EQ(i->Release(), 0u);
}

// palette_fuzzer: SetPalette(2147483648, palette) after a usable palette. The
// previous palette is released before the copy is made, as documented.
TEST(FuzzFinding, PaletteCopyBeyondTheArrayLimitIsAFailedAllocation) {
    CountingUnknown outer;
    std::unique_ptr<PaletteNoiseEffect> fx(new PaletteNoiseEffect(&outer));
    IPaletteNoiseEffect* i = fx.get();
    const std::vector<uint8_t> palette(1024, 0x5A);
    ASSERT_EQ(i->SetPalette(1024, palette.data()), S_OK);
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        {
            ArmedCall armed;
            // No byte is read: the copy is refused before anything is copied.
            EXPECT_EQ(i->SetPalette(size, palette.data()), E_OUTOFMEMORY);
        }
        EXPECT_EQ(fx->PaletteSize(), 0u);
    }
    // 0x7FFFFFFC bytes are the largest copy that is asked for (and refused by the gate).
    {
        ArmedCall armed;
        EXPECT_EQ(i->SetPalette(0x7FFFFFFCu, palette.data()), E_OUTOFMEMORY);
        EXPECT_EQ(fuzz::AllocationGate::Count(), 1u);
    }

    // With no palette a plain Render with a source refuses.
    ASSERT_EQ(i->SetOutputFormat(2, 2, 32), S_OK);
    std::vector<uint32_t> destination(4, 7);
    const std::vector<uint8_t> source(4, 1);
    EXPECT_EQ(i->Render(0, destination.data(), 8, source.data(), 2), E_FAIL);
    EXPECT_EQ(destination, std::vector<uint32_t>(4, 7));
    EXPECT_EQ(i->Release(), 0u);
}

// The same helper sizes the background copy: 0x4000 x 0x8001 pixels are
// 0x80010000 bytes, within the documented 0xFFFFFFFF but above 2 GiB.
TEST(FuzzFinding, BackgroundCopyBeyondTheArrayLimitIsAFailedAllocation) {
    CountingUnknown outer;
    std::unique_ptr<PaletteNoiseEffect> fx(new PaletteNoiseEffect(&outer));
    IPaletteNoiseEffect* i = fx.get();
    const std::vector<uint32_t> small(6, 0x00ABCDEFu);
    ASSERT_EQ(i->SetBackground(small.data(), 3, 2, 32), S_OK);
    const void* kept = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(i->GetBackground(&kept, &w, &h), S_OK);
    {
        ArmedCall armed;
        EXPECT_EQ(i->SetBackground(small.data(), 0x4000, 0x8001, 32), E_OUTOFMEMORY);
    }
    // The previous background stays.
    const void* now = nullptr;
    ASSERT_EQ(i->GetBackground(&now, &w, &h), S_OK);
    EXPECT_EQ(now, kept);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(static_cast<const uint32_t*>(now)[5], 0x00ABCDEFu);
    EXPECT_EQ(i->Release(), 0u);
}

}  // namespace
}  // namespace glint::test
