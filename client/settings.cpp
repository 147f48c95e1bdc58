/*
 * Describes each effect setting as a table row, and uses the rows to parse, check, store and print
 * values for both effects. Text and integer input take the same route through SetFromText, which
 * judges one setting at a time. CheckSettings and the other checks then judge combinations and
 * frame sizes. Configure finally passes the settings to an effect in a fixed order, first drawing
 * the whole frame without noise when a rectangle is set. Failures come back as message text, and
 * an empty text means success.
 */
#include "client/settings.h"

#include <cstring>

#include "client/image.h"
#include "client/parse.h"
#include "client/status.h"

namespace glint::client {
namespace {

// The limits are 64-bit, so one row type can hold signed and unsigned 32-bit ranges. A value
// inside its row's range therefore survives the narrowing casts in the setters.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kUint32Max = UINT32_MAX;

// The help texts of the settings that both effects have, once for both.
const char kSeedHelp[] = "noise seed (default 7)";
const char kTypeHelp[] =
    "effect type 1, 2, 17 or 18 (default 17 palette, 18\n"
    "displacement); 1 and 2 allow one octave only, and with\n"
    "--transparency 1 only --amplitude 0";
const char kOctavesHelp[] =
    "noise octaves 1 .. 2147483647: each adds finer detail at\n"
    "half the strength of the one before (default 4 palette, 3\n"
    "displacement); a frame costs at most what 63 octaves cost";
const char kRectHelp[] =
    "render only this part of the frame (right and bottom\n"
    "exclusive); the rest shows the unchanged picture";
// By this formula amplitude 8 moves an index by up to 2^6 = 64, and amplitude 2 by at most 1.
const char kAmplitudeHelp[] =
    "noise strength 0 .. 32; one octave moves an index or a\n"
    "pixel by up to 2^(A-2). Displacement: A or U,V for the two\n"
    "fields (default 8 palette, 6,6 displacement)";
const char kDriftHelp[] =
    "pixels per frame by which the noise slides towards the top\n"
    "left; displacement: X,Y for both fields or UX,UY,VX,VY\n"
    "(default 0,2 palette, 1,0,0,1 displacement)";
// The displacement default 5,5,4 thus means noise cells of 32 by 32 pixels that last 16 frames.
const char kScaleHelp[] =
    "scale exponents: one noise cell is 2^X pixels wide, 2^Y\n"
    "pixels high and lasts 2^T frames; displacement: X,Y,T for\n"
    "both fields or UX,UY,UT,VX,VY,VT (default 3,3,3 palette,\n"
    "5,5,4 displacement)";

// Widens the values into v and returns their number. v needs room for N values; ValueText provides
// 8, and the widest setting uses 6.
template <size_t N>
size_t GetArray(const std::array<int32_t, N>& a, int64_t* v) {
    for (size_t i = 0; i < N; ++i) v[i] = a[i];
    return N;
}
// Reads N values whatever the user typed, so the row's width must not be smaller than N.
// SetFromText fills the buffer to that width first.
template <size_t N>
void SetArray(std::array<int32_t, N>& a, const int64_t* v) {
    for (size_t i = 0; i < N; ++i) a[i] = static_cast<int32_t>(v[i]);
}
// Without a rectangle it returns 0 and leaves v unwritten, so ValueText prints an empty text.
size_t GetRect(const std::optional<Rect>& r, int64_t* v) {
    if (!r) return 0;
    v[0] = r->left;
    v[1] = r->top;
    v[2] = r->right;
    v[3] = r->bottom;
    return 4;
}
// Takes left, top, right, bottom, the order that GetRect writes. It can only set a rectangle,
// never return to none.
void SetRect(std::optional<Rect>& r, const int64_t* v) {
    r = Rect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
             static_cast<int32_t>(v[3])};
}

using P = PaletteNoiseSettings;
using D = DisplacementSettings;

// A setting of one 32-bit value, of either effect.
#define GLINT_ONE(S, field, type)          \
    [](const S& s, int64_t* v) -> size_t { \
        v[0] = s.field;                    \
        return 1;                          \
    },                                     \
        [](S& s, const int64_t* v) { s.field = static_cast<type>(v[0]); }
// Expands to two lambdas with a comma between them, the getter and the setter that end a row. They
// capture nothing and work on the settings object passed in.
#define GLINT_ARRAY(S, field)                                    \
    [](const S& s, int64_t* v) { return GetArray(s.field, v); }, \
        [](S& s, const int64_t* v) { SetArray(s.field, v); }
#define GLINT_RECT(S)                                          \
    [](const S& s, int64_t* v) { return GetRect(s.rect, v); }, \
        [](S& s, const int64_t* v) { SetRect(s.rect, v); }

}  // namespace

// The table is a local static that lives until the program ends, so pointers from FindSetting stay
// valid. In the counts pair, 0 marks an unused place. The number after the pair is the width, the
// count of values stored, followed by the lowest and highest value allowed.
const std::vector<SettingRow<PaletteNoiseSettings>>& PaletteNoiseRows() {
    static const std::vector<SettingRow<P>> rows = {
        {"seed",
         "--seed",
         "N",
         {1, 0},
         1,
         0,
         kUint32Max,
         SettingKind::kInteger,
         "Initialize",
         kSeedHelp,
         GLINT_ONE(P, seed, uint32_t)},
        {"type",
         "--type",
         "T",
         {1, 0},
         1,
         1,
         18,
         SettingKind::kType,
         "Initialize",
         kTypeHelp,
         GLINT_ONE(P, type, int32_t)},
        {"octaves",
         "--octaves",
         "N",
         {1, 0},
         1,
         1,
         kInt32Max,
         SettingKind::kInteger,
         "SetOctaves",
         kOctavesHelp,
         GLINT_ONE(P, octaves, int32_t)},
        {"rect",
         "--rect",
         "L,T,R,B",
         {4, 0},
         4,
         0,
         kMaxDimension,
         SettingKind::kRect,
         "SetRect",
         kRectHelp,
         GLINT_RECT(P)},
        {"amplitude",
         "--amplitude",
         "A",
         {1, 0},
         1,
         0,
         32,
         SettingKind::kList,
         "SetAmplitude",
         kAmplitudeHelp,
         GLINT_ONE(P, amplitude, int32_t)},
        {"drift",
         "--drift",
         "X,Y",
         {2, 0},
         2,
         kInt32Min,
         kInt32Max,
         SettingKind::kList,
         "SetDrift",
         kDriftHelp,
         GLINT_ARRAY(P, drift)},
        {"scale",
         "--scale",
         "X,Y,T",
         {3, 0},
         3,
         0,
         kInt32Max,
         SettingKind::kList,
         "SetScaleShifts",
         kScaleHelp,
         GLINT_ARRAY(P, scale)},
        {"index_offset",
         "--index-offset",
         "N",
         {1, 0},
         1,
         kInt32Min,
         kInt32Max,
         SettingKind::kInteger,
         "SetIndexOffset",
         "added to every palette index (default 0)",
         GLINT_ONE(P, indexOffset, int32_t)},
        {"transparency",
         "--transparency",
         "M",
         {1, 0},
         1,
         0,
         1,
         SettingKind::kInteger,
         "SetTransparencyMode",
         "0: write the effect's colours (default); 1: show the\n"
         "background except where it has the colour key",
         GLINT_ONE(P, transparency, int32_t)},
        {"color_key",
         "--color-key",
         "0xRRGGBB",
         {1, 0},
         1,
         0,
         0xFFFFFF,
         SettingKind::kColorKey,
         "SetColorKey",
         "background colour through which the effect shows,\n"
         "0x000000 .. 0xFFFFFF (default 0x000000); a warning says\n"
         "when the --background does not contain it",
         GLINT_ONE(P, colorKey, uint32_t)},
        {"reserved_flag",
         "--reserved-flag",
         "F",
         {1, 0},
         1,
         0,
         1,
         SettingKind::kInteger,
         "SetReservedFlag",
         "the interface's reserved flag, 0 or 1 (default 0); no\n"
         "visible effect",
         GLINT_ONE(P, reservedFlag, int32_t)},
    };
    return rows;
}

// Where the counts pair has two lengths, the shorter is a form for both fields and the width
// equals the longer. Drift takes 2 or 4 values and stores 4, scale takes 3 or 6 and stores 6.
// Palette-only settings such as the colour key have no row here, so SetFromText calls them
// unknown.
const std::vector<SettingRow<DisplacementSettings>>& DisplacementRows() {
    static const std::vector<SettingRow<D>> rows = {
        {"seed",
         "--seed",
         "N",
         {1, 0},
         1,
         0,
         kUint32Max,
         SettingKind::kInteger,
         "Initialize",
         kSeedHelp,
         GLINT_ONE(D, seed, uint32_t)},
        {"type",
         "--type",
         "T",
         {1, 0},
         1,
         1,
         18,
         SettingKind::kType,
         "Initialize",
         kTypeHelp,
         GLINT_ONE(D, type, int32_t)},
        {"octaves",
         "--octaves",
         "N",
         {1, 0},
         1,
         1,
         kInt32Max,
         SettingKind::kInteger,
         "SetOctaves",
         kOctavesHelp,
         GLINT_ONE(D, octaves, int32_t)},
        {"rect",
         "--rect",
         "L,T,R,B",
         {4, 0},
         4,
         0,
         kMaxDimension,
         SettingKind::kRect,
         "SetRect",
         kRectHelp,
         GLINT_RECT(D)},
        {"amplitude",
         "--amplitude",
         "A",
         {1, 2},
         2,
         0,
         32,
         SettingKind::kList,
         "SetAmplitude",
         kAmplitudeHelp,
         GLINT_ARRAY(D, amplitude)},
        {"drift",
         "--drift",
         "X,Y",
         {2, 4},
         4,
         kInt32Min,
         kInt32Max,
         SettingKind::kList,
         "SetDrift",
         kDriftHelp,
         GLINT_ARRAY(D, drift)},
        {"scale",
         "--scale",
         "X,Y,T",
         {3, 6},
         6,
         0,
         kInt32Max,
         SettingKind::kList,
         "SetScaleShifts",
         kScaleHelp,
         GLINT_ARRAY(D, scale)},
        {"offset",
         "--offset",
         "U[,V]",
         {1, 2},
         2,
         kInt32Min,
         kInt32Max,
         SettingKind::kList,
         "SetDisplacementOffset",
         "columns and rows added to every displaced position\n"
         "(default 0,0)",
         GLINT_ARRAY(D, offset)},
    };
    return rows;
}

#undef GLINT_ONE
#undef GLINT_ARRAY
#undef GLINT_RECT

// Accepts the plain name or the option, "seed" or "--seed", by exact comparison. Returns null when
// no row matches, which callers must test.
template <class S>
const SettingRow<S>* FindSetting(const std::string& nameOrOption) {
    for (const SettingRow<S>& row : Rows<S>()) {
        if (nameOrOption == row.name || nameOrOption == row.option) return &row;
    }
    return nullptr;
}

// The settings object is written only in the last step, after every check has passed, so a failure
// leaves it unchanged. Rules that involve two settings are not tested here, because the other one
// may still change; CheckSettings covers them.
template <class S>
std::string SetFromText(S& settings, const std::string& nameOrOption, const std::string& text) {
    const SettingRow<S>* row = FindSetting<S>(nameOrOption);
    if (row == nullptr) return "unknown setting '" + nameOrOption + "'";
    // Messages show the option even when the caller passed the plain name.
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
                // 0x1000000 is one above the limit and gets this message with hexadecimal bounds.
                // Negative, malformed or 64-bit overflowing keys fall through to IntegerIn.
                if (ParseInteger(text, &key) == Parsed::kOk && key > 0xFFFFFF) {
                    return option + ": " + text +
                           " is out of range 0x000000..0xFFFFFF (the key is an RGB colour)";
                }
            }
            int64_t value = 0;
            failure = IntegerIn(option, text, row->lo, row->hi, &value);
            if (!failure.empty()) return failure;
            // The row's range 1..18 still contains numbers that are no type. 19 fails in
            // IntegerIn, while 5 passes there and is refused here.
            if (row->kind == SettingKind::kType && value != 1 && value != 2 && value != 17 &&
                value != 18) {
                return option + ": " + text + " is not an effect type (1, 2, 17 or 18)";
            }
            values.push_back(value);
            break;
        }
        case SettingKind::kList:
        case SettingKind::kRect: {
            // The 0 that fills an unused place must be dropped, or it would be passed on as an
            // allowed length.
            std::vector<size_t> counts;
            for (uint8_t c : row->counts)
                if (c != 0) counts.push_back(c);
            failure = IntegerList(option, text, counts, row->lo, row->hi, &values);
            if (!failure.empty()) return failure;
            // The list has exactly four values by now. Equal edges pass, so 5,5,5,5 is accepted as
            // an empty rectangle. The frame size is not known here; CheckRectFits compares against
            // it.
            if (row->kind == SettingKind::kRect &&
                (values[0] > values[2] || values[1] > values[3])) {
                return option + ": " + text + " has left above right or top above bottom";
            }
            break;
        }
    }
    // A shorter form repeats its values: "6" is "6,6", "1,0" is "1,0,1,0".
    std::vector<int64_t> stored(row->width);
    // The modulo needs at least one value, which holds because single kinds push one and every
    // list row names its lengths. With width 6, "5,5,4" is stored as 5,5,4,5,5,4.
    for (size_t i = 0; i < row->width; ++i) stored[i] = values[i % values.size()];
    row->set(settings, stored.data());
    return "";
}

// Joins the numbers with commas and parses them again, so integer callers get the same limits,
// short forms and messages as text callers. {6, 6} becomes "6,6"; two values for a single-value
// setting fail as malformed text.
template <class S>
std::string SetFromIntegers(S& settings, const std::string& nameOrOption,
                            const std::vector<int64_t>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return SetFromText(settings, nameOrOption, text);
}

// Prints the stored values at full width, not the short form that was typed: a displacement
// amplitude set with "6" reads back as "6,6".
template <class S>
std::string ValueText(const S& settings, const SettingRow<S>& row) {
    int64_t values[8];
    size_t n = row.get(settings, values);
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        if (row.kind == SettingKind::kColorKey) {
            char hex[16];
            // Six digits with leading zeros keep the colour bytes visible, so key 255 prints as
            // 0x0000FF.
            std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(values[i]));
            text += hex;
        } else {
            text += std::to_string(values[i]);
        }
    }
    return text;
}

// Lowers the count to 1 for types that CheckOctaves would refuse with more. It overwrites an
// explicit choice too, so calling it after the user gave --octaves would hide the conflict instead
// of reporting it.
template <class S>
void UseTypeOctaves(S& settings) {
    if (OneOctaveOnly(settings.type)) settings.octaves = 1;
}

namespace {
// The lower bound needs no test here, as the octaves rows already start at 1.
template <class S>
std::string CheckOctaves(const S& s) {
    if (s.octaves > 1 && OneOctaveOnly(s.type)) {
        return "--octaves: effect type " + std::to_string(s.type) +
               " allows one octave only (types 17 and 18 allow more)";
    }
    return "";
}
}  // namespace

// Returns the first conflict found, octaves before transparency. Type 1 with transparency 1 and
// amplitude 8 is refused, while the same with amplitude 0 passes. The flag changes only the
// wording, so that the message names the option the user actually gave.
std::string CheckSettings(const PaletteNoiseSettings& s, bool transparencyFromBackground) {
    std::string failure = CheckOctaves(s);
    if (!failure.empty()) return failure;
    if (OneOctaveOnly(s.type) && s.transparency == 1 && s.amplitude > 0) {
        return std::string("--type ") + std::to_string(s.type) + " with " +
               (transparencyFromBackground ? "--background (transparency 1)" : "--transparency 1") +
               " renders only at --amplitude 0; types 17 and 18 show the noise through the key";
    }
    return "";
}

// Displacement settings have no transparency mode, which leaves the octave rule as the only
// combination to test.
std::string CheckSettings(const DisplacementSettings& s) {
    return CheckOctaves(s);
}

// Right and bottom are exclusive, so right may equal the width: 640 fits a frame 640 wide and 641
// does not. Left and top need no test of their own, because SetFromText keeps them at or below
// right and bottom.
std::string CheckRectFits(const std::optional<Rect>& rect, int width, int height) {
    if (!rect) return "";
    if (rect->right > width || rect->bottom > height) {
        return "--rect: " + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
               std::to_string(rect->right) + "," + std::to_string(rect->bottom) +
               " does not fit in the " + std::to_string(width) + "x" + std::to_string(height) +
               " frame";
    }
    return "";
}

// Both dimensions must reach the frame's: for a 320x240 frame, 640x480 passes and 640x100 fails
// despite its width. A larger background is accepted.
std::string CheckBackgroundCovers(const std::string& name, int bw, int bh, int width, int height) {
    if (bw >= width && bh >= height) return "";
    auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
    return name + ": the background (" + size(bw, bh) + ") is smaller than the " +
           size(width, height) + " frame";
}

// The octave and transparency rules share this test, so a further type with the same limit belongs
// here. Other numbers give false, including those that are no type.
bool OneOctaveOnly(int32_t type) {
    return type == 1 || type == 2;
}

// An unknown type gives an empty text rather than null, so the result can be printed directly.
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

namespace {
// Records the first failure; the calls after it are not made.
class Calls {
  public:
    // The call has already run when its result arrives here. What stops later calls is the false
    // return, which ends the || chain in Configure; a chain that ignored it would keep calling,
    // though the first message would stay.
    bool operator()(const char* call, HRESULT hr) {
        if (failure_.empty() && FAILED(hr)) failure_ = CallFailure(call, hr);
        return failure_.empty();
    }
    const std::string& failure() const { return failure_; }

  private:
    std::string failure_;
};
GlintRect ToGlintRect(const Rect& r) {
    return GlintRect{r.left, r.top, r.right, r.bottom};
}
}  // namespace

// The effect receives formats and palette before anything is rendered. destination is written only
// when a rectangle is set, and must then hold the whole frame, width times height 32-bit pixels,
// because the base picture is drawn into it.
std::string Configure(IPaletteNoiseEffect* fx, const PaletteNoiseSettings& s,
                      const PalettePicture& p, uint32_t* destination) {
    Calls ok;
    const int w = p.width, h = p.height;
    // Source and output have the same size but different depths, 8-bit indices in and 32-bit
    // pixels out. The palette size is given in bytes, 256 * 4 = 1024, so all 256 entries must be
    // present.
    if (!ok("Initialize", fx->Initialize(s.seed, s.type, 0)) ||
        !ok("SetSourceFormat", fx->SetSourceFormat(w, h, 8)) ||
        !ok("SetOutputFormat", fx->SetOutputFormat(w, h, 32)) ||
        !ok("SetPalette", fx->SetPalette(256 * sizeof(uint32_t), p.palette)))
        return ok.failure();
    if (p.background != nullptr &&
        !ok("SetBackground",
            fx->SetBackground(p.background, p.backgroundWidth, p.backgroundHeight, 32)))
        return ok.failure();
    // These come before the base render below, so the area outside the rectangle is drawn with the
    // same key and transparency mode as the inside.
    if (!ok("SetColorKey", fx->SetColorKey(s.colorKey)) ||
        !ok("SetTransparencyMode", fx->SetTransparencyMode(s.transparency)) ||
        !ok("SetReservedFlag", fx->SetReservedFlag(s.reservedFlag)))
        return ok.failure();
    // Draws the full frame at amplitude 0 for the area that later renders will not touch. The
    // rectangle must not be set yet, or that area would be left undrawn. Row lengths are in bytes:
    // w * 4 for the output and w for the indices.
    if (s.rect && (!ok("SetAmplitude", fx->SetAmplitude(0)) ||
                   !ok("Render", fx->Render(0, destination, w * 4, p.indices, w))))
        return ok.failure();
    // Replaces the temporary amplitude 0 with the real one; without this a frame with a rectangle
    // would show no noise.
    if (!ok("SetAmplitude", fx->SetAmplitude(s.amplitude)) ||
        !ok("SetIndexOffset", fx->SetIndexOffset(s.indexOffset)) ||
        !ok("SetDrift", fx->SetDrift(s.drift[0], s.drift[1])) ||
        !ok("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2])) ||
        !ok("SetOctaves", fx->SetOctaves(s.octaves)))
        return ok.failure();
    // Set last, since it limits the renders that follow. Its result needs no test, because the
    // return below carries any failure.
    if (s.rect) {
        GlintRect rect = ToGlintRect(*s.rect);
        ok("SetRect", fx->SetRect(&rect));
    }
    return ok.failure();
}

// The output may differ in size from the picture, so the two row lengths in the base render are
// computed separately. destination is used only with a rectangle and must then hold outputWidth
// times outputHeight pixels.
std::string Configure(IDisplacementEffect* fx, const DisplacementSettings& s,
                      const DisplacementPicture& p, int outputWidth, int outputHeight,
                      uint32_t* destination) {
    Calls ok;
    if (!ok("Initialize", fx->Initialize(s.seed, s.type, 0)) ||
        !ok("SetSourceFormat", fx->SetSourceFormat(p.width, p.height, 32)) ||
        !ok("SetOutputFormat", fx->SetOutputFormat(outputWidth, outputHeight, 32)))
        return ok.failure();
    // Both fields off: a plain (edge-clamped) copy of the picture.
    if (s.rect &&
        (!ok("SetAmplitude", fx->SetAmplitude(0, 0)) ||
         !ok("Render", fx->Render(0, destination, outputWidth * 4, p.pixels, p.width * 4))))
        return ok.failure();
    // Values go in storage order, the U field before V: scale holds UX, UY, UT and then VX, VY,
    // VT. The amplitudes also replace the zeros of the base render.
    if (!ok("SetAmplitude", fx->SetAmplitude(s.amplitude[0], s.amplitude[1])) ||
        !ok("SetDisplacementOffset", fx->SetDisplacementOffset(s.offset[0], s.offset[1])) ||
        !ok("SetDrift", fx->SetDrift(s.drift[0], s.drift[1], s.drift[2], s.drift[3])) ||
        !ok("SetScaleShifts", fx->SetScaleShifts(s.scale[0], s.scale[1], s.scale[2], s.scale[3],
                                                 s.scale[4], s.scale[5])) ||
        !ok("SetOctaves", fx->SetOctaves(s.octaves)))
        return ok.failure();
    // As in the palette version, the rectangle follows the base render so that the whole output
    // was filled first.
    if (s.rect) {
        GlintRect rect = ToGlintRect(*s.rect);
        ok("SetRect", fx->SetRect(&rect));
    }
    return ok.failure();
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here. Another settings type needs its own line below, after the definitions.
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
