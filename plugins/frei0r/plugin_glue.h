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
//     static constexpr int kParamCount; static const std::vector<Param>& Params();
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
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "glintfx.h"
#include "glintfx_product.h"
#include "plugins/frei0r/effect_client.h"
#include "plugins/frei0r/params.h"

namespace glint::f0r {

// What both filters share: one effect object of Interface, made when the
// instance opens and released with it, and configured from the parameters: the
// filter's base settings (Filter::BaseSettings(): the effect type and what the
// filter does not expose), every setting parameter written into them through
// the client's rows, the client's checks, then Filter::ConfigureWith(settings),
// which hands them to client::Configure with the filter's picture. `ready_` is
// false while a setting was refused (the filter then passes frames through).
template <class Filter, class Interface, class Settings>
class EffectFilter {
  public:
    EffectFilter() = default;
    EffectFilter(const EffectFilter&) = delete;
    EffectFilter& operator=(const EffectFilter&) = delete;

  protected:
    // Makes the effect and configures it for frames of width x height.
    bool OpenEffect(uint32_t width, uint32_t height, const ParamValue* values) {
        width_ = width;
        height_ = height;
        if (!CreateEffect(&effect_)) return false;
        ConfigureEffect(values);
        return ready_;
    }

    // New parameters: the whole configuration again, as at the start (the effect
    // then renders exactly as a new one would). Its Initialize seeds the lattice
    // from a generator of that call's own, leaving the process's rand() alone,
    // so instances (of this plugin or any other) configure on several threads
    // at once without a lock.
    void ConfigureEffect(const ParamValue* values) {
        framesPerSecond_ = FramesPerSecond(values);
        milliseconds_ = Milliseconds(values);
        Settings settings = Filter::BaseSettings();
        ready_ = ApplyParams(Filter::Params(), values, settings).empty() &&
                 client::CheckSettings(settings).empty() && Self().ConfigureWith(settings, values);
    }

    // The effect's frame counter for a frei0r time.
    uint32_t FrameAt(double time) const {
        return FrameFromTime(time, framesPerSecond_, milliseconds_);
    }

    client::ComPtr<Interface> effect_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool ready_ = false;

  private:
    Filter& Self() { return static_cast<Filter&>(*this); }

    double framesPerSecond_ = 0;
    bool milliseconds_ = false;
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
    const Param& param = Filter::Params()[index];
    info->name = param.row.name;
    info->type = Frei0rType(param.row.kind);
    info->explanation = param.explanation.c_str();
}

template <class Filter>
f0r_instance_t Construct(unsigned int width, unsigned int height) {
    if (!ValidFrameSize(width, height)) return nullptr;
    auto* instance = new (std::nothrow) Instance<Filter>();
    if (!instance) return nullptr;
    SetDefaults(Filter::Params(), instance->values);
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
    StoreParam(Filter::Params()[index], param, self->values[index]);
    self->changed = true;
}

template <class Filter>
void GetParamValue(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param || index < 0 || index >= Filter::kParamCount) return;
    auto* self = static_cast<Instance<Filter>*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    LoadParam(Filter::Params()[index], self->values[index], param);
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
