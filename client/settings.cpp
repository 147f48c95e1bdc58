/*
 * Turns option text into checked fields of a settings struct and back, driven by the table that
 * Rows<S>() returns. SetFromText finds the row, parses and checks by its kind, and writes through
 * row->set as its last step; SetFromIntegers joins its numbers into text and takes the same path.
 * ValueText goes the other way through row.get. Rules that span several settings, or need a frame
 * size, are left to the Check functions, which a caller runs once the settings are in place.
 */
#include "client/settings.h"

#include <cstdio>
#include <cstring>

#include "client/parse.h"

namespace glint::client {

template <class S>
const SettingRow<S>* FindSetting(const std::string& nameOrOption) {
    // The loop variable is a reference, so the returned pointer aims at the table's own element
    // and outlives this call.
    for (const SettingRow<S>& row : Rows<S>()) {
        if (nameOrOption == row.name || nameOrOption == row.option) return &row;
    }
    return nullptr;
}

template <class S>
std::string SetFromText(S& settings, const std::string& nameOrOption, const std::string& text) {
    const SettingRow<S>* row = FindSetting<S>(nameOrOption);
    if (row == nullptr) return "unknown setting '" + nameOrOption + "'";
    const std::string option = row->option;
    std::vector<int64_t> values;
    std::string failure;
    switch (row->kind) {
        case SettingKind::kInteger:
        case SettingKind::kType:
        case SettingKind::kColorKey: {
            if (row->kind == SettingKind::kColorKey) {
                // The keyed renderers compare the background's 24 colour bits with
                // the whole key: a key with a top byte would match no pixel.
                int64_t key = 0;
                // Runs before the range check only to give its own message: 0x1000000 stops here,
                // while text that does not parse goes on to IntegerIn, which words that failure.
                if (ParseInteger(text, &key) == Parsed::kOk && key > 0xFFFFFF) {
                    return option + ": " + text +
                           " is out of range 0x000000..0xFFFFFF (the key is an RGB colour)";
                }
            }
            int64_t value = 0;
            failure = IntegerIn(option, text, row->lo, row->hi, &value);
            if (!failure.empty()) return failure;
            // A range cannot express this set: 1..18 alone would admit 3 to 16.
            if (row->kind == SettingKind::kType && value != 1 && value != 2 && value != 17 &&
                value != 18) {
                return option + ": " + text + " is not an effect type (1, 2, 17 or 18)";
            }
            values.push_back(value);
            break;
        }
        case SettingKind::kList:
        case SettingKind::kRect: {
            std::vector<size_t> counts;
            // A zero fills an unused slot: {1, 2} accepts one or two values, {3, 0} only three.
            for (uint8_t c : row->counts)
                if (c != 0) counts.push_back(c);
            failure = IntegerList(option, text, counts, row->lo, row->hi, &values);
            if (!failure.empty()) return failure;
            // Reads four values, so a kRect row must list 4 as its only count. Equal edges pass:
            // "5,5,5,9" is an empty rectangle.
            if (row->kind == SettingKind::kRect &&
                (values[0] > values[2] || values[1] > values[3])) {
                return option + ": " + text + " has left above right or top above bottom";
            }
            break;
        }
    }
    // A shorter form repeats its values: "6" is "6,6", "1,0" is "1,0,1,0".
    std::vector<int64_t> stored(row->width);
    // The modulo needs at least one value, and a count that divides width for whole repeats.
    for (size_t i = 0; i < row->width; ++i) stored[i] = values[i % values.size()];
    row->set(settings, stored.data());
    return "";
}

template <class S>
std::string SetFromIntegers(S& settings, const std::string& nameOrOption,
                            const std::vector<int64_t>& values) {
    std::string text;
    // Messages quote this decimal text, so a colour key of 0x1000000 is reported as 16777216.
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return SetFromText(settings, nameOrOption, text);
}

template <class S>
std::string ValueText(const S& settings, const SettingRow<S>& row) {
    // Row.get is told no capacity, so a row may store at most eight values; the six displacement
    // scales fit.
    int64_t values[8];
    size_t n = row.get(settings, values);
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        if (row.kind == SettingKind::kColorKey) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(values[i]));
            text += hex;
        } else {
            text += std::to_string(values[i]);
        }
    }
    return text;
}

template <class S>
void UseTypeOctaves(S& settings) {
    // Overwrites whatever count is there: the palette default of 4 becomes 1 for type 1, where
    // CheckOctaves would refuse it.
    if (OneOctaveOnly(settings.type)) settings.octaves = 1;
}

namespace {
template <class S>
std::string CheckOctaves(const S& s) {
    if (s.octaves > 1 && OneOctaveOnly(s.type)) {
        return "--octaves: effect type " + std::to_string(s.type) +
               " allows one octave only (types 17 and 18 allow more)";
    }
    return "";
}
}  // namespace

std::string CheckSettings(const PaletteNoiseSettings& s, bool transparencyFromBackground) {
    std::string failure = CheckOctaves(s);
    if (!failure.empty()) return failure;
    // The default amplitude of 8 is refused here too, so types 1 and 2 with transparency need an
    // explicit 0.
    if (OneOctaveOnly(s.type) && s.transparency == 1 && s.amplitude > 0) {
        return std::string("--type ") + std::to_string(s.type) + " with " +
               (transparencyFromBackground ? "--background (transparency 1)" : "--transparency 1") +
               " renders only at --amplitude 0; types 17 and 18 show the noise through the key";
    }
    return "";
}

std::string CheckSettings(const DisplacementSettings& s) {
    return CheckOctaves(s);
}

std::string CheckRectFits(const std::optional<Rect>& rect, int width, int height) {
    if (!rect) return "";
    // The edges are exclusive, so right may equal width: 0,0,640,480 fits a 640x480 frame. Left
    // and top are not compared, as SetFromText keeps them at or below right and bottom.
    if (rect->right > width || rect->bottom > height) {
        return "--rect: " + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
               std::to_string(rect->right) + "," + std::to_string(rect->bottom) +
               " does not fit in the " + std::to_string(width) + "x" + std::to_string(height) +
               " frame";
    }
    return "";
}

std::string CheckBackgroundCovers(const std::string& name, int bw, int bh, int width, int height) {
    if (bw >= width && bh >= height) return "";
    auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    return name + ": the background (" + size(bw, bh) + ") is smaller than the " +
           size(width, height) + " frame";
}

bool OneOctaveOnly(int32_t type) {
    return type == 1 || type == 2;
}

const char* EffectTypeText(int32_t type) {
    switch (type) {
        case 1:
        case 2:
            return "one octave; with transparency only amplitude 0";
        case 17:
        case 18:
            return "fractal, any number of octaves";
        default:
            return "";
    }
}

// The template bodies exist only in this source, so a new settings struct needs its own line below
// or its callers fail to link.
#define GLINT_INSTANTIATE(S)                                                                      \
    template const SettingRow<S>* FindSetting<S>(const std::string&);                             \
    template std::string SetFromText<S>(S&, const std::string&, const std::string&);              \
    template std::string SetFromIntegers<S>(S&, const std::string&, const std::vector<int64_t>&); \
    template std::string ValueText<S>(const S&, const SettingRow<S>&);                            \
    template void UseTypeOctaves<S>(S&);
GLINT_INSTANTIATE(PaletteNoiseSettings)
GLINT_INSTANTIATE(DisplacementSettings)
#undef GLINT_INSTANTIATE

}  // namespace glint::client
