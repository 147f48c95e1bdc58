// glintfx_displace: every input frame is the source image of a displacement
// effect, whose two noise fields move its pixels into the output frame.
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

// The multi-octave type; it renders exactly like the others.
constexpr int32_t kEffectType = GLINTFX_EFFECT_TYPE_18;

class DisplaceFilter
    : public EffectFilter<DisplaceFilter, IDisplacementEffect, DisplacementSettings> {
  public:
    static constexpr int kParamCount = kDisplaceParamCount;
    static const ParamDescription* Params() { return kDisplacementParams; }
    static const char* Name() { return "glintfx_displace"; }
    static const char* Explanation() {
        return "Moves every pixel by two animated fractal noise fields";
    }

    bool Open(uint32_t width, uint32_t height, const ParamValue* values) {
        return OpenEffect(kEffectType, width, height, 32, DisplacementFromParams(values));
    }

    void Configure(const ParamValue* values) { ConfigureEffect(DisplacementFromParams(values)); }

    void Render(double time, const uint32_t* in, uint32_t* out) {
        const size_t count = static_cast<size_t>(width_) * height_;
        const uint32_t* source = in;
        if (Overlaps(in, out, count * 4)) {
            // The effect reads source pixels around the one it writes, so an
            // in-place frame is copied first.
            if (!copy_) copy_.reset(new (std::nothrow) uint32_t[count]);
            if (!copy_) return;  // out is in: the frame passes unchanged
            std::memcpy(copy_.get(), in, count * 4);
            source = copy_.get();
        }
        const uint32_t frame = FrameAt(time);
        const auto pitch = static_cast<int32_t>(width_ * 4);
        if (!ready_ || FAILED(effect_->Render(frame, out, pitch, source, pitch)))
            std::memmove(out, source, count * 4);
    }

    bool Apply() {
        const DisplacementSettings& s = settings_;
        return SUCCEEDED(effect_->SetAmplitude(s.amplitudeU, s.amplitudeV)) &&
               SUCCEEDED(effect_->SetDisplacementOffset(s.offsetU, s.offsetV)) &&
               SUCCEEDED(effect_->SetDrift(s.driftX, s.driftY, s.driftX, s.driftY)) &&
               SUCCEEDED(effect_->SetScaleShifts(s.scaleX, s.scaleY, s.scaleTime, s.scaleX,
                                                 s.scaleY, s.scaleTime)) &&
               SUCCEEDED(effect_->SetOctaves(s.octaves));
    }

  private:
    std::unique_ptr<uint32_t[]> copy_;  // made on the first in-place frame
};

}  // namespace
}  // namespace glint::f0r

GLINTFX_FREI0R_PLUGIN(glint::f0r::DisplaceFilter)
