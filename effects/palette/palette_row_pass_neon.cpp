// The palette-noise mapping on the ARM64 NEON registers, sixteen columns at a
// time, as the SSE2 form does it: the scaled noise, the source index and the
// offset summed in 32-bit lanes, clamped to 0 .. 255 by two saturating narrowings
// (signed 32 -> 16, then 16 -> unsigned 8, which together clamp exactly), the
// palette looked up by table instructions, the colour key composited in lanes.
// The noise entries are cleared by the same pass that reads them.
//
// The lookup: the palette is split once per row into its four byte planes (byte
// k of every colour, 256 bytes), each held as four 64-byte tables; tbl/tbx on the
// four tables of a plane give that byte of sixteen colours, and vst4 interleaves
// the four planes back into colours. Rows too short to pay for the split read the
// palette by scalar loads.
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

// The palette as byte planes: tables[plane][quarter] holds byte `plane` of
// colours 64 * quarter .. 64 * quarter + 63.
struct PalettePlanes {
    uint8x16x4_t tables[4][4];
};

inline void SplitPalette(const uint32_t* palette, PalettePlanes& planes) {
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(palette);
    for (int quarter = 0; quarter < 4; ++quarter) {
        for (int part = 0; part < 4; ++part) {
            // Sixteen colours, deinterleaved into their four bytes.
            const uint8x16x4_t colours = vld4q_u8(bytes + 256 * quarter + 64 * part);
            for (int plane = 0; plane < 4; ++plane)
                planes.tables[plane][quarter].val[part] = colours.val[plane];
        }
    }
}

// Byte `plane` of the sixteen colours at `index`. An index outside a table's
// 0 .. 63 leaves the lane as it is (tbx), so each quarter fills only its own.
inline uint8x16_t LookUpPlane(const PalettePlanes& planes, int plane, uint8x16_t index) {
    const uint8x16_t quarter = vdupq_n_u8(64);
    uint8x16_t i = index;
    uint8x16_t bytes = vqtbl4q_u8(planes.tables[plane][0], i);
    i = vsubq_u8(i, quarter);
    bytes = vqtbx4q_u8(bytes, planes.tables[plane][1], i);
    i = vsubq_u8(i, quarter);
    bytes = vqtbx4q_u8(bytes, planes.tables[plane][2], i);
    i = vsubq_u8(i, quarter);
    return vqtbx4q_u8(bytes, planes.tables[plane][3], i);
}

// Below this many columns a row reads the palette by scalar loads: splitting it
// costs about what looking up this many colours by loads does.
constexpr int32_t kTableColumns = 64;

template <bool kKeyed>
inline void MapRowTables(const PaletteRowPass& p, int32_t& j) {
    const int32x4_t left = vdupq_n_s32(p.leftShift);
    const int32x4_t right = vdupq_n_s32(-p.rightShift);
    const int32x4_t offset = vdupq_n_s32(static_cast<int32_t>(p.indexOffset));
    // A key above 0xFFFFFF matches no background; its low bytes then never count.
    const uint8x16_t keyMatches = vdupq_n_u8(p.colorKey <= 0xFFFFFF ? 0xFF : 0);
    const uint8x16_t key0 = vdupq_n_u8(static_cast<uint8_t>(p.colorKey));
    const uint8x16_t key1 = vdupq_n_u8(static_cast<uint8_t>(p.colorKey >> 8));
    const uint8x16_t key2 = vdupq_n_u8(static_cast<uint8_t>(p.colorKey >> 16));
    const uint8x16_t opaque = vdupq_n_u8(0xFF);
    PalettePlanes planes;
    SplitPalette(p.palette, planes);
    for (; p.end - j >= 16; j += 16) {
        const uint8x16_t index = Indices(p.noise + j, p.source + j, left, right, offset);
        uint8x16x4_t colour;
        for (int plane = 0; plane < 4; ++plane)
            colour.val[plane] = LookUpPlane(planes, plane, index);
        uint8_t* const out = reinterpret_cast<uint8_t*>(p.destination + j);
        if (kKeyed) {
            const uint8x16x4_t b = vld4q_u8(reinterpret_cast<const uint8_t*>(p.background + j));
            const uint8x16_t match =
                vandq_u8(vandq_u8(vceqq_u8(b.val[0], key0), vceqq_u8(b.val[1], key1)),
                         vandq_u8(vceqq_u8(b.val[2], key2), keyMatches));
            colour.val[0] = vbslq_u8(match, colour.val[0], b.val[0]);
            colour.val[1] = vbslq_u8(match, colour.val[1], b.val[1]);
            colour.val[2] = vbslq_u8(match, colour.val[2], b.val[2]);
            colour.val[3] = vbslq_u8(match, colour.val[3], opaque);
        }
        vst4q_u8(out, colour);
    }
}

template <bool kKeyed>
inline void MapRowLoads(const PaletteRowPass& p, int32_t& j) {
    const int32x4_t left = vdupq_n_s32(p.leftShift);
    const int32x4_t right = vdupq_n_s32(-p.rightShift);
    const int32x4_t offset = vdupq_n_s32(static_cast<int32_t>(p.indexOffset));
    const uint32x4_t low24 = vdupq_n_u32(0xFFFFFF);
    const uint32x4_t opaque = vdupq_n_u32(0xFF000000u);
    const uint32x4_t key = vdupq_n_u32(p.colorKey);
    const uint32_t* const palette = p.palette;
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
}

template <bool kKeyed>
inline void MapRow(const PaletteRowPass& pass) {
    const PaletteRowPass p = pass;  // locals: the vector stores may alias anything
    int32_t j = p.first;
    if (p.end - j >= kTableColumns)
        MapRowTables<kKeyed>(p, j);
    else
        MapRowLoads<kKeyed>(p, j);
    for (; j < p.end; ++j) {
        const int32_t a = p.noise[j];
        p.noise[j] = 0;
        const uint32_t colour = p.palette[ClampIndex(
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
