// The row passes of the palette-noise renderers, one loop per form.
#include "effects/palette/palette_row_pass.h"

#include "noise/kernel_rows.h"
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
        // The unshifted form ignores the pass's leftShift entirely, so it matches the shifted one
        // only when that field is zero.
        const int32_t scaled =
            kShifted ? ScaleNoise(a, leftShift, rightShift) : ScaleNoise(a, rightShift);
        // The offset is unsigned but can act as a negative number: index 100, scaled noise 20 and
        // offset 0xFFFFFF80 wrap to -8, which clamps to entry 0, while 200 + 100 + 0 gives 300 and
        // clamps to entry 255.
        const uint32_t colour = palette[ClampIndex(AddToIndex(in[j], scaled, offset))];
        // The plain instantiations never read back[j], so their background pointer may be null.
        out[j] = kKeyed ? KeyColour(colour, back[j], key) : colour;
    }
}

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

// The order must follow the struct's fields; all four share one function type, so a swapped pair
// would still compile.
const PaletteRowPasses kScalarPalettePasses{MapNoiseRow, MapNoiseRowKeyed, MapNoiseRowShifted,
                                            MapNoiseRowKeyedShifted};

namespace {

constexpr KernelRows<PaletteRowPasses> PaletteRows() {
    KernelRows<PaletteRowPasses> rows(kScalarPalettePasses);
#ifdef GLINTFX_HAVE_SSE2_KERNEL
    rows.Set(PackedKernel::Sse2, kSse2PalettePasses);
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
    rows.Set(PackedKernel::Avx2, kAvx2PalettePasses);
    rows.Set(PackedKernel::Avx512, kAvx512PalettePasses);
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    rows.Set(PackedKernel::Neon, kNeonPalettePasses);
#endif
    return rows;
}
// Being constexpr, this can hold only the addresses of the extern tables, not their contents, so
// it needs no start-up order between files.
constexpr KernelRows<PaletteRowPasses> kPaletteRows = PaletteRows();

}  // namespace

namespace {
// The AVX-512 passes look the palette up by byte permutes, which need VBMI.
PackedKernel PassesKernel(PackedKernel kernel) {
    if (kernel == PackedKernel::Avx512 && !(ProcessorFeatures() & kFeatureAvx512Vbmi))
        return PackedKernel::Avx2;
    return kernel;
}
}  // namespace

const PaletteRowPasses& PalettePassesFor(PackedKernel kernel) {
    return kPaletteRows.For(PassesKernel(kernel));
}

const char* PalettePassesName(PackedKernel kernel) {
    kernel = PassesKernel(kernel);
    return kPaletteRows.Has(kernel) ? InstructionSetOf(kernel).name : "scalar";
}

const PaletteRowPasses& PalettePasses() {
    return PalettePassesFor(ActivePackedKernel());
}

}  // namespace glint
