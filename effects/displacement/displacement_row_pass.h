// The column pass of one displacement row, in steps: each field's row of
// accumulated sums is turned in place into clamped source coordinates (columns
// from U, rows from V), the moved pixels are loaded from the source and stored,
// and the fields' rows are cleared.
//
// The per-pixel steps are the small functions below; the passes over a row are
// in displacement_row_pass.cpp, and DisplacementPasses() is where the renderers
// take them from, so that other forms of the same passes can be chosen there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "noise/instruction_sets.h"

namespace glint {

// One row r of the rectangle, columns first .. end - 1. The rows are indexed by
// absolute column; destination points at the row's column 0, source at the
// image's pixel (0, 0).
struct DisplacementRowPass {
    int32_t* uRow;  // sums in; source columns out (when U is on)
    int32_t* vRow;  // sums in; source rows out (when V is on)
    uint32_t* destination;
    const uint32_t* source;
    ptrdiff_t sourceStride;  // pixels
    int32_t lastColumn;      // sourceWidth - 1, at least 0
    int32_t lastRow;         // sourceHeight - 1, at least 0
    int32_t uRightShift, uLeftShift;
    int32_t vRightShift, vLeftShift;
    uint32_t uOffset;
    uint32_t vOffset;
    int32_t row;
    int32_t first;
    int32_t end;
};

// Scale: (a >> rightShift) << leftShift, the right shift arithmetic.
inline uint32_t ScaleDisplacement(int32_t a, int32_t rightShift) {
    return static_cast<uint32_t>(a >> rightShift);
}
inline uint32_t ScaleDisplacement(int32_t a, int32_t rightShift, int32_t leftShift) {
    return static_cast<uint32_t>(a >> rightShift) << leftShift;
}

// Clamp: below 0 to 0, then above `last` to `last` (last is at least 0, so the
// two do not interfere). Signed comparisons of the wrapped 32-bit coordinate.
inline int32_t ClampCoordinate(int32_t value, int32_t last) {
    value = value < 0 ? 0 : value;
    return value > last ? last : value;
}

using DisplacementRowPassFunction = void (*)(const DisplacementRowPass& pass);

// The whole column pass in one sweep, what the steps above do together: a field
// whose row is null is off; the other rows are read and left all zero, each
// entry cleared by the store that follows its read. Any shifts.
void DisplaceRow(const DisplacementRowPass& pass);

#ifdef GLINTFX_HAVE_SSE2_KERNEL
void DisplaceRowSse2(const DisplacementRowPass& pass);
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
// The same on the SSE2 (four columns a step, scalar loads of the moved pixels)
// and AVX2 (eight, vpgatherdd) registers, the same bits for every input; each
// carries its instruction set as a function attribute.
void DisplaceRowAvx2(const DisplacementRowPass& pass);
// Sixteen columns a step (vpgatherdd on zmm), for the AVX-512 kernel.
void DisplaceRowAvx512(const DisplacementRowPass& pass);
#endif

// The moved pixels of later rows lie about as many source rows further down, and
// the hardware prefetchers do not follow loads that wander between source rows:
// the sweeps hint the line this many rows below (clamped into the source) once
// per eight columns. A hint only, never a read; the distance was measured on
// 3840 x 2160 frames.
constexpr int32_t kPrefetchRows = 8;

// A kernel's displacement passes: its sweep.
struct DisplacementRowPasses {
    DisplacementRowPassFunction sweep;  // DisplaceRow or a vector form of it
};

// Each vector kernel's passes, exported by its file.
#ifdef GLINTFX_HAVE_SSE2_KERNEL
extern const DisplacementRowPasses kSse2DisplacementPasses;
#endif
#ifdef GLINTFX_HAVE_X86_KERNELS
extern const DisplacementRowPasses kAvx2DisplacementPasses;
extern const DisplacementRowPasses kAvx512DisplacementPasses;
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
// The same on the ARM64 NEON registers (four columns a step, scalar loads).
void DisplaceRowNeon(const DisplacementRowPass& pass);
extern const DisplacementRowPasses kNeonDisplacementPasses;
#endif
extern const DisplacementRowPasses kScalarDisplacementPasses;

// The passes that go with a packed kernel: a vector kernel's own, the scalar ones
// for the others (the plain and MMX kernels).
const DisplacementRowPasses& DisplacementPassesFor(PackedKernel kernel);
// Whose sweep DisplacementPassesFor gives: the kernel's name, or "scalar".
const char* DisplacementPassesName(PackedKernel kernel);

// The passes the renderers use: those of the active packed kernel (the scalar
// renderer included; every form gives the same bits).
const DisplacementRowPasses& DisplacementPasses();

}  // namespace glint
