// The browser playground's entry layer: a handful of plain C functions that the
// page calls, over the same effect objects that every client gets.
//
// It is a client like glintfx-render, through the client core: the page hands it
// the words of a glintfx-render command line (the shared options only), which the
// core parses, checks and applies with the tool's own code, so the page shows the
// tool's defaults, ranges and refusals word for word. The effects come from the
// module's DllGetClassObject, the class factory and a host, through the public
// header only.
//
// The page owns no memory of its own in the module: the buffers live here, the
// page fills them through the module's heap views and reads the frame back.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/demo.h"
#include "client/image.h"
#include "client/linked.h"
#include "client/options.h"
#include "client/ramp.h"
#include "client/settings.h"
#include "client/status.h"
#include "glintfx.h"

namespace {

using glint::client::ComPtr;
using glint::client::Effect;

struct State {
    glint::client::Settings settings;  // from the last accepted words
    int width = 0;                     // the configured frame and pictures
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int backgroundWidth = 0;  // 0: none
    int backgroundHeight = 0;
    std::vector<uint8_t> source;  // indices or 0xAARRGGBB pixels
    uint32_t palette[256] = {};
    std::vector<uint32_t> background;
    std::vector<uint32_t> frame;  // 0xAARRGGBB
    std::vector<uint8_t> rgba;    // the frame in the canvas's byte order
    ComPtr<IPaletteNoiseEffect> palettefx;
    ComPtr<IDisplacementEffect> displacementfx;
    std::string message;
    std::string text;  // the last JSON handed out
};

State g;

void ReleaseEffects() {
    g.palettefx.reset();
    g.displacementfx.reset();
}

// ---- JSON for the page

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The shortest decimal that reads back as the same double.
std::string Number(double value) {
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string Field(int32_t amplitude, int32_t offset, int32_t driftX, int32_t driftY, int32_t xScale,
                  int32_t yScale, int32_t timeScale) {
    return "{\"amplitude\":" + std::to_string(amplitude) + ",\"offset\":" + std::to_string(offset) +
           ",\"driftX\":" + std::to_string(driftX) + ",\"driftY\":" + std::to_string(driftY) +
           ",\"xScale\":" + std::to_string(xScale) + ",\"yScale\":" + std::to_string(yScale) +
           ",\"timeScale\":" + std::to_string(timeScale) + "}";
}

std::string RectJson(const std::optional<glint::client::Rect>& r) {
    if (!r) return "null";
    return "{\"left\":" + std::to_string(r->left) + ",\"top\":" + std::to_string(r->top) +
           ",\"right\":" + std::to_string(r->right) + ",\"bottom\":" + std::to_string(r->bottom) +
           "}";
}

// The settings in the page's form: one or two noise fields u and v.
std::string SettingsJson(const glint::client::Settings& s) {
    const bool palette = s.effect == Effect::kPalette;
    const auto& p = s.paletteNoise;
    const auto& d = s.displacement;
    const uint32_t seed = palette ? p.seed : d.seed;
    const int32_t type = palette ? p.type : d.type;
    std::string u, v;
    if (palette) {
        u = Field(p.amplitude, p.indexOffset, p.drift[0], p.drift[1], p.scale[0], p.scale[1],
                  p.scale[2]);
        v = Field(0, 0, 0, 0, 0, 0, 0);
    } else {
        u = Field(d.amplitude[0], d.offset[0], d.drift[0], d.drift[1], d.scale[0], d.scale[1],
                  d.scale[2]);
        v = Field(d.amplitude[1], d.offset[1], d.drift[2], d.drift[3], d.scale[3], d.scale[4],
                  d.scale[5]);
    }
    return std::string("{\"effect\":") + Quoted(glint::client::EffectName(s.effect)) +
           ",\"seed\":" + std::to_string(seed) + ",\"type\":" + std::to_string(type) +
           ",\"octaves\":" + std::to_string(palette ? p.octaves : d.octaves) +
           ",\"oneOctave\":" + (glint::client::OneOctaveOnly(type) ? "true" : "false") +
           ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) +
           ",\"start\":" + std::to_string(s.start) + ",\"frames\":" + std::to_string(s.frames) +
           ",\"fps\":" + Number(s.fps) + ",\"ramp\":" + (s.ramp ? "1" : "0") +
           ",\"palette\":" + Quoted(s.palette) + ",\"rect\":" + RectJson(s.rect()) +
           ",\"transparency\":" + std::to_string(p.transparency) +
           ",\"colorKey\":" + std::to_string(p.colorKey) +
           ",\"reservedFlag\":" + std::to_string(p.reservedFlag) + ",\"u\":" + u + ",\"v\":" + v +
           "}";
}

template <class S>
std::string RowsJson() {
    std::string out = "[";
    for (const auto& row : glint::client::Rows<S>()) {
        if (out.size() > 1) out += ",";
        std::string counts;
        for (uint8_t c : row.counts)
            if (c != 0) counts += (counts.empty() ? "" : ",") + std::to_string(c);
        out += "{\"name\":" + Quoted(row.name) + ",\"option\":" + Quoted(row.option) +
               ",\"counts\":[" + counts + "],\"lo\":" + std::to_string(row.lo) +
               ",\"hi\":" + std::to_string(row.hi) +
               ",\"default\":" + Quoted(glint::client::ValueText(S{}, row)) +
               ",\"call\":" + Quoted(row.call) + ",\"help\":" + Quoted(row.help) + "}";
    }
    return out + "]";
}

// The largest frame the page renders: its buffers (frame, canvas copy, source)
// then stay far below the module's 2 GiB of memory.
constexpr int64_t kMaxFramePixels = int64_t{1} << 24;

// The checks before a frame: the tool's (the rectangle, the background), the
// page's own frame limit, and buffers of the sizes given, so that the effect
// never reads past what the page has filled.
std::string FrameSizeProblem(int64_t w, int64_t h) {
    if (w < 1 || h < 1 || w > glint::client::kMaxDimension || h > glint::client::kMaxDimension)
        return "the frame size is out of range";
    if (w * h > kMaxFramePixels) {
        return std::to_string(w) + "x" + std::to_string(h) + ": the page renders frames of up to " +
               std::to_string(kMaxFramePixels) +
               " pixels (4096x4096); glintfx-render renders larger ones";
    }
    return "";
}

bool BuffersFit() {
    const int64_t w = g.width, h = g.height;
    g.message = FrameSizeProblem(g.width, g.height);
    if (!g.message.empty()) return false;
    g.message = glint::client::CheckRectFits(g.settings.rect(), g.width, g.height);
    if (!g.message.empty()) return false;
    const bool palette = g.settings.effect == Effect::kPalette;
    const int64_t bw = g.backgroundWidth, bh = g.backgroundHeight;
    if (palette && bw > 0) {
        g.message = glint::client::CheckBackgroundCovers(
            g.settings.background.empty() ? "the background" : g.settings.background,
            g.backgroundWidth, g.backgroundHeight, g.width, g.height);
        if (!g.message.empty()) return false;
        if (static_cast<int64_t>(g.background.size()) < bw * bh) {
            g.message = "the background does not match its size";
            return false;
        }
    }
    const int64_t pixel = palette ? 1 : 4;
    const int64_t sw = palette ? w : g.sourceWidth;
    const int64_t sh = palette ? h : g.sourceHeight;
    if (sw < 1 || sh < 1 || static_cast<int64_t>(g.source.size()) < sw * sh * pixel) {
        g.message = "the picture does not match its size";
        return false;
    }
    return true;
}

std::string Configure() {
    glint::client::Server server;
    glint::client::UseLinkedServer(server);
    if (g.settings.effect == Effect::kPalette) {
        std::string failure = server.CreateEffect(&g.palettefx);
        if (!failure.empty()) return failure;
        glint::client::PalettePicture picture;
        picture.width = g.width;
        picture.height = g.height;
        picture.indices = g.source.data();
        picture.palette = g.palette;
        if (g.backgroundWidth > 0) {
            picture.background = g.background.data();
            picture.backgroundWidth = g.backgroundWidth;
            picture.backgroundHeight = g.backgroundHeight;
        }
        return glint::client::Configure(g.palettefx.get(), g.settings.paletteNoise, picture,
                                        g.frame.data());
    }
    std::string failure = server.CreateEffect(&g.displacementfx);
    if (!failure.empty()) return failure;
    const glint::client::DisplacementPicture picture{
        g.sourceWidth, g.sourceHeight, reinterpret_cast<const uint32_t*>(g.source.data())};
    return glint::client::Configure(g.displacementfx.get(), g.settings.displacement, picture,
                                    g.width, g.height, g.frame.data());
}

}  // namespace

extern "C" {

// The words of a glintfx-render command line, each ended by a line feed: the
// effect word and the shared options (client/options.h). 1 accepted: the
// settings (pg_settings_json) are now theirs; 0 refused with the tool's message
// (pg_message), the settings as they were.
EMSCRIPTEN_KEEPALIVE int32_t pg_parse(const char* words) {
    std::vector<std::string> args;
    for (const char* p = words; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) end = p + std::strlen(p);
        args.emplace_back(p, end);
        p = *end == '\0' ? end : end + 1;
    }
    glint::client::Settings parsed;
    g.message = glint::client::ParseLine(args, glint::client::SharedOptions(), parsed);
    if (g.message.empty()) g.message = glint::client::FinishSettings(parsed);
    if (g.message.empty())
        g.message = glint::client::CheckAnimationRange(parsed.start, parsed.frames);
    if (!g.message.empty()) return 0;
    g.settings = parsed;
    return 1;
}

// The current settings as JSON, in the page's form.
EMSCRIPTEN_KEEPALIVE const char* pg_settings_json() {
    g.text = SettingsJson(g.settings);
    return g.text.c_str();
}

// Each effect's table of settings (names, value counts, ranges, defaults, the
// call that applies it, help) and the frame and animation limits, as JSON.
EMSCRIPTEN_KEEPALIVE const char* pg_describe() {
    g.text = "{\"palette\":" + RowsJson<glint::client::PaletteNoiseSettings>() +
             ",\"displacement\":" + RowsJson<glint::client::DisplacementSettings>() +
             ",\"maxDimension\":" + std::to_string(glint::client::kMaxDimension) +
             ",\"maxFramePixels\":" + std::to_string(kMaxFramePixels) +
             ",\"maxFrames\":" + std::to_string(glint::client::kMaxFrames) +
             ",\"minFps\":" + Number(glint::client::kMinFps) +
             ",\"maxFps\":" + Number(glint::client::kMaxFps) +
             ",\"maxStart\":" + std::to_string(UINT32_MAX) + ",\"types\":[";
    for (int32_t type : {1, 2, 17, 18}) {
        g.text += std::string(type == 1 ? "" : ",") + "{\"type\":" + std::to_string(type) +
                  ",\"text\":" + Quoted(glint::client::EffectTypeText(type)) + "}";
    }
    g.text += "],\"palettes\":[";
    const std::vector<std::string>& names = glint::client::BuiltinPaletteNames();
    for (size_t i = 0; i < names.size(); ++i) g.text += (i ? "," : "") + Quoted(names[i]);
    g.text += "]}";
    return g.text.c_str();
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

// Whether the page renders frames of this size: 1, or 0 with the reason in
// pg_message() (asked before the page fills buffers of that size).
EMSCRIPTEN_KEEPALIVE int32_t pg_check_frame(int32_t width, int32_t height) {
    g.width = width;
    g.height = height;
    g.message = FrameSizeProblem(g.width, g.height);
    return g.message.empty() ? 1 : 0;
}

// Whether the settings of the last accepted words fit a frame of this size: the
// page's frame limit, the rectangle inside the frame and, for the palette
// effect with a background of backgroundWidth x backgroundHeight (0: none), a
// background that covers it. 1, or 0 with the reason in pg_message(); it
// changes nothing else, so that a field can be checked on its own before it is
// applied.
EMSCRIPTEN_KEEPALIVE int32_t pg_check_fit(int32_t width, int32_t height, int32_t backgroundWidth,
                                          int32_t backgroundHeight) {
    g.message = FrameSizeProblem(width, height);
    if (g.message.empty())
        g.message = glint::client::CheckRectFits(g.settings.rect(), width, height);
    if (g.message.empty() && g.settings.effect == Effect::kPalette && backgroundWidth > 0) {
        g.message = glint::client::CheckBackgroundCovers(
            g.settings.background.empty() ? "the background" : g.settings.background,
            backgroundWidth, backgroundHeight, width, height);
    }
    return g.message.empty() ? 1 : 0;
}

// Whether a picture of this size could be the page's frame: 1, or 0 with the
// reason in pg_message(). Asked from the picture's header, before its data is
// inflated, so that a picture the page cannot render costs nothing; it changes
// nothing else.
EMSCRIPTEN_KEEPALIVE int32_t pg_check_picture(int32_t width, int32_t height) {
    g.message = FrameSizeProblem(width, height);
    return g.message.empty() ? 1 : 0;
}

// Makes a fresh effect from the settings and buffers: a frame of width x height,
// the displacement effect's source of its own size, a background when its width
// is above 0. With a rectangle, the picture is drawn outside it. 1 done; 0
// refused, with the reason in pg_message().
EMSCRIPTEN_KEEPALIVE int32_t pg_configure(int32_t width, int32_t height, int32_t sourceWidth,
                                          int32_t sourceHeight, int32_t backgroundWidth,
                                          int32_t backgroundHeight) {
    ReleaseEffects();
    g.message.clear();
    g.width = width;
    g.height = height;
    g.sourceWidth = sourceWidth;
    g.sourceHeight = sourceHeight;
    g.backgroundWidth = backgroundWidth > 0 ? backgroundWidth : 0;
    g.backgroundHeight = backgroundWidth > 0 ? backgroundHeight : 0;
    if (!BuffersFit()) return 0;
    const size_t pixels = static_cast<size_t>(width) * height;
    g.frame.assign(pixels, 0xFF000000u);
    g.rgba.assign(pixels * 4, 0);
    g.message = Configure();
    if (!g.message.empty()) ReleaseEffects();
    return g.message.empty() ? 1 : 0;
}

// Renders one frame into pg_frame() and its canvas copy pg_rgba(). 1 done; 0
// failed (pg_message()).
EMSCRIPTEN_KEEPALIVE int32_t pg_render(uint32_t frame) {
    HRESULT hr = E_FAIL;
    if (g.palettefx) {
        hr = g.palettefx->Render(frame, g.frame.data(), g.width * 4, g.source.data(), g.width);
    } else if (g.displacementfx) {
        hr = g.displacementfx->Render(frame, g.frame.data(), g.width * 4, g.source.data(),
                                      g.sourceWidth * 4);
    } else {
        if (g.message.empty()) g.message = "no effect is configured";
        return 0;
    }
    if (FAILED(hr)) {
        g.message = glint::client::CallFailure("Render", hr);
        return 0;
    }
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
