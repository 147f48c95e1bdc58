// Packed row accumulation on the MMX registers: four signed 16-bit lanes, each
// blend one pmaddwd. The only file of the i686 build compiled with -mmmx.
#include <mmintrin.h>

#include "noise/packed_kernels.h"

namespace glint {
namespace {

inline __m64 Lanes(uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3) {
    return _mm_set_pi16(static_cast<short>(l3), static_cast<short>(l2), static_cast<short>(l1),
                        static_cast<short>(l0));
}

struct MmxLevel {
    const uint32_t* lattice;
    uint32_t q00, q01, q10, q11;
    __m64 zWeights;  // hz, 0x7FFF - hz, hz, 0x7FFF - hz
    __m64 yWeights;  // hy, 0x7FFF - hy, 0, 0

    // The corner value in the low 32-bit lane, 0 in the high one.
    __m64 Corner(uint32_t u) const {
        const uint32_t* P = PermutationTable;
        const __m64 values = Lanes(lattice[P[(q11 + u) & 255]], lattice[P[(q01 + u) & 255]],
                                   lattice[P[(q10 + u) & 255]], lattice[P[(q00 + u) & 255]]);
        const __m64 ba = _mm_srli_pi32(_mm_madd_pi16(values, zWeights), 15);
        return _mm_srli_pi32(_mm_madd_pi16(_mm_packs_pi32(ba, ba), yWeights), 15);
    }
};

// (c1, c0) as the two low 16-bit lanes, saturated like the plain form.
inline __m64 CornerPair(__m64 c1, __m64 c0) {
    return _mm_packs_pi32(_mm_unpacklo_pi32(c1, c0), _mm_setzero_si64());
}

}  // namespace

void AccumulateNoiseRowPackedMmx(const NoiseLattice* lattice, int32_t* row, uint32_t x0,
                                 uint32_t dx, int32_t y0, uint32_t z0, int32_t octaves,
                                 int32_t first, int32_t end, PackedNoiseForm form) {
    if (octaves <= 0 || end <= first) return;
    const uint32_t* P = PermutationTable;
    const uint32_t* F = FadeTable;
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    const bool signedY = form == PackedNoiseForm::HalfScaleSignedY;
    const bool wrapShift = form == PackedNoiseForm::HalfScale;
    const __m64 centre = _mm_set1_pi32(0x1FFFFFFF);

    uint32_t x = x0, step = dx, z = z0, y = static_cast<uint32_t>(y0);
    for (int32_t n = octaves - 1; n >= 0; --n) {
        MmxLevel level;
        level.lattice = lattice->entry;
        const uint32_t hz = F[(z >> 8) & 255] >> 1;
        const uint32_t hy = F[(y >> 8) & 255] >> 1;
        level.zWeights = Lanes(hz, 0x7FFF - hz, hz, 0x7FFF - hz);
        level.yWeights = Lanes(hy, 0x7FFF - hy, 0, 0);
        const uint32_t zi = z >> 16, yi = y >> 16;
        const uint32_t p0 = P[zi & 255], p1 = P[(zi + 1) & 255];
        level.q00 = P[(p0 + yi) & 255];
        level.q01 = P[(p0 + yi + 1) & 255];
        level.q10 = P[(p1 + yi) & 255];
        level.q11 = P[(p1 + yi + 1) & 255];
        const uint32_t amount = static_cast<uint32_t>(n) + (form == PackedNoiseForm::QuarterScale);
        // psrad takes a 64-bit count and saturates; HalfScale wraps it modulo 32.
        const __m64 count = _mm_cvtsi32_si64(static_cast<int>(wrapShift ? amount & 31 : amount));

        uint32_t X = x;
        uint32_t xi = X >> 16;
        __m64 c1 = level.Corner(xi + 1);
        __m64 corners = CornerPair(c1, level.Corner(xi));
        for (int32_t j = first;;) {
            const uint32_t fade = F[(X >> 8) & 255];
            const __m64 weights = _mm_cvtsi32_si64(static_cast<int>((fade >> 1) | (((0xFFFF - fade) >> 1) << 16)));
            const __m64 d = _mm_sub_pi32(_mm_madd_pi16(corners, weights), centre);
            out[j] += static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_sra_pi32(d, count)));
            if (j == end - 1) break;
            X += step;
            ++j;
            if ((X >> 16) != xi) {
                xi = X >> 16;
                const __m64 c0 = c1;
                c1 = level.Corner(xi + 1);
                corners = CornerPair(c1, c0);
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y = signedY ? static_cast<uint32_t>(static_cast<int32_t>(y) >> 1) : y >> 1;
    }
}

void ClearPackedState() { _mm_empty(); }

}  // namespace glint
