// Forced include of the emulated AVX-512 build (GLINTFX_EMULATE_AVX512, preset
// native-avx512-emulated): the AVX, AVX2 and AVX-512 intrinsics of the AVX-512
// kernels' own sources, in portable code from Debian's SIMDe, so that a processor
// without AVX-512 runs those sources and the suites compare them with every other
// kernel. Test-only: nothing built with it ships.
//
// The compiler's intrinsics header comes first, so that SIMDe's native aliases
// (macros named like the intrinsics) are defined only after the compiler's own
// declarations and rename nothing in them. The translation unit has no AVX
// option, so SIMDe implements every 256- and 512-bit operation in SSE2 and
// plain C.
#ifndef GLINTFX_TESTS_EMULATION_AVX512_SIMDE_H
#define GLINTFX_TESTS_EMULATION_AVX512_SIMDE_H

#include <immintrin.h>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <stdint.h>
#include <string.h>

#if defined(__AVX2__) || defined(__AVX512F__)
#error "the emulated AVX-512 build compiles its kernels without AVX options"
#endif

// What SIMDe 0.7.4 (Debian 12) lacks or gets wrong, written from the
// instructions' definitions. A newer SIMDe has them itself.
#if SIMDE_VERSION < HEDLEY_VERSION_ENCODE(0, 8, 0)

// Lanes of the emulated registers, read and written through memcpy.
#define GLINTFX_EMU_LANES(type, count, name, value) \
    type name[count];                               \
    memcpy(name, &(value), sizeof name)

// VPGATHERDD zmm: lane j loads 32 bits at base + sign-extended index[j] * scale.
static inline simde__m512i glintfx_emu_mm512_i32gather_epi32(simde__m512i index, const void* base,
                                                             int scale) {
    GLINTFX_EMU_LANES(int32_t, 16, at, index);
    int32_t out[16];
    for (int j = 0; j < 16; ++j)
        memcpy(&out[j], (const char*)base + (intptr_t)at[j] * scale, sizeof out[j]);
    simde__m512i r;
    memcpy(&r, out, sizeof r);
    return r;
}
#undef _mm512_i32gather_epi32
#define _mm512_i32gather_epi32(index, base, scale) \
    glintfx_emu_mm512_i32gather_epi32(index, base, scale)

// VPSRAD zmm, xmm: every lane shifted arithmetically by the count's low 64 bits;
// a count above 31 fills each lane with its sign.
static inline simde__m512i glintfx_emu_mm512_sra_epi32(simde__m512i a, simde__m128i count) {
    GLINTFX_EMU_LANES(int32_t, 16, lane, a);
    GLINTFX_EMU_LANES(uint64_t, 2, c, count);
    const unsigned shift = c[0] > 31 ? 31u : (unsigned)c[0];
    for (int j = 0; j < 16; ++j) lane[j] = lane[j] >> shift;
    simde__m512i r;
    memcpy(&r, lane, sizeof r);
    return r;
}
#undef _mm512_sra_epi32
#define _mm512_sra_epi32(a, count) glintfx_emu_mm512_sra_epi32(a, count)

// VPMOVZXBD zmm, xmm: the 16 bytes zero-extended to 32-bit lanes.
static inline simde__m512i glintfx_emu_mm512_cvtepu8_epi32(simde__m128i a) {
    GLINTFX_EMU_LANES(uint8_t, 16, byte, a);
    int32_t out[16];
    for (int j = 0; j < 16; ++j) out[j] = byte[j];
    simde__m512i r;
    memcpy(&r, out, sizeof r);
    return r;
}
#undef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi32(a) glintfx_emu_mm512_cvtepu8_epi32(a)

// VMOVDQU32 with a zeroing mask: lanes whose mask bit is clear read nothing
// (their memory may be inaccessible) and are 0.
#define GLINTFX_EMU_MASKZ_LOAD(name, vector, count)                           \
    static inline vector name(uint32_t mask, const void* from) {              \
        int32_t out[count];                                                   \
        for (int j = 0; j < count; ++j) {                                     \
            out[j] = 0;                                                       \
            if (mask >> j & 1u) memcpy(&out[j], (const int32_t*)from + j, 4); \
        }                                                                     \
        vector r;                                                             \
        memcpy(&r, out, sizeof r);                                            \
        return r;                                                             \
    }
// VMOVDQU32 to memory with a mask: only lanes whose mask bit is set are written.
#define GLINTFX_EMU_MASK_STORE(name, vector, count)                    \
    static inline void name(void* to, uint32_t mask, vector a) {       \
        GLINTFX_EMU_LANES(int32_t, count, lane, a);                    \
        for (int j = 0; j < count; ++j)                                \
            if (mask >> j & 1u) memcpy((int32_t*)to + j, &lane[j], 4); \
    }
GLINTFX_EMU_MASKZ_LOAD(glintfx_emu_mm256_maskz_loadu_epi32, simde__m256i, 8)
GLINTFX_EMU_MASKZ_LOAD(glintfx_emu_mm512_maskz_loadu_epi32, simde__m512i, 16)
GLINTFX_EMU_MASK_STORE(glintfx_emu_mm256_mask_storeu_epi32, simde__m256i, 8)
GLINTFX_EMU_MASK_STORE(glintfx_emu_mm512_mask_storeu_epi32, simde__m512i, 16)
#undef _mm256_maskz_loadu_epi32
#undef _mm512_maskz_loadu_epi32
#undef _mm256_mask_storeu_epi32
#undef _mm512_mask_storeu_epi32
#define _mm256_maskz_loadu_epi32(k, from) glintfx_emu_mm256_maskz_loadu_epi32(k, from)
#define _mm512_maskz_loadu_epi32(k, from) glintfx_emu_mm512_maskz_loadu_epi32(k, from)
#define _mm256_mask_storeu_epi32(to, k, a) glintfx_emu_mm256_mask_storeu_epi32(to, k, a)
#define _mm512_mask_storeu_epi32(to, k, a) glintfx_emu_mm512_mask_storeu_epi32(to, k, a)

// SIMDe's alias of VPMADDWD zmm takes the four arguments of its masked form.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)

#endif  // SIMDe before 0.8

#endif
