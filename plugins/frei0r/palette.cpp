// glintfx_palette: the luma of every input frame is the 8-bit index image of a
// palette-noise effect; animated noise moves the indices, a gradient palette
// built from the colour parameters maps them back to colour, and each pixel keeps
// the alpha of the input.
#include <cstring>
#include <memory>
#include <new>

#include "glintfx.h"
#include "plugins/frei0r/effect_client.h"
#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/plugin_glue.h"
#include "plugins/frei0r/settings.h"

namespace glint::f0r {
namespace {

// The multi-octave type; without transparency it renders like the others.
constexpr int32_t kEffectType = GLINTFX_EFFECT_TYPE_17;

// The effect renders frames whose rows span at most 0x7FFFFFFF bytes from the
// first, so an RGBA frame must stay below 2 GiB (e.g. 32768 x 16383). No band of a
// larger frame can be rendered with the whole frame's noise in every frame (at
// frame 0 no drift moves a row away from its own index), so such sizes make
// f0r_construct fail instead of passing frames through unfiltered.
constexpr uint64_t kMaxFramePixels = 0x7FFFFFFF / 4;

class PaletteFilter : public EffectFilter<PaletteFilter, IPaletteNoiseEffect, PaletteSettings> {
  public:
    static constexpr int kParamCount = kPaletteParamCount;
    static const ParamDescription* Params() { return kPaletteParams; }
    static const char* Name() { return "glintfx_palette"; }
    static const char* Explanation() {
        return "Maps the luma through a colour gradient, stirred by animated fractal noise";
    }

    bool Open(uint32_t width, uint32_t height, const ParamValue* values) {
        if (uint64_t{width} * height > kMaxFramePixels) return false;
        const size_t count = static_cast<size_t>(width) * height;
        luma_.reset(new (std::nothrow) uint8_t[count]);
        alpha_.reset(new (std::nothrow) uint8_t[count]);
        if (!luma_ || !alpha_) return false;
        return OpenEffect(kEffectType, width, height, 8, PaletteFromParams(values));
    }

    void Configure(const ParamValue* values) { ConfigureEffect(PaletteFromParams(values)); }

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

    bool Apply() {
        const PaletteSettings& s = settings_;
        uint8_t palette[kPaletteBytes];
        BuildGradientPalette(s, palette);
        return SUCCEEDED(effect_->SetPalette(kPaletteBytes, palette)) &&
               SUCCEEDED(effect_->SetAmplitude(s.amplitude)) &&
               SUCCEEDED(effect_->SetIndexOffset(s.indexOffset)) &&
               SUCCEEDED(effect_->SetDrift(s.driftX, s.driftY)) &&
               SUCCEEDED(effect_->SetScaleShifts(s.scaleX, s.scaleY, s.scaleTime)) &&
               SUCCEEDED(effect_->SetOctaves(s.octaves));
    }

  private:
    std::unique_ptr<uint8_t[]> luma_;
    std::unique_ptr<uint8_t[]> alpha_;
};

}  // namespace
}  // namespace glint::f0r

GLINTFX_FREI0R_PLUGIN(glint::f0r::PaletteFilter)
