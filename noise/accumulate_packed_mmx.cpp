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

    // The corner value in the low 32-bit lane, 0 in the high one. The four lattice
    // words go straight into registers; the word unpacks keep the low 16 bits of
    // each as lanes (L11, L01, L10, L00), with no shifting through a general
    // register.
    __m64 Corner(uint32_t u) const {
        const uint32_t* P = PermutationTable;
        const __m64 l11 = _mm_cvtsi32_si64(static_cast<int>(lattice[P[(q11 + u) & 255]]));
        const __m64 l01 = _mm_cvtsi32_si64(static_cast<int>(lattice[P[(q01 + u) & 255]]));
        const __m64 l10 = _mm_cvtsi32_si64(static_cast<int>(lattice[P[(q10 + u) & 255]]));
        const __m64 l00 = _mm_cvtsi32_si64(static_cast<int>(lattice[P[(q00 + u) & 255]]));
        const __m64 values =
            _mm_unpacklo_pi32(_mm_unpacklo_pi16(l11, l01), _mm_unpacklo_pi16(l10, l00));
        const __m64 ba = _mm_srli_pi32(_mm_madd_pi16(values, zWeights), 15);
        return _mm_srli_pi32(_mm_madd_pi16(_mm_packs_pi32(ba, ba), yWeights), 15);
    }
};

// (c1, c0) as the two low 16-bit lanes. A corner is at most 32766 whatever the
// lattice holds, so the narrowing never saturates.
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
    uint32_t* const begin = reinterpret_cast<uint32_t*>(row) + first;
    uint32_t* const stop = begin + (static_cast<uint32_t>(end) - static_cast<uint32_t>(first));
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

        // Cell and fraction of x, and the corners one cell ahead, as in the scalar
        // accumulation.
        uint32_t cell = x >> 16, fraction = x & 0xFFFF;
        __m64 c1 = level.Corner(cell + 1);
        __m64 c2 = level.Corner(cell + 2);
        __m64 corners = CornerPair(c1, level.Corner(cell));
        for (uint32_t* out = begin;;) {
            const uint32_t fade = F[fraction >> 8];
            const __m64 weights =
                _mm_cvtsi32_si64(static_cast<int>((fade >> 1) | (((0xFFFF - fade) >> 1) << 16)));
            const __m64 d = _mm_sub_pi32(_mm_madd_pi16(corners, weights), centre);
            *out += static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_sra_pi32(d, count)));
            if (++out == stop) break;
            fraction += step;
            if (fraction > 0xFFFF) {
                fraction -= 0x10000;
                ++cell;
                corners = CornerPair(c2, c1);
                c1 = c2;
                c2 = level.Corner(cell + 2);
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y = signedY ? static_cast<uint32_t>(static_cast<int32_t>(y) >> 1) : y >> 1;
    }
}

void ClearPackedState() {
    _mm_empty();
}

}  // namespace glint
