// A small OBS host: libobs with its OpenGL renderer (under xvfb-run, Mesa's
// llvmpipe), glintfx-obs.so loaded as OBS loads a module, and the filters on
// two sources of this program's own: an async source fed BGRA, I420 and NV12
// frames (filter_video) and an ordinary one that draws a texture (video_render
// and the staged round trip). Each filtered frame is read back from the GPU and
// compared with the effect's own frame, rendered through the client core at the
// frame counter that the source's time gives. YUV frames are compared in their
// own planes, as a filter of this program's own after the glintfx filter in the
// source's chain sees them, with a reference computed here from the effect's
// frame and OBS's colour matrices.
//
// Usage: obs_harness MODULE   (exit 0: every check passed)
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/linked.h"
#include "client/server.h"
#include "client/settings.h"
#include "plugins/frei0r/pixels.h"
#include "server/exports.h"

// Last: Xlib defines macros (Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

std::mutex logLock;
std::string logText;
void LogHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> guard(logLock);
    logText += line;
    logText += '\n';
    if (level <= LOG_WARNING) std::fprintf(stderr, "obs: %s\n", line);
}

// The picture: every pixel different, alpha varied.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> p(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            p[y * kWidth + x] =
                (128u + (x * 2)) << 24 | (x * 4) << 16 | (y * 5) << 8 | ((x ^ y) * 3);
    return p;
}

// The effect's frame through the client core, as glintfx-render renders it.
std::vector<uint32_t> Displaced(const glint::client::DisplacementSettings& s, uint32_t frame,
                                const std::vector<uint32_t>& picture) {
    glint::client::Server server;
    glint::client::UseLinkedServer(server);
    glint::client::ComPtr<IDisplacementEffect> fx;
    std::vector<uint32_t> out(picture.size());
    if (!server.CreateEffect(&fx).empty()) return out;
    glint::client::DisplacementPicture p{kWidth, kHeight, picture.data()};
    glint::client::Configure(fx.get(), s, p, kWidth, kHeight, nullptr);
    fx->Render(frame, out.data(), kWidth * 4, picture.data(), kWidth * 4);
    return out;
}

// The palette filter's frame: the luma through the effect and the frei0r
// filter's default gradient (BGRA: the gradient's red and blue swapped), alpha kept.
std::vector<uint32_t> PaletteNoised(const glint::client::PaletteNoiseSettings& s, uint32_t frame,
                                    const std::vector<uint32_t>& picture) {
    glint::f0r::Gradient colors{};
    const uint8_t shadow[3] = {13, 8, 51}, midtone[3] = {204, 64, 82},
                  highlight[3] = {255, 235, 140};
    for (int c = 0; c < 3; ++c) {
        colors.shadow[c] = shadow[2 - c];
        colors.midtone[c] = midtone[2 - c];
        colors.highlight[c] = highlight[2 - c];
    }
    colors.threeColors = true;
    uint8_t bytes[glint::f0r::kPaletteBytes];
    glint::f0r::BuildGradientPalette(colors, bytes);
    uint32_t palette[256];
    std::memcpy(palette, bytes, sizeof palette);
    std::vector<uint8_t> luma(picture.size());
    for (size_t i = 0; i < picture.size(); ++i) {
        const uint32_t v = picture[i];
        luma[i] = glint::f0r::Luma(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
    }
    glint::client::Server server;
    glint::client::UseLinkedServer(server);
    glint::client::ComPtr<IPaletteNoiseEffect> fx;
    std::vector<uint32_t> out(picture.size());
    if (!server.CreateEffect(&fx).empty()) return out;
    glint::client::PalettePicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.indices = luma.data();
    p.palette = palette;
    glint::client::Configure(fx.get(), s, p, nullptr);
    fx->Render(frame, out.data(), kWidth * 4, luma.data(), kWidth);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (out[i] & 0xFFFFFF) | (picture[i] & 0xFF000000);
    return out;
}

// Renders the source (with its filters) into a BGRA texture and reads it back.
std::vector<uint32_t> ReadBack(obs_source_t* source) {
    std::vector<uint32_t> out(kWidth * kHeight, 0);
    obs_enter_graphics();
    gs_texrender_t* tr = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    gs_stagesurf_t* stage = gs_stagesurface_create(kWidth, kHeight, GS_BGRA);
    if (gs_texrender_begin(tr, kWidth, kHeight)) {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, kWidth, 0.0f, kHeight, -100.0f, 100.0f);
        gs_blend_state_push();
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        obs_source_video_render(source);
        gs_blend_state_pop();
        gs_texrender_end(tr);
        gs_stage_texture(stage, gs_texrender_get_texture(tr));
        uint8_t* data = nullptr;
        uint32_t linesize = 0;
        if (gs_stagesurface_map(stage, &data, &linesize)) {
            for (uint32_t y = 0; y < kHeight; ++y)
                std::memcpy(&out[y * kWidth], data + y * linesize, kWidth * 4);
            gs_stagesurface_unmap(stage);
        }
    }
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(tr);
    obs_leave_graphics();
    return out;
}

// How long a check waits for OBS to show a frame. A frame shows within a few
// ticks on an idle machine; under a full parallel test run with the sanitizers
// and software OpenGL it has taken more than four seconds. Waiting costs time
// only when something is slow or wrong.
constexpr std::chrono::seconds kPatience{30};

bool Waiting(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start < kPatience;
}

// Renders until the read-back equals one of `expected` or kPatience passes. OBS
// shows an async frame once its video thread has ticked and rendered the source
// (each test source is on output channel 0) and its clock has reached the
// frame's timestamp. `differing`: the pixels that differ from the first.
bool ShowsOneOf(obs_source_t* source, const std::vector<std::vector<uint32_t>>& expected,
                size_t* differing) {
    std::vector<uint32_t> got;
    for (const auto start = std::chrono::steady_clock::now(); Waiting(start);) {
        got = ReadBack(source);
        for (const auto& e : expected)
            if (got == e) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *differing = 0;
    for (size_t i = 0; i < got.size(); ++i) *differing += got[i] != expected[0][i];
    return false;
}
bool Shows(obs_source_t* source, const std::vector<uint32_t>& expected, size_t* differing) {
    return ShowsOneOf(source, {expected}, differing);
}

// A test source shown on output channel 0 with its filters, each running after
// the one added before it; all are removed and released when the chain ends.
class Chain {
  public:
    Chain(const char* sourceId, const char* name, bool async)
        : source_(obs_source_create_private(sourceId, name, nullptr)) {
        if (async) obs_source_set_async_unbuffered(source_, true);
        obs_set_output_source(0, source_);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() {
        obs_set_output_source(0, nullptr);
        for (auto f = filters_.rbegin(); f != filters_.rend(); ++f) {
            obs_source_filter_remove(source_, *f);
            obs_source_release(*f);
        }
        obs_source_release(source_);
    }
    obs_source_t* Add(const char* filterId, const char* name, obs_data_t* settings) {
        obs_source_t* filter = obs_source_create_private(filterId, name, settings);
        obs_source_filter_add(source_, filter);
        filters_.push_back(filter);
        return filter;
    }
    obs_source_t* source() const { return source_; }

  private:
    obs_source_t* source_;
    std::vector<obs_source_t*> filters_;
};

// ------------------------------------------------------------- test sources
struct Async {
    obs_source_t* source;
};
obs_source_info AsyncInfo() {
    obs_source_info info = {};
    info.id = "glintfx_test_async";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = [](void*) { return "async test source"; };
    info.create = [](obs_data_t*, obs_source_t* s) -> void* { return new Async{s}; };
    info.destroy = [](void* d) { delete static_cast<Async*>(d); };
    return info;
}

// An ordinary source: draws a texture of the picture.
struct Drawn {
    gs_texture_t* texture = nullptr;
};
std::vector<uint32_t> drawnPicture;
obs_source_info DrawnInfo() {
    obs_source_info info = {};
    info.id = "glintfx_test_drawn";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "drawn test source"; };
    info.create = [](obs_data_t*, obs_source_t*) -> void* {
        auto* d = new Drawn;
        obs_enter_graphics();
        const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(drawnPicture.data())};
        d->texture = gs_texture_create(kWidth, kHeight, GS_BGRA, 1, planes, 0);
        obs_leave_graphics();
        return d;
    };
    info.destroy = [](void* data) {
        auto* d = static_cast<Drawn*>(data);
        obs_enter_graphics();
        gs_texture_destroy(d->texture);
        obs_leave_graphics();
        delete d;
    };
    info.get_width = [](void*) { return kWidth; };
    info.get_height = [](void*) { return kHeight; };
    info.video_render = [](void* data, gs_effect_t* effect) {
        auto* d = static_cast<Drawn*>(data);
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), d->texture);
        gs_draw_sprite(d->texture, 0, kWidth, kHeight);
    };
    return info;
}

void Output(obs_source_t* source, const std::vector<uint32_t>& pixels, uint64_t timestamp) {
    obs_source_frame frame = {};
    frame.data[0] = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(pixels.data()));
    frame.linesize[0] = kWidth * 4;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.format = VIDEO_FORMAT_BGRA;
    frame.timestamp = timestamp;
    frame.full_range = true;
    obs_source_output_video(source, &frame);
}

// ------------------------------------------------------------- YUV frames
// An 8-bit 4:2:0 frame in tight planes: Y, then one byte of Cb and of Cr per
// block of 2 x 2 pixels.
struct Yuv {
    int w = 0, h = 0;
    std::vector<uint8_t> y, cb, cr;
    int cw() const { return (w + 1) / 2; }
    int ch() const { return (h + 1) / 2; }
    bool operator==(const Yuv& o) const {
        return w == o.w && h == o.h && y == o.y && cb == o.cb && cr == o.cr;
    }
};

// Every value of 0..255 in Y (below and above the partial range too), chroma varied.
Yuv YuvPicture(int w, int h) {
    Yuv p;
    p.w = w;
    p.h = h;
    p.y.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.y[y * w + x] = static_cast<uint8_t>(x * 7 + y * 11);
    p.cb.resize(static_cast<size_t>(p.cw()) * p.ch());
    p.cr.resize(p.cb.size());
    for (int by = 0; by < p.ch(); ++by)
        for (int bx = 0; bx < p.cw(); ++bx) {
            p.cb[by * p.cw() + bx] = static_cast<uint8_t>(bx * 13 + by * 5 + 20);
            p.cr[by * p.cw() + bx] = static_cast<uint8_t>(bx * 3 + by * 23 + 70);
        }
    return p;
}

double Clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}
uint8_t Nearest(double v) {
    return static_cast<uint8_t>(std::floor(Clamp(v, 0.0, 255.0) + 0.5));
}

// Each block's chroma from the values of its pixels: `mean(block, n)`.
template <class Mean>
void DownSample(Yuv& out, Mean mean) {
    for (int by = 0; by < out.ch(); ++by)
        for (int bx = 0; bx < out.cw(); ++bx) {
            std::vector<size_t> block;
            for (int y = 2 * by; y < std::min(2 * by + 2, out.h); ++y)
                for (int x = 2 * bx; x < std::min(2 * bx + 2, out.w); ++x)
                    block.push_back(static_cast<size_t>(y) * out.w + x);
            mean(block, by * out.cw() + bx);
        }
}

// The displacement of a YUV frame: the effect's frame of the pixels (Y, Cb, Cr)
// with their block's chroma; Y as it comes, each chroma sample the mean of its
// block's, rounded halves up.
Yuv DisplacedYuv(const glint::client::DisplacementSettings& s, uint32_t frame, const Yuv& in) {
    std::vector<uint32_t> picture(in.y.size()), out(in.y.size());
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const size_t b = static_cast<size_t>(y / 2) * in.cw() + x / 2;
            picture[y * in.w + x] = in.y[y * in.w + x] | in.cb[b] << 8 | in.cr[b] << 16;
        }
    glint::client::Server server;
    glint::client::UseLinkedServer(server);
    glint::client::ComPtr<IDisplacementEffect> fx;
    Yuv r = in;
    if (!server.CreateEffect(&fx).empty()) return r;
    glint::client::DisplacementPicture p{in.w, in.h, picture.data()};
    glint::client::Configure(fx.get(), s, p, in.w, in.h, nullptr);
    fx->Render(frame, out.data(), in.w * 4, picture.data(), in.w * 4);
    for (size_t i = 0; i < out.size(); ++i) r.y[i] = out[i] & 0xFF;
    DownSample(r, [&](const std::vector<size_t>& block, size_t b) {
        unsigned cb = 0, cr = 0, n = static_cast<unsigned>(block.size());
        for (size_t i : block) {
            cb += out[i] >> 8 & 0xFF;
            cr += out[i] >> 16 & 0xFF;
        }
        r.cb[b] = static_cast<uint8_t>((cb + n / 2) / n);
        r.cr[b] = static_cast<uint8_t>((cr + n / 2) / n);
    });
    return r;
}

// OBS's convention for a frame's colours (libobs's format_conversion.effect):
// (y, cb, cr) = bytes / 255, clamped to the frame's range where it is partial;
// (R, G, B) = the matrix's rows applied to (y, cb, cr, 1).
struct Colours {
    float m[16];
    bool full;
    float lo[3], hi[3];
};
Colours ColoursOf(video_colorspace space, video_range_type range) {
    Colours c{};
    video_format_get_parameters(space, range, c.m, c.lo, c.hi);
    c.full = range == VIDEO_RANGE_FULL;
    return c;
}

// The palette filter on a YUV frame: each pixel's RGB bytes, their frei0r luma
// through the effect with the gradient palette, and the effect's colours back
// to YUV by solving the matrix for (y, cb, cr).
Yuv PaletteNoisedYuv(const glint::client::PaletteNoiseSettings& s, uint32_t frame, const Yuv& in,
                     const Colours& c) {
    std::vector<uint8_t> luma(in.y.size());
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const size_t b = static_cast<size_t>(y / 2) * in.cw() + x / 2;
            const uint8_t bytes[3] = {in.y[y * in.w + x], in.cb[b], in.cr[b]};
            double v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = c.full ? bytes[k] / 255.0 : Clamp(bytes[k] / 255.0, c.lo[k], c.hi[k]);
            uint8_t rgb[3];
            for (int k = 0; k < 3; ++k) {
                const float* row = &c.m[4 * k];
                const double sum = double{row[0]} * v[0] + double{row[1]} * v[1] +
                                   double{row[2]} * v[2] + double{row[3]};
                rgb[k] = Nearest(255.0 * Clamp(sum, 0.0, 1.0));
            }
            luma[y * in.w + x] = glint::f0r::Luma(rgb[0], rgb[1], rgb[2]);
        }
    glint::f0r::Gradient colors{};
    const uint8_t shadow[3] = {13, 8, 51}, midtone[3] = {204, 64, 82},
                  highlight[3] = {255, 235, 140};
    std::memcpy(colors.shadow, shadow, 3);
    std::memcpy(colors.midtone, midtone, 3);
    std::memcpy(colors.highlight, highlight, 3);
    colors.threeColors = true;
    uint32_t palette[256];
    glint::f0r::BuildGradientPalette(colors, reinterpret_cast<uint8_t*>(palette));
    glint::client::Server server;
    glint::client::UseLinkedServer(server);
    glint::client::ComPtr<IPaletteNoiseEffect> fx;
    Yuv r = in;
    if (!server.CreateEffect(&fx).empty()) return r;
    glint::client::PalettePicture p;
    p.width = in.w;
    p.height = in.h;
    p.indices = luma.data();
    p.palette = palette;
    glint::client::Configure(fx.get(), s, p, nullptr);
    std::vector<uint32_t> out(in.y.size());
    fx->Render(frame, out.data(), in.w * 4, luma.data(), in.w);
    // (y, cb, cr) of each colour: Gaussian elimination of the matrix's 3 x 3 part.
    std::vector<double> yuv(out.size() * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        double a[3][4];
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) a[k][j] = c.m[4 * k + j];
            a[k][3] = (out[i] >> (8 * k) & 0xFF) / 255.0 - c.m[4 * k + 3];
        }
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int k = col + 1; k < 3; ++k)
                if (std::fabs(a[k][col]) > std::fabs(a[pivot][col])) pivot = k;
            std::swap(a[col], a[pivot]);
            for (int k = 0; k < 3; ++k) {
                if (k == col) continue;
                const double f = a[k][col] / a[col][col];
                for (int j = col; j < 4; ++j) a[k][j] -= f * a[col][j];
            }
        }
        for (int k = 0; k < 3; ++k) yuv[3 * i + k] = 255.0 * a[k][3] / a[k][k];
    }
    for (size_t i = 0; i < out.size(); ++i) r.y[i] = Nearest(yuv[3 * i]);
    DownSample(r, [&](const std::vector<size_t>& block, size_t b) {
        double cb = 0, cr = 0;
        for (size_t i : block) {
            cb += yuv[3 * i + 1];
            cr += yuv[3 * i + 2];
        }
        r.cb[b] = Nearest(cb / block.size());
        r.cr[b] = Nearest(cr / block.size());
    });
    return r;
}

void OutputYuv(obs_source_t* source, video_format format, const Yuv& p, const Colours& c,
               uint64_t timestamp, std::vector<uint8_t>& nv12) {
    obs_source_frame frame = {};
    frame.data[0] = const_cast<uint8_t*>(p.y.data());
    frame.linesize[0] = p.w;
    if (format == VIDEO_FORMAT_I420) {
        frame.data[1] = const_cast<uint8_t*>(p.cb.data());
        frame.data[2] = const_cast<uint8_t*>(p.cr.data());
        frame.linesize[1] = frame.linesize[2] = p.cw();
    } else {
        nv12.resize(p.cb.size() * 2);
        for (size_t i = 0; i < p.cb.size(); ++i) {
            nv12[2 * i] = p.cb[i];
            nv12[2 * i + 1] = p.cr[i];
        }
        frame.data[1] = nv12.data();
        frame.linesize[1] = p.cw() * 2;
    }
    frame.width = p.w;
    frame.height = p.h;
    frame.format = format;
    frame.timestamp = timestamp;
    std::memcpy(frame.color_matrix, c.m, sizeof c.m);
    frame.full_range = c.full;
    std::memcpy(frame.color_range_min, c.lo, sizeof c.lo);
    std::memcpy(frame.color_range_max, c.hi, sizeof c.hi);
    obs_source_output_video(source, &frame);
}

// A filter that keeps a copy of the last async frame that reaches it, in tight planes.
struct Probe {
    std::mutex lock;
    uint64_t timestamp = 0;
    bool seen = false;
    Yuv frame;
} probe;
obs_source_info ProbeInfo() {
    obs_source_info info = {};
    info.id = "glintfx_test_probe";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "probe"; };
    info.create = [](obs_data_t*, obs_source_t* s) -> void* { return s; };
    info.destroy = [](void*) {};
    info.video_render = [](void* data, gs_effect_t*) {
        obs_source_skip_video_filter(static_cast<obs_source_t*>(data));
    };
    info.filter_video = [](void*, obs_source_frame* f) {
        if (f->format != VIDEO_FORMAT_I420 && f->format != VIDEO_FORMAT_NV12) return f;
        Yuv p;
        p.w = static_cast<int>(f->width);
        p.h = static_cast<int>(f->height);
        p.y.resize(static_cast<size_t>(p.w) * p.h);
        p.cb.resize(static_cast<size_t>(p.cw()) * p.ch());
        p.cr.resize(p.cb.size());
        for (int y = 0; y < p.h; ++y)
            std::memcpy(&p.y[y * p.w], f->data[0] + y * f->linesize[0], p.w);
        for (int by = 0; by < p.ch(); ++by)
            for (int bx = 0; bx < p.cw(); ++bx) {
                const size_t b = static_cast<size_t>(by) * p.cw() + bx;
                if (f->format == VIDEO_FORMAT_I420) {
                    p.cb[b] = f->data[1][by * f->linesize[1] + bx];
                    p.cr[b] = f->data[2][by * f->linesize[2] + bx];
                } else {
                    p.cb[b] = f->data[1][by * f->linesize[1] + 2 * bx];
                    p.cr[b] = f->data[1][by * f->linesize[1] + 2 * bx + 1];
                }
            }
        std::lock_guard<std::mutex> guard(probe.lock);
        probe.frame = std::move(p);
        probe.timestamp = f->timestamp;
        probe.seen = true;
        return f;
    };
    return info;
}

// Waits (rendering) until the probe has seen the frame of `timestamp`, kPatience
// at most.
bool ProbeSees(obs_source_t* source, uint64_t timestamp, Yuv* frame) {
    for (const auto start = std::chrono::steady_clock::now(); Waiting(start);) {
        ReadBack(source);
        {
            std::lock_guard<std::mutex> guard(probe.lock);
            if (probe.seen && probe.timestamp == timestamp) {
                *frame = probe.frame;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

size_t Differing(const Yuv& a, const Yuv& b) {
    if (a.y.size() != b.y.size() || a.cb.size() != b.cb.size()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.y.size(); ++i) n += a.y[i] != b.y[i];
    for (size_t i = 0; i < a.cb.size(); ++i) n += (a.cb[i] != b.cb[i]) + (a.cr[i] != b.cr[i]);
    return n;
}

class ServerModule {
  public:
    ServerModule() { DllMain(nullptr, glint::platform::kProcessAttach, nullptr); }
    ~ServerModule() { DllMain(nullptr, glint::platform::kProcessDetach, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: obs_harness MODULE\n");
        return 2;
    }
    ServerModule server;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    base_set_log_handler(LogHandler, nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) return 1;
    obs_video_info ovi = {};
    ovi.graphics_module = "libobs-opengl";
    ovi.fps_num = 30;
    ovi.fps_den = 1;
    ovi.base_width = ovi.output_width = kWidth;
    ovi.base_height = ovi.output_height = kHeight;
    ovi.output_format = VIDEO_FORMAT_BGRA;
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_FULL;
    ovi.scale_type = OBS_SCALE_POINT;
    ovi.gpu_conversion = true;
    const int reset = obs_reset_video(&ovi);
    if (reset != OBS_VIDEO_SUCCESS) {
        std::fprintf(stderr, "obs_reset_video: %d\n", reset);
        return 1;
    }
    obs_module_t* module = nullptr;
    const int opened = obs_open_module(&module, argv[1], nullptr);
    Check(opened == MODULE_SUCCESS && obs_init_module(module), "OBS loads the module");
    if (failures) return 1;

    obs_source_info async = AsyncInfo();
    obs_register_source(&async);
    // Opaque: OBS hands a filter its target with premultiplied alpha.
    drawnPicture = Picture();
    for (uint32_t& v : drawnPicture) v |= 0xFF000000u;
    obs_source_info drawn = DrawnInfo();
    obs_register_source(&drawn);
    const std::vector<uint32_t> picture = Picture();

    // The filter's properties: the client's names and defaults.
    obs_properties_t* props = obs_get_source_properties("glintfx_displace_filter");
    Check(props && obs_properties_get(props, "amplitude_u") &&
              obs_properties_get(props, "scale_vt") && obs_properties_get(props, "frame_rate") &&
              !obs_properties_get(props, "rect"),
          "the displace filter's properties are the client's settings");
    obs_properties_destroy(props);
    obs_data_t* defaults = obs_get_source_defaults("glintfx_displace_filter");
    const glint::client::DisplacementSettings d;
    Check(obs_data_get_int(defaults, "amplitude_v") == d.amplitude[1] &&
              obs_data_get_int(defaults, "drift_vy") == d.drift[3] &&
              obs_data_get_int(defaults, "octaves") == d.octaves &&
              obs_data_get_int(defaults, "seed") == d.seed,
          "the displace filter's defaults are the client's");
    obs_data_release(defaults);

    // 1. Async BGRA frames through the displace filter, at two times.
    {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "amplitude_u", 5);
        obs_data_set_int(settings, "amplitude_v", 3);
        obs_data_set_int(settings, "offset_u", -2);
        obs_data_set_int(settings, "octaves", 4);
        obs_data_set_int(settings, "seed", 99);
        Chain chain("glintfx_test_async", "async", true);
        obs_source_t* const source = chain.source();
        obs_source_t* const filter = chain.Add("glintfx_displace_filter", "displace", settings);
        glint::client::DisplacementSettings s;
        glint::client::SetFromText(s, "amplitude", "5,3");
        glint::client::SetFromText(s, "offset", "-2,0");
        glint::client::SetFromText(s, "octaves", "4");
        glint::client::SetFromText(s, "seed", "99");

        const uint64_t t0 = 5'000'000'000ull;
        size_t differing = 0;
        Output(source, picture, t0);
        bool shown = Shows(source, Displaced(s, 0, picture), &differing);
        Check(shown, "async BGRA frame, displace filter, first frame (counter 0): " +
                         std::to_string(differing) + " pixels differ");
        Output(source, picture, t0 + 500'000'000ull);  // 0.5 s later at 30 frames a second
        shown = Shows(source, Displaced(s, 15, picture), &differing);
        Check(shown, "async BGRA frame 0.5 s later (counter 15): " + std::to_string(differing) +
                         " pixels differ");

        // A refused setting: the frame passes through, with a log line.
        obs_data_set_int(settings, "type", 1);  // several octaves with type 1
        obs_source_update(filter, settings);
        Output(source, picture, t0 + 1'000'000'000ull);
        shown = Shows(source, picture, &differing);
        {
            std::lock_guard<std::mutex> guard(logLock);
            shown = shown && logText.find("--octaves: effect type 1 allows one octave only") !=
                                 std::string::npos;
        }
        Check(shown, "a refused setting passes frames through with a log line");

        // Formats the filter does not take (here YUY2) are declined with a clear log line.
        std::vector<uint8_t> planes(kWidth * kHeight * 2, 128);
        obs_source_frame frame = {};
        frame.data[0] = planes.data();
        frame.linesize[0] = kWidth * 2;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.format = VIDEO_FORMAT_YUY2;
        frame.timestamp = t0 + 1'500'000'000ull;
        video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                    frame.color_range_min, frame.color_range_max);
        obs_source_output_video(source, &frame);
        bool declined = false;
        for (const auto start = std::chrono::steady_clock::now(); !declined && Waiting(start);) {
            ReadBack(source);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> guard(logLock);
            declined = logText.find(
                           "YUY2 frames pass through unfiltered; the filter takes "
                           "BGRA, BGRX, RGBA, I420 and NV12 frames") != std::string::npos;
        }
        Check(declined, "YUY2 frames are declined with a log line");
        obs_data_release(settings);
    }

    // 2. Async BGRA frames through the palette filter: the luma and the gradient.
    {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "amplitude", 9);
        obs_data_set_int(settings, "drift_x", 3);
        Chain chain("glintfx_test_async", "async2", true);
        obs_source_t* const source = chain.source();
        chain.Add("glintfx_palette_filter", "palette", settings);
        glint::client::PaletteNoiseSettings s;
        glint::client::SetFromText(s, "amplitude", "9");
        glint::client::SetFromText(s, "drift", "3,2");
        size_t differing = 0;
        Output(source, picture, 1'000'000'000ull);
        Output(source, picture, 1'000'000'000ull + 200'000'000ull);
        const bool shown = Shows(source, PaletteNoised(s, 6, picture), &differing);
        Check(shown, "async BGRA frames, palette filter on the luma (counter 6): " +
                         std::to_string(differing) + " pixels differ");
        obs_data_release(settings);
    }

    // 3. An ordinary source: video_render and the staged round trip.
    {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "amplitude_u", 4);
        obs_data_set_int(settings, "amplitude_v", 6);
        obs_data_set_int(settings, "frame_rate", 1);
        Chain chain("glintfx_test_drawn", "drawn", false);
        obs_source_t* const source = chain.source();
        chain.Add("glintfx_displace_filter", "displace2", settings);
        glint::client::DisplacementSettings s;
        glint::client::SetFromText(s, "amplitude", "4,6");
        // One effect frame a second of the time OBS ticks: counter 0 or 1 at
        // first (a busy machine may let OBS tick half a second before the first
        // read-back), then 2 or 3.
        size_t differing = 0;
        bool shown = ShowsOneOf(
            source, {Displaced(s, 0, drawnPicture), Displaced(s, 1, drawnPicture)}, &differing);
        Check(shown, "an ordinary source through video_render and the staged round trip: " +
                         std::to_string(differing) + " pixels differ");
        shown = ShowsOneOf(source, {Displaced(s, 2, drawnPicture), Displaced(s, 3, drawnPicture)},
                           &differing);
        Check(shown, "an ordinary source animated by OBS's ticks (counter 2 or 3): " +
                         std::to_string(differing) + " pixels differ");
        obs_data_release(settings);
    }

    // 4. Async I420 and NV12 frames through both filters, in their own planes,
    // with the matrices and ranges that libobs gives; an odd size, so that the
    // right and bottom chroma blocks are partial.
    obs_source_info probeInfo = ProbeInfo();
    obs_register_source(&probeInfo);
    struct YuvCase {
        const char* name;
        video_format format;
        const char* filter;
        video_colorspace space;
        video_range_type range;
    };
    const YuvCase yuvCases[] = {
        {"I420, displace, Rec. 709 partial range", VIDEO_FORMAT_I420, "glintfx_displace_filter",
         VIDEO_CS_709, VIDEO_RANGE_PARTIAL},
        {"NV12, displace, Rec. 601 full range", VIDEO_FORMAT_NV12, "glintfx_displace_filter",
         VIDEO_CS_601, VIDEO_RANGE_FULL},
        {"I420, palette, Rec. 601 full range", VIDEO_FORMAT_I420, "glintfx_palette_filter",
         VIDEO_CS_601, VIDEO_RANGE_FULL},
        {"NV12, palette, Rec. 709 partial range", VIDEO_FORMAT_NV12, "glintfx_palette_filter",
         VIDEO_CS_709, VIDEO_RANGE_PARTIAL},
    };
    const Yuv yuvPicture = YuvPicture(37, 23);
    for (const YuvCase& c : yuvCases) {
        const bool displace = std::strcmp(c.filter, "glintfx_displace_filter") == 0;
        obs_data_t* settings = obs_data_create();
        glint::client::DisplacementSettings ds;
        glint::client::PaletteNoiseSettings ps;
        if (displace) {
            obs_data_set_int(settings, "amplitude_u", 5);
            obs_data_set_int(settings, "amplitude_v", 4);
            obs_data_set_int(settings, "seed", 7);
            glint::client::SetFromText(ds, "amplitude", "5,4");
            glint::client::SetFromText(ds, "seed", "7");
        } else {
            obs_data_set_int(settings, "amplitude", 9);
            obs_data_set_int(settings, "drift_x", 3);
            glint::client::SetFromText(ps, "amplitude", "9");
            glint::client::SetFromText(ps, "drift", "3,2");
        }
        const Colours colours = ColoursOf(c.space, c.range);
        Chain chain("glintfx_test_async", "yuv", true);
        obs_source_t* const source = chain.source();
        chain.Add(c.filter, "glint", settings);
        chain.Add("glintfx_test_probe", "probe", nullptr);  // last: runs after the glintfx filter
        std::vector<uint8_t> nv12;
        const uint64_t t0 = 3'000'000'000ull;
        for (uint64_t later : {0ull, 500'000'000ull}) {  // counters 0 and 15
            const uint32_t counter = later ? 15 : 0;
            OutputYuv(source, c.format, yuvPicture, colours, t0 + later, nv12);
            Yuv got;
            const bool arrived = ProbeSees(source, t0 + later, &got);
            const Yuv expected = displace ? DisplacedYuv(ds, counter, yuvPicture)
                                          : PaletteNoisedYuv(ps, counter, yuvPicture, colours);
            Check(arrived && got == expected && !(got == yuvPicture),
                  std::string(c.name) + " (counter " + std::to_string(counter) +
                      "): " + (arrived ? std::to_string(Differing(got, expected)) : "no") +
                      " samples differ");
        }
        obs_data_release(settings);
    }

    obs_shutdown();
    XCloseDisplay(display);
    return failures ? 1 : 0;
}
