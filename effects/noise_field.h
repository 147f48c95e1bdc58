// One animated noise field as both effects use it: its settings, and the start
// coordinates of a frame that the row accumulations take.
//
// Column j of row r in frame f samples the field at
//     x = (driftX f + j) / 2^xScaleShift, y = (driftY f + r) / 2^yScaleShift,
//     z = f / 2^timeScaleShift
// lattice cells, f being the low 16 bits of the frame counter and the integer
// coordinates wrapped to 16 bits. Each coordinate is formed in 16.16 fixed point
// and shifted by its exponent (modulo 32): x and y with the sign bit copied in
// (arithmetic) or with zeros (logical), as the renderer's accumulation asks; z
// always logically.
#pragma once

#include <cstdint>

namespace glint {

struct NoiseFieldSettings {
    int32_t amplitudeShift;  // 32 - amplitude; 32 switches the field off
    int32_t offset;          // added after scaling (index offset, or displacement)
    int32_t driftX;
    int32_t driftY;
    int32_t xScaleShift;  // at least 0; used modulo 32
    int32_t yScaleShift;
    int32_t timeScaleShift;
};

enum class CoordinateShift : uint8_t { Arithmetic, Logical };

// What a renderer's accumulation asks of the frame set-up: the shift kind of the x
// and y start coordinates, and how many bits below the scalar scale its sums lie
// (the packed forms deliver a quarter or a half), which the scaling makes up for.
struct NoiseArithmetic {
    CoordinateShift x;
    CoordinateShift y;
    int32_t scaleBits;
};
constexpr NoiseArithmetic kScalarNoise{CoordinateShift::Arithmetic, CoordinateShift::Arithmetic, 0};

// A frame's start coordinates of one field: x0 of the first column, the step dx,
// z0, and what gives y0 of each row (NoiseFieldRowY).
struct NoiseFieldFrame {
    uint32_t x0;
    uint32_t dx;  // 0x10000 >> exponent: 0 above 16
    uint32_t z0;
    uint32_t yStart;  // driftY f, to which the row number is added
    uint32_t yShift;  // 0..31
    CoordinateShift yKind;
};

inline uint32_t ShiftCoordinate(uint32_t value, uint32_t shift, CoordinateShift kind) {
    return kind == CoordinateShift::Logical
               ? value >> shift
               : static_cast<uint32_t>(static_cast<int32_t>(value) >> shift);
}

// The start coordinates for the frame counter, the field's first column being
// `startColumn` (its absolute column: the rectangle's left, plus any offset of the
// field). All sums and products wrap modulo 2^32.
inline NoiseFieldFrame StartNoiseField(const NoiseFieldSettings& s, uint32_t frame,
                                       uint32_t startColumn, NoiseArithmetic arithmetic) {
    const uint32_t f = frame & 0xFFFF;
    const uint32_t xShift = static_cast<uint32_t>(s.xScaleShift) & 31;
    // Only the low 16 bits of the start column survive the shift into 16.16.
    const uint32_t xStart = (static_cast<uint32_t>(s.driftX) * f + startColumn) << 16;
    NoiseFieldFrame out;
    out.x0 = ShiftCoordinate(xStart, xShift, arithmetic.x);
    out.dx = 0x10000u >> xShift;
    out.z0 = (f << 16) >> (static_cast<uint32_t>(s.timeScaleShift) & 31);
    out.yStart = static_cast<uint32_t>(s.driftY) * f;
    out.yShift = static_cast<uint32_t>(s.yScaleShift) & 31;
    out.yKind = arithmetic.y;
    return out;
}

// y0 of output row r.
inline int32_t NoiseFieldRowY(const NoiseFieldFrame& s, int32_t row) {
    return static_cast<int32_t>(
        ShiftCoordinate((s.yStart + static_cast<uint32_t>(row)) << 16, s.yShift, s.yKind));
}

// The scaling of an accumulated sum a: (a << leftShift) >> rightShift, the right
// shift arithmetic, at most one of the two non-zero. A left shift is needed only
// where a packed form's smaller scale meets an amplitude near 32.
struct NoiseScaling {
    int32_t rightShift;
    int32_t leftShift;
};

inline NoiseScaling ScaleNoiseField(int32_t amplitudeShift, int32_t scaleBits) {
    const int32_t shift = amplitudeShift - scaleBits;
    return shift < 0 ? NoiseScaling{0, -shift} : NoiseScaling{shift, 0};
}

}  // namespace glint
