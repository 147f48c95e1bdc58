// The words of the kernel report for every way a decision can come about,
// including those this processor cannot show (no MMX, a kernel it lacks), and the
// report's bounded writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "noise/packed_kernels.h"
#include "noise/processor.h"
#include "server/kernel_report.h"

namespace glint {
namespace {

// Checks the wording of kernel decisions at two levels. The first tests build decision and request
// pairs by hand and pass them to the formatter, so their results don't depend on the processor
// running them. The later ones force each supported kernel in turn and read the library's own
// report, then compare the processor words with the feature bits. Forced settings are shared by
// the whole program, so the test that changes them puts them back at its end.
KernelRequest Asked(KernelRequest::Kind kind, PackedKernel kernel = PackedKernel::Plain) {
    KernelRequest r;
    r.kind = kind;
    r.kernel = kernel;
    return r;
}

// The returned length counts the whole text, so if 128 bytes were too few it would exceed strlen
// and the expectation would fail instead of passing a cut string on.
std::string Described(const KernelDecision& d, const KernelRequest& r) {
    char text[128];
    const size_t length = DescribeKernelDecision(d, r, text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

TEST(KernelReportTest, EveryDecisionInWords) {
    using K = KernelRequest::Kind;
    struct Case {
        KernelDecision decision;
        KernelRequest request;
        const char* text;
    };
    // The request's kernel is named before "requested" and the decision's after the colon, so they
    // differ when a request is not supported. A false first field makes the last word "scalar"
    // whatever kernel the decision holds, as in the cases with Avx2 and Mmx.
    const Case cases[] = {
        {{true, PackedKernel::Avx2, KernelReason::Automatic}, Asked(K::None), "automatic: avx2"},
        {{true, PackedKernel::Sse2, KernelReason::Requested},
         Asked(K::Kernel, PackedKernel::Sse2),
         "sse2 requested: sse2"},
        {{true, PackedKernel::Avx2, KernelReason::NotSupported},
         Asked(K::Kernel, PackedKernel::Avx512),
         "avx512 requested, not supported: avx2"},
        {{true, PackedKernel::Neon, KernelReason::UnknownRequest},
         Asked(K::Unknown),
         "unknown kernel requested: neon"},
        {{false, PackedKernel::Avx2, KernelReason::Requested},
         Asked(K::Scalar),
         "scalar requested: scalar"},
        // i386 without MMX: the scalar renderers whatever is asked.
        {{false, PackedKernel::Plain, KernelReason::Automatic},
         Asked(K::None),
         "automatic, no packed arithmetic: scalar"},
        {{false, PackedKernel::Plain, KernelReason::Requested},
         Asked(K::Kernel, PackedKernel::Plain),
         "plain requested, no packed arithmetic: scalar"},
        {{false, PackedKernel::Plain, KernelReason::NotSupported},
         Asked(K::Kernel, PackedKernel::Mmx),
         "mmx requested, not supported, no packed arithmetic: scalar"},
        {{true, PackedKernel::Mmx, KernelReason::Forced}, Asked(K::None), "forced: mmx"},
        {{false, PackedKernel::Mmx, KernelReason::Forced}, Asked(K::None), "forced: scalar"},
    };
    for (const Case& c : cases) EXPECT_EQ(Described(c.decision, c.request), c.text);
}

// Cut to the capacity like snprintf, always terminated, the whole length returned.
TEST(KernelReportTest, ShortBuffersGetAPrefix) {
    const KernelDecision d{true, PackedKernel::Avx2, KernelReason::NotSupported};
    const KernelRequest r = Asked(KernelRequest::Kind::Kernel, PackedKernel::Avx512);
    const std::string whole = "avx512 requested, not supported: avx2";
    // The whole text has 37 characters: 37 loses the last one to the terminator, 38 fits exactly
    // and 39 leaves a byte over.
    for (size_t capacity : {0, 1, 2, 10, 37, 38, 39}) {
        char text[64];
        // The fill makes any write past the capacity visible.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(DescribeKernelDecision(d, r, text, capacity), whole.size());
        // Without room for a terminator nothing may be written; capacity - 1 below would also wrap
        // around.
        if (capacity == 0) {
            EXPECT_EQ(text[0], 'x');
            continue;
        }
        // Capacity 10 keeps nine characters, "avx512 re".
        EXPECT_EQ(std::string(text), whole.substr(0, capacity - 1)) << capacity;
        EXPECT_EQ(text[capacity], 'x') << capacity;
    }
    char text[64];
    std::memset(text, 'x', sizeof text);
    const uint32_t length = GlintfxDescribeKernel(text, 5);
    EXPECT_GT(length, 4u);
    EXPECT_EQ(std::strlen(text), 4u);
    EXPECT_EQ(text[5], 'x');
    // A null buffer with capacity 0 only measures the report.
    EXPECT_GT(GlintfxDescribeKernel(nullptr, 0), 40u);
}

// The library's report follows the test seams, and its last word is GlintfxKernel.
TEST(KernelReportTest, TheReportFollowsWhatRuns) {
    const int32_t saved = ForcedPackedArithmetic();
    ForcePackedArithmetic(0);
    EXPECT_STREQ(GlintfxKernel(), "scalar");
    for (PackedKernel k : kAllPackedKernels) {
        if (!PackedKernelSupported(k)) continue;
        // Needed after the 0 above, under which the name is "scalar".
        ForcePackedArithmetic(1);
        ForcePackedKernel(k);
        EXPECT_STREQ(GlintfxKernel(), PackedKernelName(k));
        char text[256];
        GlintfxDescribeKernel(text, sizeof text);
        const std::string report = text;
        // The choice ends at the first semicolon. In "forced: mmx" the last ": " is at 6, so the
        // name starts at 8.
        const std::string choice = report.substr(0, report.find(';'));
        EXPECT_EQ(choice.substr(choice.rfind(": ") + 2), PackedKernelName(k)) << report;
        EXPECT_NE(report.find("; palette passes "), std::string::npos) << report;
        EXPECT_NE(report.find("; displacement sweep "), std::string::npos) << report;
        EXPECT_NE(report.find("; processor "), std::string::npos) << report;
    }
    // EXPECT failures don't leave the function, so both settings are restored even after a
    // mismatch.
    ResetPackedKernel();
    ForcePackedArithmetic(saved);
}

TEST(KernelReportTest, ProcessorWords) {
    char text[128];
    DescribeProcessorFeatures(text, sizeof text);
    const std::string words = text;
    // Comparing two truth values checks both directions: "none" appears exactly when no feature
    // bit is set.
    EXPECT_EQ(words == "none", ProcessorFeatures() == 0) << words;
    EXPECT_EQ(words.find("avx2") != std::string::npos, (ProcessorFeatures() & kFeatureAvx2) != 0)
        << words;
}

}  // namespace
}  // namespace glint
