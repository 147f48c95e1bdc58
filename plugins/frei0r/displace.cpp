// glintfx_displace: every input frame is the source image of a displacement
// effect, whose two noise fields move its pixels into the output frame.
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

class DisplaceFilter
    : public EffectFilter<DisplaceFilter, IDisplacementEffect, client::DisplacementSettings> {
  public:
    static constexpr int kParamCount = kDisplacementParamCount;
    static const std::vector<Param>& Params() { return DisplacementParams(); }
    static const char* Name() { return "glintfx_displace"; }
    static const char* Explanation() {
        return "Moves every pixel by two animated fractal noise fields";
    }

    // The multi-octave type; it renders exactly like the others.
    static client::DisplacementSettings BaseSettings() {
        client::DisplacementSettings s;
        s.type = GLINTFX_EFFECT_TYPE_18;
        return s;
    }

    bool Open(uint32_t width, uint32_t height, const ParamValue* values) {
        return OpenEffect(width, height, values);
    }

    void Configure(const ParamValue* values) { ConfigureEffect(values); }

    bool ConfigureWith(const client::DisplacementSettings& s, const ParamValue*) {
        const auto w = static_cast<int>(width_), h = static_cast<int>(height_);
        // No rectangle, so no picture is rendered while configuring.
        return client::Configure(effect_.get(), s, client::DisplacementPicture{w, h, nullptr}, w, h,
                                 nullptr)
            .empty();
    }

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

  private:
    std::unique_ptr<uint32_t[]> copy_;  // made on the first in-place frame
};

}  // namespace
}  // namespace glint::f0r

GLINTFX_FREI0R_PLUGIN(glint::f0r::DisplaceFilter)
