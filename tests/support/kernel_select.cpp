/*
 * Settles which kernel a test program runs with and checks that the library really uses it.
 * ApplyKernelFlags comes first: it takes the kernel flags out of argv and forces the library's
 * choice at once, or, without a flag, only records what GLINTFX_KERNEL asks for. RequestInForce
 * compares that record with what the library then reports, and ActiveKernelName puts the outcome
 * into words. The forced choice itself lives in the library, not in KernelFlags.
 */
#include "tests/support/kernel_select.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "noise/packed_kernels.h"

namespace glint::test {

KernelFlags ApplyKernelFlags(int* argc, char** argv) {
    KernelFlags flags;
    // The program name stays in place. Since kept never passes i, arguments can be moved down
    // within argv without overwriting unread ones.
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
                    // The request is recorded but nothing is forced, and ok is left alone: a known
                    // kernel that this processor lacks is told apart from an unknown name.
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
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    // A flag outranks the environment. An unknown kernel name alone leaves the request Automatic,
    // so the environment is still read, but ok stays false.
    if (flags.request != KernelRequest::Automatic) return flags;
    // Without a flag, GLINTFX_KERNEL asks, and the library itself must honour it.
    const glint::KernelRequest& env = RequestedKernel();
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

bool RequestInForce(const KernelFlags& flags) {
    const int32_t packed = ProbePackedArithmetic();
    switch (flags.request) {
        case KernelRequest::Automatic:
            return true;
        case KernelRequest::Scalar:
            if (packed == 0) return true;
            std::fprintf(stderr, "the probe still reports packed arithmetic\n");
            return false;
        case KernelRequest::Kernel:
            break;
    }
    const PackedKernel wanted = static_cast<PackedKernel>(flags.kernel);
    // Both must hold, as a matching kernel says nothing about the renderers while the probe
    // reports no packed arithmetic.
    if (packed == 1 && ActivePackedKernel() == wanted) return true;
    std::fprintf(stderr, "requested packed kernel %s, running %s (probe %d)\n",
                 PackedKernelName(wanted), PackedKernelName(ActivePackedKernel()),
                 static_cast<int>(packed));
    return false;
}

const char* ActiveKernelName() {
    if (ForcedPackedArithmetic() == 0) return "none (scalar renderers forced)";
    // A negative value means that nothing is forced. With 1 forced by a flag, a scalar request in
    // the environment is passed over.
    if (ForcedPackedArithmetic() < 0 &&
        RequestedKernel().kind == glint::KernelRequest::Kind::Scalar)
        return "none (scalar renderers asked for by GLINTFX_KERNEL)";
    const int32_t packed = ProbePackedArithmetic();
    if (!packed) return "none (no packed arithmetic on this processor)";
    return PackedKernelName(ActivePackedKernel());
}

}  // namespace glint::test
