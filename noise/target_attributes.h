// Function attributes of the SSE2, AVX2 and AVX-512 code. Each function that
// touches an xmm, ymm or zmm register names its instruction set itself, so every other line of
// the library stays baseline code (plain i686 in the DLL) and only the processor
// query decides whether a wide instruction ever runs.
#pragma once

// A 32-bit Windows caller promises only a 4-byte aligned stack, and these
// functions keep vectors on it: on that target each entry realigns its own frame.
// The AVX-512 code needs F, BW and VL (the kernel's record); its palette passes
// also VBMI, which only they use.
#define GLINTFX_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vl"
#define GLINTFX_AVX512_VBMI_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"
#if defined(GLINTFX_AVX512_EMULATED) && GLINTFX_AVX512_EMULATED
// The test-only build whose AVX-512 sources run on SIMDe's portable code
// (tests/emulation/avx512_simde.h): those functions must not let the compiler
// emit any AVX instruction, so they name no instruction set at all.
#define GLINTFX_SSE2 __attribute__((target("sse2")))
#define GLINTFX_AVX2 __attribute__((target("avx2")))
#define GLINTFX_AVX512
#define GLINTFX_AVX512_VBMI
#elif defined(__i386__)
#define GLINTFX_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
#define GLINTFX_AVX2 __attribute__((target("avx2"), force_align_arg_pointer))
#define GLINTFX_AVX512 __attribute__((target(GLINTFX_AVX512_TARGET), force_align_arg_pointer))
#define GLINTFX_AVX512_VBMI \
    __attribute__((target(GLINTFX_AVX512_VBMI_TARGET), force_align_arg_pointer))
#else
#define GLINTFX_SSE2 __attribute__((target("sse2")))
#define GLINTFX_AVX2 __attribute__((target("avx2")))
#define GLINTFX_AVX512 __attribute__((target(GLINTFX_AVX512_TARGET)))
#define GLINTFX_AVX512_VBMI __attribute__((target(GLINTFX_AVX512_VBMI_TARGET)))
#endif
// Helpers inlined into such a function run on its realigned frame.
#define GLINTFX_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define GLINTFX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#if defined(GLINTFX_AVX512_EMULATED) && GLINTFX_AVX512_EMULATED
#define GLINTFX_AVX512_INLINE __attribute__((always_inline)) inline
#define GLINTFX_AVX512_VBMI_INLINE __attribute__((always_inline)) inline
#else
#define GLINTFX_AVX512_INLINE __attribute__((target(GLINTFX_AVX512_TARGET), always_inline)) inline
#define GLINTFX_AVX512_VBMI_INLINE \
    __attribute__((target(GLINTFX_AVX512_VBMI_TARGET), always_inline)) inline
#endif
