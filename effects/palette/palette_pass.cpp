// The palette-noise mapping of one row in plain C++: the reference that the
// vector forms match bit for bit.
#include "effects/row_passes.h"

namespace glint {
namespace {

// The description is copied into locals: the stores into the noise row could
// otherwise alias its fields and make every pixel read them again.
template <bool kKeyed>
void Map(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;
    int32_t* const noise = p.noise;
    for (int32_t j = p.first; j < p.end; ++j) {
        const int32_t a = noise[j];
        noise[j] = 0;
        const uint32_t colour = p.palette[PaletteIndexOf(p, a, p.source[j])];
        p.destination[j] = kKeyed ? KeyedPixel(colour, p.background[j], p.key) : colour;
    }
}

}  // namespace

void MapPaletteRowScalar(const PaletteRowPass& pass) {
    Map<false>(pass);
}
void MapPaletteRowKeyedScalar(const PaletteRowPass& pass) {
    Map<true>(pass);
}

}  // namespace glint
