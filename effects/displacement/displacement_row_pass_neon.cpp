// The displacement column pass on the ARM64 NEON registers, four columns at a
// time, as the SSE2 form does it: the coordinates scaled, offset and clamped in
// 32-bit lanes (a max with 0, then a min with the last column or row), the noise
// entries cleared by the same pass, and the moved pixels read by scalar loads
// from the clamped coordinates (NEON has no gather), one block of coordinates at
// a time.
#include <arm_neon.h>

#include "effects/displacement/displacement_row_pass.h"

namespace glint {
namespace {

struct Field {
    int32x4_t right, left, last;  // right holds the negated count: vshlq shifts right
};

// The clamped coordinates of four columns from their sums; clears the sums.
inline int32x4_t Coordinates(int32_t* sums, const Field& f, int32x4_t base) {
    const int32x4_t a = vld1q_s32(sums);
    vst1q_s32(sums, vdupq_n_s32(0));
    const int32x4_t moved = vaddq_s32(vshlq_s32(vshlq_s32(a, f.right), f.left), base);
    return vminq_s32(vmaxq_s32(moved, vdupq_n_s32(0)), f.last);
}

constexpr int32_t kBlock = 64;  // columns whose coordinates are formed before the loads

template <bool kU, bool kV>
inline void Sweep(const DisplacementRowPass& pass) {
    const DisplacementRowPass p = pass;  // locals: the vector stores may alias anything
    const Field u{vdupq_n_s32(-p.uRightShift), vdupq_n_s32(p.uLeftShift),
                  vdupq_n_s32(p.lastColumn)};
    const Field v{vdupq_n_s32(-p.vRightShift), vdupq_n_s32(p.vLeftShift), vdupq_n_s32(p.lastRow)};
    const int32x4_t vBase =
        vdupq_n_s32(static_cast<int32_t>(p.vOffset + static_cast<uint32_t>(p.row)));
    static const int32_t kLanes[4] = {0, 1, 2, 3};
    const int32x4_t lanes = vld1q_s32(kLanes);
    const int32x4_t four = vdupq_n_s32(4);
    const uint32_t* const source = p.source;
    const ptrdiff_t pitch = p.sourceStride;
    const uint32_t* const fixedRow =
        source + static_cast<ptrdiff_t>(ClampCoordinate(p.row, p.lastRow)) * pitch;
    const int32_t aheadLimit = p.lastRow - kPrefetchRows;  // rows that may look ahead
    int32_t j = p.first;
    while (p.end - j >= 4) {
        const int32_t count = p.end - j < kBlock ? (p.end - j) & ~3 : kBlock;
        int32_t sx[kBlock];
        int32_t sy[kBlock];
        int32x4_t uBase = vaddq_s32(
            vdupq_n_s32(static_cast<int32_t>(p.uOffset + static_cast<uint32_t>(j))), lanes);
        int32x4_t column = vaddq_s32(vdupq_n_s32(j), lanes);
        for (int32_t k = 0; k < count; k += 4) {
            const int32x4_t x = kU ? Coordinates(p.uRow + j + k, u, uBase)
                                   : vminq_s32(vmaxq_s32(column, vdupq_n_s32(0)), u.last);
            vst1q_s32(sx + k, x);
            if (kV) vst1q_s32(sy + k, Coordinates(p.vRow + j + k, v, vBase));
            uBase = vaddq_s32(uBase, four);
            column = vaddq_s32(column, four);
        }
        uint32_t* const out = p.destination + j;
        if (kV) {
            for (int32_t k = 0; k < count; ++k) {
                if ((k & 7) == 0) {
                    const int32_t ahead = sy[k] < aheadLimit ? sy[k] + kPrefetchRows : p.lastRow;
                    __builtin_prefetch(source + static_cast<ptrdiff_t>(ahead) * pitch + sx[k]);
                }
                out[k] = source[static_cast<ptrdiff_t>(sy[k]) * pitch + sx[k]];
            }
        } else {
            for (int32_t k = 0; k < count; ++k) out[k] = fixedRow[sx[k]];
        }
        j += count;
    }
    if (j < p.end) {
        DisplacementRowPass rest = p;
        rest.first = j;
        DisplaceRow(rest);
    }
}

}  // namespace

void DisplaceRowNeon(const DisplacementRowPass& pass) {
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

const DisplacementRowPasses kNeonDisplacementPasses = {DisplaceRowNeon};

}  // namespace glint
