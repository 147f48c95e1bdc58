#include "tools/glintfx-render/effects.h"

#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/status.h"

namespace glint::render {
namespace {

void Check(const char* call, HRESULT hr) {
    if (FAILED(hr)) throw Failure(CallFailure(call, hr));
}

GlintRect ToGlintRect(const Rect& r) {
    return GlintRect{r.left, r.top, r.right, r.bottom};
}

class PaletteRun : public EffectRun {
  public:
    PaletteRun(Ref<IPaletteNoiseEffect> fx, const IndexedImage& picture)
        : fx_(std::move(fx)), picture_(picture) {}

    void Render(uint32_t frame, ArgbImage& destination) override {
        Check("Render", fx_->Render(frame, destination.pixels.data(), destination.width * 4,
                                    picture_.indices.data(), picture_.width));
    }

  private:
    Ref<IPaletteNoiseEffect> fx_;
    const IndexedImage& picture_;
};

class DisplacementRun : public EffectRun {
  public:
    DisplacementRun(Ref<IDisplacementEffect> fx, const ArgbImage& picture)
        : fx_(std::move(fx)), picture_(picture) {}

    void Render(uint32_t frame, ArgbImage& destination) override {
        Check("Render", fx_->Render(frame, destination.pixels.data(), destination.width * 4,
                                    picture_.pixels.data(), picture_.width * 4));
    }

  private:
    Ref<IDisplacementEffect> fx_;
    const ArgbImage& picture_;
};

}  // namespace

std::unique_ptr<EffectRun> StartPalette(GlintLibrary& library, const Options& o,
                                        const IndexedImage& picture, const ArgbImage* background,
                                        ArgbImage& destination) {
    Ref<IUnknown> host = library.CreateHost();
    Ref<IPaletteNoiseEffect> fx =
        QueryEffect<IPaletteNoiseEffect>(host, IID_IPaletteNoiseEffect, "IID_IPaletteNoiseEffect");
    host.reset();  // the effect holds the host

    const int w = picture.width, h = picture.height;
    Check("Initialize", fx->Initialize(o.seed, o.type, 0));
    Check("SetSourceFormat", fx->SetSourceFormat(w, h, 8));
    Check("SetOutputFormat", fx->SetOutputFormat(w, h, 32));
    Check("SetPalette", fx->SetPalette(sizeof picture.palette, picture.palette.data()));
    if (background != nullptr) {
        Check("SetBackground", fx->SetBackground(background->pixels.data(), background->width,
                                                 background->height, 32));
    }
    Check("SetColorKey", fx->SetColorKey(o.colorKey));
    Check("SetTransparencyMode", fx->SetTransparencyMode(o.transparency));
    Check("SetReservedFlag", fx->SetReservedFlag(o.reservedFlag));
    if (o.rectGiven) {
        Check("SetAmplitude", fx->SetAmplitude(0));
        Check("Render", fx->Render(0, destination.pixels.data(), destination.width * 4,
                                   picture.indices.data(), w));
    }
    Check("SetAmplitude", fx->SetAmplitude(o.u.amplitude));
    Check("SetIndexOffset", fx->SetIndexOffset(o.u.offset));
    Check("SetDrift", fx->SetDrift(o.u.driftX, o.u.driftY));
    Check("SetScaleShifts", fx->SetScaleShifts(o.u.xScale, o.u.yScale, o.u.timeScale));
    Check("SetOctaves", fx->SetOctaves(o.octaves));
    if (o.rectGiven) {
        GlintRect rect = ToGlintRect(o.rect);
        Check("SetRect", fx->SetRect(&rect));
    }
    return std::unique_ptr<EffectRun>(new PaletteRun(std::move(fx), picture));
}

std::unique_ptr<EffectRun> StartDisplacement(GlintLibrary& library, const Options& o,
                                             const ArgbImage& picture, ArgbImage& destination) {
    Ref<IUnknown> host = library.CreateHost();
    Ref<IDisplacementEffect> fx =
        QueryEffect<IDisplacementEffect>(host, IID_IDisplacementEffect, "IID_IDisplacementEffect");
    host.reset();

    Check("Initialize", fx->Initialize(o.seed, o.type, 0));
    Check("SetSourceFormat", fx->SetSourceFormat(picture.width, picture.height, 32));
    Check("SetOutputFormat", fx->SetOutputFormat(destination.width, destination.height, 32));
    if (o.rectGiven) {
        // Both fields off: a plain (edge-clamped) copy of the picture.
        Check("SetAmplitude", fx->SetAmplitude(0, 0));
        Check("Render", fx->Render(0, destination.pixels.data(), destination.width * 4,
                                   picture.pixels.data(), picture.width * 4));
    }
    Check("SetAmplitude", fx->SetAmplitude(o.u.amplitude, o.v.amplitude));
    Check("SetDisplacementOffset", fx->SetDisplacementOffset(o.u.offset, o.v.offset));
    Check("SetDrift", fx->SetDrift(o.u.driftX, o.u.driftY, o.v.driftX, o.v.driftY));
    Check("SetScaleShifts", fx->SetScaleShifts(o.u.xScale, o.u.yScale, o.u.timeScale, o.v.xScale,
                                               o.v.yScale, o.v.timeScale));
    Check("SetOctaves", fx->SetOctaves(o.octaves));
    if (o.rectGiven) {
        GlintRect rect = ToGlintRect(o.rect);
        Check("SetRect", fx->SetRect(&rect));
    }
    return std::unique_ptr<EffectRun>(new DisplacementRun(std::move(fx), picture));
}

}  // namespace glint::render
