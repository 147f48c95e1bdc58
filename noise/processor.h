// The processor and what the library runs on it, decided in one place and once:
// the feature probe, the request of the environment variable GLINTFX_KERNEL, the
// choice between the scalar and the packed renderers, and the packed kernel.
// Everything else reads the decision: the effects through ProbePackedArithmetic
// (noise.h) at Initialize, the packed accumulation through ChosenPackedKernel when
// the library is loaded. Internal to the library, its tests and benchmarks.
//
// This file and processor.cpp are built without any instruction-set flags, so
// that no wide instruction can run before the decision allows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "noise/instruction_sets.h"

namespace glint {

// What GLINTFX_KERNEL asks of this process: nothing (unset or empty), the scalar
// renderers ("scalar"), one packed kernel by its name, or a name this library
// does not know (ignored). Honoured only where the processor supports it.
struct KernelRequest {
    enum class Kind { None, Scalar, Kernel, Unknown };
    Kind kind = Kind::None;
    PackedKernel kernel = PackedKernel::Plain;  // Kind::Kernel
};
KernelRequest ParseKernelRequest(const char* value);
// GLINTFX_KERNEL as read once for the whole process.
const KernelRequest& RequestedKernel();

// Whether this build has the kernel and this processor can run it.
bool PackedKernelSupported(PackedKernel kernel);

inline const char* PackedKernelName(PackedKernel kernel) {
    return InstructionSetOf(kernel).name;
}

// MMX is what the packed path needs on x86 (see PackedArithmeticAvailable).
inline bool ProcessorHasMmx() {
    return (ProcessorFeatures() & kFeatureMmx) != 0;
}

// Whether the packed renderers can run at all: on x86 exactly when the processor
// executes the packed 64-bit integer (MMX) instructions; in a build without the
// x86 kernels (any other processor, WebAssembly) always, since there the packed
// path's plain-integer form computes what MMX computes.
bool PackedArithmeticAvailable();

// Why the process runs what it runs.
enum class KernelReason {
    Automatic,       // no request: the fastest supported kernel
    Requested,       // the request is in force
    NotSupported,    // the requested kernel is not in this build or processor
    UnknownRequest,  // GLINTFX_KERNEL names nothing this library knows
    Forced,          // a test seam chose (ForcePackedArithmetic, ForcePackedKernel)
};

// The decision as it stands: whether the effects take their packed renderers
// (what ProbePackedArithmetic reports) and the packed kernel behind them.
struct KernelDecision {
    bool packedArithmetic;
    PackedKernel kernel;
    KernelReason reason;
};

// The packed kernel of the process: the requested one where the processor runs
// it, else the fastest it runs. Decided once, when first asked (at the latest as
// the library is loaded).
PackedKernel ChosenPackedKernel();

// What runs now, test seams included (the active kernel is the accumulation's).
KernelDecision CurrentKernelDecision(PackedKernel activeKernel);

// Writes the decision on the request as text into `text` (at most capacity - 1
// characters and a NUL; nothing when capacity is 0) and returns the length of the
// whole text:
//     automatic: avx2
//     sse2 requested: sse2
//     avx512 requested, not supported: avx2
//     unknown kernel requested: avx2
//     scalar requested: scalar
//     automatic, no packed arithmetic: scalar
//     plain requested, no packed arithmetic: scalar
//     forced: mmx
// The word after the last ": " is what the effects run: "scalar" for the scalar
// renderers, else the packed kernel.
size_t DescribeKernelDecision(const KernelDecision& decision, const KernelRequest& request,
                              char* text, size_t capacity);

// The processor's features as words, "mmx sse2 avx2 avx512 avx512vbmi" or "none".
size_t DescribeProcessorFeatures(char* text, size_t capacity);

// Test seams, not part of the client interface. ForcePackedArithmetic(0 or 1)
// makes ProbePackedArithmetic report that value; -1 restores the decision.
void ForcePackedArithmetic(int32_t value);
int32_t ForcedPackedArithmetic();

}  // namespace glint
