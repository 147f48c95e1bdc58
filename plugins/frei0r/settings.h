// Parameters of the two frei0r filters and their translation into effect settings.
//
// frei0r hands every number over as a double in [0, 1] (booleans as a double too,
// true from 0.5 up) and colours as three floats in [0, 1]. Each filter parameter
// maps linearly onto an integer range of an effect setting:
//
//     setting = lo + round(value x (hi - lo))
//
// after clamping the value into [0, 1] (NaN counts as 0), so a host may send any
// number without harm. The tables in settings.cpp list the ranges; each
// parameter's explanation, which hosts show to users, names its range too.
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

namespace glint::f0r {

// One colour of a frei0r colour parameter (same layout as f0r_param_color_t).
struct Color {
    float r;
    float g;
    float b;
};

enum class ParamKind { Bool, Double, Color };

struct ParamDescription {
    const char* name;
    ParamKind kind;
    const char* explanation;
    double number;  // default of a Bool or Double parameter
    Color color;    // default of a Color parameter
};

// The value a host has set; number for Bool and Double, color for Color.
struct ParamValue {
    double number;
    Color color;
};

// [0, 1]; NaN and values below 0 give 0, values above 1 give 1.
double ClampUnit(double value);
// lo + round(value x (hi - lo)) with value clamped into [0, 1].
int32_t MapRange(double value, int32_t lo, int32_t hi);
// frei0r's rule: true from 0.5 up.
bool MapBool(double value);
// round(component x 255) with the component clamped into [0, 1].
uint8_t MapColorComponent(float component);

// round(seconds x framesPerSecond) modulo 65536, seconds = time / 1000 when
// milliseconds is set. Negative times wrap like the effects' 32-bit counter;
// a time or rate that is not finite gives frame 0.
uint32_t FrameFromTime(double time, double framesPerSecond, bool milliseconds);

// Frame sizes the filters accept: 1 to kMaxFrameSide in each direction, with the
// frame's byte count within size_t. Other sizes make f0r_construct fail instead
// of overflowing a pitch or a buffer size.
constexpr uint32_t kMaxFrameSide = 32768;
bool ValidFrameSize(uint32_t width, uint32_t height);

// Sets values[i] to the default of params[i].
void SetDefaults(const ParamDescription* params, int count, ParamValue* values);
// Stores what a host passed for a parameter of the given kind, clamped.
void StoreParam(ParamKind kind, const void* param, ParamValue& value);
// Writes the stored value in the form of the given kind.
void LoadParam(ParamKind kind, const ParamValue& value, void* param);

// Both filters begin with the two timing parameters.
enum TimingParam : int { kFrameRate = 0, kMilliseconds = 1 };
// framesPerSecond = 100 x value.
constexpr double kMaxFramesPerSecond = 100.0;

// ------------------------------------------------------------ displacement
enum DisplacementParam : int {
    kDisplaceFrameRate = kFrameRate,
    kDisplaceMilliseconds = kMilliseconds,
    kDisplaceAmplitudeX,
    kDisplaceAmplitudeY,
    kDisplaceScaleX,
    kDisplaceScaleY,
    kDisplaceTimeScale,
    kDisplaceOctaves,
    kDisplaceDriftX,
    kDisplaceDriftY,
    kDisplaceOffsetX,
    kDisplaceOffsetY,
    kDisplaceSeed,
    kDisplaceParamCount
};
extern const ParamDescription kDisplacementParams[kDisplaceParamCount];

// Settings of the displacement effect. The horizontal field (U) and the vertical
// one (V) share scales and drifts; the effect samples them at different places,
// so they still move pixels independently.
struct DisplacementSettings {
    double framesPerSecond;
    bool milliseconds;
    int32_t amplitudeU;  // 0..16
    int32_t amplitudeV;  // 0..16
    int32_t scaleX;      // 0..10, both fields
    int32_t scaleY;      // 0..10, both fields
    int32_t scaleTime;   // 0..10, both fields
    int32_t octaves;     // 1..8
    int32_t driftX;      // -16..16, both fields
    int32_t driftY;      // -16..16, both fields
    int32_t offsetU;     // -256..256
    int32_t offsetV;     // -256..256
    uint32_t seed;       // 1..65535
};
DisplacementSettings DisplacementFromParams(const ParamValue* values);

// ----------------------------------------------------------- palette noise
enum PaletteParam : int {
    kPaletteFrameRate = kFrameRate,
    kPaletteMilliseconds = kMilliseconds,
    kPaletteAmplitude,
    kPaletteScaleX,
    kPaletteScaleY,
    kPaletteTimeScale,
    kPaletteOctaves,
    kPaletteDriftX,
    kPaletteDriftY,
    kPaletteIndexOffset,
    kPaletteSeed,
    kPaletteShadow,
    kPaletteMidtone,
    kPaletteHighlight,
    kPaletteThreeColors,
    kPaletteParamCount
};
extern const ParamDescription kPaletteParams[kPaletteParamCount];

struct PaletteSettings {
    double framesPerSecond;
    bool milliseconds;
    int32_t amplitude;     // 0..12
    int32_t scaleX;        // 0..10
    int32_t scaleY;        // 0..10
    int32_t scaleTime;     // 0..10
    int32_t octaves;       // 1..8
    int32_t driftX;        // -16..16
    int32_t driftY;        // -16..16
    int32_t indexOffset;   // -255..255
    uint32_t seed;         // 1..65535
    uint8_t shadow[3];     // red, green, blue of index 0
    uint8_t midtone[3];    // of index 128 when threeColors
    uint8_t highlight[3];  // of index 255
    bool threeColors;
};
PaletteSettings PaletteFromParams(const ParamValue* values);

}  // namespace glint::f0r
