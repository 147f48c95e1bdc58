// Packed row accumulation on the MMX registers: four signed 16-bit lanes, each
// blend one pmaddwd; from a column plan, two columns per pmaddwd. The only file of
// the i686 build compiled with -mmmx.
#include <mmintrin.h>

#include <cstring>

#include "noise/packed_layout.h"

namespace glint {
namespace {

// Eight bytes from or to memory without alignment (movq).
inline __m64 Load(const void* p) {
    __m64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(void* p, __m64 v) {
    std::memcpy(p, &v, sizeof v);
}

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
    const uint32_t* F = FadeTable;
    uint32_t* const begin = reinterpret_cast<uint32_t*>(row) + first;
    uint32_t* const stop = begin + (static_cast<uint32_t>(end) - static_cast<uint32_t>(first));
    const bool signedY = form == PackedNoiseForm::HalfScaleSignedY;
    const bool wrapShift = form == PackedNoiseForm::HalfScale;
    const __m64 centre = _mm_set1_pi32(0x1FFFFFFF);

    // A step of more than one cell is outside the contract; taking it as one cell
    // keeps the column loop's fraction, and so its fade index, below 0x10000.
    uint32_t x = x0, step = dx > 0x10000 ? 0x10000 : dx, z = z0, y = static_cast<uint32_t>(y0);
    for (int32_t n = octaves - 1; n >= 0; --n) {
        MmxLevel level;
        level.lattice = lattice->entry;
        const uint32_t hz = F[(z >> 8) & 255] >> 1;
        const uint32_t hy = F[(y >> 8) & 255] >> 1;
        level.zWeights = Lanes(hz, 0x7FFF - hz, hz, 0x7FFF - hz);
        level.yWeights = Lanes(hy, 0x7FFF - hy, 0, 0);
        const LatticeHash q = HashLatticeLevel(z >> 16, y >> 16);
        level.q00 = q.q00;
        level.q01 = q.q01;
        level.q10 = q.q10;
        level.q11 = q.q11;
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

namespace {

// Corners of cells cellStart + i, i < count (a multiple of 4), as in the SSE2
// kernel at half the width.
inline void Corners(const int16_t* lanes, const PackedLevelHash& h, uint32_t cellStart,
                    uint32_t count, int16_t* out) {
    const __m64 zWeights = Lanes(static_cast<uint16_t>(h.hzc), static_cast<uint16_t>(h.hz),
                                 static_cast<uint16_t>(h.hzc), static_cast<uint16_t>(h.hz));
    const __m64 yWeights = Lanes(static_cast<uint16_t>(h.hyc), static_cast<uint16_t>(h.hy),
                                 static_cast<uint16_t>(h.hyc), static_cast<uint16_t>(h.hy));
    const auto load = [lanes](uint32_t index) { return Load(lanes + (index & 255)); };
    for (uint32_t i = 0; i < count; i += 4) {
        const uint32_t u = cellStart + i;
        const __m64 l00 = load(h.q00 + u), l10 = load(h.q10 + u);
        const __m64 l01 = load(h.q01 + u), l11 = load(h.q11 + u);
        const __m64 a =
            _mm_packs_pi32(_mm_srli_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(l00, l10), zWeights), 15),
                           _mm_srli_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(l00, l10), zWeights), 15));
        const __m64 b =
            _mm_packs_pi32(_mm_srli_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(l01, l11), zWeights), 15),
                           _mm_srli_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(l01, l11), zWeights), 15));
        Store(out + i,
              _mm_packs_pi32(_mm_srli_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(a, b), yWeights), 15),
                             _mm_srli_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(a, b), yWeights), 15)));
    }
}

}  // namespace

void AccumulatePlannedRowMmx(const NoisePlanState& plan, int32_t* row, int32_t y0, uint32_t z0,
                             PackedNoiseForm form) {
    PackedLevelHash hashes[kPlannedLevels];
    int shifts[kPlannedLevels];
    const uint32_t constant = SetUpPlannedRow(plan, y0, z0, form, hashes, shifts);
    for (int32_t k = 0; k < plan.varyingLevels; ++k) {
        const NoisePlanState::Level& level = plan.level[k];
        Corners(plan.latticeLanes, hashes[k], level.cellStart, LevelCornerCount(level.pairCount),
                plan.corners);
        const int16_t* c = plan.corners;
        uint32_t* pairs = plan.pairs + level.pairOffset;
        for (uint32_t r = 0; r < level.pairCount; r += 4) {
            const __m64 lo = Load(c + r);
            const __m64 hi = Load(c + r + 1);
            Store(pairs + r, _mm_unpacklo_pi16(lo, hi));
            Store(pairs + r + 2, _mm_unpackhi_pi16(lo, hi));
        }
    }

    // Two columns per multiply-add; each pair of columns takes every level.
    const __m64 centre = _mm_set1_pi32(0x1FFFFFFF);
    const uint32_t levels = static_cast<uint32_t>(plan.varyingLevels);
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    for (uint32_t j = 0; j < plan.columns; j += 2) {
        const NoisePlanBlock* blocks = plan.blocks + (j / 8) * levels;
        const uint32_t i = j % 8;
        __m64 sum = _mm_set1_pi32(static_cast<int>(constant));
        for (uint32_t k = 0; k < levels; ++k) {
            const NoisePlanBlock& b = blocks[k];
            const uint32_t* base = plan.pairs + b.pairBase;
            const __m64 pairs =
                _mm_unpacklo_pi32(_mm_cvtsi32_si64(static_cast<int>(base[b.index[i]])),
                                  _mm_cvtsi32_si64(static_cast<int>(base[b.index[i + 1]])));
            const __m64 weights = Load(b.weights + i);
            const __m64 d = _mm_sub_pi32(_mm_madd_pi16(pairs, weights), centre);
            sum = _mm_add_pi32(sum, _mm_sra_pi32(d, _mm_cvtsi32_si64(shifts[k])));
        }
        out[j] += static_cast<uint32_t>(_mm_cvtsi64_si32(sum));
        if (j + 1 < plan.columns)
            out[j + 1] += static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_srli_si64(sum, 32)));
    }
}

void ClearPackedState() {
    _mm_empty();
}

const PackedAccumulation kMmxAccumulation{AccumulateNoiseRowPackedMmx, AccumulatePlannedRowMmx,
                                          FillLevelBlocksPlain};

}  // namespace glint
