// The browser playground's entry layer: a handful of plain C functions that the
// page calls, over the same effect objects that every client gets.
//
// It is a client like glintfx-render: it asks the module's DllGetClassObject for
// the class factory of CLSID_GlintEffects, makes a host and queries it for an
// effect, through the public header only. A thin wrapper around the effect
// classes would have saved a few calls, but the page would then exercise a
// different road into the library than the DLL's clients do.
//
// The page owns no memory of its own in the module: the buffers live here, the
// page fills them through the module's heap views and reads the frame back.
// The order of the calls in Configure is glintfx-render's, so that a line of
// its options gives the page's pixels.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glintfx.h"
#include "client/demo.h"
#include "client/image.h"
#include "client/ramp.h"
#include "client/status.h"

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);

namespace {

// Indices of the settings array that the page fills (web/playground.js names
// them the same way).
enum Setting {
    kEffect,  // 0 palette, 1 displacement
    kSeed,
    kType,
    kOctaves,
    kRectGiven,
    kRectLeft,
    kRectTop,
    kRectRight,
    kRectBottom,
    kUAmplitude,
    kUOffset,  // palette: the index offset
    kUDriftX,
    kUDriftY,
    kUXScale,
    kUYScale,
    kUTimeScale,
    kVAmplitude,
    kVOffset,
    kVDriftX,
    kVDriftY,
    kVXScale,
    kVYScale,
    kVTimeScale,
    kTransparency,
    kColorKey,
    kReservedFlag,
    kWidth,  // output frame
    kHeight,
    kSourceWidth,
    kSourceHeight,
    kBackgroundWidth,  // 0: none
    kBackgroundHeight,
    kSettingCount
};

struct State {
    int32_t settings[kSettingCount] = {};
    std::vector<uint8_t> source;  // indices or 0xAARRGGBB pixels
    uint32_t palette[256] = {};
    std::vector<uint32_t> background;
    std::vector<uint32_t> frame;  // 0xAARRGGBB
    std::vector<uint8_t> rgba;    // the frame in the canvas's byte order
    IPaletteNoiseEffect* palettefx = nullptr;
    IDisplacementEffect* displacementfx = nullptr;
    std::string message;
};

State g;

void ReleaseEffects() {
    if (g.palettefx != nullptr) g.palettefx->Release();
    if (g.displacementfx != nullptr) g.displacementfx->Release();
    g.palettefx = nullptr;
    g.displacementfx = nullptr;
}

// Records the first failure and stops the configuration.
bool Check(const char* call, HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    g.message = glint::client::CallFailure(call, hr);
    return false;
}

HRESULT MakeEffect(REFIID iid, void** out) {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IUnknown* host = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host));
    factory->Release();
    if (FAILED(hr)) return hr;
    hr = host->QueryInterface(iid, out);
    host->Release();  // the effect holds the host
    return hr;
}

bool ConfigurePalette() {
    const int32_t* s = g.settings;
    const int32_t w = s[kWidth], h = s[kHeight];
    if (!Check("QueryInterface",
               MakeEffect(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&g.palettefx))))
        return false;
    IPaletteNoiseEffect* fx = g.palettefx;
    if (!Check("Initialize", fx->Initialize(static_cast<uint32_t>(s[kSeed]), s[kType], 0)) ||
        !Check("SetSourceFormat", fx->SetSourceFormat(w, h, 8)) ||
        !Check("SetOutputFormat", fx->SetOutputFormat(w, h, 32)) ||
        !Check("SetPalette", fx->SetPalette(sizeof g.palette, g.palette)))
        return false;
    if (s[kBackgroundWidth] > 0 &&
        !Check("SetBackground", fx->SetBackground(g.background.data(), s[kBackgroundWidth],
                                                  s[kBackgroundHeight], 32)))
        return false;
    if (!Check("SetColorKey", fx->SetColorKey(static_cast<uint32_t>(s[kColorKey]))) ||
        !Check("SetTransparencyMode", fx->SetTransparencyMode(s[kTransparency])) ||
        !Check("SetReservedFlag", fx->SetReservedFlag(s[kReservedFlag])))
        return false;
    if (s[kRectGiven] != 0) {
        // The picture itself outside the rectangle, as glintfx-render draws it.
        if (!Check("SetAmplitude", fx->SetAmplitude(0)) ||
            !Check("Render", fx->Render(0, g.frame.data(), w * 4, g.source.data(), w)))
            return false;
    }
    if (!Check("SetAmplitude", fx->SetAmplitude(s[kUAmplitude])) ||
        !Check("SetIndexOffset", fx->SetIndexOffset(s[kUOffset])) ||
        !Check("SetDrift", fx->SetDrift(s[kUDriftX], s[kUDriftY])) ||
        !Check("SetScaleShifts", fx->SetScaleShifts(s[kUXScale], s[kUYScale], s[kUTimeScale])) ||
        !Check("SetOctaves", fx->SetOctaves(s[kOctaves])))
        return false;
    if (s[kRectGiven] != 0) {
        GlintRect rect{s[kRectLeft], s[kRectTop], s[kRectRight], s[kRectBottom]};
        if (!Check("SetRect", fx->SetRect(&rect))) return false;
    }
    return true;
}

bool ConfigureDisplacement() {
    const int32_t* s = g.settings;
    const int32_t w = s[kWidth], h = s[kHeight];
    const int32_t sw = s[kSourceWidth], sh = s[kSourceHeight];
    if (!Check("QueryInterface",
               MakeEffect(IID_IDisplacementEffect, reinterpret_cast<void**>(&g.displacementfx))))
        return false;
    IDisplacementEffect* fx = g.displacementfx;
    if (!Check("Initialize", fx->Initialize(static_cast<uint32_t>(s[kSeed]), s[kType], 0)) ||
        !Check("SetSourceFormat", fx->SetSourceFormat(sw, sh, 32)) ||
        !Check("SetOutputFormat", fx->SetOutputFormat(w, h, 32)))
        return false;
    if (s[kRectGiven] != 0) {
        // Both fields off: the edge-clamped picture outside the rectangle.
        if (!Check("SetAmplitude", fx->SetAmplitude(0, 0)) ||
            !Check("Render", fx->Render(0, g.frame.data(), w * 4, g.source.data(), sw * 4)))
            return false;
    }
    if (!Check("SetAmplitude", fx->SetAmplitude(s[kUAmplitude], s[kVAmplitude])) ||
        !Check("SetDisplacementOffset", fx->SetDisplacementOffset(s[kUOffset], s[kVOffset])) ||
        !Check("SetDrift", fx->SetDrift(s[kUDriftX], s[kUDriftY], s[kVDriftX], s[kVDriftY])) ||
        !Check("SetScaleShifts", fx->SetScaleShifts(s[kUXScale], s[kUYScale], s[kUTimeScale],
                                                    s[kVXScale], s[kVYScale], s[kVTimeScale])) ||
        !Check("SetOctaves", fx->SetOctaves(s[kOctaves])))
        return false;
    if (s[kRectGiven] != 0) {
        GlintRect rect{s[kRectLeft], s[kRectTop], s[kRectRight], s[kRectBottom]};
        if (!Check("SetRect", fx->SetRect(&rect))) return false;
    }
    return true;
}

// The largest frame the page renders: its buffers (frame, canvas copy, source)
// then stay far below the module's 2 GiB of memory.
constexpr int64_t kMaxFramePixels = int64_t{1} << 24;

// The page's own checks: buffers of the sizes the settings name, so that the
// effect never reads past what the page has filled.
bool BuffersFit() {
    const int32_t* s = g.settings;
    const int64_t w = s[kWidth], h = s[kHeight];
    if (w < 1 || h < 1 || w > glint::client::kMaxDimension || h > glint::client::kMaxDimension ||
        w * h > kMaxFramePixels) {
        g.message = "the frame size is out of range";
        return false;
    }
    const int64_t pixel = s[kEffect] == 0 ? 1 : 4;
    const int64_t sw = s[kEffect] == 0 ? w : s[kSourceWidth];
    const int64_t sh = s[kEffect] == 0 ? h : s[kSourceHeight];
    if (sw < 1 || sh < 1 || static_cast<int64_t>(g.source.size()) < sw * sh * pixel) {
        g.message = "the picture does not match its size";
        return false;
    }
    const int64_t bw = s[kBackgroundWidth], bh = s[kBackgroundHeight];
    if (bw > 0 && (bw < w || bh < h || static_cast<int64_t>(g.background.size()) < bw * bh)) {
        g.message = "the background does not cover the frame";
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// The settings array (kSettingCount 32-bit integers).
EMSCRIPTEN_KEEPALIVE int32_t* pg_settings() {
    return g.settings;
}
EMSCRIPTEN_KEEPALIVE int32_t pg_setting_count() {
    return kSettingCount;
}

// A source buffer of `bytes` bytes (indices, or 4 bytes a pixel), zero-filled.
EMSCRIPTEN_KEEPALIVE uint8_t* pg_source(int32_t bytes) {
    g.source.assign(bytes > 0 ? static_cast<size_t>(bytes) : 0, 0);
    return g.source.data();
}
EMSCRIPTEN_KEEPALIVE uint32_t* pg_palette() {
    return g.palette;
}
EMSCRIPTEN_KEEPALIVE uint32_t* pg_background(int32_t width, int32_t height) {
    g.background.assign(width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0, 0);
    return g.background.data();
}

// The built-in pictures of glintfx-render, from the same code.
EMSCRIPTEN_KEEPALIVE void pg_demo_indices(int32_t width, int32_t height) {
    glint::client::IndexedImage image = glint::client::DemoIndexPicture(width, height, "grey");
    g.source.assign(image.indices.begin(), image.indices.end());
}
EMSCRIPTEN_KEEPALIVE void pg_demo_pattern(int32_t width, int32_t height) {
    glint::client::ArgbImage image = glint::client::DemoTestPattern(width, height);
    g.source.resize(image.pixels.size() * 4);
    std::memcpy(g.source.data(), image.pixels.data(), g.source.size());
}
EMSCRIPTEN_KEEPALIVE void pg_demo_background(int32_t width, int32_t height, uint32_t colorKey) {
    glint::client::ArgbImage image = glint::client::DemoBackground(width, height, colorKey);
    g.background = image.pixels;
}
// 0 fire, 1 ocean, 2 rainbow, 3 grey (glintfx-render's --palette names).
EMSCRIPTEN_KEEPALIVE int32_t pg_builtin_palette(int32_t which) {
    const std::vector<std::string>& names = glint::client::BuiltinPaletteNames();
    if (which < 0 || which >= static_cast<int32_t>(names.size())) return 0;
    std::array<uint32_t, 256> colours = glint::client::BuiltinPalette(names[which]);
    std::memcpy(g.palette, colours.data(), sizeof g.palette);
    return 1;
}

// glintfx-render's --ramp, in place on the source and palette buffers: a
// picture of indices (`entries` of its palette its own) renumbered along the
// lightness of its colours.
EMSCRIPTEN_KEEPALIVE int32_t pg_ramp_indices(int32_t width, int32_t height, int32_t entries) {
    if (width < 1 || height < 1 || g.source.size() < static_cast<size_t>(width) * height) return 0;
    glint::client::IndexedImage picture(width, height);
    std::memcpy(picture.indices.data(), g.source.data(), picture.indices.size());
    std::memcpy(picture.palette.data(), g.palette, sizeof g.palette);
    picture.paletteEntries = entries;
    glint::client::IndexedImage ramp = glint::client::ToLightnessRamp(picture);
    g.source.assign(ramp.indices.begin(), ramp.indices.end());
    std::memcpy(g.palette, ramp.palette.data(), sizeof g.palette);
    return 1;
}
// The same for a true-colour picture (4 bytes a pixel in the source buffer),
// quantised to at most 256 colours: the source becomes its indices.
EMSCRIPTEN_KEEPALIVE int32_t pg_quantise_pixels(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || g.source.size() < static_cast<size_t>(width) * height * 4)
        return 0;
    glint::client::ArgbImage picture(width, height);
    std::memcpy(picture.pixels.data(), g.source.data(), picture.pixels.size() * 4);
    glint::client::IndexedImage ramp = glint::client::QuantiseToRamp(picture);
    g.source.assign(ramp.indices.begin(), ramp.indices.end());
    std::memcpy(g.palette, ramp.palette.data(), sizeof g.palette);
    return 1;
}

// Makes a fresh effect from the settings and buffers, drawing the picture
// outside the rectangle. 1 done; 0 refused, with the reason in pg_message().
EMSCRIPTEN_KEEPALIVE int32_t pg_configure() {
    ReleaseEffects();
    g.message.clear();
    if (!BuffersFit()) return 0;
    const size_t pixels = static_cast<size_t>(g.settings[kWidth]) * g.settings[kHeight];
    g.frame.assign(pixels, 0xFF000000u);
    g.rgba.assign(pixels * 4, 0);
    const bool done = g.settings[kEffect] == 0 ? ConfigurePalette() : ConfigureDisplacement();
    if (!done) ReleaseEffects();
    return done ? 1 : 0;
}

// Renders one frame into pg_frame() and its canvas copy pg_rgba(). 1 done; 0
// failed (pg_message()).
EMSCRIPTEN_KEEPALIVE int32_t pg_render(uint32_t frame) {
    const int32_t w = g.settings[kWidth];
    HRESULT hr = E_FAIL;
    if (g.palettefx != nullptr) {
        hr = g.palettefx->Render(frame, g.frame.data(), w * 4, g.source.data(), w);
    } else if (g.displacementfx != nullptr) {
        hr = g.displacementfx->Render(frame, g.frame.data(), w * 4, g.source.data(),
                                      g.settings[kSourceWidth] * 4);
    } else {
        if (g.message.empty()) g.message = "no effect is configured";
        return 0;
    }
    if (!Check("Render", hr)) return 0;
    uint8_t* out = g.rgba.data();
    for (uint32_t p : g.frame) {
        out[0] = static_cast<uint8_t>(p >> 16);
        out[1] = static_cast<uint8_t>(p >> 8);
        out[2] = static_cast<uint8_t>(p);
        out[3] = static_cast<uint8_t>(p >> 24);
        out += 4;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE uint32_t* pg_frame() {
    return g.frame.data();
}
EMSCRIPTEN_KEEPALIVE uint8_t* pg_rgba() {
    return g.rgba.data();
}
EMSCRIPTEN_KEEPALIVE const char* pg_message() {
    return g.message.c_str();
}

}  // extern "C"
