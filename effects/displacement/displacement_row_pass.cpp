// The scalar column sweep of the displacement renderers and the choice of each
// kernel's sweep. Settings and bounds are copied into locals: the stores into the
// rows could alias the pass's own fields, and would make the compiler read them
// again for every pixel.
#include "effects/displacement/displacement_row_pass.h"

#include "noise/kernel_rows.h"
#include "noise/packed_kernels.h"

namespace glint {
namespace {

// Each on/off pairing of the two fields gets its own loop, so the kU and kV tests cost nothing per
// pixel and the row of a field that is off is never touched. The vector sweeps pass their leftover
// columns here through DisplaceRow, so a change to this arithmetic must be made in them too.
template <bool kU, bool kV>
void Sweep(const DisplacementRowPass& p) {
    int32_t* const u = p.uRow;
    int32_t* const v = p.vRow;
    uint32_t* const out = p.destination;
    const uint32_t* const source = p.source;
    const ptrdiff_t stride = p.sourceStride;
    const int32_t uRight = p.uRightShift, uLeft = p.uLeftShift;
    const int32_t vRight = p.vRightShift, vLeft = p.vLeftShift;
    const uint32_t uOffset = p.uOffset;
    // The row number is constant over the sweep and joins the offset once; unsigned sums wrap
    // where signed ones would be undefined.
    const uint32_t vOffset = p.vOffset + static_cast<uint32_t>(p.row);
    const int32_t lastColumn = p.lastColumn, lastRow = p.lastRow;
    const int32_t fixedRow = ClampCoordinate(p.row, lastRow);
    // Negative for a source of eight rows or fewer; every hint then falls on lastRow.
    const int32_t aheadLimit = lastRow - kPrefetchRows;  // rows that may look ahead
    const int32_t end = p.end;
    for (int32_t j = p.first; j < end; ++j) {
        int32_t sx = ClampCoordinate(j, lastColumn);
        int32_t sy = fixedRow;
        if (kU) {
            const uint32_t scaled = ScaleDisplacement(u[j], uRight, uLeft);
            // With shifts 4 and 1, a sum of -300 gives -19, then -38; at column 10 with offset 0
            // that is -28, clamped to 0.
            sx = ClampCoordinate(static_cast<int32_t>(scaled + uOffset + static_cast<uint32_t>(j)),
                                 lastColumn);
            // The next row's noise is added to these entries, so a leftover sum would leak into
            // it.
            u[j] = 0;
        }
        if (kV) {
            const uint32_t scaled = ScaleDisplacement(v[j], vRight, vLeft);
            sy = ClampCoordinate(static_cast<int32_t>(scaled + vOffset), lastRow);
            v[j] = 0;
            if ((j & 7) == 0) {
                const int32_t ahead = sy < aheadLimit ? sy + kPrefetchRows : lastRow;
                __builtin_prefetch(source + static_cast<ptrdiff_t>(ahead) * stride + sx);
            }
        }
        out[j] = source[static_cast<ptrdiff_t>(sy) * stride + sx];
    }
}

}  // namespace

void DisplaceRow(const DisplacementRowPass& pass) {
    if (pass.uRow) {
        if (pass.vRow)
            Sweep<true, true>(pass);
        else
            Sweep<true, false>(pass);
    } else {
        if (pass.vRow)
            Sweep<false, true>(pass);
        else
            Sweep<false, false>(pass);
    }
}

const DisplacementRowPasses kScalarDisplacementPasses = {DisplaceRow};

namespace {

constexpr KernelRows<DisplacementRowPasses> DisplacementRows() {
    // Starts with the scalar passes for every kernel; those not set below keep them.
    KernelRows<DisplacementRowPasses> rows(kScalarDisplacementPasses);
#ifdef GLINTFX_HAVE_SSE2_KERNEL
    rows.Set(PackedKernel::Sse2, kSse2DisplacementPasses);
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
    rows.Set(PackedKernel::Avx2, kAvx2DisplacementPasses);
    rows.Set(PackedKernel::Avx512, kAvx512DisplacementPasses);
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    rows.Set(PackedKernel::Neon, kNeonDisplacementPasses);
#endif
    return rows;
}
// Built at compile time, so lookups don't depend on the order of static initialisation.
constexpr KernelRows<DisplacementRowPasses> kDisplacementRows = DisplacementRows();

}  // namespace

const DisplacementRowPasses& DisplacementPassesFor(PackedKernel kernel) {
    return kDisplacementRows.For(kernel);
}

const char* DisplacementPassesName(PackedKernel kernel) {
    // Has is false exactly where For falls back to the scalar passes.
    return kDisplacementRows.Has(kernel) ? InstructionSetOf(kernel).name : "scalar";
}

const DisplacementRowPasses& DisplacementPasses() {
    return DisplacementPassesFor(ActivePackedKernel());
}

}  // namespace glint
