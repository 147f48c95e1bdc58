/*
 * Turns the parameter values a frei0r host passes into integer settings, colours, flags and frame
 * numbers, and holds the tables that describe both filters' parameters. MakeParams expands a table
 * once into ranges, defaults and explanations. A host's value then passes through StoreParam,
 * which clamps it, and is read back by LoadParam or converted by MapSetting when settings are
 * applied. SettingUnit ties the two ends together: MakeParams divides by the unit and MapSetting
 * multiplies by it. The functions keep no state apart from the two tables built on first use.
 */
#include "plugins/frei0r/params.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace glint::f0r {

// The range -16..16 gives 16 and 1..8 gives 8. The range 0..0 gives 1, so the divisions in
// MakeParams never divide by zero.
int32_t SettingUnit(int32_t lo, int32_t hi) {
    const int64_t a = std::llabs(int64_t{lo}), b = std::llabs(int64_t{hi});
    const int64_t unit = a > b ? a : b;
    return unit > 0 ? static_cast<int32_t>(unit) : 1;
}

// With -16..16, 0.3 becomes 4.8 and rounds to 5. The limits are compared as doubles before the
// cast, so a huge or infinite value yields lo or hi instead of an undefined conversion.
int32_t MapSetting(double value, int32_t lo, int32_t hi) {
    // NaN would fail both comparisons below and reach the cast. As 0 it still obeys the range: for
    // 1..8 the result is 1.
    if (std::isnan(value)) value = 0.0;
    const double setting = std::round(value * SettingUnit(lo, hi));
    if (setting <= lo) return lo;
    if (setting >= hi) return hi;
    return static_cast<int32_t>(setting);
}

double ClampUnit(double value) {
    if (value > 1.0) return 1.0;
    // NaN fails this test as well as the one above, so it falls through to 0 without a check of
    // its own.
    if (value >= 0.0) return value;
    return 0.0;  // negative or NaN
}

bool MapBool(double value) {
    return ClampUnit(value) >= 0.5;
}

// Halves round up: 0.5 gives 127.5, stored as 128. The clamp keeps the result in 0..255, so the
// cast loses nothing.
uint8_t MapColorComponent(float component) {
    return static_cast<uint8_t>(std::lround(ClampUnit(component) * 255.0));
}

uint32_t FrameFromTime(double time, double framesPerSecond, bool milliseconds) {
    const double seconds = milliseconds ? time / 1000.0 : time;
    double frame = std::round(seconds * framesPerSecond);
    // Also catches finite inputs whose product overflows to infinity.
    if (!std::isfinite(frame)) return 0;
    // Reducing before the cast keeps large frame numbers within uint32_t. fmod keeps the sign of
    // its first argument, so frame -1 stays -1 here and the next line makes it 65535.
    frame = std::fmod(frame, 65536.0);  // exact for every finite double
    if (frame < 0.0) frame += 65536.0;
    return static_cast<uint32_t>(frame);
}

double FramesPerSecond(const ParamValue* values) {
    return ClampUnit(values[kFrameRate].number) * kMaxFramesPerSecond;
}

bool Milliseconds(const ParamValue* values) {
    return MapBool(values[kMilliseconds].number);
}

bool ValidFrameSize(uint32_t width, uint32_t height) {
    // The side limit comes first and bounds the product below to 2^32 bytes. With a 32-bit size_t
    // only 32768 x 32768 reaches that and is refused.
    if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
    // The frame's byte count must fit in a size_t (on a 32-bit system it may not).
    return static_cast<uint64_t>(width) * height * 4 <= std::numeric_limits<size_t>::max();
}

std::vector<Param> MakeParams(const ParamRow* rows, size_t count) {
    std::vector<Param> params;
    for (size_t i = 0; i < count; ++i) {
        const ParamRow& r = rows[i];
        // The filter's own parameters keep these values: range 0..1, the row's default and its
        // plain description.
        Param p{r, r.what, 0.0, 1.0, r.number, r.color};
        if (r.setting != nullptr) {
            const int32_t unit = SettingUnit(r.lo, r.hi);
            p.min = static_cast<double>(r.lo) / unit;
            p.max = static_cast<double>(r.hi) / unit;
            // An amplitude default of 6 in 0..16 is stored as 0.375, and MapSetting turns it back
            // into 6. Its rounding absorbs any inexact division.
            p.number = static_cast<double>(r.settingDefault) / unit;
            p.explanation += ", " + std::to_string(r.lo) + ".." + std::to_string(r.hi) +
                             " = value x " + std::to_string(unit);
        }
        params.push_back(p);
    }
    return params;
}

// values must have room for params.size() entries, in the same order as params.
void SetDefaults(const std::vector<Param>& params, ParamValue* values) {
    for (size_t i = 0; i < params.size(); ++i) {
        values[i].number = params[i].number;
        values[i].color = params[i].color;
    }
}

// The parameter's kind decides how much is read from value: three floats for a colour, otherwise
// one double. memcpy asks no particular alignment of the host's pointer. A Bool keeps its clamped
// number, so 0.7 reads back as 0.7 and becomes true only in MapBool.
void StoreParam(const Param& param, const void* value, ParamValue& stored) {
    if (param.row.kind == ParamKind::Color) {
        Color c;
        std::memcpy(&c, value, sizeof c);
        stored.color = {static_cast<float>(ClampUnit(c.r)), static_cast<float>(ClampUnit(c.g)),
                        static_cast<float>(ClampUnit(c.b))};
        return;
    }
    double d;
    std::memcpy(&d, value, sizeof d);
    // Without this NaN would fail both comparisons below and be stored as it is.
    if (std::isnan(d)) d = 0.0;
    stored.number = d < param.min ? param.min : d > param.max ? param.max : d;
}

// Gives back the clamped value, not the one the host sent: 2.0 set on a 0..1 parameter reads as
// 1.0. value must have room for a Color or a double, according to the kind.
void LoadParam(const Param& param, const ParamValue& stored, void* value) {
    if (param.row.kind == ParamKind::Color)
        std::memcpy(value, &stored.color, sizeof stored.color);
    else
        std::memcpy(value, &stored.number, sizeof stored.number);
}

namespace {

// The displacement filter's. The values of the client's settings that a
// parameter sets (bit i: value i of the setting): the horizontal
// field (U) and the vertical one (V) share scales and drifts; the effect samples
// them at different places, so they still move pixels independently.
constexpr uint32_t kU = 1u << 0, kV = 1u << 1;      // amplitude, offset: U, V
constexpr uint32_t kDriftX = 1u << 0 | 1u << 2;     // UX, VX of UX, UY, VX, VY
constexpr uint32_t kDriftY = 1u << 1 | 1u << 3;     // UY, VY
// ApplyParams replaces only the values whose bits are set and keeps the rest. The three scale
// masks are 9, 18 and 36, which together cover all six values without overlap.
constexpr uint32_t kScaleX = 1u << 0 | 1u << 3;     // UX, VX of UX, UY, UT, VX, VY, VT
constexpr uint32_t kScaleY = 1u << 1 | 1u << 4;     // UY, VY
constexpr uint32_t kScaleTime = 1u << 2 | 1u << 5;  // UT, VT
constexpr uint32_t kOneValue = 1u;                  // a setting of one value

// The parameters in the order hosts number them.
constexpr ParamRow kDisplacementRows[] = {
    kFrameRateParam,
    kMillisecondsParam,
    SettingParam("amplitude x", "amplitude", kU, 0, 16, 6,
                 "horizontal displacement, about 2^(a-1) pixels at most"),
    SettingParam("amplitude y", "amplitude", kV, 0, 16, 6,
                 "vertical displacement, about 2^(a-1) pixels at most"),
    SettingParam("scale x", "scale", kScaleX, 0, 10, 5, "a noise cell is 2^k pixels wide"),
    SettingParam("scale y", "scale", kScaleY, 0, 10, 5, "a noise cell is 2^k pixels high"),
    SettingParam("time scale", "scale", kScaleTime, 0, 10, 4, "a noise cell lasts 2^k frames"),
    SettingParam("octaves", "octaves", kOneValue, 1, 8, 3, "noise octaves"),
    SettingParam("drift x", "drift", kDriftX, -16, 16, 0, "pixels per frame the fields move left"),
    SettingParam("drift y", "drift", kDriftY, -16, 16, 0, "pixels per frame the fields move up"),
    SettingParam("offset x", "offset", kU, -256, 256, 0, "constant horizontal shift in pixels"),
    SettingParam("offset y", "offset", kV, -256, 256, 0, "constant vertical shift in pixels"),
    SettingParam("seed", "seed", kOneValue, 1, 65535, 1, "noise pattern"),
};

// The palette filter's: X, Y (and T) of the settings of several values.
constexpr uint32_t kX = 1u << 0, kY = 1u << 1, kTime = 1u << 2;

// The colours and their switch are the filter's own, at kPaletteShadow and after.
constexpr ParamRow kPaletteRows[] = {
    kFrameRateParam,
    kMillisecondsParam,
    SettingParam("amplitude", "amplitude", kOneValue, 0, 12, 6,
                 "noise added to the luma, about 2^(a-1) levels at most"),
    SettingParam("scale x", "scale", kX, 0, 10, 4, "a noise cell is 2^k pixels wide"),
    SettingParam("scale y", "scale", kY, 0, 10, 4, "a noise cell is 2^k pixels high"),
    SettingParam("time scale", "scale", kTime, 0, 10, 3, "a noise cell lasts 2^k frames"),
    SettingParam("octaves", "octaves", kOneValue, 1, 8, 3, "noise octaves"),
    SettingParam("drift x", "drift", kX, -16, 16, 0, "pixels per frame the noise moves left"),
    SettingParam("drift y", "drift", kY, -16, 16, 0, "pixels per frame the noise moves up"),
    SettingParam("index offset", "index_offset", kOneValue, -255, 255, 0,
                 "added to every luma level before the lookup"),
    SettingParam("seed", "seed", kOneValue, 1, 65535, 1, "noise pattern"),
    OwnColor("shadow color", {0.05f, 0.03f, 0.20f}, "colour of luma 0"),
    OwnColor("midtone color", {0.80f, 0.25f, 0.32f}, "colour of luma 128 (three-colour gradient)"),
    OwnColor("highlight color", {1.00f, 0.92f, 0.55f}, "colour of luma 255"),
    OwnNumber("three colors", ParamKind::Bool, 1.0,
              "gradient shadow - midtone - highlight; off: shadow - highlight"),
};
// The palette colours are looked up by fixed index, so a row inserted before them would shift
// their places; this stops the build when the kinds no longer match.
static_assert(kPaletteRows[kPaletteShadow].kind == ParamKind::Color &&
                  kPaletteRows[kPaletteHighlight].kind == ParamKind::Color &&
                  kPaletteRows[kPaletteThreeColors].kind == ParamKind::Bool,
              "the colour parameters' places");

// The count is passed to MakeParams as the table's length; one too large would read past the end
// and one too small would drop rows.
static_assert(sizeof kDisplacementRows / sizeof kDisplacementRows[0] == kDisplacementParamCount,
              "one row per displacement parameter");
static_assert(sizeof kPaletteRows / sizeof kPaletteRows[0] == kPaletteParamCount,
              "one row per palette parameter");

}  // namespace

// Built on the first call, which C++ makes safe when several threads arrive at once. The vector is
// never changed afterwards, so the explanation pointers GetParamInfo hands to hosts stay valid.
const std::vector<Param>& DisplacementParams() {
    static const std::vector<Param> params = MakeParams(kDisplacementRows, kDisplacementParamCount);
    return params;
}

const std::vector<Param>& PaletteParams() {
    static const std::vector<Param> params = MakeParams(kPaletteRows, kPaletteParamCount);
    return params;
}

}  // namespace glint::f0r
