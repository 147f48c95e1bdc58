// PNG reading and writing (libpng). Every failure throws a ToolError whose
// message starts with the file name.
#ifndef GLINTFX_RENDER_PNG_IO_H
#define GLINTFX_RENDER_PNG_IO_H

#include <string>

#include "tools/glintfx-render/image.h"

namespace glint::render {

// Indices and palette of a palette (indexed) PNG of any bit depth. A grey PNG
// without alpha is accepted too: its grey levels are the indices and the
// palette is a grey ramp. True-colour and grey-with-alpha PNGs are refused.
IndexedImage ReadIndexedPng(const std::string& path);

// True for a palette PNG and for a grey PNG without alpha: the pictures that
// ReadIndexedPng takes. Reads only the header.
bool PngHasIndices(const std::string& path);

// Any PNG converted to 0xAARRGGBB (8 bits per channel, opaque unless the file
// has alpha or a transparent colour).
ArgbImage ReadArgbPng(const std::string& path);

// Writes RGB when every pixel is opaque, RGBA otherwise.
void WriteArgbPng(const std::string& path, const ArgbImage& image);

// Writes an 8-bit palette PNG with the first `image.paletteEntries` colours
// (1..256) and a transparency chunk when any of them is not opaque.
void WriteIndexedPng(const std::string& path, const IndexedImage& image);

}  // namespace glint::render

#endif
