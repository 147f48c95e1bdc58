// A from-scratch model of the row accumulation for the tests: every column of every
// level is evaluated on its own from its x coordinate (no corner carried from the
// previous column), with the fade weights computed from the smoothstep formula
// rather than read from FadeTable. It assumes lattices in their proper form (16-bit
// for the scalar model, 15-bit for the packed one), where no lane ever saturates.
#pragma once

#include <cstdint>
#include <vector>

#include "noise/noise.h"
#include "tests/noise/noise_test_support.h"

namespace glint::test::reference {

inline uint32_t Fade(uint32_t i) {
    return i * i * (384 - i) / 128;
}
// Weight of the high byte of a 16.16 coordinate's fraction.
inline uint32_t FadeOf(uint32_t coordinate) {
    return Fade((coordinate >> 8) & 255);
}
inline uint32_t Perm(uint32_t i) {
    return PermutationTable[i & 255];
}

// Hash of the (y, z) cells of a level; first digit the z corner, second the y corner.
struct Hash {
    uint32_t p0, p1;
    uint32_t q00, q01, q10, q11;
};

inline Hash HashCells(uint32_t yCell, uint32_t zCell) {
    Hash h;
    h.p0 = Perm(zCell);
    h.p1 = Perm(zCell + 1);
    h.q00 = Perm(h.p0 + yCell);
    h.q01 = Perm(h.p0 + yCell + 1);
    h.q10 = Perm(h.p1 + yCell);
    h.q11 = Perm(h.p1 + yCell + 1);
    return h;
}

// The corner value of lattice column u with its parts.
struct Corner {
    uint32_t index00, index01, index10, index11;  // lattice entries read
    uint32_t a, b, c;
};

// scale 16: weights w with 0xFFFF - w; scale 15: half weights h with 0x7FFF - h.
inline Corner BlendCorner(const uint32_t* lattice, const Hash& h, uint32_t wz, uint32_t wy,
                          uint32_t u, int scale) {
    const uint32_t one = (1u << scale) - 1;
    Corner k;
    k.index00 = Perm(h.q00 + u);
    k.index01 = Perm(h.q01 + u);
    k.index10 = Perm(h.q10 + u);
    k.index11 = Perm(h.q11 + u);
    k.a = (lattice[k.index00] * (one - wz) + lattice[k.index10] * wz) >> scale;
    k.b = (lattice[k.index01] * (one - wz) + lattice[k.index11] * wz) >> scale;
    k.c = (k.a * (one - wy) + k.b * wy) >> scale;
    return k;
}

// Contribution of one column at level n of the scalar accumulation.
inline int32_t ScalarColumn(const uint32_t* lattice, uint32_t x, uint32_t y, uint32_t z,
                            int32_t n) {
    const Hash h = HashCells(y >> 16, z >> 16);
    const uint32_t wz = FadeOf(z), wy = FadeOf(y), wx = FadeOf(x);
    const uint32_t c0 = BlendCorner(lattice, h, wz, wy, x >> 16, 16).c;
    const uint32_t c1 = BlendCorner(lattice, h, wz, wy, (x >> 16) + 1, 16).c;
    const uint32_t v = c0 * (0xFFFF - wx) + c1 * wx;
    const int32_t centred = static_cast<int32_t>(v >> 1) - 0x3FFFFFFF;
    return centred >> (n % 32);
}

// The centred value d of one column of the packed accumulation.
inline int32_t PackedCentred(const uint32_t* lattice, uint32_t x, uint32_t y, uint32_t z) {
    const Hash h = HashCells(y >> 16, z >> 16);
    const uint32_t hz = FadeOf(z) / 2, hy = FadeOf(y) / 2, hx = FadeOf(x) / 2;
    const uint32_t c0 = BlendCorner(lattice, h, hz, hy, x >> 16, 15).c;
    const uint32_t c1 = BlendCorner(lattice, h, hz, hy, (x >> 16) + 1, 15).c;
    const uint32_t s = c0 * (0x7FFF - hx) + c1 * hx;
    return static_cast<int32_t>(s) - 0x1FFFFFFF;
}

inline int32_t PackedColumn(const uint32_t* lattice, uint32_t x, uint32_t y, uint32_t z, int32_t n,
                            PackedNoiseForm form) {
    const int32_t d = PackedCentred(lattice, x, y, z);
    const int64_t amount = int64_t{n} + (form == PackedNoiseForm::QuarterScale ? 1 : 0);
    if (form == PackedNoiseForm::HalfScale) return d >> (amount % 32);
    if (amount >= 32) return d < 0 ? -1 : 0;
    return d >> amount;
}

inline uint32_t HalveLogical(uint32_t v, int32_t k) {
    return k >= 32 ? 0 : v >> k;
}
inline int32_t HalveArithmetic(int32_t v, int32_t k) {
    return v >> (k >= 31 ? 31 : k);
}

// The whole row from zero; entry i is column first + i. Column i of the level with
// k halvings sits at (x0 >> k) + i * (dx >> k), modulo 2^32.
inline std::vector<int32_t> Row(const Variant& variant, const NoiseLattice& lattice,
                                const RowInputs& in) {
    std::vector<uint32_t> sum(static_cast<size_t>(in.Columns()), 0);
    for (int32_t k = 0; k < in.octaves; ++k) {
        const int32_t n = in.octaves - 1 - k;
        const uint32_t x = HalveLogical(in.x0, k), step = HalveLogical(in.dx, k);
        const uint32_t z = HalveLogical(in.z0, k);
        const uint32_t y = variant.SignedY() ? static_cast<uint32_t>(HalveArithmetic(in.y0, k))
                                             : HalveLogical(static_cast<uint32_t>(in.y0), k);
        for (size_t i = 0; i < sum.size(); ++i) {
            const uint32_t column = x + static_cast<uint32_t>(i) * step;
            const int32_t contribution =
                variant.Packed() ? PackedColumn(lattice.entry, column, y, z, n, variant.form)
                                 : ScalarColumn(lattice.entry, column, y, z, n);
            sum[i] += static_cast<uint32_t>(contribution);
        }
    }
    return std::vector<int32_t>(sum.begin(), sum.end());
}

}  // namespace glint::test::reference
