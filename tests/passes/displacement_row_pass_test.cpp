// Every sweep of the displacement column pass (the scalar one and the vector
// forms) against the step-by-step passes (coordinates of each field, moved-pixel
// load, clear), on many random rows (fixed seed): sums at the ends of the 32-bit
// range, every right shift and left shifts, offsets that wrap, either field off,
// sources from 1 x 1 up, top-down and bottom-up, widths 1 .. 80 from unaligned
// starts. The first difference is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/displacement/displacement_row_pass.h"
#include "noise/packed_kernels.h"
#include "tests/passes/displacement_steps.h"

namespace glint {
namespace {

// Marks destination pixels that no sweep has written; outside first .. end - 1 it must still be
// there afterwards.
constexpr uint32_t kGuard = 0xDEADBEEF;
// Wider than the 16 lanes of a 512-bit step, so a sweep that runs one whole step too far stays
// inside the vectors and is reported as a difference.
constexpr int32_t kMargin = 24;

// The kernel is there only to ask whether this processor can run the sweep; calling an unsupported
// one would execute illegal instructions.
struct Form {
    const char* name;
    PackedKernel kernel;
    DisplacementRowPassFunction sweep;
};

// Lists what the build contains, not what the processor can run; callers filter with
// PackedKernelSupported. The scalar sweep is a candidate like the others, since the reference is
// the separate steps.
std::vector<Form> Sweeps() {
    std::vector<Form> forms{{"scalar", PackedKernel::Plain, DisplaceRow}};
#ifdef GLINTFX_HAVE_X86_KERNELS
    forms.push_back({"sse2", PackedKernel::Sse2, DisplaceRowSse2});
    forms.push_back({"avx2", PackedKernel::Avx2, DisplaceRowAvx2});
    forms.push_back({"avx512", PackedKernel::Avx512, DisplaceRowAvx512});
#endif
#ifdef GLINTFX_HAVE_NEON_KERNELS
    forms.push_back({"neon", PackedKernel::Neon, DisplaceRowNeon});
#endif
    return forms;
}

// A third of the sums lie within 2 of either end of the range, a sixth are small enough to land
// inside a source at low shifts, and the rest are arbitrary.
int32_t Sum(std::mt19937& random) {
    switch (random() % 6) {
        case 0:
            return INT32_MIN + static_cast<int32_t>(random() % 3);
        case 1:
            return INT32_MAX - static_cast<int32_t>(random() % 3);
        case 2:
            return static_cast<int32_t>(random() % 200) - 100;
        default:
            return static_cast<int32_t>(random());
    }
}

// Unsigned, so that wrapping is well defined. The first two cases put the sum next to the sign
// change: 0x7FFFFFFF plus column 24 is 0x80000017, which reads as a negative coordinate.
uint32_t Offset(std::mt19937& random) {
    switch (random() % 5) {
        case 0:
            return 0x7FFFFFFFu - random() % 100;
        case 1:
            return 0x80000000u + random() % 100;
        case 2:
            return static_cast<uint32_t>(static_cast<int32_t>(random() % 120) - 60);
        case 3:
            return 0;
        default:
            return random();
    }
}

// The origin points into pixels. Moving an Image keeps it valid, but a copy would still point into
// the first one's storage.
struct Image {
    std::vector<uint32_t> pixels;
    const uint32_t* origin;  // pixel (0, 0)
    ptrdiff_t stride;
};

Image RandomSource(std::mt19937& random, int32_t width, int32_t height) {
    Image im;
    // The padding is filled with random pixels too, so a column read beyond the width gives a
    // wrong colour instead of passing unnoticed.
    const int32_t padding = static_cast<int32_t>(random() % 3);
    im.pixels.resize(static_cast<size_t>(width + padding) * height);
    for (uint32_t& p : im.pixels) p = random();
    const bool bottomUp = random() % 2;
    im.stride = bottomUp ? -(width + padding) : width + padding;
    // Bottom-up, row 0 is the last one stored and the stride is negative. With width 4, padding 1
    // and height 3 the origin is at element 2 x 5 = 10 and the stride is -5, so row 2 starts at
    // element 0.
    im.origin =
        im.pixels.data() + (bottomUp ? static_cast<ptrdiff_t>(height - 1) * (width + padding) : 0);
    return im;
}

// All that a sweep may write: the pixels, and the sums, which it clears as it goes.
struct Rows {
    std::vector<int32_t> u, v;
    std::vector<uint32_t> destination;
};

::testing::AssertionResult Same(const Rows& expected, const Rows& actual) {
    // Runs over the whole vectors, margins included, and indexes u and v by the same i, so all
    // three must have one length.
    for (size_t i = 0; i < expected.destination.size(); ++i) {
        if (expected.destination[i] != actual.destination[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i << ": 0x" << std::hex << actual.destination[i]
                   << ", expected 0x" << expected.destination[i];
        // Covers both duties: sums in the pass's columns are cleared if their field is on, and
        // those of a field that is off, or in the margins, keep their values.
        if (expected.u[i] != actual.u[i] || expected.v[i] != actual.v[i])
            return ::testing::AssertionFailure()
                   << "noise entry " << i << ": " << actual.u[i] << ", " << actual.v[i]
                   << ", expected " << expected.u[i] << ", " << expected.v[i];
    }
    return ::testing::AssertionSuccess();
}

// Runs the step-by-step passes and every sweep of this processor on the same
// rows; the first sweep that differs is named with its first difference.
::testing::AssertionResult SweepsMatchTheSteps(const std::vector<Form>& forms,
                                               const DisplacementRowPass& pass, const Rows& start,
                                               bool uOn, bool vOn) {
    Rows expected = start;
    DisplacementRowPass reference = pass;
    reference.uRow = expected.u.data();
    reference.vRow = expected.v.data();
    reference.destination = expected.destination.data();
    test::DisplaceRowInSteps(reference, uOn, vOn);
    for (const Form& form : forms) {
        if (!PackedKernelSupported(form.kernel)) continue;
        Rows rows = start;
        DisplacementRowPass p = pass;
        p.uRow = uOn ? rows.u.data() : nullptr;
        p.vRow = vOn ? rows.v.data() : nullptr;
        p.destination = rows.destination.data();
        form.sweep(p);
        const ::testing::AssertionResult same = Same(expected, rows);
        if (!same) return ::testing::AssertionFailure() << form.name << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

TEST(DisplacementRowPasses, SweepsMatchTheStepsOnRandomRows) {
    const uint32_t seed = 20241217;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 random(seed);
    const std::vector<Form> forms = Sweeps();
    for (int trial = 0; trial < 6000; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 40);
        const int32_t height = 1 + static_cast<int32_t>(random() % 40);
        const Image source = RandomSource(random, width, height);
        const int32_t columns =
            trial < 2000 ? 1 + trial % 33 : 1 + static_cast<int32_t>(random() % 80);
        const int32_t first = kMargin + static_cast<int32_t>(random() % 9);
        const int32_t end = first + columns;
        const size_t size = static_cast<size_t>(end + kMargin);
        const bool uOn = random() % 4 != 0, vOn = random() % 4 != 0;

        Rows start;
        start.u.resize(size);
        start.v.resize(size);
        start.destination.assign(size, kGuard);
        for (size_t i = 0; i < size; ++i) {
            start.u[i] = Sum(random);
            start.v[i] = Sum(random);
        }
        DisplacementRowPass pass{};
        pass.source = source.origin;
        pass.sourceStride = source.stride;
        pass.lastColumn = width - 1;
        pass.lastRow = height - 1;
        pass.uRightShift = static_cast<int32_t>(random() % 32);
        pass.vRightShift = static_cast<int32_t>(random() % 32);
        pass.uLeftShift = random() % 3 == 0 ? static_cast<int32_t>(random() % 32) : 0;
        pass.vLeftShift = random() % 3 == 0 ? static_cast<int32_t>(random() % 32) : 0;
        pass.uOffset = Offset(random);
        pass.vOffset = Offset(random);
        pass.row = static_cast<int32_t>(random() % 60) - 10;  // rows outside the source too
        pass.first = first;
        pass.end = end;

        std::ostringstream where;
        where << "source " << width << "x" << height << " stride " << source.stride << " columns "
              << first << ".." << end << " row " << pass.row << " U " << (uOn ? "on" : "off")
              << " >>" << pass.uRightShift << " <<" << pass.uLeftShift << " +0x" << std::hex
              << pass.uOffset << " V " << (vOn ? "on" : "off") << std::dec << " >>"
              << pass.vRightShift << " <<" << pass.vLeftShift << " +0x" << std::hex << pass.vOffset;
        ASSERT_TRUE(SweepsMatchTheSteps(forms, pass, start, uOn, vOn)) << where.str();
    }
}

// Fields as the effect makes them: smooth, so that neighbouring columns move by
// about the same amount and the vector sweeps read most steps from a window of
// source rows and columns. Displacements of up to +-48 pixels, slopes up to two
// pixels per column, rows placed against every edge of the source (and outside
// it), sources from 16 to 200 columns wide: the window's placement, its clamping
// into the source and the steps that must fall back all meet the steps' pixels.
TEST(DisplacementRowPasses, SweepsMatchTheStepsOnSmoothFields) {
    std::mt19937 random(20270103);
    const std::vector<Form> forms = Sweeps();
    for (int trial = 0; trial < 4000; ++trial) {
        const int32_t width = 16 + static_cast<int32_t>(random() % 185);
        const int32_t height = 1 + static_cast<int32_t>(random() % 60);
        const Image source = RandomSource(random, width, height);
        const int32_t first = kMargin + static_cast<int32_t>(random() % 9);
        const int32_t end = first + 1 + static_cast<int32_t>(random() % (width + 40));
        const size_t size = static_cast<size_t>(end + kMargin);
        const bool uOn = random() % 5 != 0, vOn = random() % 5 != 0;

        // Sums whose scaled values (>> 16) follow a slow wave plus a little noise.
        const int32_t shift = 16;
        const double slope = (static_cast<double>(random() % 400) - 200) / 100;
        const double wave = static_cast<double>(random() % 48);
        const double period = 8 + random() % 120;
        const double phase = random() % 100;
        const int32_t jitter = static_cast<int32_t>(random() % 3);
        Rows start;
        start.u.resize(size);
        start.v.resize(size);
        start.destination.assign(size, kGuard);
        for (size_t i = 0; i < size; ++i) {
            const double t = (static_cast<double>(i) + phase) / period;
            const double u = wave * std::sin(t) + slope * static_cast<double>(i) / 4;
            const double v = wave * std::cos(1.3 * t) + slope * static_cast<double>(i) / 8;
            const int32_t noise =
                jitter ? static_cast<int32_t>(random() % (2 * jitter + 1)) - jitter : 0;
            start.u[i] = static_cast<int32_t>((u + noise) * 65536);
            start.v[i] = static_cast<int32_t>((v - noise) * 65536);
        }
        DisplacementRowPass pass{};
        pass.source = source.origin;
        pass.sourceStride = source.stride;
        pass.lastColumn = width - 1;
        pass.lastRow = height - 1;
        pass.uRightShift = shift;
        pass.vRightShift = shift;
        pass.uOffset = static_cast<uint32_t>(static_cast<int32_t>(random() % 64) - 32 -
                                             (random() % 4 == 0 ? first : 0));
        pass.vOffset = static_cast<uint32_t>(static_cast<int32_t>(random() % 16) - 8);
        switch (random() % 4) {
            case 0:
                pass.row = static_cast<int32_t>(random() % 3);  // the top rows
                break;
            case 1:
                pass.row = height - 1 - static_cast<int32_t>(random() % 3);  // the bottom rows
                break;
            default:
                pass.row = static_cast<int32_t>(random() % (height + 20)) - 10;
        }
        pass.first = first;
        pass.end = end;

        ASSERT_TRUE(SweepsMatchTheSteps(forms, pass, start, uOn, vOn))
            << "source " << width << "x" << height << " stride " << source.stride << " columns "
            << first << ".." << end << " row " << pass.row << " U " << (uOn ? "on" : "off") << " V "
            << (vOn ? "on" : "off") << " trial " << trial;
    }
}

// A stride whose pixel offsets do not fit 31 bits: the AVX2 sweep must not form
// them in 32-bit lanes. With V off and row 0 only row 0 is read.
TEST(DisplacementRowPasses, SweepsMatchWithAStrideBeyondThirtyOneBits) {
    std::mt19937 random(5);
    // Only this one row of the source really exists, although the pass claims 101 rows; a load
    // from any other row would leave the vector.
    std::vector<uint32_t> pixels(64);
    for (uint32_t& p : pixels) p = random();
    for (const Form& form : Sweeps()) {
        if (!PackedKernelSupported(form.kernel)) continue;
        Rows start;
        start.u.resize(64);
        start.v.assign(64, 0);
        start.destination.assign(64, kGuard);
        for (int32_t& s : start.u) s = Sum(random);
        DisplacementRowPass pass{};
        pass.source = pixels.data();
        // Counted in pixels: four rows already make 4 x 2^29 = 2^31, beyond a signed 32-bit lane.
        pass.sourceStride = ptrdiff_t{1} << 29;
        pass.lastColumn = 63;
        pass.lastRow = 100;  // 100 rows of 2^29 pixels reach beyond 2^31
        // Brings any 32-bit sum down to roughly -32 .. 31, so many columns move within the 64
        // pixels instead of being clamped at an edge.
        pass.uRightShift = 26;
        // An unaligned start and 58 columns: three steps of 16 and a tail of 10, with 3 untouched
        // columns on either side.
        pass.first = 3;
        pass.end = 61;
        Rows expected = start, rows = start;
        DisplacementRowPass reference = pass;
        reference.uRow = expected.u.data();
        reference.vRow = expected.v.data();
        reference.destination = expected.destination.data();
        test::DisplaceRowInSteps(reference, true, false);
        // The V row stays null, which switches that field off for the sweep, matching the false
        // passed to the reference.
        pass.uRow = rows.u.data();
        pass.destination = rows.destination.data();
        form.sweep(pass);
        ASSERT_TRUE(Same(expected, rows)) << form.name;
    }
}

}  // namespace
}  // namespace glint
