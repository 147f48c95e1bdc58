// PNG reading and writing (libpng). Every failure throws a ToolError whose
// message starts with the file name.
#ifndef GLINTFX_RENDER_PNG_IO_H
#define GLINTFX_RENDER_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/glintfx-render/image.h"

namespace glint::render {

// Indices and palette of a palette (indexed) PNG of any bit depth. A grey PNG
// without alpha is accepted too: its grey levels are the indices and the
// palette is a grey ramp. True-colour and grey-with-alpha PNGs are refused.
IndexedImage ReadIndexedPng(const std::string& path);

// True for a palette PNG and for a grey PNG without alpha: the pictures that
// ReadIndexedPng takes. Reads only the header.
bool PngHasIndices(const std::string& path);

// The width and height that the file's header gives; reads only the header.
// Sizes above kMaxDimension are returned as they are.
void ReadPngSize(const std::string& path, uint32_t& width, uint32_t& height);

// Any PNG converted to 0xAARRGGBB (8 bits per channel, opaque unless the file
// has alpha or a transparent colour).
ArgbImage ReadArgbPng(const std::string& path);

// How hard the PNG writer compresses: the same pixels in every case, in files
// of other sizes written at other speeds (--png-compression).
enum class PngCompression {
    kFast,     // the Up filter, zlib level 1: fastest, largest
    kDefault,  // the Up filter, zlib level 2: 4-5x faster than kSmall
    kSmall,    // libpng's defaults (every filter tried per row, zlib level 6): smallest
};

// The names that --png-compression takes, in the order of the enum.
const char* PngCompressionName(PngCompression compression);

// libpng's filter mask and zlib's level and strategy for a setting.
struct PngEncoderSettings {
    int filters;
    int level;
    int strategy;
};
PngEncoderSettings EncoderSettingsOf(PngCompression compression);

// The PNG file of `image` in memory, in `out` (whose capacity is kept): RGB
// when every pixel is opaque, RGBA otherwise. Throws a ToolError naming `name`
// when libpng fails.
void EncodeArgbPng(const ArgbImage& image, const PngEncoderSettings& settings,
                   const std::string& name, std::vector<uint8_t>& out);

// Writes `bytes` to `path`; throws a ToolError "<path>: <reason>".
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes RGB when every pixel is opaque, RGBA otherwise.
void WriteArgbPng(const std::string& path, const ArgbImage& image,
                  PngCompression compression = PngCompression::kDefault);

// Writes an 8-bit palette PNG with the first `image.paletteEntries` colours
// (1..256) and a transparency chunk when any of them is not opaque.
void WriteIndexedPng(const std::string& path, const IndexedImage& image);

}  // namespace glint::render

#endif
