// The row passes of the palette-noise renderers, one loop per form.
#include "effects/palette/palette_row_pass.h"

#include "noise/packed_kernels.h"

namespace glint {
namespace {

// Settings and bounds are copied into locals: the stores could alias the pass's
// own fields and would make the compiler read them again for every pixel.
template <bool kKeyed, bool kShifted>
inline void MapRow(const PaletteRowPass& p) {
    int32_t* const noise = p.noise;
    const uint8_t* const in = p.source;
    uint32_t* const out = p.destination;
    const uint32_t* const back = p.background;
    const uint32_t* const palette = p.palette;
    const uint32_t offset = p.indexOffset, key = p.colorKey;
    const int32_t leftShift = p.leftShift, rightShift = p.rightShift;
    const int32_t first = p.first, end = p.end;
    for (int32_t j = first; j < end; ++j) {
        const int32_t a = noise[j];
        noise[j] = 0;
        const int32_t scaled =
            kShifted ? ScaleNoise(a, leftShift, rightShift) : ScaleNoise(a, rightShift);
        const uint32_t colour = palette[ClampIndex(AddToIndex(in[j], scaled, offset))];
        out[j] = kKeyed ? KeyColour(colour, back[j], key) : colour;
    }
}

const PaletteRowPasses kScalarPasses{MapNoiseRow, MapNoiseRowKeyed, MapNoiseRowShifted,
                                     MapNoiseRowKeyedShifted};
#ifdef GLINTFX_HAVE_VECTOR_ROW_PASSES
// The vector forms take any left shift at no cost, so one serves both slots.
const PaletteRowPasses kSse2Passes{MapNoiseRowSse2, MapNoiseRowKeyedSse2, MapNoiseRowSse2,
                                   MapNoiseRowKeyedSse2};
// vpgatherdd beat scalar loads of the palette on the processors measured.
const PaletteRowPasses kAvx2Passes{MapNoiseRowAvx2, MapNoiseRowKeyedAvx2, MapNoiseRowAvx2,
                                   MapNoiseRowKeyedAvx2};
#endif

}  // namespace

void MapNoiseRow(const PaletteRowPass& pass) {
    MapRow<false, false>(pass);
}
void MapNoiseRowKeyed(const PaletteRowPass& pass) {
    MapRow<true, false>(pass);
}
void MapNoiseRowShifted(const PaletteRowPass& pass) {
    MapRow<false, true>(pass);
}
void MapNoiseRowKeyedShifted(const PaletteRowPass& pass) {
    MapRow<true, true>(pass);
}

const PaletteRowPasses& PalettePassesFor(PackedKernel kernel) {
    switch (kernel) {
#ifdef GLINTFX_HAVE_VECTOR_ROW_PASSES
        case PackedKernel::Sse2:
            return kSse2Passes;
        case PackedKernel::Avx2:
            return kAvx2Passes;
#endif
        default:
            return kScalarPasses;
    }
}

const PaletteRowPasses& PalettePasses() {
    return PalettePassesFor(ActivePackedKernel());
}

}  // namespace glint
