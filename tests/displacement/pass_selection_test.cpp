// The column sweep follows the packed kernel, so that the per-kernel runs of this
// suite render every frame through the sweep of their kernel.
#include <gtest/gtest.h>

#include "effects/displacement/displacement_row_pass.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

TEST(DisplacementPassSelection, RenderersTakeTheSweepOfTheActiveKernel) {
    const PackedKernel kernel = ActivePackedKernel();
    const DisplacementRowPasses& passes = DisplacementPasses();
    EXPECT_EQ(&passes, &DisplacementPassesFor(kernel));
    DisplacementRowPassFunction expected = DisplaceRow;
#ifdef GLINTFX_HAVE_X86_KERNELS
    if (kernel == PackedKernel::Sse2) expected = DisplaceRowSse2;
    if (kernel == PackedKernel::Avx2) expected = DisplaceRowAvx2;
    if (kernel == PackedKernel::Avx512) expected = DisplaceRowAvx512;
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    if (kernel == PackedKernel::Neon) expected = DisplaceRowNeon;
#endif
    EXPECT_EQ(passes.sweep, expected) << PackedKernelName(kernel);
}

}  // namespace
}  // namespace glint
