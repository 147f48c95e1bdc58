// Whole frames of both effects on every packed kernel, with and without column
// plans, against the frame that the plain-integer kernel renders row by row
// (plans off), bit for bit: random amplitudes, offsets, drifts, octaves 1 .. 40,
// scale exponents 0 .. 40, rectangles and frame counters. Each effect is set up
// once per case with the probe forced to report packed arithmetic, so that it
// selects its packed renderer; only the kernel behind the accumulation changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "effects/palette/palette_noise_effect.h"
#include "noise/packed_kernels.h"
#include "tests/noise/noise_test_support.h"
#include "tests/support/counting_unknown.h"

namespace glint {
namespace {

// Forces packed arithmetic for the test and restores the command line's choice.
class KernelFrames : public testing::Test {
  protected:
    // Both settings are read before packed arithmetic is forced, because a read after the forcing
    // would save the test's own value and hand it on to later tests.
    void SetUp() override {
        savedProbe_ = ForcedPackedArithmetic();
        savedKernel_ = ActivePackedKernel();
        ForcePackedArithmetic(1);
    }
    void TearDown() override {
        // Plans go back to on without a saved value to return to. The framework also calls this
        // after a fatal assertion, so a case that stops while plans are off and a kernel is forced
        // leaves neither behind.
        EnableColumnPlans(true);
        ForcePackedKernel(savedKernel_);
        ForcePackedArithmetic(savedProbe_);
    }
    // -1 stands for no forcing, where the processor itself decides.
    int32_t savedProbe_ = -1;
    PackedKernel savedKernel_ = PackedKernel::Plain;
};

// One setting under which a frame is rendered: the kernel behind the accumulation, and whether
// rows go through a column plan.
struct Way {
    PackedKernel kernel;
    bool plans;
    std::string Name() const {
        return std::string(PackedKernelName(kernel)) + (plans ? " planned" : " row by row");
    }
};

std::vector<Way> WaysToCompare() {
    std::vector<Way> ways;
    // The plain kernel without plans is left out because it renders the reference. With only Plain
    // and Sse2 supported this gives three ways: plain planned, sse2 planned and sse2 row by row.
    for (PackedKernel k : test::SupportedKernels())
        for (bool plans : {true, false})
            if (k != PackedKernel::Plain || plans) ways.push_back({k, plans});
    return ways;
}

// Both settings are global and last until the next call, so every render has to set them again
// before it draws.
void Use(const Way& way) {
    ForcePackedKernel(way.kernel);
    EnableColumnPlans(way.plans);
}

// One draw in three covers 0 .. 40, which includes exponents past the 31 bits a 32-bit word can
// shift by; the others stay within 0 .. 6.
int32_t Exponent(std::mt19937& gen) {
    return gen() % 3 == 0 ? static_cast<int32_t>(gen() % 41) : static_cast<int32_t>(gen() % 7);
}
// One draw in four is any 32-bit value, so products with the frame counter may wrap; the others
// are -4 .. 4. The cast comes before the subtraction, so that a remainder of 0 gives -4 and not a
// huge unsigned number.
int32_t Drift(std::mt19937& gen) {
    return gen() % 4 == 0 ? static_cast<int32_t>(gen()) : static_cast<int32_t>(gen() % 9) - 4;
}
int32_t Octaves(std::mt19937& gen) {
    return gen() % 4 == 0 ? 1 + static_cast<int32_t>(gen() % 40)
                          : 1 + static_cast<int32_t>(gen() % 6);
}
// Width and height must be at least 1, as both serve as divisors. Right and bottom are exclusive
// and the rectangle is never empty: with width 10 and left 7, right is 8 plus 0 .. 2, so 8 .. 10.
GlintRect RandomRect(std::mt19937& gen, int32_t width, int32_t height) {
    if (gen() % 3 == 0) return {0, 0, width, height};
    const int32_t left = static_cast<int32_t>(gen() % static_cast<uint32_t>(width));
    const int32_t top = static_cast<int32_t>(gen() % static_cast<uint32_t>(height));
    return {left, top, left + 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(width - left)),
            top + 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(height - top))};
}

std::string Describe(const GlintRect& r, uint32_t frame, int32_t octaves) {
    return "rect (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ") frame " +
           std::to_string(frame) + " octaves " + std::to_string(octaves);
}

TEST_F(KernelFrames, PaletteNoiseFramesAgree) {
    // The seed is fixed, so the case number in a failure message is enough for the same build to
    // reach that case again.
    std::mt19937 gen(41);
    const std::vector<Way> ways = WaysToCompare();
    for (int c = 0; c < 300; ++c) {
        // Declared before the effect, so that it is destroyed after it.
        test::CountingUnknown outer;
        std::unique_ptr<PaletteNoiseEffect> fx(new PaletteNoiseEffect(&outer));
        // Widths run from a single column, less than one group of eight, to 200 columns, which is
        // many groups.
        const int32_t width = 1 + static_cast<int32_t>(gen() % 200);
        const int32_t height = 1 + static_cast<int32_t>(gen() % 12);
        const bool keyed = gen() % 2 == 0;
        ASSERT_EQ(fx->Initialize(gen(), 17, 0), S_OK);
        ASSERT_EQ(fx->SetSourceFormat(width, height, 8), S_OK);
        ASSERT_EQ(fx->SetOutputFormat(width, height, 32), S_OK);
        std::vector<uint32_t> palette(256), background(size_t(width) * height);
        std::vector<uint8_t> source(size_t(width) * height);
        for (uint32_t& p : palette) p = gen();
        // About three in four background pixels hold the value set as colour key below, so a keyed
        // frame has both matching and other pixels.
        for (uint32_t& b : background) b = gen() % 4 ? 0x123456 : gen();
        for (uint8_t& s : source) s = static_cast<uint8_t>(gen());
        // 1024 is the palette's size in bytes, 256 entries of four.
        ASSERT_EQ(fx->SetPalette(1024, palette.data()), S_OK);
        if (keyed) {
            ASSERT_EQ(fx->SetBackground(background.data(), width, height, 32), S_OK);
            ASSERT_EQ(fx->SetColorKey(0x123456), S_OK);
            ASSERT_EQ(fx->SetTransparencyMode(1), S_OK);
        }
        // Without this check a fall back to another renderer would make all ways agree while no
        // packed kernel ran.
        ASSERT_EQ(fx->SelectedNoiseRenderer(), keyed ? RenderNoisePackedKeyed : RenderNoisePacked);
        const int32_t octaves = Octaves(gen);
        ASSERT_EQ(fx->SetAmplitude(1 + static_cast<int32_t>(gen() % 32)), S_OK);
        ASSERT_EQ(fx->SetIndexOffset(static_cast<int32_t>(gen() % 64) - 32), S_OK);
        ASSERT_EQ(fx->SetDrift(Drift(gen), Drift(gen)), S_OK);
        ASSERT_EQ(fx->SetScaleShifts(Exponent(gen), Exponent(gen), Exponent(gen)), S_OK);
        ASSERT_EQ(fx->SetOctaves(octaves), S_OK);
        const GlintRect rect = RandomRect(gen, width, height);
        ASSERT_EQ(fx->SetRect(&rect), S_OK);

        // The second frame reuses the effect and whatever plan state the last way left in it.
        for (int f = 0; f < 2; ++f) {
            const uint32_t frame = gen();
            // The output starts from a fixed pattern and is compared whole, so a write outside the
            // rectangle shows up as a difference. EXPECT is used because ASSERT cannot return from
            // a lambda that yields a value.
            const auto render = [&](const Way& way) {
                Use(way);
                std::vector<uint32_t> out(size_t(width) * height, 0xA5A5A5A5u);
                EXPECT_EQ(fx->Render(frame, out.data(), width * 4, source.data(), width), S_OK);
                return out;
            };
            const std::vector<uint32_t> reference = render({PackedKernel::Plain, false});
            // The plan's state is that of the latest render, so it has to be looked at before the
            // next one. Here it shows that switching plans off took effect for the reference.
            EXPECT_FALSE(NoiseColumnsPlanned(fx->ColumnPlan()));
            for (const Way& way : ways) {
                ASSERT_EQ(render(way), reference)
                    << way.Name() << (keyed ? " keyed " : " ") << "case " << c << " "
                    << Describe(rect, frame, octaves);
                // the planned renders did use a plan
                ASSERT_EQ(NoiseColumnsPlanned(fx->ColumnPlan()), way.plans) << way.Name();
            }
        }
    }
}

TEST_F(KernelFrames, DisplacementFramesAgree) {
    std::mt19937 gen(43);
    const std::vector<Way> ways = WaysToCompare();
    for (int c = 0; c < 300; ++c) {
        test::CountingUnknown outer;
        std::unique_ptr<DisplacementEffect> fx(new DisplacementEffect(&outer));
        const int32_t width = 1 + static_cast<int32_t>(gen() % 200);
        const int32_t height = 1 + static_cast<int32_t>(gen() % 12);
        // The source size is drawn apart from the output size, so the source may be smaller or
        // larger than the frame in either direction.
        const int32_t sourceWidth = 1 + static_cast<int32_t>(gen() % 220);
        const int32_t sourceHeight = 1 + static_cast<int32_t>(gen() % 14);
        ASSERT_EQ(fx->Initialize(gen(), 18, 0), S_OK);
        ASSERT_EQ(fx->SetSourceFormat(sourceWidth, sourceHeight, 32), S_OK);
        ASSERT_EQ(fx->SetOutputFormat(width, height, 32), S_OK);
        ASSERT_EQ(fx->NoiseRenderer(), RenderDisplacementPacked);
        std::vector<uint32_t> source(size_t(sourceWidth) * sourceHeight);
        // Each source pixel holds its own index, so a fetch from any wrong place changes the
        // output. In a source 100 wide, the value 205 can only come from column 5 of row 2.
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i);
        const int32_t octaves = Octaves(gen);
        // Amplitude 0 switches a field off; small ones keep most pixels unclamped.
        const auto amplitude = [&] {
            return gen() % 5 == 0 ? static_cast<int32_t>(gen() % 33)
                                  : static_cast<int32_t>(gen() % 12);
        };
        ASSERT_EQ(fx->SetAmplitude(amplitude(), amplitude()), S_OK);
        ASSERT_EQ(fx->SetDisplacementOffset(static_cast<int32_t>(gen() % 9) - 4,
                                            static_cast<int32_t>(gen() % 9) - 4),
                  S_OK);
        ASSERT_EQ(fx->SetDrift(Drift(gen), Drift(gen), Drift(gen), Drift(gen)), S_OK);
        ASSERT_EQ(fx->SetScaleShifts(Exponent(gen), Exponent(gen), Exponent(gen), Exponent(gen),
                                     Exponent(gen), Exponent(gen)),
                  S_OK);
        ASSERT_EQ(fx->SetOctaves(octaves), S_OK);
        const GlintRect rect = RandomRect(gen, width, height);
        ASSERT_EQ(fx->SetRect(&rect), S_OK);

        for (int f = 0; f < 2; ++f) {
            const uint32_t frame = gen();
            const auto render = [&](const Way& way) {
                Use(way);
                std::vector<uint32_t> out(size_t(width) * height, 0xA5A5A5A5u);
                // The source pitch follows the source's own width, four bytes a pixel, and not the
                // output's.
                EXPECT_EQ(fx->Render(frame, out.data(), width * 4, source.data(), sourceWidth * 4),
                          S_OK);
                return out;
            };
            const std::vector<uint32_t> reference = render({PackedKernel::Plain, false});
            for (const Way& way : ways) {
                ASSERT_EQ(render(way), reference)
                    << way.Name() << " case " << c << " " << Describe(rect, frame, octaves);
                // The amplitudes were drawn inside the setter call, so they are read back here. A
                // field with amplitude 0 is not asked about its plan: with u 0 and v 5 only the V
                // plan is checked.
                int32_t u = 0, v = 0;
                ASSERT_EQ(fx->GetAmplitude(&u, &v), S_OK);
                if (u != 0) {
                    ASSERT_EQ(NoiseColumnsPlanned(fx->UColumnPlan()), way.plans) << way.Name();
                }
                if (v != 0) {
                    ASSERT_EQ(NoiseColumnsPlanned(fx->VColumnPlan()), way.plans) << way.Name();
                }
            }
        }
    }
}

}  // namespace
}  // namespace glint
