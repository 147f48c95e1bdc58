// The GIMP plug-in's work without GIMP: the palette-noise effect on the indices
// of an indexed layer, giving indices again (the layer stays indexed and keeps
// its colormap).
//
// The effect looks every noisy index up in a palette; with a palette whose entry
// i holds i, its output is the new index itself. A colormap of n < 256 colours
// takes the effect's indices n .. 255 as n - 1: they show the colormap's last
// colour, as glintfx-render shows them (it fills a short palette with its last
// colour).
#ifndef GLINTFX_PLUGINS_GIMP_INDEXED_H
#define GLINTFX_PLUGINS_GIMP_INDEXED_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/settings.h"

namespace glint::gimp {

// Renders frame `frame` over the indices of a width x height layer, `pixelBytes`
// bytes a pixel (1: index; 2: index and alpha, the alpha kept), rows packed.
// Only `settings.rect` changes (all of the layer without one). `colors`: the
// colormap's size, 1..256. Returns "" or the client's message (the settings'
// check or the failing call), leaving the pixels as they were.
std::string RenderIndices(const client::PaletteNoiseSettings& settings, uint32_t frame, int width,
                          int height, uint8_t* pixels, size_t pixelBytes, int colors);

}  // namespace glint::gimp

#endif
