// Test entry point shared by every test program. Besides GoogleTest's own flags it
// reports which packed-arithmetic kernel the run exercises, so that a log shows
// whether a silent fallback happened.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/kernel_select.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!glint::test::ApplyKernelFlags(&argc, argv)) return 2;
    std::printf("[ glintfx  ] packed kernel: %s\n", glint::test::ActiveKernelName());
    return RUN_ALL_TESTS();
}
