// The report of the kernel in force: the processor's decision (noise/processor.h)
// and the row passes of the kernel in use.
#include "server/kernel_report.h"

#include <cstddef>

#include "effects/displacement/displacement_row_pass.h"
#include "effects/palette/palette_row_pass.h"
#include "noise/packed_kernels.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
// Keeps the function through Emscripten's dead-code removal and exports it to JavaScript; other
// builds need no marker.
#define GLINTFX_REPORT_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define GLINTFX_REPORT_EXPORT
#endif

extern "C" GLINTFX_REPORT_EXPORT const char* GlintfxKernel(void) {
    const glint::KernelDecision d = glint::CurrentKernelDecision(glint::ActivePackedKernel());
    // A packed kernel's name counts only when the decision is for packed arithmetic.
    return d.packedArithmetic ? glint::PackedKernelName(d.kernel) : "scalar";
}

// Returns the report's full length without its terminator, even when cut short, so a caller can
// measure with null and then allocate one byte more.
extern "C" GLINTFX_REPORT_EXPORT uint32_t GlintfxDescribeKernel(char* text, uint32_t capacity) {
    using namespace glint;
    // Read once, so that the decision and both pass names describe the same kernel.
    const PackedKernel active = ActivePackedKernel();
    char decision[96], features[96];
    DescribeKernelDecision(CurrentKernelDecision(active), RequestedKernel(), decision,
                           sizeof decision);
    DescribeProcessorFeatures(features, sizeof features);
    const char* parts[] = {decision,
                           "; palette passes ",
                           PalettePassesName(active),
                           "; displacement sweep ",
                           DisplacementPassesName(active),
                           "; processor ",
                           features};
    size_t length = 0;
    if (!text) capacity = 0;
    // Counting goes on past the capacity: six characters into capacity 4 store three, put the
    // terminator at index 3 and return 6.
    for (const char* part : parts)
        for (; *part; ++part, ++length)
            if (length + 1 < capacity) text[length] = *part;
    if (capacity) text[length + 1 < capacity ? length : capacity - 1] = '\0';
    return static_cast<uint32_t>(length);
}
