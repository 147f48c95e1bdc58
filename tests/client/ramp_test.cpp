/*
 * Checks the conversion of pictures to a palette that runs from dark to light, both from an
 * indexed picture and from true colour. The main method is to look each output index up in the
 * output palette and compare that colour with the input pixel: exactly where the colours fit,
 * within a mean error where they must be reduced. The set of indices in use, which iterates in
 * ascending order, then serves to check the spacing and the order of lightness.
 */
#include "client/ramp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "client/demo.h"

namespace glint::client {
namespace {

int Channel(uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// A palette picture whose colours are numbered in no order of lightness, as a
// quantiser leaves them, with some entries unused.
IndexedImage Scrambled(int entries, int used) {
    IndexedImage image(32, 16);
    image.paletteEntries = entries;
    for (int i = 0; i < entries; ++i) {
        // The product wraps modulo 2^32 and its upper 24 bits become the colour: entry 0 is black,
        // entry 1 is 0x9E3779B1 >> 8, giving 0xFF9E3779.
        uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
        image.palette[i] = 0xFF000000u | (v >> 8);
    }
    for (int i = entries; i < 256; ++i) image.palette[i] = image.palette[entries - 1];
    for (size_t p = 0; p < image.indices.size(); ++p) {
        // The prime 131 shares no factor with the counts used here, so the 512 pixels reach each
        // index below used. With 7 used, pixel 1 gets 131 % 7 = 5.
        image.indices[p] = static_cast<uint8_t>((p * 131) % static_cast<size_t>(used));
    }
    return image;
}

TEST(Ramp, LightnessOrdersColoursAsTheEyeDoes) {
    EXPECT_EQ(Lightness(0xFF000000u), 0u);
    EXPECT_LT(Lightness(0xFF000000u), Lightness(0xFF808080u));
    EXPECT_LT(Lightness(0xFF808080u), Lightness(0xFFFFFFFFu));
    EXPECT_LT(Lightness(0xFF0000FFu), Lightness(0xFFFF0000u));  // blue darker than red
    EXPECT_LT(Lightness(0xFFFF0000u), Lightness(0xFF00FF00u));  // red darker than green
    EXPECT_EQ(Lightness(0x00123456u), Lightness(0xFF123456u));  // alpha ignored
    // 50% grey in sRGB is about 21% of white's luminance, not half.
    EXPECT_NEAR(static_cast<double>(Lightness(0xFF808080u)) / Lightness(0xFFFFFFFFu), 0.216, 0.01);
}

TEST(Ramp, ColoursAreSortedSpreadAndEveryPixelKeepsItsColour) {
    struct Case {
        int entries, used;
    };
    // The cases run from a full palette, which leaves no gaps to blend, to a single used colour,
    // which has no neighbour to blend with.
    for (Case c : {Case{256, 256}, Case{200, 7}, Case{16, 16}, Case{2, 2}, Case{5, 1}}) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.used) + " used");
        const IndexedImage in = Scrambled(c.entries, c.used);
        const IndexedImage out = ToLightnessRamp(in);
        ASSERT_EQ(out.width, in.width);
        ASSERT_EQ(out.height, in.height);
        EXPECT_EQ(out.paletteEntries, 256);
        for (size_t p = 0; p < in.indices.size(); ++p) {
            ASSERT_EQ(out.palette[out.indices[p]], in.palette[in.indices[p]]) << "pixel " << p;
        }
        // The used colours lie at round(k * 255 / (n - 1)), dark to light.
        std::set<uint8_t> positions(out.indices.begin(), out.indices.end());
        // As many positions as used colours: none was merged with another or dropped. It also
        // makes at[k] valid in the loops below.
        ASSERT_EQ(positions.size(), static_cast<size_t>(c.used));
        std::vector<uint8_t> at(positions.begin(), positions.end());
        for (int k = 0; k < c.used; ++k) {
            // Integer rounding with halves going up: for 7 colours, k = 1 gives (510 + 6) / 12 =
            // 43, from 42.5. One colour is handled apart because the divisor would be 0.
            int expected = c.used == 1 ? 0 : (k * 255 * 2 + (c.used - 1)) / (2 * (c.used - 1));
            EXPECT_EQ(at[k], expected) << k;
            if (k > 0) {
                EXPECT_LE(Lightness(out.palette[at[k - 1]]), Lightness(out.palette[at[k]]));
            }
        }
        // Between two colours the indices blend them, channel by channel.
        for (int k = 0; k + 1 < c.used; ++k) {
            uint32_t a = out.palette[at[k]], b = out.palette[at[k + 1]];
            for (int i = at[k] + 1; i < at[k + 1]; ++i) {
                for (int shift = 0; shift < 32; shift += 8) {
                    int lo = std::min(Channel(a, shift), Channel(b, shift));
                    int hi = std::max(Channel(a, shift), Channel(b, shift));
                    ASSERT_GE(Channel(out.palette[i], shift), lo) << i;
                    ASSERT_LE(Channel(out.palette[i], shift), hi) << i;
                }
            }
        }
        // Past the last colour: the lightest one.
        for (int i = at.back(); i < 256; ++i) EXPECT_EQ(out.palette[i], out.palette[at.back()]);
    }
}

TEST(Ramp, EqualColoursKeepTheirPaletteOrder) {
    IndexedImage in(4, 1);
    in.paletteEntries = 4;
    in.palette = {};
    in.palette[0] = 0xFFFFFFFFu;
    in.palette[1] = 0xFF404040u;
    in.palette[2] = 0xFF000000u;
    // The same colour as entry 1. The two are not merged: each keeps a position of its own, the
    // lower entry first.
    in.palette[3] = 0xFF404040u;
    in.indices = {0, 1, 2, 3};
    IndexedImage out = ToLightnessRamp(in);
    // Black, grey (entry 1), grey (entry 3), white over 0, 85, 170, 255.
    EXPECT_EQ(out.indices, (std::vector<uint8_t>{255, 85, 0, 170}));
}

TEST(Ramp, TrueColourWithFewColoursIsKeptExactly) {
    ArgbImage in(20, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            // At most 97 colours, so they fit the palette. The largest product, 96 * 0x020B05 =
            // 0xC421E0, stays within 24 bits and leaves the alpha at 0xFF.
            in.at(x, y) = 0xFF000000u | static_cast<uint32_t>((x * 13 + y * 101) % 97) * 0x020B05u;
        }
    }
    in.at(0, 0) = 0x80FF0000u;  // translucent colours are colours of their own
    IndexedImage out = QuantiseToRamp(in);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(out.palette[out.at(x, y)], in.at(x, y)) << x << "," << y;
    }
}

TEST(Ramp, TrueColourWithManyColoursIsQuantisedCloselyAlongTheRamp) {
    const ArgbImage in = DemoTestPattern(96, 72);
    const IndexedImage out = QuantiseToRamp(in);
    std::set<uint8_t> used(out.indices.begin(), out.indices.end());
    EXPECT_GT(used.size(), 200u);  // the palette is put to use
    double error = 0;
    for (size_t p = 0; p < in.pixels.size(); ++p) {
        uint32_t a = in.pixels[p], b = out.palette[out.indices[p]];
        // Alpha is left out of the sum because it must match exactly, as checked below.
        for (int shift = 0; shift < 24; shift += 8)
            error += std::abs(Channel(a, shift) - Channel(b, shift));
        ASSERT_EQ(b >> 24, 0xFFu);
    }
    // The mean over 3 * 6912 channel samples must stay below 4 levels out of 255.
    EXPECT_LT(error / (3.0 * in.pixels.size()), 4.0);
    std::vector<uint8_t> at(used.begin(), used.end());
    // Only indices that occur in the picture are compared, each with the next lower one in use.
    for (size_t k = 1; k < at.size(); ++k) {
        EXPECT_LE(Lightness(out.palette[at[k - 1]]), Lightness(out.palette[at[k]])) << k;
    }
    EXPECT_EQ(QuantiseToRamp(in).indices, out.indices);  // deterministic
}

}  // namespace
}  // namespace glint::client
