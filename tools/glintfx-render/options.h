// Command line of glintfx-render: what to render, with which settings, where to.
#ifndef GLINTFX_RENDER_OPTIONS_H
#define GLINTFX_RENDER_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "client/options.h"
#include "tools/glintfx-render/png_io.h"
#include "tools/glintfx-render/webp_anim.h"

namespace glint::render {

using client::Effect;
using client::EffectName;
using client::Rect;

// What -o writes, told by the file name's extension.
enum class AnimationFormat {
    kWebp,         // animated WebP (also any extension not listed below)
    kPngSequence,  // ".png": one PNG per frame, the name holds %d or %0Nd
    kVideo,        // ".mp4", ".m4v", ".mov", ".mkv", ".webm": raw frames piped into FFmpeg
};

AnimationFormat AnimationFormatOf(const std::string& path);

// The shared settings (the effect, its settings, the picture and the
// animation) and the tool's own options.
struct Options : client::Settings {
    bool help = false;
    bool version = false;
    bool quiet = false;
    // Non-fatal remarks about the command line, printed before rendering.
    std::vector<std::string> warnings;

    std::string library;          // empty: search (see LibraryCandidates)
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
    bool qualityGiven = false;
    bool losslessGiven = false;
    std::string pngPath;  // empty: no stills
    std::vector<uint32_t> stills;
};

// Parses argv[1..argc-1] with the one table of the tool's options (its own rows
// and the shared ones of client/options.h). Throws a UsageError (exit status 2)
// with a one-line message for an unknown option, a missing or malformed value, a
// value out of range, or an option that the chosen effect does not have. Checks
// that need the frame size (the rectangle) are left to CheckRectFits.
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
