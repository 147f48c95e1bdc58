// The instruction sets of the packed kernels, one record each: the kernel's id,
// its name, the processor features it needs and whether this build has it. The
// processor's features come from one probe routine, run once. Internal to the
// library, its tests and benchmarks.
//
// Adding a kernel: its files (the accumulation, and where it has them the palette
// passes and the displacement sweep, each exporting its table), a record below,
// and one row in each table that looks kernels up by index (kernel_rows.h).
#pragma once

#include <cstdint>

// Which x86 kernels are compiled is decided once, by the build (CMake sets
// GLINTFX_X86_KERNELS to 1 where it adds their sources); nothing else re-derives it.
#if defined(GLINTFX_X86_KERNELS) && GLINTFX_X86_KERNELS
#define GLINTFX_HAVE_X86_KERNELS 1
#endif
// Likewise the NEON kernels (ARM64): GLINTFX_NEON_KERNELS.
#if defined(GLINTFX_NEON_KERNELS) && GLINTFX_NEON_KERNELS
#define GLINTFX_HAVE_NEON_KERNELS 1
#endif
// The SSE2 kernel's sources are also the 128-bit kernel of the browser's
// WebAssembly SIMD module (Emscripten maps the SSE2 intrinsics onto it; CMake sets
// GLINTFX_WASM_SIMD for that module only).
#if defined(GLINTFX_HAVE_X86_KERNELS) || (defined(GLINTFX_WASM_SIMD) && GLINTFX_WASM_SIMD)
#define GLINTFX_HAVE_SSE2_KERNEL 1
#endif

namespace glint {

// Slowest first: the automatic choice is the last one the processor supports.
enum class PackedKernel : int32_t { Plain, Mmx, Sse2, Avx2, Avx512, Neon };
constexpr int kPackedKernelCount = 6;
constexpr PackedKernel kAllPackedKernels[kPackedKernelCount] = {
    PackedKernel::Plain, PackedKernel::Mmx,    PackedKernel::Sse2,
    PackedKernel::Avx2,  PackedKernel::Avx512, PackedKernel::Neon};

constexpr int KernelIndex(PackedKernel kernel) {
    return static_cast<int>(kernel);
}

// Bits of the processor-features word.
enum ProcessorFeature : uint32_t {
    kFeatureMmx = 1u << 0,
    kFeatureSse2 = 1u << 1,
    // AVX2, with the system saving the ymm state.
    kFeatureAvx2 = 1u << 2,
    // AVX-512 F, BW and VL, with the system saving the opmask and zmm state.
    kFeatureAvx512 = 1u << 3,
    // AVX-512 VBMI (byte permutes across a whole register); only with kFeatureAvx512.
    kFeatureAvx512Vbmi = 1u << 4,
    kFeatureNeon = 1u << 5,
};

struct InstructionSet {
    PackedKernel kernel;
    const char* name;   // as GLINTFX_KERNEL and the per-kernel test runs spell it
    uint32_t features;  // every one of them needed
    bool compiled;      // the kernel is part of this build
};

#ifdef GLINTFX_HAVE_X86_KERNELS
constexpr bool kX86KernelsCompiled = true;
#else
constexpr bool kX86KernelsCompiled = false;
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
constexpr bool kNeonKernelsCompiled = true;
#else
constexpr bool kNeonKernelsCompiled = false;
#endif
#ifdef GLINTFX_HAVE_SSE2_KERNEL
constexpr bool kSse2KernelCompiled = true;
#else
constexpr bool kSse2KernelCompiled = false;
#endif
// On x86 every SSE2 processor has MMX, and the kernel choice asks for both; a
// WebAssembly SIMD module has SSE2's operations and no MMX.
#ifdef GLINTFX_HAVE_X86_KERNELS
constexpr uint32_t kSse2KernelFeatures = kFeatureMmx | kFeatureSse2;
#else
constexpr uint32_t kSse2KernelFeatures = kFeatureSse2;
#endif

constexpr InstructionSet kInstructionSets[kPackedKernelCount] = {
    {PackedKernel::Plain, "plain", 0, true},
    {PackedKernel::Mmx, "mmx", kFeatureMmx, kX86KernelsCompiled},
    {PackedKernel::Sse2, "sse2", kSse2KernelFeatures, kSse2KernelCompiled},
    {PackedKernel::Avx2, "avx2", kFeatureMmx | kFeatureSse2 | kFeatureAvx2, kX86KernelsCompiled},
    {PackedKernel::Avx512, "avx512", kFeatureMmx | kFeatureSse2 | kFeatureAvx2 | kFeatureAvx512,
     kX86KernelsCompiled},
    {PackedKernel::Neon, "neon", kFeatureNeon, kNeonKernelsCompiled},
};

constexpr bool InstructionSetsInKernelOrder() {
    for (int i = 0; i < kPackedKernelCount; ++i)
        if (KernelIndex(kInstructionSets[i].kernel) != i ||
            kAllPackedKernels[i] != kInstructionSets[i].kernel)
            return false;
    return true;
}
static_assert(InstructionSetsInKernelOrder(), "one record per kernel, at the kernel's index");

constexpr const InstructionSet& InstructionSetOf(PackedKernel kernel) {
    return kInstructionSets[KernelIndex(kernel)];
}

// The processor's features: CPUID (and XGETBV for the wider register state) on
// x86, probed on the first call; NEON on ARM64, where every processor has it;
// SSE2's operations in a WebAssembly SIMD module (which loads only where the
// browser has them); 0 elsewhere. Thread-safe, never fails.
uint32_t ProcessorFeatures();

}  // namespace glint
