// Function attributes of the SSE2 and AVX2 code. Each function that touches an
// xmm or ymm register names its instruction set itself, so every other line of
// the library stays baseline code (plain i686 in the DLL) and only the processor
// query decides whether a wide instruction ever runs.
#pragma once

// A 32-bit Windows caller promises only a 4-byte aligned stack, and these
// functions keep vectors on it: on that target each entry realigns its own frame.
#if defined(__i386__)
#define GLINTFX_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
#define GLINTFX_AVX2 __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define GLINTFX_SSE2 __attribute__((target("sse2")))
#define GLINTFX_AVX2 __attribute__((target("avx2")))
#endif
// Helpers inlined into such a function run on its realigned frame.
#define GLINTFX_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define GLINTFX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
