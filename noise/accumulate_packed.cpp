// Packed row accumulation: the plain-integer form of the packed arithmetic, and
// the choice of the kernel behind AccumulateNoiseRowPacked.
#include "noise/packed_kernels.h"

namespace glint {
namespace {

// The packed instructions the kernel is built from, one lane at a time.
int16_t Lane(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }

// pmaddwd on one 32-bit lane: two signed 16-bit products summed, wrapping
// (only -32768 * -32768 twice overflows).
uint32_t MultiplyAdd(int16_t a0, int16_t b0, int16_t a1, int16_t b1) {
    const int64_t sum = int64_t{a0} * b0 + int64_t{a1} * b1;
    return static_cast<uint32_t>(sum);
}

// packssdw on one lane: signed saturation of a 32-bit value to 16 bits.
int16_t SaturateToLane(uint32_t value) {
    const int32_t v = static_cast<int32_t>(value);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// psrad with a 64-bit count: amounts of 32 or more fill the lane with its sign.
int32_t ShiftRightSaturating(int32_t value, uint32_t amount) {
    return amount >= 32 ? (value < 0 ? -1 : 0) : value >> amount;
}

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
    const uint32_t* P = PermutationTable;
    const uint32_t* F = FadeTable;
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    const bool signedY = form == PackedNoiseForm::HalfScaleSignedY;

    uint32_t x = x0, step = dx, z = z0, y = static_cast<uint32_t>(y0);
    for (int32_t n = octaves - 1; n >= 0; --n) {
        PackedLevel level;
        level.lattice = lattice->entry;
        level.hz = static_cast<int16_t>(F[(z >> 8) & 255] >> 1);
        level.hzc = static_cast<int16_t>(0x7FFF - level.hz);
        level.hy = static_cast<int16_t>(F[(y >> 8) & 255] >> 1);
        level.hyc = static_cast<int16_t>(0x7FFF - level.hy);
        const uint32_t zi = z >> 16, yi = y >> 16;  // only the low 8 bits are used
        const uint32_t p0 = P[zi & 255], p1 = P[(zi + 1) & 255];
        level.q00 = P[(p0 + yi) & 255];
        level.q01 = P[(p0 + yi + 1) & 255];
        level.q10 = P[(p1 + yi) & 255];
        level.q11 = P[(p1 + yi + 1) & 255];
        const uint32_t amount = static_cast<uint32_t>(n) + (form == PackedNoiseForm::QuarterScale);

        uint32_t X = x;
        uint32_t xi = X >> 16;
        int16_t c0 = SaturateToLane(level.Corner(xi));
        int16_t c1 = SaturateToLane(level.Corner(xi + 1));
        for (int32_t j = first;;) {
            const uint32_t fade = F[(X >> 8) & 255];
            const int16_t hx = static_cast<int16_t>(fade >> 1);
            const int16_t hxc = static_cast<int16_t>((0xFFFF - fade) >> 1);
            const int32_t d = static_cast<int32_t>(MultiplyAdd(c1, hx, c0, hxc) - 0x1FFFFFFFu);
            const int32_t contribution = form == PackedNoiseForm::HalfScale
                                             ? d >> (amount & 31)
                                             : ShiftRightSaturating(d, amount);
            out[j] += static_cast<uint32_t>(contribution);
            if (j == end - 1) break;
            X += step;
            ++j;
            if ((X >> 16) != xi) {
                xi = X >> 16;
                c0 = c1;
                c1 = SaturateToLane(level.Corner(xi + 1));
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y = signedY ? static_cast<uint32_t>(static_cast<int32_t>(y) >> 1) : y >> 1;
    }
}

namespace {

PackedKernel DefaultPackedKernel() {
#ifdef GLINT_HAVE_MMX_KERNEL
    if (ProcessorHasMmx()) return PackedKernel::Mmx;
#endif
    return PackedKernel::Plain;
}

// Chosen once, when the module is loaded (so that no thread ever races on it);
// tests may override it.
PackedKernel g_packedKernelId = DefaultPackedKernel();
PackedRowKernel g_packedKernel = PackedKernelFunction(g_packedKernelId);

void UsePackedKernel(PackedKernel kernel) {
    g_packedKernelId = kernel;
    g_packedKernel = PackedKernelFunction(kernel);
}

}  // namespace

bool PackedKernelSupported(PackedKernel kernel) {
    switch (kernel) {
        case PackedKernel::Plain:
            return true;
        case PackedKernel::Mmx:
#ifdef GLINT_HAVE_MMX_KERNEL
            return ProcessorHasMmx();
#else
            return false;
#endif
    }
    return false;
}

PackedRowKernel PackedKernelFunction(PackedKernel kernel) {
#ifdef GLINT_HAVE_MMX_KERNEL
    if (kernel == PackedKernel::Mmx) return AccumulateNoiseRowPackedMmx;
#endif
    return AccumulateNoiseRowPackedPlain;
}

const char* PackedKernelName(PackedKernel kernel) {
    switch (kernel) {
        case PackedKernel::Plain:
            return "plain";
        case PackedKernel::Mmx:
            return "mmx";
    }
    return "unknown";
}

PackedKernel ActivePackedKernel() { return g_packedKernelId; }

void ForcePackedKernel(PackedKernel kernel) { UsePackedKernel(kernel); }
void ResetPackedKernel() { UsePackedKernel(DefaultPackedKernel()); }

void AccumulateNoiseRowPacked(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                              int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end,
                              PackedNoiseForm form) {
    g_packedKernel(lattice, row, x0, dx, y0, z0, octaves, first, end, form);
}

#ifndef GLINT_HAVE_MMX_KERNEL
void ClearPackedState() {}
#endif

}  // namespace glint
