/*
 * Checks the generated pictures and palettes by measurable properties instead of stored images:
 * size, spread of indices, opacity, number of distinct colours and placement of the key colour.
 * Generation has to be repeatable, and the background test depends on it: it makes the test
 * pattern separately and compares it with the background pixel by pixel.
 */
#include "client/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace glint::client {
namespace {

// Integer lightness with weights 2, 5 and 1 for red, green and blue, alpha ignored. White gives 8
// * 255 = 2040; the first ocean entry, 0x010314, gives 2 * 1 + 5 * 3 + 20 = 37.
int Luma(uint32_t c) {
    return 2 * static_cast<int>((c >> 16) & 0xFF) + 5 * static_cast<int>((c >> 8) & 0xFF) +
           static_cast<int>(c & 0xFF);
}

TEST(Demo, PicturesHaveTheRequestedSize) {
    const int sizes[][2] = {{1, 1}, {3, 2}, {2, 3}, {320, 240}, {17, 400}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        IndexedImage indexed = DemoIndexPicture(s[0], s[1], "fire");
        EXPECT_EQ(indexed.width, s[0]);
        EXPECT_EQ(indexed.height, s[1]);
        EXPECT_EQ(indexed.indices.size(), static_cast<size_t>(s[0] * s[1]));
        EXPECT_EQ(indexed.paletteEntries, 256);
        ArgbImage pattern = DemoTestPattern(s[0], s[1]);
        EXPECT_EQ(pattern.pixels.size(), static_cast<size_t>(s[0] * s[1]));
        ArgbImage background = DemoBackground(s[0], s[1], 0);
        EXPECT_EQ(background.pixels.size(), static_cast<size_t>(s[0] * s[1]));
    }
}

TEST(Demo, IndexPictureSpansTheWholePalette) {
    IndexedImage image = DemoIndexPicture(320, 240, "ocean");
    auto [lo, hi] = std::minmax_element(image.indices.begin(), image.indices.end());
    // The ends need not be reached exactly: a margin of ten indices is allowed on each side.
    EXPECT_LE(*lo, 10);
    EXPECT_GE(*hi, 245);
    std::set<uint8_t> distinct(image.indices.begin(), image.indices.end());
    EXPECT_GE(distinct.size(), 200u);  // smooth, not banded
    EXPECT_EQ(image.palette, BuiltinPalette("ocean"));
    EXPECT_EQ(DemoIndexPicture(320, 240, "ocean").indices, image.indices);  // deterministic
}

TEST(Demo, BuiltinPalettesAreOpaqueAndRampsRunDarkToLight) {
    for (const std::string& name : BuiltinPaletteNames()) {
        SCOPED_TRACE(name);
        std::array<uint32_t, 256> palette = BuiltinPalette(name);
        std::set<uint32_t> distinct(palette.begin(), palette.end());
        EXPECT_GE(distinct.size(), 200u);
        for (uint32_t c : palette) EXPECT_EQ(c >> 24, 0xFFu);
        // The rainbow must be opaque and varied as well, but it is exempt from the dark-to-light
        // checks below.
        if (name == "rainbow") continue;
        EXPECT_EQ(palette[0] & 0xFFFFFFu, name == "ocean" ? 0x010314u : 0u);
        EXPECT_EQ(palette[255], 0xFFFFFFFFu);
        for (int i = 1; i < 256; ++i) EXPECT_GE(Luma(palette[i]), Luma(palette[i - 1])) << i;
    }
    EXPECT_THROW(BuiltinPalette("plaid"), std::invalid_argument);
}

TEST(Demo, TestPatternIsOpaqueAndColourful) {
    ArgbImage pattern = DemoTestPattern(320, 240);
    std::set<uint32_t> distinct;
    int edges = 0;
    for (int y = 0; y < pattern.height; ++y) {
        for (int x = 0; x < pattern.width; ++x) {
            EXPECT_EQ(pattern.at(x, y) >> 24, 0xFFu);
            distinct.insert(pattern.at(x, y));
            // A change is counted against the left neighbour in the same row, so the first pixel
            // of a row adds nothing. The 2000 required below come to a little over eight per row.
            if (x > 0 && pattern.at(x, y) != pattern.at(x - 1, y)) ++edges;
        }
    }
    EXPECT_GE(distinct.size(), 500u);
    EXPECT_GE(edges, 2000);  // shapes and bars whose wobble shows
}

TEST(Demo, BackgroundHasWindowsInTheKeyAndTheKeyNowhereElse) {
    // White appears in the pattern itself (grid lines): those pixels must move
    // off the key so that only the windows match.
    for (uint32_t key : {0x000000u, 0xFFFFFFu, 0xF4EEDCu, 0x12FF00FFu}) {
        SCOPED_TRACE(key);
        ArgbImage pattern = DemoTestPattern(160, 120);
        ArgbImage background = DemoBackground(160, 120, key);
        // The key's top byte plays no part: 0x12FF00FF is looked for as the opaque pixel
        // 0xFFFF00FF.
        const uint32_t keyPixel = 0xFF000000u | (key & 0xFFFFFFu);
        int windows = 0;
        for (size_t i = 0; i < pattern.pixels.size(); ++i) {
            uint32_t p = pattern.pixels[i], b = background.pixels[i];
            if (b == keyPixel) {
                ++windows;
            } else if ((p & 0xFFFFFFu) == (key & 0xFFFFFFu)) {
                // Flipping the lowest blue bit is the smallest step off the key: white 0xFFFFFFFF
                // becomes 0xFFFFFFFE.
                EXPECT_EQ(b, p ^ 1u) << i;
            } else {
                EXPECT_EQ(b, p) << i;
            }
        }
        // Of the 19200 pixels, between 3840 and 9600 must show the key.
        EXPECT_GE(windows, static_cast<int>(pattern.pixels.size() / 5));
        EXPECT_LE(windows, static_cast<int>(pattern.pixels.size() / 2));
    }
}

}  // namespace
}  // namespace glint::client
