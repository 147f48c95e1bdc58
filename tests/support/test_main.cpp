// Test entry point shared by every test program. Besides GoogleTest's own flags it
// takes the kernel seam's flags and reports which packed-arithmetic kernel the run
// exercises. A run that asked for a kernel this processor lacks exits with the
// skip code, once the library's report has named the request and the fallback; one
// whose request did not take effect, or whose report does not say what runs, fails
// before any test runs, so that a silent fallback cannot pass for the requested
// kernel.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/kernel_select.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const glint::test::KernelFlags flags = glint::test::ApplyKernelFlags(&argc, argv);
    if (!flags.ok) return 2;
    if (!flags.supported) {
        // The library must say that it runs something else, and what.
        if (!glint::test::ReportMatchesRequest(flags)) return 1;
        std::printf("[ glintfx  ] requested packed kernel not supported here: skipped\n");
        return glint::test::kSkipReturnCode;
    }
    if (!glint::test::RequestInForce(flags)) return 1;
    std::printf("[ glintfx  ] kernel: %s\n", glint::test::ActiveKernelName());
    return RUN_ALL_TESTS();
}
