// The per-pixel passes that follow the row accumulation, as free functions over
// plain row descriptions, in scalar form and in SSE2 and AVX2 forms that give the
// same bits for every input. The active forms are chosen with the packed kernel
// (ActiveRowPasses in noise/packed_kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace glint {

// One row of the palette-noise mapping, columns first .. end - 1. Pointers are to
// the starts of the rows (indexed by the absolute column).
struct PaletteRowPass {
    int32_t* noise;         // read, then cleared
    const uint8_t* source;  // palette indices
    uint32_t* destination;
    const uint32_t* background;  // the keyed pass only
    const uint32_t* palette;     // 256 entries
    uint32_t offset;             // index offset, added with 32-bit wrap
    uint32_t key;                // compared with the background's low 24 bits
    uint32_t leftShift;          // 0 .. 31, applied before the right shift
    uint32_t rightShift;         // 0 .. 31, arithmetic
    int32_t first;
    int32_t end;
};
using PaletteRowFunction = void (*)(const PaletteRowPass& pass);

// One row of the displacement column pass, columns first .. end - 1. A field whose
// row is null is off. A coordinate is ((sum >> rightShift) << leftShift) + offset
// + position (column j, or `row` for the V field), wrapping modulo 2^32, then
// clamped to 0 .. last.
struct DisplacementRowPass {
    int32_t* uRow;           // read, then cleared; null: U off
    int32_t* vRow;           // read, then cleared; null: V off
    uint32_t* destination;   // start of the destination row
    const uint32_t* source;  // pixel (0, 0) of the source
    ptrdiff_t sourcePitchPixels;
    uint32_t uRightShift, uLeftShift, uOffset;
    uint32_t vRightShift, vLeftShift, vOffset;
    int32_t lastColumn;  // source width - 1, at least 0
    int32_t lastRow;     // source height - 1, at least 0
    int32_t row;
    int32_t first;
    int32_t end;
};
using DisplacementRowFunction = void (*)(const DisplacementRowPass& pass);

struct RowPasses {
    PaletteRowFunction palette;
    PaletteRowFunction paletteKeyed;
    DisplacementRowFunction displacement;
};

// Scalar forms: the reference for the others.
void MapPaletteRowScalar(const PaletteRowPass& pass);
void MapPaletteRowKeyedScalar(const PaletteRowPass& pass);
void DisplaceRowScalar(const DisplacementRowPass& pass);

#if defined(__i386__) || defined(__x86_64__)
#define GLINT_HAVE_VECTOR_PASSES 1
// Each carries its instruction set as a function attribute; call only where the
// processor has it.
void MapPaletteRowSse2(const PaletteRowPass& pass);
void MapPaletteRowKeyedSse2(const PaletteRowPass& pass);
void DisplaceRowSse2(const DisplacementRowPass& pass);
void MapPaletteRowAvx2(const PaletteRowPass& pass);
void MapPaletteRowKeyedAvx2(const PaletteRowPass& pass);
// The same with the palette read by vpgatherdd instead of scalar loads.
void MapPaletteRowAvx2Gather(const PaletteRowPass& pass);
void MapPaletteRowKeyedAvx2Gather(const PaletteRowPass& pass);
void DisplaceRowAvx2(const DisplacementRowPass& pass);
#endif

// The scalar arithmetic of one pixel, shared by every form for its remainder.
inline uint32_t PaletteIndexOf(const PaletteRowPass& p, int32_t noise, uint8_t source) {
    const uint32_t a = static_cast<uint32_t>(noise) << p.leftShift;
    const int32_t scaled = static_cast<int32_t>(a) >> p.rightShift;
    const int32_t v = static_cast<int32_t>(source + static_cast<uint32_t>(scaled) + p.offset);
    // 0 below 0, 255 above 255, without a branch on the random sign.
    const int32_t low = v & ~(v >> 31);
    return static_cast<uint32_t>(low < 255 ? low : 255);
}

inline uint32_t KeyedPixel(uint32_t colour, uint32_t background, uint32_t key) {
    return (background & 0xFFFFFF) == key ? colour : background | 0xFF000000u;
}

inline int32_t ClampCoordinate(uint32_t value, int32_t last) {
    int32_t v = static_cast<int32_t>(value);
    v = v < 0 ? 0 : v;
    return v > last ? last : v;
}

// The moved pixels of later rows lie about as many source rows further down, and
// the hardware prefetchers do not follow a row of loads that wanders between
// source rows: every pass hints the line this many rows below (clamped into the
// source) once per eight columns. Measured on 4K frames; a hint, never a read.
constexpr int32_t kPrefetchRows = 8;

inline uint32_t DisplacedCoordinate(int32_t sum, uint32_t rightShift, uint32_t leftShift,
                                    uint32_t base) {
    return (static_cast<uint32_t>(sum >> rightShift) << leftShift) + base;
}

}  // namespace glint
