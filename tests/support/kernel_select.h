// Which kernel a test program exercises. The library honours GLINTFX_KERNEL
// itself (scalar or a kernel's name); the command-line seam overrides it:
// --glintfx-scalar makes the processor probe report no packed arithmetic,
// --glintfx-kernel=NAME runs the packed accumulation on the named kernel. Either
// way the program checks that what was asked is what runs.
#pragma once

namespace glint::test {

// CTest's SKIP_RETURN_CODE of the per-kernel runs: the processor lacks the kernel.
constexpr int kSkipReturnCode = 77;

enum class KernelRequest { Automatic, Scalar, Kernel };

struct KernelFlags {
    bool ok = true;         // false: an unknown flag value (exit code 2)
    bool supported = true;  // false: the processor lacks the requested kernel
    KernelRequest request = KernelRequest::Automatic;
    int kernel = 0;                // the requested PackedKernel
    bool fromEnvironment = false;  // asked by GLINTFX_KERNEL rather than a flag
};

// Removes the seam's flags from argv and applies them; without them, takes the
// request of GLINTFX_KERNEL (which the library has applied already).
KernelFlags ApplyKernelFlags(int* argc, char** argv);
// Whether the engine now runs what was requested: the probe's answer and the
// active packed kernel. Writes the reason to stderr when it does not.
// Also checks that the library's own report (GlintfxKernel, GlintfxDescribeKernel)
// names what runs and why.
bool RequestInForce(const KernelFlags& flags);
// Whether the library's report names the request and what runs instead; for a
// GLINTFX_KERNEL request that this processor lacks, "NAME requested, not
// supported: FALLBACK". Writes the report to stderr when it does not.
bool ReportMatchesRequest(const KernelFlags& flags);
// The library's report of the kernel in force (GlintfxDescribeKernel).
const char* ActiveKernelName();

}  // namespace glint::test
