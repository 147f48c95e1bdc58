/*
 * Turns the tool's options and pictures into a configured effect object, wrapped as an EffectRun
 * that renders one frame per call. Both Start functions take the same path: create the effect on
 * the library's server, configure it with pointers into the caller's buffers, then move the
 * reference into the run. Failures come as message strings during setup and as an HRESULT from
 * Render; both leave as a ToolError with exit status 1.
 */
#include "tools/glintfx-render/effects.h"

#include "client/settings.h"
#include "client/status.h"
#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

using client::ComPtr;

// An empty string means success; other text becomes the message of the exception.
void Check(const std::string& failure) {
    if (!failure.empty()) throw Failure(failure);
}

class PaletteRun : public EffectRun {
  public:
    PaletteRun(ComPtr<IPaletteNoiseEffect> fx, const IndexedImage& picture)
        : fx_(std::move(fx)), picture_(picture) {}

    void Render(uint32_t frame, ArgbImage& destination) override {
        // Pitches are in bytes, four per output pixel and one per index: a width of 640 gives 2560
        // and 640.
        HRESULT hr = fx_->Render(frame, destination.pixels.data(), destination.width * 4,
                                 picture_.indices.data(), picture_.width);
        if (FAILED(hr)) throw Failure(client::CallFailure("Render", hr));
    }

  private:
    ComPtr<IPaletteNoiseEffect> fx_;
    // Held by reference and read again on each Render, so the caller's picture must outlive the
    // run.
    const IndexedImage& picture_;
};

class DisplacementRun : public EffectRun {
  public:
    DisplacementRun(ComPtr<IDisplacementEffect> fx, const ArgbImage& picture)
        : fx_(std::move(fx)), picture_(picture) {}

    void Render(uint32_t frame, ArgbImage& destination) override {
        HRESULT hr = fx_->Render(frame, destination.pixels.data(), destination.width * 4,
                                 picture_.pixels.data(), picture_.width * 4);
        if (FAILED(hr)) throw Failure(client::CallFailure("Render", hr));
    }

  private:
    ComPtr<IDisplacementEffect> fx_;
    // Not a copy either: the picture must stay alive and keep its pixel buffer until the last
    // Render.
    const ArgbImage& picture_;
};

}  // namespace

std::unique_ptr<EffectRun> StartPalette(GlintLibrary& library, const Options& o,
                                        const IndexedImage& picture, const ArgbImage* background,
                                        ArgbImage& destination) {
    ComPtr<IPaletteNoiseEffect> fx;
    Check(library.server().CreateEffect(&fx));
    client::PalettePicture p;
    p.width = picture.width;
    p.height = picture.height;
    p.indices = picture.indices.data();
    p.palette = picture.palette.data();
    if (background != nullptr) {
        p.background = background->pixels.data();
        p.backgroundWidth = background->width;
        p.backgroundHeight = background->height;
    }
    Check(client::Configure(fx.get(), o.paletteNoise, p, destination.pixels.data()));
    return std::unique_ptr<EffectRun>(new PaletteRun(std::move(fx), picture));
}

std::unique_ptr<EffectRun> StartDisplacement(GlintLibrary& library, const Options& o,
                                             const ArgbImage& picture, ArgbImage& destination) {
    ComPtr<IDisplacementEffect> fx;
    Check(library.server().CreateEffect(&fx));
    client::DisplacementPicture p{picture.width, picture.height, picture.pixels.data()};
    // The output size comes from the destination, separately from the picture's own size, so the
    // destination must be allocated before this call.
    Check(client::Configure(fx.get(), o.displacement, p, destination.width, destination.height,
                            destination.pixels.data()));
    return std::unique_ptr<EffectRun>(new DisplacementRun(std::move(fx), picture));
}

}  // namespace glint::render
