// The rows of both effects' settings: names, options, ranges, the interface
// call that applies each and glintfx-render's help text. The parsing, the
// checks and the messages built on these rows are in settings.cpp; applying
// them to an effect in configure.cpp.
#include "client/image.h"
#include "client/settings.h"

namespace glint::client {
namespace {

// The limits are 64-bit because one pair of bounds per row has to hold both negative int32 values
// and the full uint32 range. Values stay 64-bit until a row's setter narrows them.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// 4294967295, the upper bound of the seed, which is stored as uint32_t and so reaches beyond
// kInt32Max.
constexpr int64_t kUint32Max = UINT32_MAX;

// The help texts of the settings that both effects have, once for both.
const char kSeedHelp[] = "noise seed (default 7)";
// The type rows give the bounds 1 .. 18, which alone would also admit 3 .. 16; they are the only
// rows of kind kType.
const char kTypeHelp[] =
    "effect type 1, 2, 17 or 18 (default 17 palette, 18\n"
    "displacement); 1 and 2 allow one octave only, and with\n"
    "--transparency 1 only --amplitude 0";
// The defaults in these texts are plain words, not read from the settings structs, so a changed
// default has to be changed here too. With four octaves the relative strengths are 1, 1/2, 1/4 and
// 1/8, 1.875 in total.
const char kOctavesHelp[] =
    "noise octaves 1 .. 2147483647: each adds finer detail at\n"
    "half the strength of the one before (default 4 palette, 3\n"
    "displacement); a frame costs at most what 63 octaves cost";
// Exclusive edges make the size a plain difference: 0,0,320,240 covers columns 0 .. 319 and rows 0
// .. 239.
const char kRectHelp[] =
    "render only this part of the frame (right and bottom\n"
    "exclusive); the rest shows the unchanged picture";
// By this formula one octave at the palette default 8 moves an index by up to 2^6 = 64, and at the
// displacement default 6 a pixel by up to 2^4 = 16.
const char kAmplitudeHelp[] =
    "noise strength 0 .. 32; one octave moves an index or a\n"
    "pixel by up to 2^(A-2). Displacement: A or U,V for the two\n"
    "fields (default 8 palette, 6,6 displacement)";
// At the palette default 0,2 the noise moves up 2 pixels per frame, 48 pixels over 24 frames. The
// displacement default slides the U field left and the V field up, one pixel per frame each.
const char kDriftHelp[] =
    "pixels per frame by which the noise slides towards the top\n"
    "left; displacement: X,Y for both fields or UX,UY,VX,VY\n"
    "(default 0,2 palette, 1,0,0,1 displacement)";
// The values are exponents, not sizes: 3,3,3 gives cells of 8 by 8 pixels that last 8 frames, and
// 5,5,4 gives 32 by 32 pixels and 16 frames.
const char kScaleHelp[] =
    "scale exponents: one noise cell is 2^X pixels wide, 2^Y\n"
    "pixels high and lasts 2^T frames; displacement: X,Y,T for\n"
    "both fields or UX,UY,UT,VX,VY,VT (default 3,3,3 palette,\n"
    "5,5,4 displacement)";

// Widens the field into the caller's buffer, which needs room for N values, and returns how many
// were written. N is deduced from the field's type, so the row does not repeat it here.
template <size_t N>
size_t GetArray(const std::array<int32_t, N>& a, int64_t* v) {
    for (size_t i = 0; i < N; ++i) v[i] = a[i];
    return N;
}
// Reads exactly N values, so a short form, such as one amplitude for both fields, has to be
// expanded before this call. The cast does not check the range; the row's bounds have to be
// enforced earlier.
template <size_t N>
void SetArray(std::array<int32_t, N>& a, const int64_t* v) {
    for (size_t i = 0; i < N; ++i) a[i] = static_cast<int32_t>(v[i]);
}
// Returns 0 and leaves the buffer untouched when no rectangle is set, which keeps "none given"
// distinct from a rectangle of four zeros.
size_t GetRect(const std::optional<Rect>& r, int64_t* v) {
    if (!r) return 0;
    v[0] = r->left;
    v[1] = r->top;
    v[2] = r->right;
    v[3] = r->bottom;
    return 4;
}
// Takes the edges in the order in which GetRect writes them, so a value read by one can be stored
// by the other. It always leaves the optional engaged; no input to it means "no rectangle".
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
// Like the other two macros, this expands to two lambdas separated by a comma, a getter and a
// setter, which fill the last two places of a row. Naming the struct S gives each table lambdas
// for its own settings type.
#define GLINT_ARRAY(S, field)                                    \
    [](const S& s, int64_t* v) { return GetArray(s.field, v); }, \
        [](S& s, const int64_t* v) { SetArray(s.field, v); }
// The only getter here whose count varies: 0 without a rectangle, else 4.
#define GLINT_RECT(S)                                          \
    [](const S& s, int64_t* v) { return GetRect(s.rect, v); }, \
        [](S& s, const int64_t* v) { SetRect(s.rect, v); }

}  // namespace

// The initialisers are positional: key, option, value name, accepted value counts, full count,
// lowest and highest value, kind, interface call, help, getter and setter. A second count of 0
// means that there is no alternative length. Seed and type both name Initialize because that one
// call takes both.
const std::vector<SettingRow<PaletteNoiseSettings>>& PaletteNoiseRows() {
    // Built once, on the first call; C++ makes that initialisation safe when several threads
    // arrive together.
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

// Amplitude, drift, scale and offset hold values for two fields, U and V, so each accepts two
// lengths while the full count is the longer one. For example, --scale 5,5,4 has three values and
// applies to both fields, which makes the stored six 5,5,4,5,5,4.
const std::vector<SettingRow<DisplacementSettings>>& DisplacementRows() {
    // Settings that both effects have are listed in both tables and share only their help text, so
    // a change to such a row's bounds or kind has to be made in each table.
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
    // The table is const and lives until static objects are destroyed at exit, so callers may keep
    // references to its rows.
    return rows;
}

#undef GLINT_ONE
#undef GLINT_ARRAY
#undef GLINT_RECT

}  // namespace glint::client
