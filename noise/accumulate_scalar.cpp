// Scalar row accumulation: 16-bit lattice values, 16-bit weights paired with the
// complement 0xFFFF - w, unsigned 32-bit products.
#include "noise/noise.h"

namespace glint {
namespace {

// The z and y hashing and weights of one level, set up once per row.
struct ScalarLevel {
    const uint32_t* lattice;
    uint32_t q00, q01, q10, q11;
    uint32_t wz, wzc, wy, wyc;

    // Blend along z at both y corners, then along y. 0xFFFF - w rather than
    // 0x10000 - w keeps every product sum below 2^32 (a weight of 0 thus gives one
    // less than the lower value).
    uint32_t Corner(uint32_t u) const {
        const uint32_t* P = PermutationTable;
        const uint32_t a = (lattice[P[(q00 + u) & 255]] * wzc + lattice[P[(q10 + u) & 255]] * wz) >> 16;
        const uint32_t b = (lattice[P[(q01 + u) & 255]] * wzc + lattice[P[(q11 + u) & 255]] * wz) >> 16;
        return (a * wyc + b * wy) >> 16;
    }
};

}  // namespace

void AccumulateNoiseRow(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                        int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end) {
    if (octaves <= 0 || end <= first) return;
    const uint32_t* P = PermutationTable;
    const uint32_t* F = FadeTable;
    uint32_t* out = reinterpret_cast<uint32_t*>(row);  // row sums wrap modulo 2^32

    uint32_t x = x0, step = dx, z = z0;
    int32_t y = y0;
    for (int32_t n = octaves - 1; n >= 0; --n) {
        ScalarLevel level;
        level.lattice = lattice->entry;
        level.wz = F[(z >> 8) & 255];
        level.wzc = 0xFFFF - level.wz;
        level.wy = F[(static_cast<uint32_t>(y) >> 8) & 255];
        level.wyc = 0xFFFF - level.wy;
        const uint32_t zi = z >> 16;
        const uint32_t yi = static_cast<uint32_t>(y >> 16);
        const uint32_t p0 = P[zi & 255], p1 = P[(zi + 1) & 255];
        level.q00 = P[(p0 + yi) & 255];
        level.q01 = P[(p0 + yi + 1) & 255];
        level.q10 = P[(p1 + yi) & 255];
        level.q11 = P[(p1 + yi + 1) & 255];
        const int shift = n & 31;

        uint32_t X = x;
        uint32_t xi = X >> 16;
        uint32_t c0 = level.Corner(xi), c1 = level.Corner(xi + 1);
        for (int32_t j = first;;) {
            const uint32_t wx = F[(X >> 8) & 255];
            const uint32_t v = c0 * (0xFFFF - wx) + c1 * wx;
            const int32_t centred = static_cast<int32_t>((v >> 1) - 0x3FFFFFFFu);
            out[j] += static_cast<uint32_t>(centred >> shift);
            if (j == end - 1) break;
            X += step;
            ++j;
            if ((X >> 16) != xi) {
                // A step of at most one cell: the old right corner is the new left one.
                xi = X >> 16;
                c0 = c1;
                c1 = level.Corner(xi + 1);
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y >>= 1;
    }
}

}  // namespace glint
