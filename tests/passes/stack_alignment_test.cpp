// A 32-bit Windows client may call in with the stack aligned to 4 bytes only
// (that is all the platform promises). The vector passes keep xmm and ymm values
// on the stack, so each realigns its own frame: called here with every stack
// misalignment, each must still give the scalar loops' rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <memory>

#include "effects/displacement/displacement_effect.h"
#include "effects/displacement/displacement_row_pass.h"
#include "effects/palette/palette_noise_effect.h"
#include "effects/palette/palette_row_pass.h"
#include "noise/packed_kernels.h"
#include "tests/support/counting_unknown.h"

namespace glint {
namespace {

#if defined(__i386__) && defined(GLINTFX_HAVE_X86_KERNELS)

// Calls function(argument), a cdecl function of one pointer, with the stack
// pointer at the call `skew` bytes (0, 4, 8 or 12) past a multiple of 16.
void CallWithStackSkew(uintptr_t function, const void* argument, uint32_t skew) {
    // The push of the argument takes 4 more bytes, so down + 4 must equal 16 - skew modulo 16. For
    // skew 4, down is 8, and 12 bytes below a 16-byte boundary is 4 past the one before it. For
    // skew 12 nothing is subtracted and the push alone does it.
    uint32_t down = (12 - skew) & 15;
    // A cdecl callee preserves esi, so the old stack pointer survives there, and restoring it
    // undoes the rounding and drops the argument in one step. The callee may change eax, ecx and
    // edx, hence the read-write operands, and it writes through the pointer, hence the memory
    // clobber.
    asm volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "sub %%edx, %%esp\n\t"
        "push %%ecx\n\t"
        "call *%%eax\n\t"
        "mov %%esi, %%esp\n\t"
        : "+a"(function), "+c"(argument), "+d"(down)
        :
        : "esi", "memory", "cc");
}

// Reduces passes over different structs to one integer type, so that one table can hold them and 0
// can stand for a missing one. The reference parameter arrives in cdecl as the pointer that
// CallWithStackSkew pushes.
template <class Pass>
uintptr_t Untyped(void (*function)(const Pass&)) {
    return reinterpret_cast<uintptr_t>(function);
}

TEST(StackAlignment, VectorPassesRunOnAnyStackAlignment) {
    struct Form {
        PackedKernel kernel;
        uintptr_t palette;
        // 0 where the form has no displacement pass of its own; the loop then checks the palette
        // pass alone.
        uintptr_t displacement;
    };
    const Form forms[] = {
        {PackedKernel::Sse2, Untyped(MapNoiseRowKeyedSse2), Untyped(DisplaceRowSse2)},
        {PackedKernel::Avx2, Untyped(MapNoiseRowKeyedAvx2), Untyped(DisplaceRowAvx2)},
        {PackedKernel::Avx2, Untyped(MapNoiseRowKeyedAvx2Loads), 0},
        {PackedKernel::Avx512, Untyped(MapNoiseRowKeyedAvx512), Untyped(DisplaceRowAvx512)},
    };
    // 100 is 6 * 16 + 4, so the row is no whole number of 8- or 16-pixel vectors and the tail past
    // the last full one is compared too.
    constexpr int32_t kWidth = 100;
    std::vector<uint32_t> palette(256), source(kWidth * 4), background(kWidth);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x01010101u;
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
    // Odd pixels equal the 0x123456 that is also given to the palette pass and even ones do not,
    // so neighbours differ in whether they match it.
    for (int32_t j = 0; j < kWidth; ++j) background[j] = j % 2 ? 0x123456 : 0x80000000u + j;
    std::vector<uint8_t> indices(kWidth);
    for (int32_t j = 0; j < kWidth; ++j) indices[j] = static_cast<uint8_t>(j * 37);
    // Gives the same values on each call, in a new vector: the passes get writable noise rows, so
    // the scalar and vector runs each need their own. The signs mix: 0x9E3779B9 is negative as
    // int32_t, and its double, 0x3C6EF372 after wrapping, is positive.
    auto noise = [] {
        std::vector<int32_t> n(kWidth);
        for (int32_t j = 0; j < kWidth; ++j) n[j] = static_cast<int32_t>(0x9E3779B9u * (j + 1));
        return n;
    };

    for (const Form& form : forms) {
        if (!PackedKernelSupported(form.kernel)) continue;
        // The AVX-512 palette pass needs VBMI as well.
        if (form.kernel == PackedKernel::Avx512 && !(ProcessorFeatures() & kFeatureAvx512Vbmi))
            continue;
        for (uint32_t skew : {0u, 4u, 8u, 12u}) {
            std::vector<int32_t> expectedNoise = noise(), actualNoise = noise();
            std::vector<uint32_t> expected(kWidth), actual(kWidth);
            PaletteRowPass pass{expectedNoise.data(),
                                indices.data(),
                                expected.data(),
                                background.data(),
                                palette.data(),
                                5,
                                0x123456,
                                0,
                                24,
                                1,
                                kWidth};
            // The scalar row is the reference. The same pass is then reused with only the noise
            // and destination pointers changed, so no other parameter can differ between the two
            // runs.
            MapNoiseRowKeyedShifted(pass);
            pass.noise = actualNoise.data();
            pass.destination = actual.data();
            CallWithStackSkew(form.palette, &pass, skew);
            EXPECT_EQ(expected, actual) << "palette, skew " << skew;
            // A vector pass must also leave the noise row in the state the scalar loop leaves it
            // in.
            EXPECT_EQ(expectedNoise, actualNoise) << "palette, skew " << skew;

            if (!form.displacement) continue;
            std::vector<int32_t> u = noise(), v = noise(), u2 = noise(), v2 = noise();
            DisplacementRowPass d{u.data(),
                                  v.data(),
                                  expected.data(),
                                  source.data(),
                                  kWidth,
                                  kWidth - 1,
                                  3,
                                  28,
                                  0,
                                  29,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,
                                  kWidth};
            DisplaceRow(d);
            d.uRow = u2.data();
            d.vRow = v2.data();
            d.destination = actual.data();
            CallWithStackSkew(form.displacement, &d, skew);
            EXPECT_EQ(expected, actual) << "displacement, skew " << skew;
            EXPECT_EQ(u, u2);
            EXPECT_EQ(v, v2);
        }
    }
}

// CallWithStackSkew hands over one pointer, so everything a Render call needs travels in this
// struct. The effects are borrowed, and a null one is skipped.
struct RenderCall {
    PaletteNoiseEffect* palette;
    DisplacementEffect* displacement;
    uint32_t* destination;
    const void* source;
};

void RenderBoth(const void* argument) {
    const RenderCall& c = *static_cast<const RenderCall*>(argument);
    // Pitches are in bytes: the palette effect reads 64 one-byte indices a row, so it uses just
    // the first 3072 bytes of the picture, while the displacement effect reads 64 four-byte pixels
    // a row.
    if (c.palette) c.palette->Render(3, c.destination, 64 * 4, c.source, 64);
    if (c.displacement) c.displacement->Render(3, c.destination, 64 * 4, c.source, 64 * 4);
}

// Whole frames through every kernel: the renderers, the accumulation kernels and
// the passes below them, entered as a client would enter Render.
TEST(StackAlignment, FramesOfEveryKernelRenderOnAnyStackAlignment) {
    std::vector<uint32_t> colours(256), image(64 * 48);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x00010203u;
    for (size_t i = 0; i < image.size(); ++i) image[i] = 0x9E3779B9u * static_cast<uint32_t>(i);
    for (PackedKernel kernel : kAllPackedKernels) {
        if (!PackedKernelSupported(kernel)) continue;
        ForcePackedArithmetic(1);
        ForcePackedKernel(kernel);
        test::CountingUnknown outer;
        std::unique_ptr<PaletteNoiseEffect> palette(new PaletteNoiseEffect(&outer));
        std::unique_ptr<DisplacementEffect> displacement(new DisplacementEffect(&outer));
        ASSERT_EQ(palette->Initialize(7, 17, 0), S_OK);
        ASSERT_EQ(palette->SetSourceFormat(64, 48, 8), S_OK);
        ASSERT_EQ(palette->SetOutputFormat(64, 48, 32), S_OK);
        ASSERT_EQ(palette->SetPalette(1024, colours.data()), S_OK);
        ASSERT_EQ(palette->SetAmplitude(9), S_OK);
        ASSERT_EQ(palette->SetOctaves(4), S_OK);
        ASSERT_EQ(displacement->Initialize(7, 18, 0), S_OK);
        ASSERT_EQ(displacement->SetSourceFormat(64, 48, 32), S_OK);
        ASSERT_EQ(displacement->SetOutputFormat(64, 48, 32), S_OK);
        ASSERT_EQ(displacement->SetAmplitude(5, 5), S_OK);
        ASSERT_EQ(displacement->SetOctaves(4), S_OK);
        for (bool paletteEffect : {true, false}) {
            std::vector<uint32_t> expected(image.size()), actual(image.size());
            RenderCall call{paletteEffect ? palette.get() : nullptr,
                            paletteEffect ? nullptr : displacement.get(), expected.data(),
                            image.data()};
            // The reference comes from the same kernel on the normally aligned stack, not from
            // scalar code, so a difference below points to the skew.
            RenderBoth(&call);
            for (uint32_t skew : {0u, 4u, 8u, 12u}) {
                // Clearing removes the frame of the previous skew, which would otherwise hide a
                // Render that writes nothing.
                std::fill(actual.begin(), actual.end(), 0u);
                call.destination = actual.data();
                CallWithStackSkew(reinterpret_cast<uintptr_t>(&RenderBoth), &call, skew);
                EXPECT_EQ(expected, actual) << PackedKernelName(kernel) << " skew " << skew
                                            << (paletteEffect ? " palette" : " displacement");
            }
        }
        // The forced kernel and arithmetic are not tied to an effect object, so they are undone
        // before the next kernel or test.
        ResetPackedKernel();
        ForcePackedArithmetic(-1);
    }
}

#else

// Keeps the test's name in builds for other processors or without the x86 kernels, where it is
// reported as skipped instead of vanishing.
TEST(StackAlignment, VectorPassesRunOnAnyStackAlignment) {
    GTEST_SKIP() << "only the 32-bit x86 build may be entered on a 4-byte aligned stack";
}

#endif

}  // namespace
}  // namespace glint
