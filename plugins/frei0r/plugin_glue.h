// The frei0r entry points shared by both filters. Each filter's source defines a
// Filter class and expands GLINTFX_FREI0R_PLUGIN(Filter) once; the plugin then
// exports exactly the f0r_* functions (the version script hides everything else,
// the statically linked core included).
//
// Threads. frei0r lets a host call f0r_set_param_value, f0r_get_param_value and
// f0r_update on different instances at once, and some hosts (MLT) also call
// f0r_update on one instance from several threads at once. An effect object must
// not be used by two threads at once, so each instance holds one effect object
// and one mutex, taken by every call that touches the instance: calls on one
// instance run one after the other, different instances run in parallel.
//
// Parameters are stored clamped into their range when set and reach the effect
// object at the next f0r_update, which thus renders from the values current at
// that call and the time it is given, and from nothing else.
//
// Filter provides:
//     static constexpr int kParamCount; static const ParamDescription* Params();
//     static const char* Name(); static const char* Explanation();
//     bool Open(uint32_t width, uint32_t height, const ParamValue* values);
//     void Configure(const ParamValue* values);
//     void Render(double time, const uint32_t* in, uint32_t* out);
// and usually derives from EffectFilter, which does the effect's part of Open and
// Configure.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

extern "C" {
#include <frei0r.h>
}

#include "glintfx.h"
#include "glintfx_product.h"
#include "plugins/frei0r/effect_client.h"
#include "plugins/frei0r/settings.h"

namespace glint::f0r {

// What both filters share: one effect object of Interface, made when the
// instance opens and released with it; its settings from the parameters; the
// reseeding when the seed changes; and `ready_`, false while the effect refused
// a setting (the filter then passes frames through). Filter provides
// bool Apply(), which hands settings_ to the effect.
template <class Filter, class Interface, class Settings>
class EffectFilter {
  public:
    EffectFilter() = default;
    EffectFilter(const EffectFilter&) = delete;
    EffectFilter& operator=(const EffectFilter&) = delete;

  protected:
    // Makes the effect and sets it up for frames of width x height: Initialize with
    // the settings' seed, the source format (of sourceDepth) and the output format
    // of that size, then Apply.
    bool OpenEffect(int32_t effectType, uint32_t width, uint32_t height, int32_t sourceDepth,
                    const Settings& settings) {
        width_ = width;
        height_ = height;
        effectType_ = effectType;
        if (!CreateEffect(&effect_)) return false;
        settings_ = settings;
        const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        ready_ = SUCCEEDED(InitializeEffect(effect_.get(), settings_.seed, effectType_)) &&
                 SUCCEEDED(effect_->SetSourceFormat(w, h, sourceDepth)) &&
                 SUCCEEDED(effect_->SetOutputFormat(w, h, 32)) && Self().Apply();
        return ready_;
    }

    // New settings: Initialize again only when the seed changed, then Apply.
    void ConfigureEffect(const Settings& next) {
        const bool reseed = next.seed != settings_.seed;
        settings_ = next;
        ready_ =
            (!reseed || SUCCEEDED(InitializeEffect(effect_.get(), settings_.seed, effectType_))) &&
            Self().Apply();
    }

    // The effect's frame counter for a frei0r time.
    uint32_t FrameAt(double time) const {
        return FrameFromTime(time, settings_.framesPerSecond, settings_.milliseconds);
    }

    client::ComPtr<Interface> effect_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    Settings settings_{};
    bool ready_ = false;

  private:
    Filter& Self() { return static_cast<Filter&>(*this); }

    int32_t effectType_ = 0;
};

// The plugins carry the library's version.
constexpr int kPluginMajorVersion = GLINTFX_VERSION_MAJOR;
constexpr int kPluginMinorVersion = GLINTFX_VERSION_MINOR;

template <class Filter>
struct Instance {
    std::mutex lock;
    ParamValue values[Filter::kParamCount];
    bool changed = false;
    Filter filter;
};

inline int Frei0rType(ParamKind kind) {
    switch (kind) {
        case ParamKind::Bool:
            return F0R_PARAM_BOOL;
        case ParamKind::Color:
            return F0R_PARAM_COLOR;
        case ParamKind::Double:
            break;
    }
    return F0R_PARAM_DOUBLE;
}

template <class Filter>
void GetPluginInfo(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = Filter::Name();
    info->author = "glintfx";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = kPluginMajorVersion;
    info->minor_version = kPluginMinorVersion;
    info->num_params = Filter::kParamCount;
    info->explanation = Filter::Explanation();
}

template <class Filter>
void GetParamInfo(f0r_param_info_t* info, int index) {
    if (!info || index < 0 || index >= Filter::kParamCount) return;
    const ParamDescription& param = Filter::Params()[index];
    info->name = param.name;
    info->type = Frei0rType(param.kind);
    info->explanation = param.explanation;
}

template <class Filter>
f0r_instance_t Construct(unsigned int width, unsigned int height) {
    if (!ValidFrameSize(width, height)) return nullptr;
    auto* instance = new (std::nothrow) Instance<Filter>();
    if (!instance) return nullptr;
    SetDefaults(Filter::Params(), Filter::kParamCount, instance->values);
    if (!instance->filter.Open(width, height, instance->values)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

template <class Filter>
void Destruct(f0r_instance_t instance) {
    delete static_cast<Instance<Filter>*>(instance);
}

template <class Filter>
void SetParamValue(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param || index < 0 || index >= Filter::kParamCount) return;
    auto* self = static_cast<Instance<Filter>*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    StoreParam(Filter::Params()[index].kind, param, self->values[index]);
    self->changed = true;
}

template <class Filter>
void GetParamValue(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param || index < 0 || index >= Filter::kParamCount) return;
    auto* self = static_cast<Instance<Filter>*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    LoadParam(Filter::Params()[index].kind, self->values[index], param);
}

template <class Filter>
void Update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    if (!instance || !in || !out) return;
    auto* self = static_cast<Instance<Filter>*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    if (self->changed) {
        self->filter.Configure(self->values);
        self->changed = false;
    }
    self->filter.Render(time, in, out);
}

}  // namespace glint::f0r

#define GLINTFX_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

#define GLINTFX_FREI0R_PLUGIN(Filter)                                                             \
    GLINTFX_FREI0R_EXPORT int f0r_init(void) {                                                    \
        return 1;                                                                                 \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_deinit(void) {}                                                \
    GLINTFX_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {                     \
        glint::f0r::GetPluginInfo<Filter>(info);                                                  \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {            \
        glint::f0r::GetParamInfo<Filter>(info, index);                                            \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) { \
        return glint::f0r::Construct<Filter>(width, height);                                      \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {                            \
        glint::f0r::Destruct<Filter>(instance);                                                   \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,    \
                                                   int index) {                                   \
        glint::f0r::SetParamValue<Filter>(instance, param, index);                                \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,    \
                                                   int index) {                                   \
        glint::f0r::GetParamValue<Filter>(instance, param, index);                                \
    }                                                                                             \
    GLINTFX_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time,                   \
                                          const uint32_t* in, uint32_t* out) {                    \
        glint::f0r::Update<Filter>(instance, time, in, out);                                      \
    }
