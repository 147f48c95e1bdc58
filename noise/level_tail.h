// Sums of more levels than the coordinates have bits. Internal to the noise
// engine and its tests.
//
// Level k (k halvings done) reads x0 >> k, dx >> k and z0 >> k, logical shifts of
// 32-bit values, and y0 >> k. From k = 32 on, x, the step and z are 0 and y is 0,
// or -1 where it is halved arithmetically from a negative y0: every such level
// has the same centred value d for the whole row, and only its shift differs.
// Shifts taken modulo 32 repeat every 32 levels; saturating shifts are 31 for all
// but the last 31 levels. So a sum of any number of levels is that of at most 63
// levels plus a row-wide constant, with exactly the same wrapping 32-bit result.
#pragma once

#include <cstdint>

#include "noise/noise.h"

namespace glint {

// How a level's contribution is shifted: by its number modulo 32 (the scalar
// accumulation, HalfScale) or by its number, saturating at 31 (the other forms).
enum class LevelShift { Modulo32, Saturating };

inline LevelShift PackedLevelShiftKind(PackedNoiseForm form) {
    return form == PackedNoiseForm::HalfScale ? LevelShift::Modulo32 : LevelShift::Saturating;
}

// The leading levels that a sum of `octaves` levels evaluates. Each of them keeps
// its shift: the count is the same modulo 32 (32 + octaves mod 32, from 64
// octaves on), or leaves every shift of a level before the 33rd saturated (63,
// above 63 octaves). At least 32 whenever it is below `octaves`, so every level
// left out is one with x, step and z 0.
inline int32_t EvaluatedLevels(int32_t octaves, LevelShift kind) {
    if (kind == LevelShift::Modulo32) return octaves >= 64 ? 32 + (octaves & 31) : octaves;
    return octaves > 63 ? 63 : octaves;
}

// What the levels left out add to each column, modulo 2^32, given their centred
// value d. Those levels repeat the evaluated levels 32 .. 63 whole cycles of 32
// at a time (Modulo32), or each add d >> 31 (Saturating).
inline uint32_t OmittedLevelsSum(int32_t octaves, LevelShift kind, int32_t d) {
    const int32_t evaluated = EvaluatedLevels(octaves, kind);
    if (evaluated >= octaves) return 0;
    const uint32_t omitted = static_cast<uint32_t>(octaves - evaluated);
    if (kind == LevelShift::Saturating) return omitted * static_cast<uint32_t>(d >> 31);
    uint32_t cycle = 0;
    for (int r = 0; r < 32; ++r) cycle += static_cast<uint32_t>(d >> r);
    return omitted / 32 * cycle;
}

// y from the 33rd level on: 0, or -1 where y0 is negative and halved arithmetically.
inline int32_t OmittedLevelsY(int32_t y0, bool signedY) {
    return signedY && y0 < 0 ? -1 : 0;
}

// Adds `value` to row[first] .. row[end - 1], wrapping.
inline void AddToColumns(int32_t* row, int32_t first, int32_t end, uint32_t value) {
    if (end <= first || value == 0) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(row) + first;
    uint32_t* const stop = out + (static_cast<uint32_t>(end) - static_cast<uint32_t>(first));
    for (; out != stop; ++out) *out += value;
}

// The scalar accumulation evaluating every one of `octaves` levels: what
// AccumulateNoiseRow adds, at a cost that grows with `octaves`.
void AccumulateNoiseRowLevels(const NoiseLattice* lattice, int32_t* row, uint32_t x0, uint32_t dx,
                              int32_t y0, uint32_t z0, int32_t octaves, int32_t first, int32_t end);

}  // namespace glint
