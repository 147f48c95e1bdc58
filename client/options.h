// The options that every front door shares (glintfx-render's command line, the
// playground's page, which hands the module the same words): the effect, its
// settings, the picture and the animation. One row per option: its name, value,
// the effect it applies to, its help text and how it is stored. A front door
// with options of its own (the tool's outputs) adds rows of its own and parses
// them together, so that each option is read, checked and explained once.
#ifndef GLINTFX_CLIENT_OPTIONS_H
#define GLINTFX_CLIENT_OPTIONS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/settings.h"

namespace glint::client {

enum class Effect { kPalette, kDisplacement };

// The animation's limits: --frames 1 .. kMaxFrames, --fps kMinFps .. kMaxFps.
constexpr int kMaxFrames = 65536;
constexpr double kMinFps = 0.1;
constexpr double kMaxFps = 100.0;

// "palette" or "displacement", the effect words of the command line.
const char* EffectName(Effect effect);
bool EffectFromName(const std::string& name, Effect* effect);

struct Settings {
    Effect effect = Effect::kPalette;
    PaletteNoiseSettings paletteNoise;
    DisplacementSettings displacement;

    std::string input;       // empty: the built-in demo picture
    std::string background;  // palette effect; empty: built-in when transparency is on
    std::string palette;     // built-in palette name; empty: the input's or "fire"
    // Palette effect: reorder the input's palette dark to light (true-colour
    // input is quantised along that ramp).
    bool ramp = false;

    bool sizeGiven = false;
    int width = 320;
    int height = 240;

    uint32_t start = 0;  // frame counter of the animation's first frame
    int frames = 48;
    double fps = 24.0;

    bool octavesGiven = false;
    bool transparencyGiven = false;

    // The chosen effect's rectangle.
    const std::optional<Rect>& rect() const {
        return effect == Effect::kPalette ? paletteNoise.rect : displacement.rect;
    }
};

enum class Applies { kBoth, kPaletteOnly, kDisplacementOnly };

// Where an option stands in the help.
enum class Section { kInput, kOutput, kBothEffects, kPaletteOnly, kDisplacementOnly, kLibrary };

template <class Target>
struct OptionRow {
    std::string name;       // "--output"
    std::string shortName;  // "-o"; empty: none
    std::string valueName;  // "FILE"; empty: the option takes no value
    Applies applies;
    Section section;
    std::string help;  // lines joined by '\n'
    // Stores the value; returns the message of a refusal, else "".
    std::function<std::string(Target&, const std::string&)> apply;
};

// The shared options, in the order of the tool's help.
const std::vector<OptionRow<Settings>>& SharedOptions();
const OptionRow<Settings>* FindSharedOption(const std::string& name);

// A shared row for a front door whose target extends Settings.
template <class Target>
OptionRow<Target> Lift(const OptionRow<Settings>& row) {
    auto apply = row.apply;
    return OptionRow<Target>{row.name,
                             row.shortName,
                             row.valueName,
                             row.applies,
                             row.section,
                             row.help,
                             [apply](Target& target, const std::string& value) {
                                 return apply(static_cast<Settings&>(target), value);
                             }};
}

// Every shared setting at its default, for this effect.
void ResetSettings(Settings& settings, Effect effect);

// Parses the words of a command line (without the program's name): the effect
// word anywhere (it decides the defaults and which options exist), then
// --name VALUE, --name=VALUE or a short name and its value, in order; a later
// option overrides an earlier one. Returns the first refusal's message.
template <class Target>
std::string ParseLine(const std::vector<std::string>& args,
                      const std::vector<OptionRow<Target>>& rows, Target& target);

// The checks and consequences that follow parsing: types 1 and 2 take one
// octave unless told otherwise, a background turns transparency on, the
// effect's combinations, and a palette --input fixes the frame size.
std::string FinishSettings(Settings& settings);

// The animation's frames, start .. start + frames - 1, within the frame counter.
std::string CheckAnimationRange(uint32_t start, int frames);

// ---- the parse loop

namespace detail {
template <class Target>
const OptionRow<Target>* FindRow(const std::vector<OptionRow<Target>>& rows,
                                 const std::string& name) {
    for (const OptionRow<Target>& row : rows) {
        if (name == row.name || (!row.shortName.empty() && name == row.shortName)) return &row;
    }
    return nullptr;
}
}  // namespace detail

template <class Target>
std::string ParseLine(const std::vector<std::string>& args,
                      const std::vector<OptionRow<Target>>& rows, Target& target) {
    Effect effect = Effect::kPalette;
    int effectWords = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        if (arg.size() > 1 && arg[0] == '-') {
            const OptionRow<Target>* row = detail::FindRow(rows, arg.substr(0, arg.find('=')));
            if (row != nullptr && !row->valueName.empty() && arg.find('=') == std::string::npos)
                ++i;
            continue;
        }
        if (EffectFromName(arg, &effect) && ++effectWords > 1) return "more than one effect named";
    }
    ResetSettings(target, effect);

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Effect word;
        if (EffectFromName(arg, &word)) continue;
        if (arg.size() < 2 || arg[0] != '-') {
            return "unexpected argument '" + arg + "' (the effect is 'palette' or 'displacement')";
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        size_t eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionRow<Target>* row = detail::FindRow(rows, name);
        if (row == nullptr) return "unknown option '" + arg + "'";
        name = row->name;
        if (row->applies == Applies::kPaletteOnly && effect != Effect::kPalette)
            return name + " applies to the palette effect only";
        if (row->applies == Applies::kDisplacementOnly && effect != Effect::kDisplacement)
            return name + " applies to the displacement effect only";
        const bool takesValue = !row->valueName.empty();
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return name + ": missing value";
            value = args[++i];
        } else if (!takesValue && inlineValue) {
            return name + " takes no value";
        }
        std::string failure = row->apply(target, value);
        if (!failure.empty()) return failure;
    }
    return "";
}

}  // namespace glint::client

#endif
