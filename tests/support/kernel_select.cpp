#include "tests/support/kernel_select.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "noise/packed_kernels.h"

namespace glint::test {

bool ApplyKernelFlags(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--glintfx-scalar") == 0) {
            ForcePackedArithmetic(0);
        } else if (std::strncmp(arg, "--glintfx-kernel=", 17) == 0) {
            const std::string name = arg + 17;
            bool found = false;
            for (PackedKernel k : {PackedKernel::Plain, PackedKernel::Mmx}) {
                if (name != PackedKernelName(k)) continue;
                found = true;
                if (!PackedKernelSupported(k)) {
                    std::fprintf(stderr, "packed kernel %s is not supported here\n", name.c_str());
                    return false;
                }
                // The plain kernel stands in for the packed instructions, so the
                // effects may select their packed renderers with it.
                ForcePackedArithmetic(1);
                ForcePackedKernel(k);
            }
            if (!found) {
                std::fprintf(stderr, "unknown packed kernel %s\n", name.c_str());
                return false;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return true;
}

const char* ActiveKernelName() {
    if (ForcedPackedArithmetic() == 0) return "none (scalar renderers forced)";
    int32_t packed = 0;
    ProbePackedArithmetic(packed);
    if (!packed) return "none (no packed arithmetic on this processor)";
    return PackedKernelName(ActivePackedKernel());
}

}  // namespace glint::test
