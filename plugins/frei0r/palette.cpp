// glintfx_palette: the luma of every input frame is the 8-bit index image of a
// palette-noise effect; animated noise moves the indices, a gradient palette
// built from the colour parameters maps them back to colour, and each pixel keeps
// the alpha of the input.
#include <cstring>
#include <memory>
#include <new>

#include "client/configure.h"
#include "glintfx.h"
#include "plugins/frei0r/effect_client.h"
#include "plugins/frei0r/params.h"
#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/plugin_glue.h"

namespace glint::f0r {
namespace {

// The effect renders frames whose rows span at most 0x7FFFFFFF bytes from the
// first, so an RGBA frame must stay below 2 GiB (e.g. 32768 x 16383). No band of a
// larger frame can be rendered with the whole frame's noise in every frame (at
// frame 0 no drift moves a row away from its own index), so such sizes make
// f0r_construct fail instead of passing frames through unfiltered.
constexpr uint64_t kMaxFramePixels = 0x7FFFFFFF / 4;

void ColorBytes(const Color& c, uint8_t out[3]) {
    out[0] = MapColorComponent(c.r);
    out[1] = MapColorComponent(c.g);
    out[2] = MapColorComponent(c.b);
}

class PaletteFilter
    : public EffectFilter<PaletteFilter, IPaletteNoiseEffect, client::PaletteNoiseSettings> {
  public:
    static constexpr int kParamCount = kPaletteParamCount;
    static const std::vector<Param>& Params() { return PaletteParams(); }
    static const char* Name() { return "glintfx_palette"; }
    static const char* Explanation() {
        return "Maps the luma through a colour gradient, stirred by animated fractal noise";
    }

    // The multi-octave type; without transparency it renders like the others.
    static client::PaletteNoiseSettings BaseSettings() {
        client::PaletteNoiseSettings s;
        s.type = GLINTFX_EFFECT_TYPE_17;
        return s;
    }

    bool Open(uint32_t width, uint32_t height, const ParamValue* values) {
        if (uint64_t{width} * height > kMaxFramePixels) return false;
        const size_t count = static_cast<size_t>(width) * height;
        luma_.reset(new (std::nothrow) uint8_t[count]);
        alpha_.reset(new (std::nothrow) uint8_t[count]);
        if (!luma_ || !alpha_) return false;
        return OpenEffect(width, height, values);
    }

    void Configure(const ParamValue* values) { ConfigureEffect(values); }

    bool ConfigureWith(const client::PaletteNoiseSettings& s, const ParamValue* values) {
        Gradient gradient{};
        ColorBytes(values[kPaletteShadow].color, gradient.shadow);
        ColorBytes(values[kPaletteMidtone].color, gradient.midtone);
        ColorBytes(values[kPaletteHighlight].color, gradient.highlight);
        gradient.threeColors = MapBool(values[kPaletteThreeColors].number);
        uint8_t bytes[kPaletteBytes];
        BuildGradientPalette(gradient, bytes);
        uint32_t palette[256];  // the same bytes, as the effect's 32-bit entries
        std::memcpy(palette, bytes, sizeof palette);
        client::PalettePicture picture;
        picture.width = static_cast<int>(width_);
        picture.height = static_cast<int>(height_);
        picture.palette = palette;
        // No rectangle, so no picture is rendered while configuring.
        return client::Configure(effect_.get(), s, picture, nullptr).empty();
    }

    // Safe in place: the input is read completely before the output is written.
    void Render(double time, const uint32_t* in, uint32_t* out) {
        const size_t count = static_cast<size_t>(width_) * height_;
        SplitLumaAlpha(in, count, luma_.get(), alpha_.get());
        const uint32_t frame = FrameAt(time);
        const auto w = static_cast<int32_t>(width_);
        if (!ready_ || FAILED(effect_->Render(frame, out, w * 4, luma_.get(), w))) {
            if (out != in) std::memmove(out, in, count * 4);
            return;
        }
        RestoreAlpha(out, count, alpha_.get());
    }

  private:
    std::unique_ptr<uint8_t[]> luma_;
    std::unique_ptr<uint8_t[]> alpha_;
};

}  // namespace
}  // namespace glint::f0r

GLINTFX_FREI0R_PLUGIN(glint::f0r::PaletteFilter)
