/*
 * Builds the table of shared options and completes the settings parsed with it. Each row's
 * callback checks its text, stores the value in Settings and returns a refusal message, or "" on
 * success. ParseLine first resets the settings for the chosen effect and then calls the rows in
 * command-line order. FinishSettings has to come after that, because it relies on the flags that
 * record which options were given explicitly.
 */
#include "client/options.h"

#include "client/demo.h"
#include "client/image.h"
#include "client/parse.h"

namespace glint::client {

const char* EffectName(Effect effect) {
    return effect == Effect::kPalette ? "palette" : "displacement";
}

// Leaves *effect alone when the name is unknown. ParseLine counts on this: it passes the same
// variable for every word, so a later word that names no effect must not disturb the one already
// found.
bool EffectFromName(const std::string& name, Effect* effect) {
    if (name == "palette") {
        *effect = Effect::kPalette;
        return true;
    }
    if (name == "displacement") {
        *effect = Effect::kDisplacement;
        return true;
    }
    return false;
}

void ResetSettings(Settings& settings, Effect effect) {
    // The effect is set after the assignment, which would otherwise put it back to the default.
    // For a target that extends Settings, only the Settings part is reset.
    settings = Settings{};
    settings.effect = effect;
}

namespace {

using Row = OptionRow<Settings>;

// Checks only that the name isn't empty, as in "--input="; the file isn't opened here.
std::string FileName(const std::string& option, const std::string& value, std::string* out) {
    if (value.empty()) return option + ": empty file name";
    *out = value;
    return "";
}

std::string ParseSize(const std::string& option, const std::string& text, Settings& s) {
    // The split is at the first x, so a hexadecimal height works but a hexadecimal width doesn't:
    // "320x0x10" is 320 by 16, while "0x140x240" yields a width of 0 and is refused.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return option + ": expected WIDTHxHEIGHT, got '" + text + "'";
    int64_t width = 0, height = 0;
    std::string failure = IntegerIn(option, text.substr(0, x), 1, kMaxDimension, &width);
    if (failure.empty()) failure = IntegerIn(option, text.substr(x + 1), 1, kMaxDimension, &height);
    // Nothing is stored until both numbers have passed, so a refusal never leaves half a size
    // behind.
    if (!failure.empty()) return failure;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    // Tells an explicit 320x240 from the default, which FinishSettings needs to know.
    s.sizeGiven = true;
    return "";
}

// A row of the effects' settings tables, for whichever effect is chosen.
Row SettingOption(const std::string& option) {
    // Looks in both effects' tables, since a setting may belong to one or to both. The option must
    // be in at least one of them: when p is null, d is dereferenced below. If both have it, the
    // palette effect's value name and help text are shown.
    const SettingRow<PaletteNoiseSettings>* p = FindSetting<PaletteNoiseSettings>(option);
    const SettingRow<DisplacementSettings>* d = FindSetting<DisplacementSettings>(option);
    const Applies applies = p && d ? Applies::kBoth
                            : p    ? Applies::kPaletteOnly
                                   : Applies::kDisplacementOnly;
    const Section section = p && d ? Section::kBothEffects
                            : p    ? Section::kPaletteOnly
                                   : Section::kDisplacementOnly;
    const char* valueName = p ? p->valueName : d->valueName;
    const char* help = p ? p->help : d->help;
    return Row{option,
               "",
               valueName,
               applies,
               section,
               help,
               [option](Settings& s, const std::string& value) {
                   // The effect is read when the option is applied, not when the row is built.
                   // ParseLine has by then set it and refused options of the other effect. The
                   // lambda holds its own copy of the name because the row outlives this call.
                   std::string failure = s.effect == Effect::kPalette
                                             ? SetFromText(s.paletteNoise, option, value)
                                             : SetFromText(s.displacement, option, value);
                   // Set even if the given value equals the default, so that FinishSettings
                   // doesn't replace an explicit choice.
                   if (failure.empty() && option == "--octaves") s.octavesGiven = true;
                   if (failure.empty() && option == "--transparency") s.transparencyGiven = true;
                   return failure;
               }};
}

// The order of the push_back calls is the order of the help, which is why the rows taken from the
// settings tables are mixed in among those written out here.
std::vector<Row> MakeSharedOptions() {
    std::vector<Row> rows;
    rows.push_back(
        {"--input", "", "FILE", Applies::kBoth, Section::kInput,
         "PNG to animate instead of the built-in demo picture. The\n"
         "palette effect takes a palette (indexed) or grey PNG, or\n"
         "any PNG with --ramp; the displacement effect any PNG.",
         [](Settings& s, const std::string& v) { return FileName("--input", v, &s.input); }});
    // The empty value name marks an option without a value: ParseLine refuses "--ramp=1", and the
    // callback ignores its text argument.
    rows.push_back({"--ramp", "", "", Applies::kPaletteOnly, Section::kInput,
                    "palette effect: sort the picture's colours from dark to\n"
                    "light and renumber its indices, so that the noise moves\n"
                    "each pixel to a slightly lighter or darker colour. Use it\n"
                    "for any picture whose palette is not already such a ramp:\n"
                    "a quantised PNG (FFmpeg's palettegen, an image editor's\n"
                    "\"indexed\" mode) otherwise turns into colour garbage. With\n"
                    "it a true-colour PNG is quantised to 256 colours along\n"
                    "the ramp. At amplitude 0 the picture is unchanged.",
                    [](Settings& s, const std::string&) {
                        s.ramp = true;
                        return std::string();
                    }});
    rows.push_back({"--size", "", "WxH", Applies::kBoth, Section::kInput,
                    "frame size (default 320x240; the displacement effect may\n"
                    "differ from its --input, the palette effect may not)",
                    [](Settings& s, const std::string& v) { return ParseSize("--size", v, s); }});
    rows.push_back({"--start", "", "N", Applies::kBoth, Section::kOutput,
                    "frame counter of the first frame (default 0)",
                    [](Settings& s, const std::string& v) {
                        int64_t start = 0;
                        // A 64-bit temporary can hold the whole unsigned range up to UINT32_MAX.
                        // Whether start and frames fit together is left to CheckAnimationRange,
                        // since either option may come first.
                        std::string failure = IntegerIn("--start", v, 0, UINT32_MAX, &start);
                        if (failure.empty()) s.start = static_cast<uint32_t>(start);
                        return failure;
                    }});
    rows.push_back({"--frames", "", "N", Applies::kBoth, Section::kOutput,
                    "frames N .. N+frames-1 of the animation (default 48)",
                    [](Settings& s, const std::string& v) {
                        int64_t frames = 0;
                        std::string failure = IntegerIn("--frames", v, 1, kMaxFrames, &frames);
                        if (failure.empty()) s.frames = static_cast<int>(frames);
                        return failure;
                    }});
    rows.push_back({"--fps", "", "R", Applies::kBoth, Section::kOutput,
                    "frames per second, 0.1 .. 100 (default 24)",
                    [](Settings& s, const std::string& v) {
                        return DecimalIn("--fps", v, kMinFps, kMaxFps, &s.fps);
                    }});
    for (const char* option : {"--seed", "--type", "--octaves", "--rect", "--amplitude", "--drift",
                               "--scale", "--index-offset"})
        rows.push_back(SettingOption(option));
    // Joined once, as "fire, ocean, rainbow, grey", for the refusal message. The callback keeps a
    // copy because it outlives this function.
    std::string names;
    for (const std::string& n : BuiltinPaletteNames()) names += (names.empty() ? "" : ", ") + n;
    rows.push_back({"--palette", "", "NAME", Applies::kPaletteOnly, Section::kPaletteOnly,
                    "built-in palette: fire, ocean, rainbow or grey; replaces\n"
                    "the palette of an --input picture (after --ramp)\n"
                    "(default fire for the demo)",
                    [names](Settings& s, const std::string& v) {
                        for (const std::string& n : BuiltinPaletteNames()) {
                            // The match is exact, including case. An unknown name is refused here
                            // as a message, before BuiltinPalette could throw for it.
                            if (n == v) {
                                s.palette = v;
                                // An explicit std::string, because all returns of the lambda must
                                // deduce the same type.
                                return std::string();
                            }
                        }
                        return "--palette: unknown palette '" + v + "' (" + names + ")";
                    }});
    rows.push_back(SettingOption("--transparency"));
    rows.push_back(SettingOption("--color-key"));
    rows.push_back({"--background", "", "FILE", Applies::kPaletteOnly, Section::kPaletteOnly,
                    "background PNG, at least the frame's size (turns\n"
                    "--transparency 1 on); without one, transparency 1 uses a\n"
                    "built-in picture with windows in the colour key",
                    [](Settings& s, const std::string& v) {
                        // Only stores the name. Transparency is turned on in FinishSettings, as a
                        // --transparency option may still follow on the command line.
                        return FileName("--background", v, &s.background);
                    }});
    rows.push_back(SettingOption("--reserved-flag"));
    rows.push_back(SettingOption("--offset"));
    return rows;
}

}  // namespace

const std::vector<OptionRow<Settings>>& SharedOptions() {
    // Built on the first call and kept until the program ends, so pointers from FindSharedOption
    // stay valid. That function returns null for an unknown name.
    static const std::vector<Row> rows = MakeSharedOptions();
    return rows;
}

const OptionRow<Settings>* FindSharedOption(const std::string& name) {
    return detail::FindRow(SharedOptions(), name);
}

// Fills in the dependent defaults first and then checks, so that the checks see the final values.
// A background without --transparency gives transparency 1, whereas an explicit --transparency 0
// stays 0. Returns the first refusal, or "".
std::string FinishSettings(Settings& s) {
    std::string failure;
    if (s.effect == Effect::kPalette) {
        if (!s.octavesGiven) UseTypeOctaves(s.paletteNoise);
        // A background is only seen through the colour key.
        if (!s.background.empty() && !s.transparencyGiven) s.paletteNoise.transparency = 1;
        failure = CheckSettings(s.paletteNoise, !s.transparencyGiven);
    } else {
        if (!s.octavesGiven) UseTypeOctaves(s.displacement);
        failure = CheckSettings(s.displacement);
    }
    if (!failure.empty()) return failure;
    // Refused even if the size happens to match, since the picture isn't read here. The
    // displacement effect may combine both options.
    if (!s.input.empty() && s.sizeGiven && s.effect == Effect::kPalette)
        return "--size: the palette effect renders at the size of its --input picture";
    return "";
}

std::string CheckAnimationRange(uint32_t start, int frames) {
    // Added in 64 bits, because the sum can pass the 32-bit counter: start 4294967295 with 1 frame
    // still fits, with 2 frames the last would be 4294967296. Needs frames to be at least 1, which
    // --frames ensures.
    const uint64_t last = static_cast<uint64_t>(start) + static_cast<uint64_t>(frames) - 1;
    if (last <= UINT32_MAX) return "";
    return "--start: frames " + std::to_string(start) + " .. " + std::to_string(last) +
           " pass the last frame counter " + std::to_string(UINT32_MAX);
}

}  // namespace glint::client
