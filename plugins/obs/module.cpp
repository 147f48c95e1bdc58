// glintfx-obs: both effects as OBS Studio video filters, "Glint Displace" and
// "Glint Palette Noise".
//
// Frames of async sources (media, cameras) are filtered on the CPU as they
// arrive (filter_video), in place: BGRA, BGRX and RGBA frames directly; I420 and
// NV12 frames converted once per frame and back, in their own planes, with the
// colour matrix and range that each frame declares (what exactly comes out:
// frames.h). Frames in other formats pass through unfiltered, with one log line
// per format that says so. Other sources (images, scenes, ...) are rendered into a
// texture, staged to memory, filtered there and uploaded again (video_render);
// on an async source video_render only passes its frame on, so the effect runs
// once.
//
// The properties are the client's settings under its names, defaults and ranges
// (one property per value of a setting of several values: amplitude_u, drift_x,
// ...), the palette filter's gradient as the frei0r filter has it, and
// frame_rate: the effect's frame counter is round(seconds x frame_rate), seconds
// counted from the first frame the filter sees (an async frame's timestamp, or
// the time that OBS ticks for other sources). A setting that the effect refuses
// leaves frames unfiltered, with a log line in the tool's words. The property
// dialog offers seeds up to 2147483647 (OBS's integer fields); larger seeds come
// through saved or scripted settings.
#include <obs-module.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client/settings.h"
#include "plugins/obs/frames.h"

OBS_DECLARE_MODULE()

namespace {

using glint::client::DisplacementSettings;
using glint::client::PaletteNoiseSettings;
using glint::client::SettingRow;

// The property names of a setting's values, for settings of several values.
struct Parts {
    const char* row;
    std::vector<const char*> suffixes;
};
const std::vector<Parts> kDisplacementParts = {{"amplitude", {"u", "v"}},
                                               {"offset", {"u", "v"}},
                                               {"drift", {"ux", "uy", "vx", "vy"}},
                                               {"scale", {"ux", "uy", "ut", "vx", "vy", "vt"}}};
const std::vector<Parts> kPaletteParts = {{"drift", {"x", "y"}}, {"scale", {"x", "y", "t"}}};

// Settings with no counterpart in a filter: the frame is the rectangle, and the
// palette effect's transparency mode needs a background picture of its own.
bool Offered(const char* row) {
    for (const char* left : {"rect", "transparency", "color_key", "reserved_flag"})
        if (std::strcmp(row, left) == 0) return false;
    return true;
}

template <class S>
std::vector<std::string> PropertyNames(const SettingRow<S>& row, const std::vector<Parts>& parts) {
    for (const Parts& p : parts) {
        if (std::strcmp(p.row, row.name) != 0) continue;
        std::vector<std::string> names;
        for (const char* suffix : p.suffixes) names.push_back(std::string(row.name) + "_" + suffix);
        return names;
    }
    return {row.name};
}

// "amplitude_u" -> "Amplitude U", "index_offset" -> "Index offset".
std::string Label(const std::string& name) {
    std::string label = name;
    const size_t split = label.rfind('_');
    if (split != std::string::npos && label.size() - split <= 3) {  // a value's suffix
        for (size_t i = split + 1; i < label.size(); ++i)
            label[i] = static_cast<char>(label[i] - 'a' + 'A');
    }
    for (char& c : label)
        if (c == '_') c = ' ';
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

template <class S>
void AddProperties(obs_properties_t* props, const std::vector<Parts>& parts) {
    for (const SettingRow<S>& row : glint::client::Rows<S>()) {
        if (!Offered(row.name)) continue;
        const int lo = row.lo < INT32_MIN ? INT32_MIN : static_cast<int>(row.lo);
        const int hi = row.hi > INT32_MAX ? INT32_MAX : static_cast<int>(row.hi);
        for (const std::string& name : PropertyNames(row, parts)) {
            obs_property_t* p =
                obs_properties_add_int(props, name.c_str(), Label(name).c_str(), lo, hi, 1);
            obs_property_set_long_description(p, row.help);
        }
    }
    obs_property_t* rate =
        obs_properties_add_int(props, "frame_rate", "Effect frames per second", 1, 240, 1);
    obs_property_set_long_description(rate, "how fast the noise moves");
}

template <class S>
void SetDefaults(obs_data_t* data, const std::vector<Parts>& parts) {
    const S defaults;
    for (const SettingRow<S>& row : glint::client::Rows<S>()) {
        if (!Offered(row.name)) continue;
        int64_t values[8] = {};
        row.get(defaults, values);
        const std::vector<std::string> names = PropertyNames(row, parts);
        for (size_t i = 0; i < names.size(); ++i)
            obs_data_set_default_int(data, names[i].c_str(), values[i]);
    }
    obs_data_set_default_int(data, "frame_rate", 30);
}

// The settings through the client's rows and checks; "" or the first refusal.
template <class S>
std::string ReadSettings(obs_data_t* data, const std::vector<Parts>& parts, S& settings) {
    settings = S{};
    for (const SettingRow<S>& row : glint::client::Rows<S>()) {
        if (!Offered(row.name)) continue;
        std::vector<int64_t> values;
        for (const std::string& name : PropertyNames(row, parts))
            values.push_back(obs_data_get_int(data, name.c_str()));
        std::string failure = glint::client::SetFromIntegers(settings, row.name, values);
        if (!failure.empty()) return failure;
    }
    return "";
}

// OBS colours are 0xAABBGGRR.
void ColorBytes(long long color, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(color & 0xFF);
    rgb[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
    rgb[2] = static_cast<uint8_t>((color >> 16) & 0xFF);
}
long long ColorValue(const uint8_t rgb[3]) {
    return 0xFF000000LL | rgb[2] << 16 | rgb[1] << 8 | rgb[0];
}

// One filter: the effect's frames, the time, and the texture round trip.
template <class Frames>
struct Filter {
    obs_source_t* context = nullptr;
    std::mutex lock;  // settings come from the UI thread, frames from the graphics thread
    Frames frames;
    int frameRate = 30;
    std::string settingsFailure;
    bool logged = false;
    video_format declined = VIDEO_FORMAT_NONE;

    bool haveStart = false;
    uint64_t start = 0;   // first async timestamp, ns
    double ticked = 0.0;  // seconds that OBS ticked
    gs_texrender_t* render = nullptr;
    gs_stagesurf_t* stage = nullptr;
    gs_texture_t* texture = nullptr;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;

    void Log(const std::string& why) {
        if (logged) return;
        logged = true;
        blog(LOG_WARNING, "[glintfx] %s: frames pass through unfiltered: %s",
             obs_source_get_name(context), why.c_str());
    }
    // Filters the frame; leaves it as it was when the effect refuses.
    template <class Pixels>
    void Apply(uint32_t frame, const Pixels& p) {
        std::lock_guard<std::mutex> guard(lock);
        if (!settingsFailure.empty()) return Log(settingsFailure);
        const std::string failure = frames.Render(frame, p);
        if (!failure.empty()) Log(failure);
    }
};

using DisplaceFilter = Filter<glint::obs::DisplaceFrames>;
using PaletteFilter = Filter<glint::obs::PaletteFrames>;

void Update(DisplaceFilter* f, obs_data_t* data) {
    DisplacementSettings s;
    std::lock_guard<std::mutex> guard(f->lock);
    f->settingsFailure = ReadSettings(data, kDisplacementParts, s);
    if (f->settingsFailure.empty()) f->settingsFailure = glint::client::CheckSettings(s);
    f->frames.SetSettings(s);
    f->frameRate = static_cast<int>(obs_data_get_int(data, "frame_rate"));
    f->logged = false;
}

void Update(PaletteFilter* f, obs_data_t* data) {
    PaletteNoiseSettings s;
    glint::obs::Gradient g{};
    ColorBytes(obs_data_get_int(data, "shadow_color"), g.shadow);
    ColorBytes(obs_data_get_int(data, "midtone_color"), g.midtone);
    ColorBytes(obs_data_get_int(data, "highlight_color"), g.highlight);
    g.threeColors = obs_data_get_bool(data, "three_colors");
    std::lock_guard<std::mutex> guard(f->lock);
    f->settingsFailure = ReadSettings(data, kPaletteParts, s);
    if (f->settingsFailure.empty()) f->settingsFailure = glint::client::CheckSettings(s);
    f->frames.SetSettings(s, g);
    f->frameRate = static_cast<int>(obs_data_get_int(data, "frame_rate"));
    f->logged = false;
}

template <class F>
void* Create(obs_data_t* settings, obs_source_t* context) {
    auto* f = new F();
    f->context = context;
    Update(f, settings);
    return f;
}

template <class F>
void Destroy(void* data) {
    auto* f = static_cast<F*>(data);
    obs_enter_graphics();
    gs_texrender_destroy(f->render);
    gs_stagesurface_destroy(f->stage);
    gs_texture_destroy(f->texture);
    obs_leave_graphics();
    delete f;
}

template <class F>
void UpdateCallback(void* data, obs_data_t* settings) {
    Update(static_cast<F*>(data), settings);
}

template <class F>
void Tick(void* data, float seconds) {
    auto* f = static_cast<F*>(data);
    std::lock_guard<std::mutex> guard(f->lock);  // read by video_render
    f->ticked += seconds;
}

// An async frame at its timestamp's frame counter.
template <class F, class Pixels>
void ApplyAtTimestamp(F* f, const obs_source_frame* frame, const Pixels& p) {
    if (!f->haveStart || frame->timestamp < f->start) {
        f->haveStart = true;
        f->start = frame->timestamp;
    }
    const double seconds = static_cast<double>(frame->timestamp - f->start) / 1e9;
    uint32_t counter;
    {
        std::lock_guard<std::mutex> guard(f->lock);
        counter = glint::obs::FrameAt(seconds, f->frameRate);
    }
    f->Apply(counter, p);
}

// Async frames: on the CPU, in place.
template <class F>
obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
    auto* f = static_cast<F*>(data);
    glint::obs::ByteOrder order;
    switch (frame->format) {
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX:
            order = glint::obs::ByteOrder::kBGRA;
            break;
        case VIDEO_FORMAT_RGBA:
            order = glint::obs::ByteOrder::kRGBA;
            break;
        case VIDEO_FORMAT_I420:
        case VIDEO_FORMAT_NV12: {
            glint::obs::YuvPixels p;
            p.layout = frame->format == VIDEO_FORMAT_I420 ? glint::obs::YuvLayout::kI420
                                                          : glint::obs::YuvLayout::kNV12;
            for (int i = 0; i < 3; ++i) {
                p.planes[i] = frame->data[i];
                p.strides[i] = frame->linesize[i];
            }
            if (p.layout == glint::obs::YuvLayout::kNV12) p.planes[2] = nullptr;
            p.width = static_cast<int>(frame->width);
            p.height = static_cast<int>(frame->height);
            std::memcpy(p.matrix, frame->color_matrix, sizeof p.matrix);
            p.fullRange = frame->full_range;
            std::memcpy(p.rangeMin, frame->color_range_min, sizeof p.rangeMin);
            std::memcpy(p.rangeMax, frame->color_range_max, sizeof p.rangeMax);
            ApplyAtTimestamp(f, frame, p);
            return frame;
        }
        default:
            if (f->declined != frame->format) {
                f->declined = frame->format;
                blog(LOG_WARNING,
                     "[glintfx] %s: %s frames pass through unfiltered; the filter takes BGRA, "
                     "BGRX, RGBA, I420 and NV12 frames (set the source's video format to one of "
                     "them)",
                     obs_source_get_name(f->context), get_video_format_name(frame->format));
            }
            return frame;
    }
    glint::obs::Pixels p;
    p.data = frame->data[0];
    p.stride = frame->linesize[0];
    p.width = static_cast<int>(frame->width);
    p.height = static_cast<int>(frame->height);
    p.order = order;
    ApplyAtTimestamp(f, frame, p);
    return frame;
}

// Other sources: the target rendered into a texture, staged to memory, filtered
// and uploaded again.
template <class F>
void VideoRender(void* data, gs_effect_t* effect) {
    auto* f = static_cast<F*>(data);
    obs_source_t* target = obs_filter_get_target(f->context);
    obs_source_t* parent = obs_filter_get_parent(f->context);
    const uint32_t w = target ? obs_source_get_base_width(target) : 0;
    const uint32_t h = target ? obs_source_get_base_height(target) : 0;
    if (!parent || w == 0 || h == 0 || (obs_source_get_output_flags(parent) & OBS_SOURCE_ASYNC)) {
        obs_source_skip_video_filter(f->context);
        return;
    }
    if (!f->render) f->render = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    if (f->width != w || f->height != h || !f->stage || !f->texture) {
        gs_stagesurface_destroy(f->stage);
        gs_texture_destroy(f->texture);
        f->stage = gs_stagesurface_create(w, h, GS_BGRA);
        f->texture = gs_texture_create(w, h, GS_BGRA, 1, nullptr, GS_DYNAMIC);
        f->width = w;
        f->height = h;
        f->pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    }
    if (!f->render || !f->stage || !f->texture) {
        obs_source_skip_video_filter(f->context);
        return;
    }
    gs_texrender_reset(f->render);
    if (gs_texrender_begin(f->render, w, h)) {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100.0f, 100.0f);
        gs_blend_state_push();
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        if (obs_source_process_filter_begin(f->context, GS_BGRA, OBS_NO_DIRECT_RENDERING))
            obs_source_process_filter_end(f->context, obs_get_base_effect(OBS_EFFECT_DEFAULT), w,
                                          h);
        gs_blend_state_pop();
        gs_texrender_end(f->render);
    }
    gs_stage_texture(f->stage, gs_texrender_get_texture(f->render));
    uint8_t* mapped = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(f->stage, &mapped, &linesize)) {
        obs_source_skip_video_filter(f->context);
        return;
    }
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&f->pixels[static_cast<size_t>(y) * w * 4], mapped + y * linesize, w * 4);
    gs_stagesurface_unmap(f->stage);

    glint::obs::Pixels p;
    p.data = f->pixels.data();
    p.stride = static_cast<size_t>(w) * 4;
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.order = glint::obs::ByteOrder::kBGRA;
    p.premultiplied = true;  // OBS renders a filter's target with premultiplied alpha
    uint32_t counter;
    {
        std::lock_guard<std::mutex> guard(f->lock);
        counter = glint::obs::FrameAt(f->ticked, f->frameRate);
    }
    f->Apply(counter, p);
    gs_texture_set_image(f->texture, f->pixels.data(), w * 4, false);

    // Drawn as OBS draws a filter's result: premultiplied alpha.
    gs_effect_t* draw = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(draw, "image"), f->texture);
    while (gs_effect_loop(draw, "Draw")) gs_draw_sprite(f->texture, 0, w, h);
    gs_blend_state_pop();
    (void)effect;
}

obs_properties_t* DisplaceProperties(void*) {
    obs_properties_t* props = obs_properties_create();
    AddProperties<DisplacementSettings>(props, kDisplacementParts);
    return props;
}

void DisplaceDefaults(obs_data_t* data) {
    SetDefaults<DisplacementSettings>(data, kDisplacementParts);
}

obs_properties_t* PaletteProperties(void*) {
    obs_properties_t* props = obs_properties_create();
    AddProperties<PaletteNoiseSettings>(props, kPaletteParts);
    obs_properties_add_color(props, "shadow_color", "Shadow colour (luma 0)");
    obs_properties_add_color(props, "midtone_color", "Midtone colour (luma 128)");
    obs_properties_add_color(props, "highlight_color", "Highlight colour (luma 255)");
    obs_properties_add_bool(props, "three_colors", "Three colours (off: shadow to highlight)");
    return props;
}

void PaletteDefaults(obs_data_t* data) {
    SetDefaults<PaletteNoiseSettings>(data, kPaletteParts);
    const glint::obs::Gradient g = glint::obs::DefaultGradient();
    obs_data_set_default_int(data, "shadow_color", ColorValue(g.shadow));
    obs_data_set_default_int(data, "midtone_color", ColorValue(g.midtone));
    obs_data_set_default_int(data, "highlight_color", ColorValue(g.highlight));
    obs_data_set_default_bool(data, "three_colors", g.threeColors);
}

template <class F>
obs_source_info FilterInfo(const char* id, const char* (*name)(void*),
                           obs_properties_t* (*properties)(void*), void (*defaults)(obs_data_t*)) {
    obs_source_info info = {};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = name;
    info.create = Create<F>;
    info.destroy = Destroy<F>;
    info.update = UpdateCallback<F>;
    info.get_properties = properties;
    info.get_defaults = defaults;
    info.video_tick = Tick<F>;
    info.video_render = VideoRender<F>;
    info.filter_video = FilterVideo<F>;
    return info;
}

}  // namespace

MODULE_EXPORT const char* obs_module_description(void) {
    return "glintfx: animated fractal-noise displacement and palette noise filters";
}

bool obs_module_load(void) {
    static obs_source_info displace = FilterInfo<DisplaceFilter>(
        "glintfx_displace_filter", [](void*) { return "Glint Displace"; }, DisplaceProperties,
        DisplaceDefaults);
    static obs_source_info palette = FilterInfo<PaletteFilter>(
        "glintfx_palette_filter", [](void*) { return "Glint Palette Noise"; }, PaletteProperties,
        PaletteDefaults);
    obs_register_source(&displace);
    obs_register_source(&palette);
    return true;
}
