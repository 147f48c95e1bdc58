// The processor probe, the kernel request and the decision between the scalar and
// the packed renderers and among the packed kernels (processor.h).
#include "noise/processor.h"

#include <cstdlib>
#include <cstring>

#include "noise/noise.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace glint {

namespace {

// The one reading of the processor's features. On i386, __get_cpuid first toggles
// the EFLAGS ID bit, so a processor without CPUID (which has no MMX either) answers
// 0 instead of faulting.
uint32_t ProbeProcessorFeatures() {
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (edx & bit_MMX) features |= kFeatureMmx;
    if (edx & bit_SSE2) features |= kFeatureSse2;
    // The ymm and zmm registers are usable only where the system saves them:
    // XGETBV (present with OSXSAVE) reports the saved state in XCR0, bit 1 the xmm
    // and bit 2 the upper ymm halves, bits 5 to 7 the opmask registers, the upper
    // zmm halves and zmm16 to zmm31.
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return features;
    unsigned int xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6 || __get_cpuid_max(0, nullptr) < 7) return features;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if (ebx & bit_AVX2) features |= kFeatureAvx2;
    const unsigned int avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    if ((features & kFeatureAvx2) && (xcr0 & 0xE0) == 0xE0 && (ebx & avx512) == avx512) {
        features |= kFeatureAvx512;
        if (ecx & bit_AVX512VBMI) features |= kFeatureAvx512Vbmi;
    }
#elif defined(__aarch64__) && defined(__ARM_NEON)
    // Advanced SIMD is part of ARMv8-A: the compiler's own target already assumes it.
    features |= kFeatureNeon;
#elif defined(GLINTFX_HAVE_SSE2_KERNEL) && defined(__wasm_simd128__)
    features |= kFeatureSse2;
#endif
    return features;
}

int32_t g_forcedPackedArithmetic = -1;

// Appends to a bounded text and counts what did not fit, as snprintf does.
class TextOut {
  public:
    TextOut(char* text, size_t capacity) : text_(text), capacity_(capacity) {
        if (capacity_) text_[0] = '\0';
    }
    TextOut& operator<<(const char* s) {
        for (; *s; ++s, ++length_)
            if (length_ + 1 < capacity_) {
                text_[length_] = *s;
                text_[length_ + 1] = '\0';
            }
        return *this;
    }
    size_t Length() const { return length_; }

  private:
    char* text_;
    size_t capacity_;
    size_t length_ = 0;
};

}  // namespace

uint32_t ProcessorFeatures() {
#if defined(GLINTFX_EMULATED_FEATURES)
    // The test-only build whose AVX-512 kernels run on portable code
    // (GLINTFX_EMULATE_AVX512): they count as present where the AVX2 ones are.
    static const uint32_t probed = ProbeProcessorFeatures();
    static const uint32_t features =
        probed & kFeatureAvx2 ? probed | (GLINTFX_EMULATED_FEATURES) : probed;
#else
    static const uint32_t features = ProbeProcessorFeatures();
#endif
    return features;
}

KernelRequest ParseKernelRequest(const char* value) {
    KernelRequest request;
    if (!value || !*value) return request;
    if (std::strcmp(value, "scalar") == 0) {
        request.kind = KernelRequest::Kind::Scalar;
        return request;
    }
    for (const InstructionSet& set : kInstructionSets) {
        if (std::strcmp(value, set.name) != 0) continue;
        request.kind = KernelRequest::Kind::Kernel;
        request.kernel = set.kernel;
        return request;
    }
    request.kind = KernelRequest::Kind::Unknown;
    return request;
}

const KernelRequest& RequestedKernel() {
    // Read once, the first time anything asks (at the latest when the library's
    // kernel choice is made as it is loaded), so the whole process sees one answer.
    static const KernelRequest request = ParseKernelRequest(std::getenv("GLINTFX_KERNEL"));
    return request;
}

bool PackedKernelSupported(PackedKernel kernel) {
    const InstructionSet& set = InstructionSetOf(kernel);
    return set.compiled && (ProcessorFeatures() & set.features) == set.features;
}

// On x86 the packed instructions execute exactly when CPUID reports MMX: every
// processor with MMX implements CPUID leaf 1, and neither Windows nor Linux sets the
// x87 emulation bit that would make them fault. A feature query needs no exception
// guard, which a mingw build could only provide through a process-wide handler.
bool PackedArithmeticAvailable() {
#ifdef GLINTFX_HAVE_X86_KERNELS
    return ProcessorHasMmx();
#else
    return true;
#endif
}

namespace {

PackedKernel FastestSupportedKernel() {
    PackedKernel fastest = PackedKernel::Plain;
    for (PackedKernel k : kAllPackedKernels)  // slowest first
        if (PackedKernelSupported(k)) fastest = k;
    return fastest;
}

// The decision without test seams, made once.
struct ProcessDecision {
    bool packedArithmetic;
    PackedKernel kernel;
    KernelReason reason;
};

ProcessDecision Decide() {
    const KernelRequest& request = RequestedKernel();
    ProcessDecision d{PackedArithmeticAvailable(), FastestSupportedKernel(),
                      KernelReason::Automatic};
    switch (request.kind) {
        case KernelRequest::Kind::None:
            break;
        case KernelRequest::Kind::Scalar:
            d.packedArithmetic = false;  // the scalar renderers run everywhere
            d.reason = KernelReason::Requested;
            break;
        case KernelRequest::Kind::Kernel:
            if (PackedKernelSupported(request.kernel)) {
                d.kernel = request.kernel;
                d.reason = KernelReason::Requested;
            } else {
                d.reason = KernelReason::NotSupported;
            }
            break;
        case KernelRequest::Kind::Unknown:
            d.reason = KernelReason::UnknownRequest;
            break;
    }
    return d;
}

const ProcessDecision& TheDecision() {
    static const ProcessDecision decision = Decide();
    return decision;
}

}  // namespace

PackedKernel ChosenPackedKernel() {
    return TheDecision().kernel;
}

int32_t ProbePackedArithmetic() {
    if (g_forcedPackedArithmetic >= 0) return g_forcedPackedArithmetic ? 1 : 0;
    return TheDecision().packedArithmetic ? 1 : 0;
}

void ForcePackedArithmetic(int32_t value) {
    g_forcedPackedArithmetic = value;
}
int32_t ForcedPackedArithmetic() {
    return g_forcedPackedArithmetic;
}

KernelDecision CurrentKernelDecision(PackedKernel activeKernel) {
    const ProcessDecision& d = TheDecision();
    KernelDecision now{ProbePackedArithmetic() != 0, activeKernel, d.reason};
    const bool forcedArithmetic =
        g_forcedPackedArithmetic >= 0 && now.packedArithmetic != d.packedArithmetic;
    if (forcedArithmetic || activeKernel != d.kernel) now.reason = KernelReason::Forced;
    return now;
}

size_t DescribeKernelDecision(const KernelDecision& decision, const KernelRequest& request,
                              char* text, size_t capacity) {
    TextOut out(text, capacity);
    const char* requested =
        request.kind == KernelRequest::Kind::Scalar ? "scalar" : PackedKernelName(request.kernel);
    switch (decision.reason) {
        case KernelReason::Automatic:
            out << "automatic";
            break;
        case KernelReason::Requested:
            out << requested << " requested";
            break;
        case KernelReason::NotSupported:
            out << requested << " requested, not supported";
            break;
        case KernelReason::UnknownRequest:
            out << "unknown kernel requested";
            break;
        case KernelReason::Forced:
            out << "forced";
            break;
    }
    // A request honoured or ignored, the packed path may still be missing.
    const bool scalarAsked =
        decision.reason == KernelReason::Requested && request.kind == KernelRequest::Kind::Scalar;
    if (!decision.packedArithmetic && !scalarAsked && decision.reason != KernelReason::Forced)
        out << ", no packed arithmetic";
    out << ": " << (decision.packedArithmetic ? PackedKernelName(decision.kernel) : "scalar");
    return out.Length();
}

size_t DescribeProcessorFeatures(char* text, size_t capacity) {
    static const struct {
        uint32_t bit;
        const char* word;
    } kWords[] = {{kFeatureMmx, "mmx"},
                  {kFeatureSse2, "sse2"},
                  {kFeatureAvx2, "avx2"},
                  {kFeatureAvx512, "avx512"},
                  {kFeatureAvx512Vbmi, "avx512vbmi"},
                  {kFeatureNeon, "neon"}};
    TextOut out(text, capacity);
    const uint32_t features = ProcessorFeatures();
    const char* separator = "";
    for (const auto& w : kWords)
        if (features & w.bit) {
            out << separator << w.word;
            separator = " ";
        }
    if (!features) out << "none";
    return out.Length();
}

}  // namespace glint
