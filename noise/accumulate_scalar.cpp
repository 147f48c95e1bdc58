// Scalar row accumulation: 16-bit lattice values, 16-bit weights paired with the
// complement 0xFFFF - w, unsigned 32-bit products.
#include "noise/lattice_hash.h"
#include "noise/level_tail.h"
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
        const uint32_t a =
            (lattice[P[(q00 + u) & 255]] * wzc + lattice[P[(q10 + u) & 255]] * wz) >> 16;
        const uint32_t b =
            (lattice[P[(q01 + u) & 255]] * wzc + lattice[P[(q11 + u) & 255]] * wz) >> 16;
        return (a * wyc + b * wy) >> 16;
    }
};

}  // namespace

void AccumulateNoiseRowLevels(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                              int32_t y0, uint32_t z0, int32_t octaves, int32_t first,
                              int32_t end) {
    if (octaves <= 0 || end <= first) return;
    const uint32_t* F = FadeTable;
    // Row sums wrap modulo 2^32. The column count is formed unsigned, so that any
    // range with end > first has one.
    uint32_t* const begin = reinterpret_cast<uint32_t*>(row) + first;
    uint32_t* const stop = begin + (static_cast<uint32_t>(end) - static_cast<uint32_t>(first));

    // A step of more than one cell is outside the contract; taking it as one cell
    // keeps the column loop's fraction, and so its fade index, below 0x10000.
    uint32_t x = x0, step = dx > 0x10000 ? 0x10000 : dx, z = z0;
    int32_t y = y0;
    for (int32_t n = octaves - 1; n >= 0; --n) {
        ScalarLevel level;
        level.lattice = lattice->entry;
        level.wz = F[(z >> 8) & 255];
        level.wzc = 0xFFFF - level.wz;
        level.wy = F[(static_cast<uint32_t>(y) >> 8) & 255];
        level.wyc = 0xFFFF - level.wy;
        const LatticeHash q = HashLatticeLevel(z >> 16, static_cast<uint32_t>(y >> 16));
        level.q00 = q.q00;
        level.q01 = q.q01;
        level.q10 = q.q10;
        level.q11 = q.q11;
        const int shift = n & 31;

        // The x coordinate as its cell and its 16-bit fraction: a column that
        // carries the fraction past 0xFFFF enters the next cell.
        uint32_t cell = x >> 16, fraction = x & 0xFFFF;
        // The next cell's right corner is read one cell early, so that the columns
        // after a cell change need not wait for its lattice reads.
        uint32_t c0 = level.Corner(cell), c1 = level.Corner(cell + 1), c2 = level.Corner(cell + 2);
        for (uint32_t* out = begin;;) {
            const uint32_t wx = F[fraction >> 8];
            const uint32_t v = c0 * (0xFFFF - wx) + c1 * wx;
            *out += static_cast<uint32_t>(static_cast<int32_t>((v >> 1) - 0x3FFFFFFFu) >> shift);
            if (++out == stop) break;
            fraction += step;
            if (fraction > 0xFFFF) {
                // A step of at most one cell: the old right corner is the new left one.
                fraction -= 0x10000;
                ++cell;
                c0 = c1;
                c1 = c2;
                c2 = level.Corner(cell + 2);
            }
        }

        x >>= 1;
        step >>= 1;
        z >>= 1;
        y >>= 1;
    }
}

void AccumulateNoiseRow(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                        int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end) {
    const int32_t levels = EvaluatedLevels(octaves, LevelShift::Modulo32);
    AccumulateNoiseRowLevels(lattice, row, x0, dx, y0, z0, levels, first, end);
    if (levels == octaves || end <= first) return;
    // The centred value of the levels left out: one level, shift 0, at x, step and
    // z 0 and their y, from this same arithmetic.
    int32_t d = 0;
    AccumulateNoiseRowLevels(lattice, &d, 0, 0, OmittedLevelsY(y0, true), 0, 1, 0, 1);
    AddToColumns(row, first, end, OmittedLevelsSum(octaves, LevelShift::Modulo32, d));
}

}  // namespace glint
