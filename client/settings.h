// The settings of each effect, one struct per effect with the defaults, and one
// table of rows per effect: name, option, value count, range, the interface call
// that applies it and its help text. Every front door (glintfx-render, the
// playground's module, the Python binding) sets, checks and applies settings
// through these, so all give the same defaults, ranges and messages. The rows
// are in setting_rows.cpp; applying settings to an effect is configure.h.
//
// Messages are the tool's: a failing function returns the one-line text, an
// accepted value gives an empty one.
#ifndef GLINTFX_CLIENT_SETTINGS_H
#define GLINTFX_CLIENT_SETTINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glintfx.h"

namespace glint::client {

// Right and bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Defaults chosen by looking at the results: slow, smooth motion that shows
// every setting at work without saturating the picture.
struct PaletteNoiseSettings {
    uint32_t seed = 7;
    int32_t type = 17;
    int32_t octaves = 4;
    int32_t amplitude = 8;
    std::array<int32_t, 3> scale{3, 3, 3};  // x, y, time exponents
    std::array<int32_t, 2> drift{0, 2};     // columns, rows per frame
    std::optional<Rect> rect;               // none: the whole frame
    int32_t indexOffset = 0;
    int32_t transparency = 0;  // 0 or 1
    uint32_t colorKey = 0;     // 0x000000 .. 0xFFFFFF
    int32_t reservedFlag = 0;  // 0 or 1
};

struct DisplacementSettings {
    uint32_t seed = 7;
    int32_t type = 18;
    int32_t octaves = 3;
    std::array<int32_t, 2> amplitude{6, 6};          // U, V
    std::array<int32_t, 2> offset{0, 0};             // U, V
    std::array<int32_t, 4> drift{1, 0, 0, 1};        // UX, UY, VX, VY
    std::array<int32_t, 6> scale{5, 5, 4, 5, 5, 4};  // UX, UY, UT, VX, VY, VT
    std::optional<Rect> rect;
};

// How a row's values are checked beyond their range.
enum class SettingKind {
    kInteger,   // one value
    kList,      // comma-separated values
    kType,      // one of 1, 2, 17, 18
    kRect,      // left <= right, top <= bottom; optional
    kColorKey,  // an RGB colour: a top byte is refused with its own words
};

template <class S>
struct SettingRow {
    const char* name;       // "index_offset"
    const char* option;     // "--index-offset"
    const char* valueName;  // "N", "X,Y,T": the option's value in the help
    // Value counts accepted; a shorter form is repeated to fill `width`
    // ("--amplitude 6" sets both fields of the displacement effect).
    std::array<uint8_t, 2> counts;
    size_t width;  // values stored
    int64_t lo, hi;
    SettingKind kind;
    const char* call;  // the interface call that applies it
    const char* help;  // glintfx-render's words, lines joined by '\n'
    // The stored values (0 for an unset rectangle) and their store.
    size_t (*get)(const S&, int64_t* values);
    void (*set)(S&, const int64_t* values);
};

const std::vector<SettingRow<PaletteNoiseSettings>>& PaletteNoiseRows();
const std::vector<SettingRow<DisplacementSettings>>& DisplacementRows();

template <class S>
const std::vector<SettingRow<S>>& Rows();
template <>
inline const std::vector<SettingRow<PaletteNoiseSettings>>& Rows<PaletteNoiseSettings>() {
    return PaletteNoiseRows();
}
template <>
inline const std::vector<SettingRow<DisplacementSettings>>& Rows<DisplacementSettings>() {
    return DisplacementRows();
}

// The row of a name ("index_offset") or option ("--index-offset"); null if none.
template <class S>
const SettingRow<S>* FindSetting(const std::string& nameOrOption);

// Sets one setting from its option's text ("3,3,2"); refused values leave the
// settings as they were.
template <class S>
std::string SetFromText(S& settings, const std::string& nameOrOption, const std::string& text);
// The same from integers, with the same checks and messages.
template <class S>
std::string SetFromIntegers(S& settings, const std::string& nameOrOption,
                            const std::vector<int64_t>& values);

// The stored values as the option writes them ("3,3,3"; "" for no rectangle).
template <class S>
std::string ValueText(const S& settings, const SettingRow<S>& row);

// Types 1 and 2 allow one octave: when no octave count is given, they take 1.
template <class S>
void UseTypeOctaves(S& settings);

// The checks that follow setting: combinations the effect refuses.
// `transparencyFromBackground` words the message for a transparency that a
// background picture turned on.
std::string CheckSettings(const PaletteNoiseSettings& settings,
                          bool transparencyFromBackground = false);
std::string CheckSettings(const DisplacementSettings& settings);
// The rectangle inside a frame of this size.
std::string CheckRectFits(const std::optional<Rect>& rect, int width, int height);
// A background picture (named by its file) at least the frame's size.
std::string CheckBackgroundCovers(const std::string& name, int backgroundWidth,
                                  int backgroundHeight, int width, int height);
// Types 1 and 2 allow one octave only.
bool OneOctaveOnly(int32_t type);
// What an effect type renders, in a few words; "" for a value that is none.
const char* EffectTypeText(int32_t type);

}  // namespace glint::client

// Applying the settings to an effect (Configure, ApplyRect), for every user of
// this header.
#include "client/configure.h"

#endif
