// The OBS filters' work without OBS: each effect applied in place to a frame of
// 32-bit pixels in either byte order OBS uses (B, G, R, A or R, G, B, A), one
// effect object per filter, set up again only when the settings or the frame
// size change.
//
// Displacement copies whole pixels, so it takes either order as it is. Palette
// noise works on the luma, as the frei0r filter does: the luma of each pixel is
// the effect's index, a gradient palette (built in the frame's byte order) maps
// the noisy indices back to colour, and each pixel keeps its alpha. Premultiplied
// colours are divided by alpha for the luma, and the gradient's colours are
// multiplied by it (rounded: (c x a + 127) / 255).
//
// 8-bit YUV 4:2:0 frames (I420, NV12) are filtered too, in place, keeping the
// frame's format, planes and strides. Each chroma sample covers a block of 2 x 2
// pixels (fewer at an odd right or bottom edge); "the block's chroma" below is
// that sample. Chroma is subsampled, so the output is defined on the frame's own
// samples:
// - Displacement moves colour without computing with it, so it moves the YUV
//   samples themselves: each pixel becomes (Y, Cb, Cr) with its block's chroma,
//   the effect moves these 32-bit pixels, each output Y is exactly the Y of the
//   pixel that the effect picked, and each output chroma sample is the mean of
//   its block's moved chroma values, rounded halves up: (sum + n / 2) / n over
//   the block's n pixels. Where the effect moves nothing the frame stays as it
//   was; no colour matrix is involved, so nothing is lost to RGB rounding.
// - Palette noise needs the frei0r filter's luma of RGB colours, which the Y
//   plane is not (other weights, range and rounding), so it converts with the
//   colour matrix and range the frame declares, as OBS itself draws the frame:
//   with y, cb, cr each byte / 255, clamped to the frame's range (partial range;
//   0..1 for full range, where OBS ignores the range fields), each of R, G, B is
//   round(255 x clamp(m0 y + m1 cb + m2 cr + m3, 0, 1)) with the matrix's row
//   (m0..m3), computed in double precision, rounded halves up. The luma of these
//   bytes goes through the effect and the gradient; each output colour goes back
//   through the matrix's inverse (of its 3 x 3 part and offset, in double
//   precision): Y = round(255 x y) clamped to 0..255, and each chroma sample
//   round(255 x mean of the block's cb (cr)) clamped likewise. A matrix that
//   cannot be inverted leaves the frame as it was, with a log line.
#ifndef GLINTFX_PLUGINS_OBS_FRAMES_H
#define GLINTFX_PLUGINS_OBS_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/com_ptr.h"
#include "client/settings.h"
#include "glintfx.h"

namespace glint::obs {

enum class ByteOrder { kBGRA, kRGBA };

// A frame in memory: `stride` bytes from one row to the next. `premultiplied`:
// the colours are multiplied by alpha, as in the textures of OBS's filter chain
// (async frames are not).
struct Pixels {
    uint8_t* data = nullptr;
    size_t stride = 0;
    int width = 0;
    int height = 0;
    ByteOrder order = ByteOrder::kBGRA;
    bool premultiplied = false;
};

enum class YuvLayout { kI420, kNV12 };

// An 8-bit YUV 4:2:0 frame: plane 0 is Y; I420 has Cb in plane 1 and Cr in plane
// 2, NV12 Cb and Cr interleaved in plane 1; chroma planes have (width + 1) / 2
// samples by (height + 1) / 2 rows. `matrix`, `fullRange`, `rangeMin` and
// `rangeMax` are OBS's: rows of (R, G, B) from (y, cb, cr, 1), each 0..1.
struct YuvPixels {
    YuvLayout layout = YuvLayout::kI420;
    uint8_t* planes[3] = {};
    size_t strides[3] = {};
    int width = 0;
    int height = 0;
    float matrix[16] = {};
    bool fullRange = false;
    float rangeMin[3] = {};
    float rangeMax[3] = {};
};

// The effect's frame counter at a time in seconds: round(seconds x rate) modulo
// 65536; a time that is negative or not finite gives 0.
uint32_t FrameAt(double seconds, int framesPerSecond);

// The gradient of the palette filter, red, green, blue.
struct Gradient {
    uint8_t shadow[3];
    uint8_t midtone[3];
    uint8_t highlight[3];
    bool threeColors;
};
// The frei0r palette filter's colours.
Gradient DefaultGradient();

class DisplaceFrames {
  public:
    void SetSettings(const client::DisplacementSettings& settings);
    // "" or why the frame was left as it was.
    std::string Render(uint32_t frame, const Pixels& pixels);
    std::string Render(uint32_t frame, const YuvPixels& pixels);

  private:
    void Prepare(int width, int height);

    client::DisplacementSettings settings_;
    bool changed_ = true;
    std::string failure_;
    int width_ = 0, height_ = 0;
    client::ComPtr<IDisplacementEffect> effect_;
    std::vector<uint32_t> source_;
    std::vector<uint32_t> moved_;  // YUV frames: the effect's output
};

class PaletteFrames {
  public:
    void SetSettings(const client::PaletteNoiseSettings& settings, const Gradient& gradient);
    std::string Render(uint32_t frame, const Pixels& pixels);
    std::string Render(uint32_t frame, const YuvPixels& pixels);

  private:
    // kIndices: the palette holds each entry's own index (YUV frames, which
    // take their colours from tables of the gradient).
    enum class Output { kBGRA, kRGBA, kIndices };
    void Prepare(int width, int height, Output output);
    bool SetMatrix(const YuvPixels& p);

    client::PaletteNoiseSettings settings_;
    Gradient gradient_{};
    bool changed_ = true;
    std::string failure_;
    int width_ = 0, height_ = 0;
    Output output_ = Output::kBGRA;
    client::ComPtr<IPaletteNoiseEffect> effect_;
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> alpha_;

    // YUV frames, for the last matrix and range: each term m x clamp(byte / 255)
    // of R, G, B per component and byte, and each gradient entry as Y, cb, cr.
    std::vector<uint32_t> indices_;
    bool haveMatrix_ = false;
    float matrix_[16] = {}, rangeMin_[3] = {}, rangeMax_[3] = {};
    bool fullRange_ = false;
    bool invertible_ = false;
    double terms_[3][3][256] = {};
    double offsets_[3] = {};
    uint8_t entryY_[256] = {};
    double entryCb_[256] = {}, entryCr_[256] = {};
    uint8_t gradientRgb_[1024] = {};
};

}  // namespace glint::obs

#endif
