// Allocation behaviour of the displacement effect, observed through this
// program's own global operator new: Render allocates nothing, and a failed
// allocation in the constructor or in SetOutputFormat leaves an object whose
// Render refuses instead of touching a buffer it does not have.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "tests/displacement/displacement_support.h"
#include "tests/support/allocation_hooks.h"

namespace glint::test {
namespace {

// Sets formats while the hooked operator new counts, fails or caps allocations, then renders and
// checks both the status and the destination. Where a refusal is expected, the destination is
// first filled with a different guard value per word, and the helper below stops at the first word
// that no longer matches. Scopes that fail allocations by ordinal close before the images are
// built, since the images allocate too. A refused or failed format is also checked through the
// getters and the row accessors, which show what state the object was left in.
void ExpectUntouched(const Image& destination, const char* what) {
    for (size_t i = 0; i < destination.WordCount(); ++i)
        ASSERT_EQ(destination.Words()[i], destination.GuardAt(i)) << what << " word " << i;
}

TEST(DisplacementAllocation, RenderAllocatesNothing) {
    for (Renderer renderer : {Renderer::Scalar, Renderer::Packed}) {
        Config c;
        c.outputWidth = 48;
        c.outputHeight = 20;
        c.sourceWidth = 40;
        c.sourceHeight = 30;
        c.u = {7, 2, 3, 1, 3, 2, 1};
        c.v = {5, -1, 1, 3, 2, 3, 1};
        c.octaves = 4;
        TestEffect fx;
        Configure(*fx, c, renderer);
        Image source(c.sourceWidth, c.sourceHeight, 1, false);
        Image destination(c.outputWidth, c.outputHeight, 1, true);
        source.FillCoordinates();
        // The whole frame, a strip one row high and an empty rectangle.
        const GlintRect parts[] = {{0, 0, 48, 20}, {5, 5, 40, 6}, {7, 7, 7, 7}};
        // The count is read after the effect, its rows and both images exist, so just the setters
        // and renders of the loop are measured.
        const uint64_t before = AllocationCount();
        for (uint32_t frame = 0; frame < 6; ++frame) {
            for (const GlintRect& r : parts) {
                fx->SetRect(&r);
                // Six frames reach all four on/off pairs of the two fields: frame 0 gives 0,0,
                // frame 1 gives 7,5, frame 2 gives 7,0 and frame 3 gives 0,5.
                fx->SetAmplitude(frame % 3 ? 7 : 0, frame % 2 ? 5 : 0);
                CheckedRender(*fx, frame, destination.Origin(), destination.Pitch(),
                              source.Origin(), source.Pitch());
            }
        }
        const uint64_t during = AllocationCount() - before;
        EXPECT_EQ(during, 0) << Name(renderer);
    }
}

TEST(DisplacementAllocation, FailedRowAllocationMakesRenderRefuse) {
    struct Case {
        const char* what;
        long skip;  // allocations that succeed before the failing one
    };
    for (const Case k : {Case{"first row", 0}, Case{"second row", 1}}) {
        TestEffect fx;
        ASSERT_EQ(fx->SetSourceFormat(8, 8, 32), S_OK);
        HRESULT hr;
        {
            // The first argument is a 1-based ordinal: skip 0 fails the first allocation, skip 1
            // the second. The scope ends before the images below need memory.
            FailAllocationScope fail(k.skip + 1, 1);
            hr = fx->SetOutputFormat(16, 4, 32);
        }
        EXPECT_EQ(hr, S_OK) << k.what << ": no operation reports a failed allocation";
        // In the second case the first row was obtained, yet both pointers must be null: the pair
        // exists whole or not at all.
        EXPECT_EQ(fx->NoiseRowCapacity(), 0u) << k.what;
        EXPECT_EQ(fx->UNoiseRow(), nullptr) << k.what;
        EXPECT_EQ(fx->VNoiseRow(), nullptr) << k.what;
        GlintRect r{};
        ASSERT_EQ(fx->GetRect(&r), S_OK);
        // The format and its full-frame rectangle are stored although the rows are missing, so the
        // object looks configured and Render has to notice.
        EXPECT_EQ(r.right, 16) << k.what;

        Image source(8, 8, 0, false), destination(16, 4, 0, false);
        source.FillCoordinates();
        destination.FillGuards();
        EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                                source.Pitch()),
                  E_FAIL)
            << k.what;
        ExpectUntouched(destination, k.what);

        // The next SetOutputFormat tries again.
        ASSERT_EQ(fx->SetOutputFormat(16, 4, 32), S_OK);
        // A capacity of 0 is what makes the same width allocate again.
        EXPECT_EQ(fx->NoiseRowCapacity(), 16u) << k.what;
        EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                                source.Pitch()),
                  S_OK)
            << k.what;
    }
}

TEST(DisplacementAllocation, FailedGrowthReleasesTheOldRowsAndRenderRefuses) {
    TestEffect fx;
    ASSERT_EQ(fx->SetSourceFormat(8, 8, 32), S_OK);
    ASSERT_EQ(fx->SetOutputFormat(16, 4, 32), S_OK);
    {
        // Both row allocations of the growth from 16 to 64 fail.
        FailAllocationScope fail(1, 2);
        ASSERT_EQ(fx->SetOutputFormat(64, 4, 32), S_OK);
    }
    // A capacity left at 16 would pair 64 output columns with rows of 16 entries.
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    Image source(8, 8, 0, false), destination(64, 4, 0, false);
    source.FillCoordinates();
    destination.FillGuards();
    EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                            source.Pitch()),
              E_FAIL);
    ExpectUntouched(destination, "after failed growth");
}

// Widths above the widest accepted are refused before anything is allocated; the
// widest accepted one whose rows cannot be had is refused at Render, not overrun.
TEST(DisplacementAllocation, HugeWidthIsRefusedAtRenderNotOverrun) {
    // The cap stays in force for the whole test; the small images below fit under it. The last
    // part relies on the widest row passing 1 MiB, which is 262144 four-byte entries.
    AllocationSizeLimitScope limit(size_t{1} << 20);
    TestEffect fx;
    ASSERT_EQ(fx->SetSourceFormat(4, 4, 32), S_OK);
    for (int32_t width : {INT_MAX, 0x20000000, GLINTFX_MAX_OUTPUT_WIDTH + 1}) {
        const uint64_t before = AllocationCount();
        EXPECT_EQ(fx->SetOutputFormat(width, 2, 32), E_INVALIDARG) << "width " << width;
        EXPECT_EQ(AllocationCount(), before) << "width " << width;
        int32_t w = -1;
        ASSERT_EQ(fx->GetOutputFormat(&w, nullptr, nullptr), S_OK);
        // The refused width is not stored, so the default 0 is still read.
        EXPECT_EQ(w, 0) << "width " << width;
    }
    ASSERT_EQ(fx->SetOutputFormat(GLINTFX_MAX_OUTPUT_WIDTH, 2, 32), S_OK);
    EXPECT_EQ(fx->NoiseRowCapacity(), 0u);
    // The destination is 4 pixels wide while the stored output width is the maximum, so any row
    // written at that width would run past it.
    Image source(4, 4, 0, false), destination(4, 2, 0, false);
    source.FillCoordinates();
    destination.FillGuards();
    EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                            source.Pitch()),
              E_FAIL);
    ExpectUntouched(destination, "huge width");
}

TEST(DisplacementAllocation, NegativeWidthAllocatesNothing) {
    TestEffect fx;
    // A valid format first, so that there is a capacity of 8 for the refusals to leave alone.
    ASSERT_EQ(fx->SetOutputFormat(8, 2, 32), S_OK);
    for (int32_t width : {-1, -640, INT_MIN}) {
        const uint64_t before = AllocationCount();
        EXPECT_EQ(fx->SetOutputFormat(width, 2, 32), E_INVALIDARG);
        EXPECT_EQ(AllocationCount(), before) << "width " << width;
        EXPECT_EQ(fx->NoiseRowCapacity(), 8u);
    }
}

TEST(DisplacementAllocation, MissingLatticeMakesRenderRefuse) {
    // Declared before the effect and destroyed after the delete at the end, because the effect is
    // given its address.
    CountingUnknown outer;
    DisplacementEffect* fx;
    {
        FailAllocationScope fail(2, 1);  // the object succeeds, its lattice fails
        fx = new (std::nothrow) DisplacementEffect(&outer);
    }
    ASSERT_NE(fx, nullptr);
    EXPECT_FALSE(fx->Constructed());
    // Initialize reports success even without a lattice; Constructed and Render are what reveal
    // the loss.
    EXPECT_EQ(fx->Initialize(5, 17, 0), S_OK);
    ASSERT_EQ(fx->SetSourceFormat(4, 4, 32), S_OK);
    // With both formats valid, the absent lattice is the one reason left for E_FAIL.
    ASSERT_EQ(fx->SetOutputFormat(4, 4, 32), S_OK);
    Image source(4, 4, 0, false), destination(4, 4, 0, false);
    source.FillCoordinates();
    destination.FillGuards();
    EXPECT_EQ(CheckedRender(*fx, 0, destination.Origin(), destination.Pitch(), source.Origin(),
                            source.Pitch()),
              E_FAIL);
    ExpectUntouched(destination, "no lattice");
    delete fx;
}

}  // namespace
}  // namespace glint::test
