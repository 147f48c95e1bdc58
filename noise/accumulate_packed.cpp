// Packed row accumulation: the plain-integer form of the packed arithmetic, and
// the choice of the kernel behind AccumulateNoiseRowPacked.
#include <initializer_list>

#include "noise/kernel_rows.h"
#include "noise/level_tail.h"
#include "noise/packed_layout.h"

namespace glint {
namespace {

struct PackedLevel {
    const uint32_t* lattice;
    uint32_t q00, q01, q10, q11;
    int16_t hz, hzc, hy, hyc;

    // Lanes (L11, L01, L10, L00) times (hz, hzc, hz, hzc) gives b and a; their
    // saturated pair (b, a) times (hy, hyc) gives the corner.
    uint32_t Corner(uint32_t u) const {
        const uint32_t* P = PermutationTable;
        const int16_t l11 = Lane(lattice[P[(q11 + u) & 255]]);
        const int16_t l01 = Lane(lattice[P[(q01 + u) & 255]]);
        const int16_t l10 = Lane(lattice[P[(q10 + u) & 255]]);
        const int16_t l00 = Lane(lattice[P[(q00 + u) & 255]]);
        const uint32_t b = MultiplyAdd(l11, hz, l01, hzc) >> 15;
        const uint32_t a = MultiplyAdd(l10, hz, l00, hzc) >> 15;
        return MultiplyAdd(SaturateToLane(b), hy, SaturateToLane(a), hyc) >> 15;
    }
};

}  // namespace

void AccumulateNoiseRowPackedPlain(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                   uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                   int32_t first, int32_t end, PackedNoiseForm form) {
    if (octaves <= 0 || end <= first) return;
    const uint32_t* F = FadeTable;
    uint32_t* const begin = reinterpret_cast<uint32_t*>(row) + first;
    uint32_t* const stop = begin + (static_cast<uint32_t>(end) - static_cast<uint32_t>(first));
    const bool signedY = form == PackedNoiseForm::HalfScaleSignedY;

    // A step of more than one cell is outside the contract; taking it as one cell
    // keeps the column loop's fraction, and so its fade index, below 0x10000.
    uint32_t x = x0, step = dx > 0x10000 ? 0x10000 : dx, z = z0, y = static_cast<uint32_t>(y0);
    for (int32_t n = octaves - 1; n >= 0; --n) {
        PackedLevel level;
        level.lattice = lattice->entry;
        level.hz = static_cast<int16_t>(F[(z >> 8) & 255] >> 1);
        level.hzc = static_cast<int16_t>(0x7FFF - level.hz);
        level.hy = static_cast<int16_t>(F[(y >> 8) & 255] >> 1);
        level.hyc = static_cast<int16_t>(0x7FFF - level.hy);
        const LatticeHash q = HashLatticeLevel(z >> 16, y >> 16);
        level.q00 = q.q00;
        level.q01 = q.q01;
        level.q10 = q.q10;
        level.q11 = q.q11;
        const int shift = PackedLevelShift(n, form);

        // Cell and fraction of x, and the corners one cell ahead, as in the scalar
        // accumulation.
        uint32_t cell = x >> 16, fraction = x & 0xFFFF;
        // A corner is at most 32766 whatever the lattice holds (a and b saturate to
        // 0 .. 32767 and the y weights sum to 32767), so narrowing it to a lane never
        // saturates; the x weights come from FadeTable and fit 15 bits.
        int32_t c0 = static_cast<int32_t>(level.Corner(cell));
        int32_t c1 = static_cast<int32_t>(level.Corner(cell + 1));
        int32_t c2 = static_cast<int32_t>(level.Corner(cell + 2));
        for (uint32_t* out = begin;;) {
            const uint32_t fade = F[fraction >> 8];
            const int32_t hx = static_cast<int32_t>(fade >> 1);
            const int32_t hxc = static_cast<int32_t>((0xFFFF - fade) >> 1);
            // pmaddwd of (c1, c0) and (hx, hxc): no lane value can make it wrap here
            const int32_t d = c1 * hx + c0 * hxc - 0x1FFFFFFF;
            *out += static_cast<uint32_t>(d >> shift);
            if (++out == stop) break;
            fraction += step;
            if (fraction > 0xFFFF) {
                fraction -= 0x10000;
                ++cell;
                c0 = c1;
                c1 = c2;
                c2 = static_cast<int32_t>(level.Corner(cell + 2));
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y = signedY ? static_cast<uint32_t>(static_cast<int32_t>(y) >> 1) : y >> 1;
    }
}

const PackedAccumulation kPlainAccumulation{AccumulateNoiseRowPackedPlain,
                                            AccumulatePlannedRowPlain, FillLevelBlocksPlain};

namespace {

// Each kernel's accumulation, from the table its file exports.
constexpr KernelRows<PackedAccumulation> AccumulationRows() {
    KernelRows<PackedAccumulation> rows(kPlainAccumulation);
    rows.Set(PackedKernel::Plain, kPlainAccumulation);
#ifdef GLINTFX_HAVE_SSE2_KERNEL
    rows.Set(PackedKernel::Sse2, kSse2Accumulation);
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
    rows.Set(PackedKernel::Mmx, kMmxAccumulation);
    rows.Set(PackedKernel::Avx2, kAvx2Accumulation);
    rows.Set(PackedKernel::Avx512, kAvx512Accumulation);
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    rows.Set(PackedKernel::Neon, kNeonAccumulation);
#endif
    return rows;
}
constexpr KernelRows<PackedAccumulation> kAccumulations = AccumulationRows();

// The processor's decision (processor.cpp), taken once, when the module is
// loaded (so that no thread ever races on it); tests may override it. Both forms
// of the accumulation and the layout of the plans always take the same kernel.
struct KernelChoice {
    PackedKernel id;
    const PackedAccumulation* accumulation;
};

KernelChoice Choose(PackedKernel kernel) {
    return {kernel, &AccumulationFor(kernel)};
}

KernelChoice g_kernel = Choose(ChosenPackedKernel());

}  // namespace

const PackedAccumulation& AccumulationFor(PackedKernel kernel) {
    return kAccumulations.For(kernel);
}

PackedKernel ActivePackedKernel() {
    return g_kernel.id;
}

LevelBlockFiller ActiveLevelFiller() {
    return g_kernel.accumulation->fill;
}

void ForcePackedKernel(PackedKernel kernel) {
    g_kernel = Choose(kernel);
}
void ResetPackedKernel() {
    g_kernel = Choose(ChosenPackedKernel());
}

namespace {

// The active kernel on at most 63 levels, and the levels left out added as the
// constant they sum to (level_tail.h): the same row for any octave count.
void AccumulateRowBounded(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                          int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                          PackedNoiseForm form) {
    const LevelShift kind = PackedLevelShiftKind(form);
    const int32_t levels = EvaluatedLevels(octaves, kind);
    g_kernel.accumulation->row(lattice, row, x0, dx, y0, z0, levels, first, end, form);
    if (levels == octaves || end <= first) return;
    // Their centred value: one level at shift 0 (HalfScale, n = 0) at x, step and z
    // 0 and their y, from the plain kernel, which every kernel equals bit for bit.
    int32_t d = 0;
    AccumulateNoiseRowPackedPlain(lattice, &d, 0, 0,
                                  OmittedLevelsY(y0, form == PackedNoiseForm::HalfScaleSignedY), 0,
                                  1, 0, 1, PackedNoiseForm::HalfScale);
    AddToColumns(row, first, end, OmittedLevelsSum(octaves, kind, d));
}

}  // namespace

void AccumulateNoiseRowPacked(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                              int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                              PackedNoiseForm form) {
    AccumulateRowBounded(lattice, row, x0, dx, y0, z0, octaves, first, end, form);
}

void AccumulateNoiseRowPacked(const PackedStateScope&, const NoiseColumnPlan& handle, int32_t* row,
                              int32_t y0, uint32_t z0, PackedNoiseForm form) {
    const NoisePlanState& plan = PlanState(handle);
    if (!plan.laidOut) {
        AccumulateRowBounded(plan.lattice, row, plan.x0, plan.dx, y0, z0, plan.octaves, plan.first,
                             plan.end, form);
        return;
    }
    if (plan.columns == 0 || plan.octaves <= 0) return;
    g_kernel.accumulation->planned(
        plan, reinterpret_cast<int32_t*>(reinterpret_cast<uint32_t*>(row) + plan.first), y0, z0,
        form);
}

#ifndef GLINTFX_HAVE_MMX_KERNEL
void ClearPackedState() {}
#endif

}  // namespace glint
