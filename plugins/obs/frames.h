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

  private:
    client::DisplacementSettings settings_;
    bool changed_ = true;
    std::string failure_;
    int width_ = 0, height_ = 0;
    client::ComPtr<IDisplacementEffect> effect_;
    std::vector<uint32_t> source_;
};

class PaletteFrames {
  public:
    void SetSettings(const client::PaletteNoiseSettings& settings, const Gradient& gradient);
    std::string Render(uint32_t frame, const Pixels& pixels);

  private:
    client::PaletteNoiseSettings settings_;
    Gradient gradient_{};
    bool changed_ = true;
    std::string failure_;
    int width_ = 0, height_ = 0;
    ByteOrder order_ = ByteOrder::kBGRA;
    client::ComPtr<IPaletteNoiseEffect> effect_;
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> alpha_;
};

}  // namespace glint::obs

#endif
