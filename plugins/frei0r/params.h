// Parameters of the two frei0r filters and how they become effect settings.
//
// Each filter describes its parameters in one short table (params.cpp). Most
// rows name a setting of the client core (client/settings.h) by its row
// ("drift"), the values of that setting the parameter sets, and the range of the
// setting the filter offers, a narrowed part of the client's; the client's own
// rows then check, apply (client::Configure) and explain it, as they do for
// glintfx-render. The rest are the filter's own: its timing, and the palette
// filter's colours. A new setting of the client core reaches a filter by one
// more row in its table (appended: hosts number the parameters).
//
// frei0r hands every number over as a double (booleans as a double too, true
// from 0.5 up) and colours as three floats in [0, 1]. A setting parameter of the
// range lo..hi is the setting divided by its unit, the larger of |lo| and |hi|:
//
//     setting = round(value x unit), kept within lo..hi      (NaN counts as 0)
//
// so an unsigned setting is a value in [0, 1] and a signed one (drifts, offsets)
// a value in [-1, 1], 0 for a setting of 0. The value is stored clamped to
// [lo / unit, hi / unit]. Hosts that show a parameter as value x factor (Kdenlive)
// show the setting itself with factor = unit. Each parameter's explanation,
// which hosts show to users, is generated from its row and names the range and
// the unit.
//
// The frame counter of the effects comes from the host's time alone:
//
//     frame = round(seconds x framesPerSecond) modulo 65536
//
// where seconds is the time that f0r_update receives, divided by 1000 when the
// "milliseconds" parameter is set (FFmpeg passes milliseconds, other hosts
// seconds), and framesPerSecond = 100 x the "frame rate" parameter. The effects
// use only the low 16 bits of their counter, so the modulo changes nothing on
// screen. With the output a function of the parameters and the time only, seeking
// and rendering again give the same frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/settings.h"

namespace glint::f0r {

// One colour of a frei0r colour parameter (same layout as f0r_param_color_t).
struct Color {
    float r;
    float g;
    float b;
};

enum class ParamKind { Bool, Double, Color };

// One row of a filter's table.
struct ParamRow {
    const char* name;  // the frei0r name, "drift x"
    ParamKind kind;
    // A setting parameter: the client row, which of its values (bit i: value i)
    // the parameter sets, the narrowed range and the default, in the setting's
    // units. setting is null for the filter's own parameters.
    const char* setting;
    uint32_t fields;
    int32_t lo, hi, settingDefault;
    const char* what;  // what it does, the start of the explanation
    // The default of a filter's own parameter: number (Bool, Double) or color.
    double number;
    Color color;
};

// A setting parameter: name, client row and values, range, default, what.
constexpr ParamRow SettingParam(const char* name, const char* setting, uint32_t fields, int32_t lo,
                                int32_t hi, int32_t settingDefault, const char* what) {
    return ParamRow{name, ParamKind::Double, setting, fields, lo,
                    hi,   settingDefault,    what,    0.0,    Color{0, 0, 0}};
}
constexpr ParamRow OwnNumber(const char* name, ParamKind kind, double number, const char* what) {
    return ParamRow{name, kind, nullptr, 0, 0, 0, 0, what, number, Color{0, 0, 0}};
}
constexpr ParamRow OwnColor(const char* name, Color color, const char* what) {
    return ParamRow{name, ParamKind::Color, nullptr, 0, 0, 0, 0, what, 0.0, color};
}

// The two timing parameters that both filters begin with (framesPerSecond = 100
// x the first; the second: times in milliseconds).
constexpr int kFrameRate = 0;
constexpr int kMilliseconds = 1;
constexpr double kMaxFramesPerSecond = 100.0;
constexpr ParamRow kFrameRateParam =
    OwnNumber("frame rate", ParamKind::Double, 0.25,
              "animation steps per second, 0..100 = value x 100; 0.25 for 25 frames per second");
constexpr ParamRow kMillisecondsParam =
    OwnNumber("milliseconds", ParamKind::Bool, 0.0,
              "the host's time is in milliseconds (FFmpeg) instead of seconds");

// A parameter as a host sees it: its row, the explanation generated from it, the
// range of values stored and the default value.
struct Param {
    ParamRow row;
    std::string explanation;
    double min, max;  // values stored: lo / unit .. hi / unit, or 0..1
    double number;    // default of a Bool or Double
    Color color;      // default of a Color
};
std::vector<Param> MakeParams(const ParamRow* rows, size_t count);

// The value a host has set; number for Bool and Double, color for Color.
struct ParamValue {
    double number;
    Color color;
};

// The unit of a setting parameter: the larger of |lo| and |hi| (at least 1).
int32_t SettingUnit(int32_t lo, int32_t hi);
// round(value x unit) within lo..hi; NaN counts as 0.
int32_t MapSetting(double value, int32_t lo, int32_t hi);
// [0, 1]; NaN and values below 0 give 0, values above 1 give 1.
double ClampUnit(double value);
// frei0r's rule: true from 0.5 up.
bool MapBool(double value);
// round(component x 255) with the component clamped into [0, 1].
uint8_t MapColorComponent(float component);

// round(seconds x framesPerSecond) modulo 65536, seconds = time / 1000 when
// milliseconds is set. Negative times wrap like the effects' 32-bit counter;
// a time or rate that is not finite gives frame 0.
uint32_t FrameFromTime(double time, double framesPerSecond, bool milliseconds);
// The timing parameters' frames per second and milliseconds flag.
double FramesPerSecond(const ParamValue* values);
bool Milliseconds(const ParamValue* values);

// Frame sizes the filters accept: 1 to kMaxFrameSide in each direction, with the
// frame's byte count within size_t. Other sizes make f0r_construct fail instead
// of overflowing a pitch or a buffer size.
constexpr uint32_t kMaxFrameSide = 32768;
bool ValidFrameSize(uint32_t width, uint32_t height);

// Sets values[i] to the default of params[i].
void SetDefaults(const std::vector<Param>& params, ParamValue* values);
// Stores what a host passed for a parameter, clamped into its range.
void StoreParam(const Param& param, const void* value, ParamValue& stored);
// Writes the stored value in the form of the parameter's kind.
void LoadParam(const Param& param, const ParamValue& stored, void* value);

// The two filters' tables (params.cpp), in the order hosts number the
// parameters. The palette filter's own colours and their switch come last.
constexpr int kDisplacementParamCount = 13;
constexpr int kPaletteParamCount = 15;
constexpr int kPaletteShadow = 11, kPaletteMidtone = 12, kPaletteHighlight = 13,
              kPaletteThreeColors = 14;
const std::vector<Param>& DisplacementParams();
const std::vector<Param>& PaletteParams();

// Writes every setting parameter's setting into settings, through the client's
// rows; the settings' other values stay. "" or the client's message.
template <class S>
std::string ApplyParams(const std::vector<Param>& params, const ParamValue* values, S& settings) {
    for (size_t i = 0; i < params.size(); ++i) {
        const ParamRow& p = params[i].row;
        if (p.setting == nullptr) continue;
        const client::SettingRow<S>* row = client::FindSetting<S>(p.setting);
        if (row == nullptr) return std::string("no setting ") + p.setting;
        int64_t stored[8];
        const size_t n = row->get(settings, stored);
        std::vector<int64_t> next(stored, stored + n);
        const int32_t setting = MapSetting(values[i].number, p.lo, p.hi);
        for (size_t k = 0; k < n; ++k)
            if (p.fields & (1u << k)) next[k] = setting;
        std::string failure = client::SetFromIntegers(settings, p.setting, next);
        if (!failure.empty()) return failure;
    }
    return "";
}

}  // namespace glint::f0r
