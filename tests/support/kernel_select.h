// Command-line seam of the test programs: --glintfx-scalar makes the processor
// probe report no packed arithmetic; --glintfx-kernel=NAME runs the packed
// accumulation on the named kernel (the run fails when this processor lacks it).
#pragma once

namespace glint::test {

bool ApplyKernelFlags(int* argc, char** argv);
const char* ActiveKernelName();

}  // namespace glint::test
