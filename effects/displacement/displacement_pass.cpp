// The displacement column pass of one row in plain C++: the reference that the
// vector forms match bit for bit.
#include "effects/row_passes.h"

namespace glint {
namespace {

// The description is copied into locals: the stores into the noise rows could
// otherwise alias its fields and make every pixel read them again.
template <bool kU, bool kV>
void Displace(const DisplacementRowPass& p) {
    int32_t* const u = p.uRow;
    int32_t* const v = p.vRow;
    uint32_t* const out = p.destination;
    const uint32_t* const source = p.source;
    const ptrdiff_t pitch = p.sourcePitchPixels;
    const uint32_t uRight = p.uRightShift, uLeft = p.uLeftShift, uOffset = p.uOffset;
    const uint32_t vRight = p.vRightShift, vLeft = p.vLeftShift;
    const uint32_t vBase = p.vOffset + static_cast<uint32_t>(p.row);
    const int32_t lastColumn = p.lastColumn, lastRow = p.lastRow;
    const int32_t fixedRow = ClampCoordinate(static_cast<uint32_t>(p.row), lastRow);
    const int32_t end = p.end;
    const int32_t aheadLimit = lastRow - kPrefetchRows;  // rows that may look ahead
    for (int32_t j = p.first; j < end; ++j) {
        int32_t sx = ClampCoordinate(static_cast<uint32_t>(j), lastColumn);
        int32_t sy = fixedRow;
        if (kU) {
            sx = ClampCoordinate(
                DisplacedCoordinate(u[j], uRight, uLeft, uOffset + static_cast<uint32_t>(j)),
                lastColumn);
            u[j] = 0;
        }
        if (kV) {
            sy = ClampCoordinate(DisplacedCoordinate(v[j], vRight, vLeft, vBase), lastRow);
            v[j] = 0;
            if ((j & 7) == 0) {
                const int32_t ahead = sy < aheadLimit ? sy + kPrefetchRows : lastRow;
                __builtin_prefetch(source + static_cast<ptrdiff_t>(ahead) * pitch + sx);
            }
        }
        out[j] = source[static_cast<ptrdiff_t>(sy) * pitch + sx];
    }
}

}  // namespace

void DisplaceRowScalar(const DisplacementRowPass& p) {
    if (p.uRow) {
        if (p.vRow)
            Displace<true, true>(p);
        else
            Displace<true, false>(p);
    } else {
        if (p.vRow)
            Displace<false, true>(p);
        else
            Displace<false, false>(p);
    }
}

}  // namespace glint
