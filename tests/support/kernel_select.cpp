/*
 * Turns the kernel flags of a command line, or the library's environment request when there is no
 * flag, into one KernelFlags value, and checks the running library against it. Parsing has to come
 * first, since it forces the processor probe and the packed kernel that the checks then read back.
 * The checks compare two sources, the engine's state and the library's text report, so a kernel
 * that runs under a wrong description fails too.
 */
#include "tests/support/kernel_select.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "noise/packed_kernels.h"
#include "server/kernel_report.h"

namespace glint::test {

KernelFlags ApplyKernelFlags(int* argc, char** argv) {
    KernelFlags flags;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--glintfx-scalar") == 0) {
            flags.request = KernelRequest::Scalar;
            ForcePackedArithmetic(0);
        } else if (std::strncmp(arg, "--glintfx-kernel=", 17) == 0) {
            const std::string name = arg + 17;
            bool found = false;
            for (PackedKernel k : kAllPackedKernels) {
                if (name != PackedKernelName(k)) continue;
                found = true;
                flags.request = KernelRequest::Kernel;
                flags.kernel = static_cast<int>(k);
                if (!PackedKernelSupported(k)) {
                    // Nothing is forced for a kernel the processor lacks, so the library keeps its
                    // own choice and the caller can turn this result into a skip.
                    flags.supported = false;
                    continue;
                }
                // The plain kernel stands in for the packed instructions, so the
                // effects may select their packed renderers with it.
                ForcePackedArithmetic(1);
                ForcePackedKernel(k);
            }
            if (!found) {
                std::fprintf(stderr, "unknown packed kernel %s\n", name.c_str());
                flags.ok = false;
            }
        } else {
            // kept never exceeds i, so compacting in place overwrites no argument still to be
            // read.
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    // Keeps argv null-terminated at its new length: {prog, --glintfx-scalar, x} becomes {prog, x,
    // null} with *argc 2. When no flag was removed this writes argv[*argc], so that slot must
    // exist, as it does for main's argv.
    argv[kept] = nullptr;
    if (flags.request != KernelRequest::Automatic) return flags;
    // Without a flag, GLINTFX_KERNEL asks, and the library itself must honour it.
    const glint::KernelRequest& env = RequestedKernel();
    // The qualified KernelRequest is the library's struct; the unqualified name here means the
    // test enum. An unknown name also counts as coming from the environment.
    flags.fromEnvironment = env.kind != glint::KernelRequest::Kind::None;
    switch (env.kind) {
        case glint::KernelRequest::Kind::None:
            break;
        case glint::KernelRequest::Kind::Scalar:
            flags.request = KernelRequest::Scalar;
            break;
        case glint::KernelRequest::Kind::Kernel:
            flags.request = KernelRequest::Kernel;
            flags.kernel = static_cast<int>(env.kernel);
            flags.supported = PackedKernelSupported(env.kernel);
            break;
        case glint::KernelRequest::Kind::Unknown:
            std::fprintf(stderr, "GLINTFX_KERNEL names no kernel\n");
            flags.ok = false;
            break;
    }
    return flags;
}

namespace {

std::string Report() {
    char text[256];
    GlintfxDescribeKernel(text, sizeof text);
    return text;
}

// What the effects run when nothing is asked: the fastest kernel this processor
// supports, or the scalar renderers where there is no packed arithmetic.
std::string AutomaticChoice() {
    if (!PackedArithmeticAvailable()) return "scalar";
    PackedKernel fastest = PackedKernel::Plain;
    // The last supported entry wins, so this relies on kAllPackedKernels running from slowest to
    // fastest.
    for (PackedKernel k : kAllPackedKernels)
        if (PackedKernelSupported(k)) fastest = k;
    return PackedKernelName(fastest);
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

bool ReportMatchesRequest(const KernelFlags& flags) {
    const std::string report = Report();
    const std::string running = GlintfxKernel();
    // The choice clause ends in ": " and the name of what runs.
    const std::string choice = report.substr(0, report.find(';'));
    // The size test keeps the subtraction from wrapping and demands some text before the colon.
    // For "automatic: scalar" (17 characters) and "scalar" (6), the comparison starts at 9 and
    // matches ": scalar".
    bool ok =
        choice.size() > running.size() + 2 &&
        choice.compare(choice.size() - running.size() - 2, std::string::npos, ": " + running) == 0;
    const std::string wanted = flags.request == KernelRequest::Scalar
                                   ? "scalar"
                                   : PackedKernelName(static_cast<PackedKernel>(flags.kernel));
    switch (flags.request) {
        case KernelRequest::Automatic:
            ok = ok && StartsWith(choice, "automatic") && running == AutomaticChoice();
            break;
        case KernelRequest::Scalar:
        case KernelRequest::Kernel:
            // An unsupported kernel asked for by flag was never passed to the library, so its
            // report cannot name it and only the clause's ending is checked. An environment
            // request must match the whole clause, as in "scalar requested: scalar".
            if (!flags.supported)
                ok = ok && (!flags.fromEnvironment ||
                            choice == wanted + " requested, not supported: " + AutomaticChoice());
            else if (flags.fromEnvironment)
                ok = ok && choice == wanted + " requested: " + wanted;
            else
                ok = ok && running == wanted;
            break;
    }
    if (!ok) std::fprintf(stderr, "the library reports \"%s\"\n", report.c_str());
    return ok;
}

bool RequestInForce(const KernelFlags& flags) {
    const int32_t packed = ProbePackedArithmetic();
    switch (flags.request) {
        case KernelRequest::Automatic:
            return ReportMatchesRequest(flags);
        case KernelRequest::Scalar:
            if (packed == 0) return ReportMatchesRequest(flags);
            std::fprintf(stderr, "the probe still reports packed arithmetic\n");
            return false;
        case KernelRequest::Kernel:
            break;
    }
    const PackedKernel wanted = static_cast<PackedKernel>(flags.kernel);
    // Both conditions count: a selected kernel proves nothing if the probe makes the effects take
    // their scalar renderers.
    if (packed == 1 && ActivePackedKernel() == wanted) return ReportMatchesRequest(flags);
    std::fprintf(stderr, "requested packed kernel %s, running %s (probe %d)\n",
                 PackedKernelName(wanted), PackedKernelName(ActivePackedKernel()),
                 static_cast<int>(packed));
    return false;
}

const char* ActiveKernelName() {
    // The buffer outlives the call, so the caller frees nothing, but the next call on the same
    // thread overwrites the text.
    static thread_local char text[256];
    GlintfxDescribeKernel(text, sizeof text);
    return text;
}

}  // namespace glint::test
