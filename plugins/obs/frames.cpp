#include "plugins/obs/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/linked.h"
#include "client/server.h"
#include "client/status.h"
#include "plugins/frei0r/pixels.h"
#include "plugins/frei0r/params.h"

namespace glint::obs {
namespace {

template <class Interface>
std::string NewEffect(client::ComPtr<Interface>* effect) {
    client::Server server;
    client::UseLinkedServer(server);
    return server.CreateEffect(effect);
}

bool Fits(const Pixels& p) {
    return p.data != nullptr && p.width > 0 && p.height > 0 &&
           p.stride >= static_cast<size_t>(p.width) * 4 && p.stride <= INT32_MAX;
}

}  // namespace

uint32_t FrameAt(double seconds, int framesPerSecond) {
    const double frames = seconds * framesPerSecond;
    if (!std::isfinite(frames) || frames < 0) return 0;
    return static_cast<uint32_t>(std::fmod(std::nearbyint(frames), 65536.0));
}

Gradient DefaultGradient() {
    f0r::ParamValue values[f0r::kPaletteParamCount];
    f0r::SetDefaults(f0r::PaletteParams(), values);
    Gradient g{};
    const f0r::Color* stops[3] = {&values[f0r::kPaletteShadow].color,
                                  &values[f0r::kPaletteMidtone].color,
                                  &values[f0r::kPaletteHighlight].color};
    uint8_t* out[3] = {g.shadow, g.midtone, g.highlight};
    for (int i = 0; i < 3; ++i) {
        out[i][0] = f0r::MapColorComponent(stops[i]->r);
        out[i][1] = f0r::MapColorComponent(stops[i]->g);
        out[i][2] = f0r::MapColorComponent(stops[i]->b);
    }
    g.threeColors = f0r::MapBool(values[f0r::kPaletteThreeColors].number);
    return g;
}

void DisplaceFrames::SetSettings(const client::DisplacementSettings& settings) {
    settings_ = settings;
    changed_ = true;
}

std::string DisplaceFrames::Render(uint32_t frame, const Pixels& p) {
    if (!Fits(p)) return "not a frame of 32-bit pixels";
    if (changed_ || p.width != width_ || p.height != height_) {
        changed_ = false;
        width_ = p.width;
        height_ = p.height;
        effect_ = {};
        failure_ = client::CheckSettings(settings_);
        client::DisplacementSettings s = settings_;
        s.rect.reset();
        if (failure_.empty()) failure_ = NewEffect(&effect_);
        if (failure_.empty()) {
            client::DisplacementPicture picture{p.width, p.height, nullptr};
            failure_ = client::Configure(effect_.get(), s, picture, p.width, p.height, nullptr);
        }
        source_.assign(static_cast<size_t>(p.width) * p.height, 0);
    }
    if (!failure_.empty()) return failure_;
    // The effect reads around every pixel, so it reads a copy and writes the frame.
    const size_t rowBytes = static_cast<size_t>(p.width) * 4;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&source_[static_cast<size_t>(y) * p.width], p.data + y * p.stride, rowBytes);
    const HRESULT hr = effect_->Render(frame, reinterpret_cast<uint32_t*>(p.data),
                                       static_cast<int32_t>(p.stride), source_.data(), p.width * 4);
    return SUCCEEDED(hr) ? "" : client::CallFailure("Render", hr);
}

void PaletteFrames::SetSettings(const client::PaletteNoiseSettings& settings,
                                const Gradient& gradient) {
    settings_ = settings;
    gradient_ = gradient;
    changed_ = true;
}

std::string PaletteFrames::Render(uint32_t frame, const Pixels& p) {
    if (!Fits(p)) return "not a frame of 32-bit pixels";
    if (changed_ || p.width != width_ || p.height != height_ || p.order != order_) {
        changed_ = false;
        width_ = p.width;
        height_ = p.height;
        order_ = p.order;
        effect_ = {};
        // The gradient in the frame's byte order: the effect writes palette
        // entries as whole pixels.
        f0r::Gradient colors{};
        const bool swap = p.order == ByteOrder::kBGRA;
        for (int c = 0; c < 3; ++c) {
            const int from = swap ? 2 - c : c;
            colors.shadow[c] = gradient_.shadow[from];
            colors.midtone[c] = gradient_.midtone[from];
            colors.highlight[c] = gradient_.highlight[from];
        }
        colors.threeColors = gradient_.threeColors;
        uint8_t bytes[f0r::kPaletteBytes];
        f0r::BuildGradientPalette(colors, bytes);
        uint32_t palette[256];
        std::memcpy(palette, bytes, sizeof palette);

        client::PaletteNoiseSettings s = settings_;
        s.rect.reset();
        failure_ = client::CheckSettings(s);
        if (failure_.empty()) failure_ = NewEffect(&effect_);
        luma_.assign(static_cast<size_t>(p.width) * p.height, 0);
        alpha_.assign(luma_.size(), 0);
        if (failure_.empty()) {
            client::PalettePicture picture;
            picture.width = p.width;
            picture.height = p.height;
            picture.indices = luma_.data();
            picture.palette = palette;
            failure_ = client::Configure(effect_.get(), s, picture, nullptr);
        }
    }
    if (!failure_.empty()) return failure_;
    const int r = p.order == ByteOrder::kRGBA ? 0 : 2, b = 2 - r;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* px = p.data + y * p.stride;
        const size_t row = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x, px += 4) {
            uint8_t c[3] = {px[r], px[1], px[b]};
            const unsigned a = px[3];
            if (p.premultiplied && a != 255) {
                for (uint8_t& v : c)
                    v = static_cast<uint8_t>(a == 0 ? 0 : std::min(255u, (v * 255u + a / 2) / a));
            }
            luma_[row + x] = f0r::Luma(c[0], c[1], c[2]);
            alpha_[row + x] = static_cast<uint8_t>(a);
        }
    }
    const HRESULT hr = effect_->Render(frame, reinterpret_cast<uint32_t*>(p.data),
                                       static_cast<int32_t>(p.stride), luma_.data(), p.width);
    if (FAILED(hr)) return client::CallFailure("Render", hr);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* px = p.data + y * p.stride;
        const size_t row = static_cast<size_t>(y) * p.width;
        for (int x = 0; x < p.width; ++x, px += 4) {
            const unsigned a = alpha_[row + x];
            px[3] = static_cast<uint8_t>(a);
            if (p.premultiplied && a != 255)
                for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((px[k] * a + 127) / 255);
        }
    }
    return "";
}

}  // namespace glint::obs
