#include "python/ext/settings.h"

#include <cinttypes>

namespace glint::python {
namespace {

constexpr int64_t kI32Min = INT32_MIN;
constexpr int64_t kI32Max = INT32_MAX;
constexpr int64_t kU32Max = UINT32_MAX;
constexpr int64_t kMaxOctaves = 32;
constexpr int64_t kMaxDimension = 16383;

std::string Range(int64_t lo, int64_t hi) {
    return std::to_string(lo) + ".." + std::to_string(hi);
}

std::string Tuple(const std::vector<int64_t>& v) {
    std::string t = "(";
    for (size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + std::to_string(v[i]);
    return t + (v.size() == 1 ? ",)" : ")");
}

template <class Row>
std::string TypeCheck(const Row& row, const std::vector<int64_t>& v) {
    if (v[0] == 1 || v[0] == 2 || v[0] == 17 || v[0] == 18) return "";
    return std::string(row.name) + ": " + std::to_string(v[0]) +
           " is not an effect type (1, 2, 17 or 18)";
}

template <class Row>
std::string RectCheck(const Row& row, const std::vector<int64_t>& v) {
    if (v[0] <= v[2] && v[1] <= v[3]) return "";
    return std::string(row.name) + ": " + Tuple(v) + " has left above right or top above bottom";
}

template <class Row>
std::string Unchecked(const Row&, const std::vector<int64_t>&) {
    return "";
}

template <class Settings>
void StoreRect(Settings& s, const std::vector<int64_t>& v) {
    s.rectGiven = !v.empty();
    if (s.rectGiven) {
        s.rect = GlintRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                           static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
    }
}

template <class Settings>
bool LoadRect(const Settings& s, std::vector<int64_t>& v) {
    if (!s.rectGiven) return false;
    v = {s.rect.left, s.rect.top, s.rect.right, s.rect.bottom};
    return true;
}

template <class T, size_t N>
void Copy(T (&to)[N], const std::vector<int64_t>& v) {
    // A short list fills the first half and repeats for the second (both fields).
    for (size_t i = 0; i < N; ++i) to[i] = static_cast<T>(v[i % v.size()]);
}

template <class T, size_t N>
std::vector<int64_t> List(const T (&from)[N]) {
    return std::vector<int64_t>(from, from + N);
}

using PRow = SettingRow<PaletteSettings>;
using DRow = SettingRow<DisplacementSettings>;

}  // namespace

const std::vector<PRow>& PaletteRows() {
    static const std::vector<PRow> rows = {
        {"seed",
         "noise seed",
         {1},
         false,
         0,
         kU32Max,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.seed = uint32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = {s.seed}, true; }},
        {"type",
         "effect type 1, 2, 17 or 18; 1 and 2 allow one octave only",
         {1},
         false,
         1,
         18,
         TypeCheck<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.type = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = {s.type}, true; }},
        {"octaves",
         "noise octaves",
         {1},
         false,
         1,
         kMaxOctaves,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.octaves = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = {s.octaves}, true; }},
        {"amplitude",
         "noise strength",
         {1},
         false,
         0,
         32,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.amplitude = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = {s.amplitude}, true; }},
        {"scale",
         "scale exponents X, Y, T",
         {3},
         false,
         0,
         kI32Max,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { Copy(s.scale, v); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = List(s.scale), true; }},
        {"drift",
         "pixels per frame X, Y",
         {2},
         false,
         kI32Min,
         kI32Max,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { Copy(s.drift, v); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = List(s.drift), true; }},
        {"rect",
         "part of the frame rendered",
         {4},
         true,
         0,
         kMaxDimension,
         RectCheck<PRow>,
         StoreRect<PaletteSettings>,
         LoadRect<PaletteSettings>},
        {"index_offset",
         "added to every palette index",
         {1},
         false,
         kI32Min,
         kI32Max,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.indexOffset = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) {
             return v = {s.indexOffset}, true;
         }},
        {"transparency",
         "0 the effect's colours, 1 the background through the key",
         {1},
         false,
         0,
         1,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.transparency = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) {
             return v = {s.transparency}, true;
         }},
        {"color_key",
         "background colour 0xRRGGBB",
         {1},
         false,
         0,
         0xFFFFFF,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.colorKey = uint32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) { return v = {s.colorKey}, true; }},
        {"reserved_flag",
         "the interface's reserved flag",
         {1},
         false,
         0,
         1,
         Unchecked<PRow>,
         [](PaletteSettings& s, const std::vector<int64_t>& v) { s.reservedFlag = int32_t(v[0]); },
         [](const PaletteSettings& s, std::vector<int64_t>& v) {
             return v = {s.reservedFlag}, true;
         }},
    };
    return rows;
}

const std::vector<DRow>& DisplacementRows() {
    static const std::vector<DRow> rows = {
        {"seed",
         "noise seed",
         {1},
         false,
         0,
         kU32Max,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { s.seed = uint32_t(v[0]); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) { return v = {s.seed}, true; }},
        {"type",
         "effect type 1, 2, 17 or 18; 1 and 2 allow one octave only",
         {1},
         false,
         1,
         18,
         TypeCheck<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { s.type = int32_t(v[0]); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) { return v = {s.type}, true; }},
        {"octaves",
         "noise octaves",
         {1},
         false,
         1,
         kMaxOctaves,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { s.octaves = int32_t(v[0]); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) {
             return v = {s.octaves}, true;
         }},
        {"amplitude",
         "noise strength U, V",
         {1, 2},
         false,
         0,
         32,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { Copy(s.amplitude, v); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) {
             return v = List(s.amplitude), true;
         }},
        {"offset",
         "columns and rows added to every position",
         {1, 2},
         false,
         kI32Min,
         kI32Max,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { Copy(s.offset, v); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) {
             return v = List(s.offset), true;
         }},
        {"drift",
         "pixels per frame UX, UY, VX, VY",
         {2, 4},
         false,
         kI32Min,
         kI32Max,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { Copy(s.drift, v); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) {
             return v = List(s.drift), true;
         }},
        {"scale",
         "scale exponents UX, UY, UT, VX, VY, VT",
         {3, 6},
         false,
         0,
         kI32Max,
         Unchecked<DRow>,
         [](DisplacementSettings& s, const std::vector<int64_t>& v) { Copy(s.scale, v); },
         [](const DisplacementSettings& s, std::vector<int64_t>& v) {
             return v = List(s.scale), true;
         }},
        {"rect",
         "part of the frame rendered",
         {4},
         true,
         0,
         kMaxDimension,
         RectCheck<DRow>,
         StoreRect<DisplacementSettings>,
         LoadRect<DisplacementSettings>},
    };
    return rows;
}

template <class Settings>
std::string StoreSetting(const SettingRow<Settings>& row, const GivenValue& given, Settings& s) {
    const std::string name = row.name;
    if (given.none) {
        if (!row.optional) return name + ": None is not a value of this setting";
        row.store(s, {});
        return "";
    }
    bool countOk = false;
    for (size_t c : row.counts) countOk = countOk || given.texts.size() == c;
    if (!countOk) {
        std::string expected;
        for (size_t k = 0; k < row.counts.size(); ++k) {
            if (k > 0) expected += k + 1 == row.counts.size() ? " or " : ", ";
            expected += std::to_string(row.counts[k]);
        }
        return name + ": expected " + expected + " values, got " +
               std::to_string(given.texts.size());
    }
    for (size_t i = 0; i < given.texts.size(); ++i) {
        const std::string& text = given.texts[i];
        if (!given.fits[i]) {
            const bool negative = !text.empty() && text[0] == '-';
            return name + ": " + text + " is too " + (negative ? "small" : "large") + " (range " +
                   Range(row.lo, row.hi) + ")";
        }
        const int64_t v = given.values[i];
        if (v < row.lo || v > row.hi) {
            if (name == "color_key") {
                return name + ": " + text +
                       " is out of range 0x000000..0xFFFFFF (the key is an RGB colour)";
            }
            return name + ": " + text + " is out of range " + Range(row.lo, row.hi);
        }
    }
    std::string message = row.check(row, given.values);
    if (!message.empty()) return message;
    row.store(s, given.values);
    return "";
}

template std::string StoreSetting(const SettingRow<PaletteSettings>&, const GivenValue&,
                                  PaletteSettings&);
template std::string StoreSetting(const SettingRow<DisplacementSettings>&, const GivenValue&,
                                  DisplacementSettings&);

namespace {

template <class Settings>
std::string CheckCommon(const Settings& s, int32_t width, int32_t height) {
    if (s.octaves > 1 && (s.type == 1 || s.type == 2)) {
        return "octaves: effect type " + std::to_string(s.type) +
               " allows one octave only (types 17 and 18 allow more)";
    }
    if (s.rectGiven && (s.rect.right > width || s.rect.bottom > height)) {
        return "rect: " + Tuple({s.rect.left, s.rect.top, s.rect.right, s.rect.bottom}) +
               " does not fit in the " + std::to_string(width) + "x" + std::to_string(height) +
               " frame";
    }
    return "";
}

}  // namespace

std::string CheckPalette(const PaletteSettings& s, int32_t width, int32_t height) {
    std::string message = CheckCommon(s, width, height);
    if (!message.empty()) return message;
    if ((s.type == 1 || s.type == 2) && s.transparency == 1 && s.amplitude > 0) {
        return "type " + std::to_string(s.type) +
               " with transparency 1 renders only at amplitude 0; types 17 and 18 show the "
               "noise through the key";
    }
    return "";
}

std::string CheckDisplacement(const DisplacementSettings& s, int32_t width, int32_t height) {
    return CheckCommon(s, width, height);
}

}  // namespace glint::python
