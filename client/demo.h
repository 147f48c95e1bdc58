// Built-in pictures and palettes, generated in code, so that every front door
// renders something worth looking at without any input file.
#ifndef GLINTFX_CLIENT_DEMO_H
#define GLINTFX_CLIENT_DEMO_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/image.h"

namespace glint::client {

// The built-in palettes by name: fire, ocean, rainbow, grey.
const std::vector<std::string>& BuiltinPaletteNames();

// One of BuiltinPaletteNames(): 256 opaque colours 0xFFRRGGBB.
std::array<uint32_t, 256> BuiltinPalette(const std::string& name);

// Index picture for the palette effect: a glowing disc with soft rings over a
// floor that brightens towards the bottom, using the whole index range.
IndexedImage DemoIndexPicture(int width, int height, const std::string& paletteName);

// Colourful test pattern for the displacement effect: checkerboard, colour
// bars, a shaded disc, a grid and a panel of text-like bars.
ArgbImage DemoTestPattern(int width, int height);

// Background for the palette effect's transparency mode: the test pattern with
// a round window and a row of word-shaped windows painted in the colour key
// (its low 24 bits, opaque); no other pixel has the key's colour.
ArgbImage DemoBackground(int width, int height, uint32_t colorKey);

}  // namespace glint::client

#endif
