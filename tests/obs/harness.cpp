// A small OBS host: libobs with its OpenGL renderer (under xvfb-run, Mesa's
// llvmpipe), glintfx-obs.so loaded as OBS loads a module, and the filters on
// two sources of this program's own: an async source fed BGRA and I420 frames
// (filter_video) and an ordinary one that draws a texture (video_render and the
// staged round trip). Each filtered frame is read back from the GPU and compared
// with the effect's own frame, rendered through the client core at the frame
// counter that the source's time gives.
//
// Usage: obs_harness MODULE   (exit 0: every check passed)
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>

#include <chrono>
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

// Renders until the read-back equals one of `expected` or about four seconds
// pass. OBS shows an async frame once its video thread has ticked and rendered
// the source (each test source is on output channel 0) and its clock has reached
// the frame's timestamp. `differing`: the pixels that differ from the first.
bool ShowsOneOf(obs_source_t* source, const std::vector<std::vector<uint32_t>>& expected,
                size_t* differing) {
    std::vector<uint32_t> got;
    for (int i = 0; i < 80; ++i) {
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
        obs_source_t* source = obs_source_create_private("glintfx_test_async", "async", nullptr);
        obs_source_set_async_unbuffered(source, true);
        obs_set_output_source(0, source);
        obs_source_t* filter =
            obs_source_create_private("glintfx_displace_filter", "displace", settings);
        obs_source_filter_add(source, filter);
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

        // I420 frames are declined with a clear log line.
        std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2, 128);
        obs_source_frame frame = {};
        frame.data[0] = planes.data();
        frame.data[1] = planes.data() + kWidth * kHeight;
        frame.data[2] = frame.data[1] + kWidth * kHeight / 4;
        frame.linesize[0] = kWidth;
        frame.linesize[1] = frame.linesize[2] = kWidth / 2;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.format = VIDEO_FORMAT_I420;
        frame.timestamp = t0 + 1'500'000'000ull;
        video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                    frame.color_range_min, frame.color_range_max);
        obs_source_output_video(source, &frame);
        bool declined = false;
        for (int i = 0; i < 80 && !declined; ++i) {
            ReadBack(source);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> guard(logLock);
            declined = logText.find("I420 frames pass through unfiltered; the filter takes BGRA") !=
                       std::string::npos;
        }
        Check(declined, "I420 frames are declined with a log line");
        obs_set_output_source(0, nullptr);
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
        obs_data_release(settings);
    }

    // 2. Async BGRA frames through the palette filter: the luma and the gradient.
    {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "amplitude", 9);
        obs_data_set_int(settings, "drift_x", 3);
        obs_source_t* source = obs_source_create_private("glintfx_test_async", "async2", nullptr);
        obs_source_set_async_unbuffered(source, true);
        obs_set_output_source(0, source);
        obs_source_t* filter =
            obs_source_create_private("glintfx_palette_filter", "palette", settings);
        obs_source_filter_add(source, filter);
        glint::client::PaletteNoiseSettings s;
        glint::client::SetFromText(s, "amplitude", "9");
        glint::client::SetFromText(s, "drift", "3,2");
        size_t differing = 0;
        Output(source, picture, 1'000'000'000ull);
        Output(source, picture, 1'000'000'000ull + 200'000'000ull);
        const bool shown = Shows(source, PaletteNoised(s, 6, picture), &differing);
        Check(shown, "async BGRA frames, palette filter on the luma (counter 6): " +
                         std::to_string(differing) + " pixels differ");
        obs_set_output_source(0, nullptr);
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
        obs_data_release(settings);
    }

    // 3. An ordinary source: video_render and the staged round trip.
    {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "amplitude_u", 4);
        obs_data_set_int(settings, "amplitude_v", 6);
        obs_data_set_int(settings, "frame_rate", 1);
        obs_source_t* source = obs_source_create_private("glintfx_test_drawn", "drawn", nullptr);
        obs_set_output_source(0, source);
        obs_source_t* filter =
            obs_source_create_private("glintfx_displace_filter", "displace2", settings);
        obs_source_filter_add(source, filter);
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
        obs_set_output_source(0, nullptr);
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
        obs_data_release(settings);
    }

    obs_shutdown();
    XCloseDisplay(display);
    return failures ? 1 : 0;
}
