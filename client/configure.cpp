/*
 * Drives an effect through its setters in a fixed order and turns the first failing HRESULT into
 * text, with an empty string meaning success. Both Configure overloads chain their calls through
 * one Calls object and finish in ApplyRect with prefill on. The ApplyRect overloads share
 * RectAndPicture, each passing a lambda that hides its own SetAmplitude signature.
 */
#include "client/configure.h"

#include "client/status.h"

namespace glint::client {
namespace {

// Records the first failure; the calls after it are not made.
class Calls {
  public:
    // The HRESULT already exists when this runs, so it cannot prevent a call. Callers stop by
    // joining negated results with `||`, which short-circuits at the first false.
    bool operator()(const char* call, HRESULT hr) {
        // Success codes other than S_OK, such as S_FALSE, pass as success. The empty string
        // doubles as the "no failure yet" flag.
        if (failure_.empty() && FAILED(hr)) failure_ = CallFailure(call, hr);
        return failure_.empty();
    }
    const std::string& failure() const { return failure_; }

  private:
    std::string failure_;
};

GlintRect ToGlintRect(const Rect& r) {
    return GlintRect{r.left, r.top, r.right, r.bottom};
}

// Both effects: the whole frame at amplitude 0, the settings' amplitude again,
// then the rectangle. `setAmplitude(true)` switches the noise off.
template <class Effect, class SetAmplitude>
std::string RectAndPicture(Effect* fx, const std::optional<Rect>& rect, int width, int height,
                           const RenderBuffers& b, bool prefill, SetAmplitude setAmplitude) {
    if (!rect) return "";
    Calls ok;
    if (prefill) {
        const GlintRect whole{0, 0, width, height};
        // Order matters: the rectangle must cover the whole frame and the noise must be off before
        // Render, or the pixels outside the final rectangle would be missing or displaced. Nothing
        // is rolled back when a call fails.
        if (!ok("SetRect", fx->SetRect(&whole)) || !ok("SetAmplitude", setAmplitude(true)) ||
            !ok("Render",
                fx->Render(0, b.destination, b.destinationPitch, b.source, b.sourcePitch)) ||
            !ok("SetAmplitude", setAmplitude(false)))
            return ok.failure();
    }
    const GlintRect r = ToGlintRect(*rect);
    // The result needs no test because this is the last call; failure() is still empty if it
    // succeeded.
    ok("SetRect", fx->SetRect(&r));
    return ok.failure();
}

}  // namespace

std::string ApplyRect(IPaletteNoiseEffect* fx, const PaletteNoiseSettings& s, int width, int height,
                      const RenderBuffers& buffers, bool prefill) {
    return RectAndPicture(fx, s.rect, width, height, buffers, prefill,
                          [&](bool off) { return fx->SetAmplitude(off ? 0 : s.amplitude); });
}

std::string ApplyRect(IDisplacementEffect* fx, const DisplacementSettings& s, int width, int height,
                      const RenderBuffers& buffers, bool prefill) {
    return RectAndPicture(fx, s.rect, width, height, buffers, prefill, [&](bool off) {
        return off ? fx->SetAmplitude(0, 0) : fx->SetAmplitude(s.amplitude[0], s.amplitude[1]);
    });
}

std::string Configure(IPaletteNoiseEffect* fx, const PaletteNoiseSettings& s,
                      const PalettePicture& p, uint32_t* destination) {
    Calls ok;
    const int w = p.width, h = p.height;
    if (!ok("Initialize", fx->Initialize(s.seed, s.type, 0)) ||
        !ok("SetSourceFormat", fx->SetSourceFormat(w, h, 8)) ||
        !ok("SetOutputFormat", fx->SetOutputFormat(w, h, 32)) ||
        !ok("SetPalette", fx->SetPalette(256 * sizeof(uint32_t), p.palette)))
        return ok.failure();
    // A null background skips only this call; the colour key and transparency mode below are set
    // either way.
    if (p.background != nullptr &&
        !ok("SetBackground",
            fx->SetBackground(p.background, p.backgroundWidth, p.backgroundHeight, 32)))
        return ok.failure();
    // The amplitude set here is the one that stays when there is no rectangle, since ApplyRect
    // then makes no calls.
    if (!ok("SetColorKey", fx->SetColorKey(s.colorKey)) ||
        !ok("SetTransparencyMode", fx->SetTransparencyMode(s.transparency)) ||
        !ok("SetReservedFlag", fx->SetReservedFlag(s.reservedFlag)) ||
        !ok("SetAmplitude", fx->SetAmplitude(s.amplitude)) ||
        !ok("SetIndexOffset", fx->SetIndexOffset(s.indexOffset)) ||
        !ok("SetDrift", fx->SetDrift(s.drift[0], s.drift[1])) ||
        !ok("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2])) ||
        !ok("SetOctaves", fx->SetOctaves(s.octaves)))
        return ok.failure();
    // Pitches are in bytes: a width of 640 gives 2560 for the 32-bit destination and 640 for the
    // 8-bit indices.
    return ApplyRect(fx, s, w, h, RenderBuffers{destination, w * 4, p.indices, w}, true);
}

std::string Configure(IDisplacementEffect* fx, const DisplacementSettings& s,
                      const DisplacementPicture& p, int outputWidth, int outputHeight,
                      uint32_t* destination) {
    Calls ok;
    if (!ok("Initialize", fx->Initialize(s.seed, s.type, 0)) ||
        !ok("SetSourceFormat", fx->SetSourceFormat(p.width, p.height, 32)) ||
        !ok("SetOutputFormat", fx->SetOutputFormat(outputWidth, outputHeight, 32)) ||
        !ok("SetAmplitude", fx->SetAmplitude(s.amplitude[0], s.amplitude[1])) ||
        !ok("SetDisplacementOffset", fx->SetDisplacementOffset(s.offset[0], s.offset[1])) ||
        !ok("SetDrift", fx->SetDrift(s.drift[0], s.drift[1], s.drift[2], s.drift[3])) ||
        !ok("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2], s.scale[3],
                                                 s.scale[4], s.scale[5])) ||
        !ok("SetOctaves", fx->SetOctaves(s.octaves)))
        return ok.failure();
    // Each pitch follows its own image, as the sizes may differ: a 320-wide source with a 640-wide
    // output gives 1280 and 2560 bytes.
    return ApplyRect(fx, s, outputWidth, outputHeight,
                     RenderBuffers{destination, outputWidth * 4, p.pixels, p.width * 4}, true);
}

}  // namespace glint::client
