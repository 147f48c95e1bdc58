// The palette-noise mapping on the ARM64 NEON registers, sixteen columns at a
// time, as the SSE2 form does it: the scaled noise, the source index and the
// offset summed in 32-bit lanes, clamped to 0 .. 255 by two saturating narrowings
// (signed 32 -> 16, then 16 -> unsigned 8, which together clamp exactly), the
// palette read by scalar loads from the byte indices (NEON has no gather), the
// colour key composited in lanes. The noise entries are cleared by the same pass
// that reads them.
#include <arm_neon.h>

#include "effects/palette/palette_row_pass.h"

namespace glint {
namespace {

// The clamped palette indices of columns j .. j + 15; clears their noise entries.
// vshlq by a negative count is the arithmetic right shift.
inline uint8x16_t Indices(int32_t* noise, const uint8_t* source, int32x4_t left, int32x4_t right,
                          int32x4_t offset) {
    const uint8x16_t s = vld1q_u8(source);
    const uint16x8_t sLow = vmovl_u8(vget_low_u8(s)), sHigh = vmovl_u8(vget_high_u8(s));
    const uint32x4_t widened[4] = {vmovl_u16(vget_low_u16(sLow)), vmovl_u16(vget_high_u16(sLow)),
                                   vmovl_u16(vget_low_u16(sHigh)), vmovl_u16(vget_high_u16(sHigh))};
    int16x4_t narrowed[4];
    for (int i = 0; i < 4; ++i) {
        const int32x4_t a = vld1q_s32(noise + 4 * i);
        vst1q_s32(noise + 4 * i, vdupq_n_s32(0));
        const int32x4_t scaled = vshlq_s32(vshlq_s32(a, left), right);
        const int32x4_t v = vaddq_s32(vaddq_s32(scaled, vreinterpretq_s32_u32(widened[i])), offset);
        narrowed[i] = vqmovn_s32(v);
    }
    return vcombine_u8(vqmovun_s16(vcombine_s16(narrowed[0], narrowed[1])),
                       vqmovun_s16(vcombine_s16(narrowed[2], narrowed[3])));
}

template <bool kKeyed>
inline void MapRow(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;  // locals: the vector stores may alias anything
    const int32x4_t left = vdupq_n_s32(p.leftShift);
    const int32x4_t right = vdupq_n_s32(-p.rightShift);
    const int32x4_t offset = vdupq_n_s32(static_cast<int32_t>(p.indexOffset));
    const uint32x4_t low24 = vdupq_n_u32(0xFFFFFF);
    const uint32x4_t opaque = vdupq_n_u32(0xFF000000u);
    const uint32x4_t key = vdupq_n_u32(p.colorKey);
    const uint32_t* const palette = p.palette;
    int32_t j = p.first;
    for (; p.end - j >= 16; j += 16) {
        uint8_t index[16];
        vst1q_u8(index, Indices(p.noise + j, p.source + j, left, right, offset));
        uint32_t* const out = p.destination + j;
        for (int k = 0; k < 16; k += 4) {
            const uint32_t colours[4] = {palette[index[k]], palette[index[k + 1]],
                                         palette[index[k + 2]], palette[index[k + 3]]};
            const uint32x4_t colour = vld1q_u32(colours);
            if (!kKeyed) {
                vst1q_u32(out + k, colour);
                continue;
            }
            const uint32x4_t b = vld1q_u32(p.background + j + k);
            const uint32x4_t match = vceqq_u32(vandq_u32(b, low24), key);
            vst1q_u32(out + k, vbslq_u32(match, colour, vorrq_u32(b, opaque)));
        }
    }
    for (; j < p.end; ++j) {
        const int32_t a = p.noise[j];
        p.noise[j] = 0;
        const uint32_t colour = palette[ClampIndex(
            AddToIndex(p.source[j], ScaleNoise(a, p.leftShift, p.rightShift), p.indexOffset))];
        p.destination[j] = kKeyed ? KeyColour(colour, p.background[j], p.colorKey) : colour;
    }
}

}  // namespace

void MapNoiseRowNeon(const PaletteRowPass& pass) {
    MapRow<false>(pass);
}
void MapNoiseRowKeyedNeon(const PaletteRowPass& pass) {
    MapRow<true>(pass);
}

// Any left shift costs nothing here, so one form serves both slots.
const PaletteRowPasses kNeonPalettePasses{MapNoiseRowNeon, MapNoiseRowKeyedNeon, MapNoiseRowNeon,
                                          MapNoiseRowKeyedNeon};

}  // namespace glint
