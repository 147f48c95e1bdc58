// The mapping of one row of the palette-noise renderers: each accumulated noise
// value is scaled, added to the source index with the index offset, clamped to
// 0..255 and looked up in the palette; the keyed passes composite the colour with
// the background; the colour is stored and the row entry cleared.
//
// The per-pixel steps are the small functions below; the passes over a row are
// in palette_row_pass.cpp, and PalettePasses() is where a renderer takes them
// from, so that other forms of the same passes can be chosen there.
#pragma once

#include <cstdint>

#include "noise/instruction_sets.h"

namespace glint {

// One row of the rectangle; the pointers are to the starts of the row's images
// (column 0), the pass covers columns first .. end - 1.
struct PaletteRowPass {
    int32_t* noise;  // the accumulated row; each entry read is cleared
    const uint8_t* source;
    uint32_t* destination;
    const uint32_t* background;  // keyed passes only
    const uint32_t* palette;     // 256 entries
    uint32_t indexOffset;
    uint32_t colorKey;
    int32_t leftShift;  // (a << leftShift) >> rightShift
    int32_t rightShift;
    int32_t first;
    int32_t end;
};

// Scale: the accumulated value shifted left, then arithmetically right.
inline int32_t ScaleNoise(int32_t a, int32_t leftShift, int32_t rightShift) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << leftShift) >> rightShift;
}
inline int32_t ScaleNoise(int32_t a, int32_t rightShift) {
    return a >> rightShift;
}

// Add: source index + scaled noise + offset, a signed 32-bit sum that wraps like
// the hardware add.
inline int32_t AddToIndex(uint8_t index, int32_t scaled, uint32_t indexOffset) {
    return static_cast<int32_t>(index + static_cast<uint32_t>(scaled) + indexOffset);
}

// Clamp: 0 below 0, 255 above 255. Without branches: the sign of the noise is
// random, so a branch here would be mispredicted for a good part of the pixels.
inline uint32_t ClampIndex(int32_t v) {
    const int32_t low = v & ~(v >> 31);
    return static_cast<uint32_t>(low < 255 ? low : 255);
}

// Key: the colour where the background's low 24 bits equal the whole key (so a
// key with a top byte matches nothing), else the background made opaque.
inline uint32_t KeyColour(uint32_t colour, uint32_t background, uint32_t colorKey) {
    return (background & 0xFFFFFF) == colorKey ? colour : background | 0xFF000000u;
}

using PaletteRowPassFunction = void (*)(const PaletteRowPass& pass);

// Whole-row passes: without and with the colour key, each in a form for a zero
// left shift (every scalar frame, and the packed ones below amplitude 31) and one
// for any left shift.
void MapNoiseRow(const PaletteRowPass& pass);
void MapNoiseRowKeyed(const PaletteRowPass& pass);
void MapNoiseRowShifted(const PaletteRowPass& pass);
void MapNoiseRowKeyedShifted(const PaletteRowPass& pass);

struct PaletteRowPasses {
    PaletteRowPassFunction plain;
    PaletteRowPassFunction keyed;
    PaletteRowPassFunction plainShifted;
    PaletteRowPassFunction keyedShifted;

    PaletteRowPassFunction For(bool withKey, bool shifted) const {
        return withKey ? (shifted ? keyedShifted : keyed) : (shifted ? plainShifted : plain);
    }
};

#ifdef GLINTFX_HAVE_SSE2_KERNEL
void MapNoiseRowSse2(const PaletteRowPass& pass);
void MapNoiseRowKeyedSse2(const PaletteRowPass& pass);
extern const PaletteRowPasses kSse2PalettePasses;
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
// The same passes on the SSE2 (sixteen columns a step) and AVX2 (thirty-two)
// registers, the same bits for every input and any left shift; each carries its
// instruction set as a function attribute, so call it only where the processor
// has it. The AVX2 forms read the palette by vpgatherdd; the Loads forms by
// scalar loads from the packed byte indices (the two are measured side by side
// in bench/pass_bench).
void MapNoiseRowAvx2(const PaletteRowPass& pass);
void MapNoiseRowKeyedAvx2(const PaletteRowPass& pass);
void MapNoiseRowAvx2Loads(const PaletteRowPass& pass);
void MapNoiseRowKeyedAvx2Loads(const PaletteRowPass& pass);
// Sixty-four columns a step with the palette in registers, looked up by byte
// permutes: needs AVX-512 VBMI besides the AVX-512 kernel's F, BW and VL.
void MapNoiseRowAvx512(const PaletteRowPass& pass);
void MapNoiseRowKeyedAvx512(const PaletteRowPass& pass);
// Each vector kernel's passes, exported by its file.
extern const PaletteRowPasses kAvx2PalettePasses;
extern const PaletteRowPasses kAvx512PalettePasses;
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
// The same on the ARM64 NEON registers, sixteen columns a step, the palette looked
// up by table instructions on its four byte planes (short rows: scalar loads).
void MapNoiseRowNeon(const PaletteRowPass& pass);
void MapNoiseRowKeyedNeon(const PaletteRowPass& pass);
extern const PaletteRowPasses kNeonPalettePasses;
#endif
extern const PaletteRowPasses kScalarPalettePasses;

// The passes that go with a packed kernel: a vector kernel's own, the scalar loops
// for the others (the plain and MMX kernels).
const PaletteRowPasses& PalettePassesFor(PackedKernel kernel);
// Whose passes PalettePassesFor gives: the kernel's name, or "scalar" for the
// scalar loops.
const char* PalettePassesName(PackedKernel kernel);

// The passes the renderers use: those of the active packed kernel (the scalar
// renderers included; every form gives the same bits).
const PaletteRowPasses& PalettePasses();

}  // namespace glint
