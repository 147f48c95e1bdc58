// PNG reading and writing (libpng). Every failure throws a ToolError whose
// message starts with the file name.
#ifndef GLINTFX_RENDER_PNG_IO_H
#define GLINTFX_RENDER_PNG_IO_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/glintfx-render/image.h"

namespace glint::render {

// A picture to read. A regular file is read from its path each time it is
// needed; anything else (a pipe, /dev/stdin, a FIFO, a device) can be read
// only once, so it is read whole into memory when the input is made, and
// more than `maxBytes` of it is refused (a UsageError naming the path).
class PngInput {
  public:
    PngInput(const std::string& path, uint64_t maxBytes);
    // A regular file, read from its path.
    explicit PngInput(const std::string& path) : path_(path) {}
    const std::string& path() const { return path_; }
    // The bytes read, or null for a file read from its path.
    const std::vector<uint8_t>* bytes() const { return piped_ ? &bytes_ : nullptr; }

  private:
    std::string path_;
    bool piped_ = false;
    std::vector<uint8_t> bytes_;
};

// Called by the readers with the picture's size as soon as its header is read,
// before any buffer of rows exists; it throws to refuse the picture (a memory
// limit). Rows are then held in a buffer that grows as they are decoded, so a
// truncated file never costs the memory of the picture it claims (except an
// interlaced one, whose passes need every row at once).
using PngSizeCheck = std::function<void(uint32_t width, uint32_t height)>;

// Indices and palette of a palette (indexed) PNG of any bit depth. A grey PNG
// without alpha is accepted too: its grey levels are the indices and the
// palette is a grey ramp. True-colour and grey-with-alpha PNGs are refused.
IndexedImage ReadIndexedPng(const PngInput& input, const PngSizeCheck& check = nullptr);
inline IndexedImage ReadIndexedPng(const std::string& path) {
    return ReadIndexedPng(PngInput(path));
}

// True for a palette PNG and for a grey PNG without alpha: the pictures that
// ReadIndexedPng takes. Reads only the header.
bool PngHasIndices(const PngInput& input);
inline bool PngHasIndices(const std::string& path) {
    return PngHasIndices(PngInput(path));
}

// The width and height that the file's header gives; reads only the header.
// Sizes above kMaxDimension are returned as they are.
void ReadPngSize(const std::string& path, uint32_t& width, uint32_t& height);

// Any PNG converted to 0xAARRGGBB (8 bits per channel, opaque unless the file
// has alpha or a transparent colour).
ArgbImage ReadArgbPng(const PngInput& input, const PngSizeCheck& check = nullptr);
inline ArgbImage ReadArgbPng(const std::string& path) {
    return ReadArgbPng(PngInput(path));
}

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
