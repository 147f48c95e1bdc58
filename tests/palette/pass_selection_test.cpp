// The row passes follow the packed kernel, so that the per-kernel runs of this
// suite render every frame through the passes of their kernel.
#include <gtest/gtest.h>

#include "effects/palette/palette_row_pass.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

TEST(PalettePassSelection, RenderersTakeThePassesOfTheActiveKernel) {
    const PackedKernel kernel = ActivePackedKernel();
    const PaletteRowPasses& passes = PalettePasses();
    EXPECT_EQ(&passes, &PalettePassesFor(kernel));
    const bool vector = kernel == PackedKernel::Sse2 || kernel == PackedKernel::Avx2 ||
                        kernel == PackedKernel::Avx512 || kernel == PackedKernel::Neon;
#if defined(GLINTFX_HAVE_X86_KERNELS) || defined(GLINTFX_HAVE_NEON_KERNELS)
    EXPECT_EQ(passes.plain != MapNoiseRow, vector) << PackedKernelName(kernel);
    EXPECT_EQ(passes.keyedShifted != MapNoiseRowKeyedShifted, vector) << PackedKernelName(kernel);
#else
    EXPECT_FALSE(vector);
    EXPECT_EQ(passes.plain, MapNoiseRow);
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
    if (kernel == PackedKernel::Avx512) {
        const bool vbmi = (ProcessorFeatures() & kFeatureAvx512Vbmi) != 0;
        EXPECT_EQ(passes.plain, vbmi ? MapNoiseRowAvx512 : MapNoiseRowAvx2);
    }
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    if (kernel == PackedKernel::Neon) {
        EXPECT_EQ(passes.plain, MapNoiseRowNeon);
    }
#endif
}

}  // namespace
}  // namespace glint
