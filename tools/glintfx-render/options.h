// Command line of glintfx-render: what to render, with which settings, where to.
#ifndef GLINTFX_RENDER_OPTIONS_H
#define GLINTFX_RENDER_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/glintfx-render/png_io.h"
#include "tools/glintfx-render/webp_anim.h"

namespace glint::render {

enum class Effect { kPalette, kDisplacement };

const char* EffectName(Effect effect);

// One noise field's settings, in the units of the effect interfaces.
struct FieldSettings {
    int32_t amplitude = 0;
    int32_t offset = 0;  // index offset (palette) or displacement offset
    int32_t driftX = 0;
    int32_t driftY = 0;
    int32_t xScale = 0;
    int32_t yScale = 0;
    int32_t timeScale = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What -o writes, told by the file name's extension.
enum class AnimationFormat {
    kWebp,         // animated WebP (also any extension not listed below)
    kPngSequence,  // ".png": one PNG per frame, the name holds %d or %0Nd
    kVideo,        // ".mp4", ".m4v", ".mov", ".mkv", ".webm": raw frames piped into FFmpeg
};

AnimationFormat AnimationFormatOf(const std::string& path);

struct Options {
    Effect effect = Effect::kPalette;
    bool help = false;
    bool version = false;
    bool quiet = false;
    // Non-fatal remarks about the command line, printed before rendering.
    std::vector<std::string> warnings;

    std::string library;     // empty: search (see LibraryCandidates)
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
    double memoryLimitGiB = 4.0;  // estimated working memory above this is refused
    // Frames rendered at once, each by its own effect object; 0: one per
    // processor available (as many as the memory limit allows).
    int jobs = 0;
    PngCompression pngCompression = PngCompression::kDefault;

    bool animation = true;
    // The -o file, whatever its format; resolved to "<effect>.webp" when empty.
    std::string webpPath;
    AnimationFormat format = AnimationFormat::kWebp;
    WebpSettings webp;
    std::string pngPath;  // empty: no stills
    std::vector<uint32_t> stills;

    uint32_t seed = 0;
    int32_t type = 0;
    int32_t octaves = 1;
    bool rectGiven = false;
    Rect rect;

    // Palette effect: `u` holds the single field. Displacement: `u` and `v`.
    FieldSettings u;
    FieldSettings v;
    int32_t transparency = 0;
    uint32_t colorKey = 0;  // 0x000000 .. 0xFFFFFF
    int32_t reservedFlag = 0;
};

// The built-in palettes that --palette names.
const std::vector<std::string>& BuiltinPaletteNames();

// Parses argv[1..argc-1]. Throws a UsageError (exit status 2) with a one-line
// message for an unknown option, a missing or malformed value, a value out of
// range, or an option that the chosen effect does not have. Checks that need
// the frame size (the rectangle) are left to CheckRectFits.
Options ParseOptions(int argc, const char* const* argv);

// Throws a UsageError when the rectangle does not lie inside a frame of this
// size, or when the -o format cannot take a frame of this size.
void CheckRectFits(const Options& options, int width, int height);
void CheckFrameSizeForOutput(const Options& options, int width, int height);

// Path of the still of `frame`: a "%d" (or "%0Nd") in the pattern is replaced
// by the frame number; without one, several stills get "-<frame>" before the
// extension and a single still uses the pattern as it is.
std::string StillPath(const std::string& pattern, uint32_t frame, bool severalStills);

std::string HelpText();
std::string VersionText();

}  // namespace glint::render

#endif
