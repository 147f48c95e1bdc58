/*
 * Clamps what a frei0r host sends and turns it into integer effect settings. Values live in an
 * array of ParamValue indexed by the parameter enums: SetDefaults fills it, StoreParam and
 * LoadParam exchange single entries with the host, and the two FromParams functions read the whole
 * array into a settings struct. Clamping happens on storing and again on mapping, so an entry
 * written some other way still maps into range.
 */
#include "plugins/frei0r/settings.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace glint::f0r {

// The order of the tests matters: NaN fails both comparisons and so reaches the last line.
double ClampUnit(double value) {
    if (value > 1.0) return 1.0;
    if (value >= 0.0) return value;
    return 0.0;  // negative or NaN
}

// Halves round away from zero before lo is added. For example 0.25 on 1..8 gives 1 + round(1.75) =
// 3, and 0.5 on -16..16 gives -16 + 16 = 0.
int32_t MapRange(double value, int32_t lo, int32_t hi) {
    const double span = static_cast<double>(hi) - static_cast<double>(lo);
    return lo + static_cast<int32_t>(std::lround(ClampUnit(value) * span));
}

bool MapBool(double value) {
    return ClampUnit(value) >= 0.5;
}

uint8_t MapColorComponent(float component) {
    return static_cast<uint8_t>(std::lround(ClampUnit(component) * 255.0));
}

// At 25 frames per second a time of 40 with milliseconds set is 0.04 s and gives frame 1; -0.04 s
// gives -1, which wraps to 65535.
uint32_t FrameFromTime(double time, double framesPerSecond, bool milliseconds) {
    const double seconds = milliseconds ? time / 1000.0 : time;
    double frame = std::round(seconds * framesPerSecond);
    // Infinity and NaN must leave here, since converting either to an integer is undefined.
    if (!std::isfinite(frame)) return 0;
    frame = std::fmod(frame, 65536.0);  // exact for every finite double
    // fmod keeps the sign of its first argument, so one addition brings a negative frame into
    // 0..65535.
    if (frame < 0.0) frame += 65536.0;
    return static_cast<uint32_t>(frame);
}

// The largest frame, 32768 x 32768 x 4, is 2^32 bytes; without the 64-bit cast that product would
// wrap to 0 and pass the test.
bool ValidFrameSize(uint32_t width, uint32_t height) {
    if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
    // The frame's byte count must fit in a size_t (on a 32-bit system it may not).
    return static_cast<uint64_t>(width) * height * 4 <= std::numeric_limits<size_t>::max();
}

void SetDefaults(const ParamDescription* params, int count, ParamValue* values) {
    for (int i = 0; i < count; ++i) {
        values[i].number = params[i].number;
        values[i].color = params[i].color;
    }
}

// memcpy reads the untyped host pointer without assuming its alignment. A Bool takes the number
// branch and is kept as a double, so 0.3 stays 0.3 until MapBool makes it false.
void StoreParam(ParamKind kind, const void* param, ParamValue& value) {
    if (kind == ParamKind::Color) {
        Color c;
        std::memcpy(&c, param, sizeof c);
        value.color = {static_cast<float>(ClampUnit(c.r)), static_cast<float>(ClampUnit(c.g)),
                       static_cast<float>(ClampUnit(c.b))};
    } else {
        double d;
        std::memcpy(&d, param, sizeof d);
        value.number = ClampUnit(d);
    }
}

// Gives back the clamped value: 1.5 stored reads back as 1.0.
void LoadParam(ParamKind kind, const ParamValue& value, void* param) {
    if (kind == ParamKind::Color)
        std::memcpy(param, &value.color, sizeof value.color);
    else
        std::memcpy(param, &value.number, sizeof value.number);
}

namespace {

constexpr Color kNoColor{0, 0, 0};

// Both tables start with the two timing entries, because FramesPerSecond reads the rate at the
// same index for either filter.
constexpr ParamDescription kFrameRateParam{
    "frame rate", ParamKind::Double,
    "animation steps per second = 100 x value; 0.25 for 25 frames per second", 0.25, kNoColor};
constexpr ParamDescription kMillisecondsParam{
    "milliseconds", ParamKind::Bool,
    "the host's time is in milliseconds (FFmpeg) instead of seconds", 0.0, kNoColor};

double FramesPerSecond(const ParamValue* values) {
    return ClampUnit(values[kFrameRate].number) * kMaxFramesPerSecond;
}

void ColorBytes(const Color& c, uint8_t out[3]) {
    out[0] = MapColorComponent(c.r);
    out[1] = MapColorComponent(c.g);
    out[2] = MapColorComponent(c.b);
}

}  // namespace

// Rows must stand in the order of DisplacementParam, and the ranges in the texts must match those
// in DisplacementFromParams. Defaults are host values: 0.375 on 0..16 is amplitude 6, and 0.5 on
// 0..10 is a cell of 2^5 = 32 pixels.
const ParamDescription kDisplacementParams[kDisplaceParamCount] = {
    kFrameRateParam,
    kMillisecondsParam,
    {"amplitude x", ParamKind::Double,
     "horizontal displacement, 0..16 (about 2^(a-1) pixels at most)", 0.375, kNoColor},
    {"amplitude y", ParamKind::Double,
     "vertical displacement, 0..16 (about 2^(a-1) pixels at most)", 0.375, kNoColor},
    {"scale x", ParamKind::Double, "width of a noise cell, 2^(0..10) pixels", 0.5, kNoColor},
    {"scale y", ParamKind::Double, "height of a noise cell, 2^(0..10) pixels", 0.5, kNoColor},
    {"time scale", ParamKind::Double, "length of a noise cell, 2^(0..10) frames", 0.4, kNoColor},
    {"octaves", ParamKind::Double, "noise octaves, 1..8", 0.25, kNoColor},
    {"drift x", ParamKind::Double, "pixels per frame the field moves left, -16..16", 0.5, kNoColor},
    {"drift y", ParamKind::Double, "pixels per frame the field moves up, -16..16", 0.5, kNoColor},
    {"offset x", ParamKind::Double, "constant horizontal shift, -256..256 pixels", 0.5, kNoColor},
    {"offset y", ParamKind::Double, "constant vertical shift, -256..256 pixels", 0.5, kNoColor},
    {"seed", ParamKind::Double, "noise pattern, 1..65535", 0.0, kNoColor},
};

// Rows follow PaletteParam. A row left out would still compile and leave a zeroed entry at the
// end.
const ParamDescription kPaletteParams[kPaletteParamCount] = {
    kFrameRateParam,
    kMillisecondsParam,
    {"amplitude", ParamKind::Double,
     "noise added to the luma, 0..12 (about 2^(a-1) levels at most)", 0.5, kNoColor},
    {"scale x", ParamKind::Double, "width of a noise cell, 2^(0..10) pixels", 0.4, kNoColor},
    {"scale y", ParamKind::Double, "height of a noise cell, 2^(0..10) pixels", 0.4, kNoColor},
    {"time scale", ParamKind::Double, "length of a noise cell, 2^(0..10) frames", 0.3, kNoColor},
    {"octaves", ParamKind::Double, "noise octaves, 1..8", 0.25, kNoColor},
    {"drift x", ParamKind::Double, "pixels per frame the noise moves left, -16..16", 0.5, kNoColor},
    {"drift y", ParamKind::Double, "pixels per frame the noise moves up, -16..16", 0.5, kNoColor},
    {"index offset", ParamKind::Double, "added to every luma level, -255..255", 0.5, kNoColor},
    {"seed", ParamKind::Double, "noise pattern, 1..65535", 0.0, kNoColor},
    {"shadow color", ParamKind::Color, "colour of luma 0", 0.0, {0.05f, 0.03f, 0.20f}},
    {"midtone color",
     ParamKind::Color,
     "colour of luma 128 (three-colour gradient)",
     0.0,
     {0.80f, 0.25f, 0.32f}},
    {"highlight color", ParamKind::Color, "colour of luma 255", 0.0, {1.00f, 0.92f, 0.55f}},
    {"three colors", ParamKind::Bool,
     "gradient shadow - midtone - highlight; off: shadow - highlight", 1.0, kNoColor},
};

DisplacementSettings DisplacementFromParams(const ParamValue* v) {
    DisplacementSettings s{};
    s.framesPerSecond = FramesPerSecond(v);
    s.milliseconds = MapBool(v[kDisplaceMilliseconds].number);
    s.amplitudeU = MapRange(v[kDisplaceAmplitudeX].number, 0, 16);
    s.amplitudeV = MapRange(v[kDisplaceAmplitudeY].number, 0, 16);
    s.scaleX = MapRange(v[kDisplaceScaleX].number, 0, 10);
    s.scaleY = MapRange(v[kDisplaceScaleY].number, 0, 10);
    s.scaleTime = MapRange(v[kDisplaceTimeScale].number, 0, 10);
    s.octaves = MapRange(v[kDisplaceOctaves].number, 1, 8);
    s.driftX = MapRange(v[kDisplaceDriftX].number, -16, 16);
    s.driftY = MapRange(v[kDisplaceDriftY].number, -16, 16);
    s.offsetU = MapRange(v[kDisplaceOffsetX].number, -256, 256);
    s.offsetV = MapRange(v[kDisplaceOffsetY].number, -256, 256);
    s.seed = static_cast<uint32_t>(MapRange(v[kDisplaceSeed].number, 1, 65535));
    return s;
}

PaletteSettings PaletteFromParams(const ParamValue* v) {
    PaletteSettings s{};
    s.framesPerSecond = FramesPerSecond(v);
    s.milliseconds = MapBool(v[kPaletteMilliseconds].number);
    s.amplitude = MapRange(v[kPaletteAmplitude].number, 0, 12);
    s.scaleX = MapRange(v[kPaletteScaleX].number, 0, 10);
    s.scaleY = MapRange(v[kPaletteScaleY].number, 0, 10);
    s.scaleTime = MapRange(v[kPaletteTimeScale].number, 0, 10);
    s.octaves = MapRange(v[kPaletteOctaves].number, 1, 8);
    s.driftX = MapRange(v[kPaletteDriftX].number, -16, 16);
    s.driftY = MapRange(v[kPaletteDriftY].number, -16, 16);
    s.indexOffset = MapRange(v[kPaletteIndexOffset].number, -255, 255);
    s.seed = static_cast<uint32_t>(MapRange(v[kPaletteSeed].number, 1, 65535));
    // The default shadow (0.05, 0.03, 0.20) becomes the bytes 13, 8, 51.
    ColorBytes(v[kPaletteShadow].color, s.shadow);
    ColorBytes(v[kPaletteMidtone].color, s.midtone);
    ColorBytes(v[kPaletteHighlight].color, s.highlight);
    s.threeColors = MapBool(v[kPaletteThreeColors].number);
    return s;
}

}  // namespace glint::f0r
