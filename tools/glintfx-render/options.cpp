/*
 * Turns the command line into a checked set of options and builds the help text from the same
 * rows. Table() pairs each option with the function that stores its value; ParseOptions has the
 * client core apply these rows, then fills in defaults and refuses or warns about combinations
 * that show only once the whole line is read. The checks return a message, empty for success, and
 * Require turns it into a UsageError. The checks on the frame's size are separate functions, since
 * that size is not known from the line. StillPath relies on a pattern that ParseOptions has let
 * through.
 */
#include "tools/glintfx-render/options.h"

#include <cstdio>

#include "client/parse.h"
#include "tools/glintfx-render/errors.h"

namespace glint::render {

namespace {

using client::Applies;
using client::Section;
using Row = client::OptionRow<Options>;

constexpr int64_t kUint32Max = UINT32_MAX;
constexpr int kMaxJobs = 1024;

// Bridges two styles of error: the checks here and in the client core return a message, empty when
// all is well, while ParseOptions has to leave at the first fault.
void Require(const std::string& failure) {
    if (!failure.empty()) throw UsageError(failure);
}

// Counts the %d that the pattern holds (0 or 1) into *directives.
std::string CheckStillPattern(const std::string& option, const std::string& pattern,
                              int* directives) {
    // *directives is written on success only, so the count may be read only after an empty result.
    if (pattern.empty()) return option + ": empty file name";
    int count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            i = j;
            continue;
        }
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        // At most two digits may stand between '%' and 'd'. For "%04d" j stops three places after
        // i, so j - i - 1 is 2 and passes; "%010d" has three digits and fails, as does a '%' that
        // ends the name.
        if (j >= pattern.size() || pattern[j] != 'd' || j - i - 1 > 2) {
            return (option + ": only %d, %0Nd and %% may follow '%' in '" + pattern + "'");
        }
        // The first digit must be 0, which with the limit of two digits leaves a width of 0 to 9.
        // "%4d" is refused and the message offers "%04d".
        if (j > i + 1 && pattern[i + 1] != '0') {
            const std::string given = pattern.substr(i, j - i + 1);
            return (option + ": " + given + " would pad the number with spaces; use %0" +
                    given.substr(1) + " for zeros or %d for none");
        }
        ++count;
        i = j;
    }
    if (count > 1) return option + ": more than one %d in '" + pattern + "'";
    *directives = count;
    return "";
}

std::string Lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The extension of the last component, lower case, with its dot; "" if none.
std::string Extension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // base is where the file name starts. A dot before it belongs to a folder, as in "a.b/out"
    // (dot 1, base 4), and a dot right at it makes a hidden file such as ".png"; neither starts an
    // extension.
    if (dot == std::string::npos || dot <= base) return "";
    return Lowercase(path.substr(dot));
}

// The success value of the rows' functions. It is a std::string because a lambda with several
// returns must give one type in all of them, and a plain "" beside a std::string message would not
// compile.
std::string Done() {
    return std::string();
}

// The tool's own option, in its place of the table.
Row Own(const char* name, const char* shortName, const char* valueName, Section section,
        const char* help, std::function<std::string(Options&, const std::string&)> apply) {
    return Row{name, shortName, valueName, Applies::kBoth, section, help, std::move(apply)};
}

// An option that every front door shares (client/options.h), in its place.
Row Shared(const char* name) {
    // The lookup's result is used directly, so the name must be one that the shared table holds.
    return client::Lift<Options>(*client::FindSharedOption(name));
}

// Every option of the tool, once, in the order of the help.
const std::vector<Row>& Table() {
    // Built at the first call and kept, so pointers to its rows stay valid. A row added here is
    // both accepted on the line and shown in the help; its place sets its order within its
    // section.
    static const std::vector<Row> rows = {
        Shared("--input"),
        Shared("--ramp"),
        Shared("--size"),
        Own("--output", "-o", "FILE", Section::kOutput,
            "the animation, by the name's extension (default\n"
            "<effect>.webp):\n"
            "  .webp (or any other)  animated WebP\n"
            "  .png                  one PNG per frame; the name holds\n"
            "                        %d or %04d for the frame number\n"
            "  .mp4 .m4v .mov        H.264 video (even sizes only)\n"
            "  .webm                 VP9 video\n"
            "  .mkv                  FFV1 video, lossless\n"
            "Video needs FFmpeg on $PATH; frames are piped into it.",
            [](Options& o, const std::string& v) {
                if (v.empty()) return std::string("--output: empty file name");
                o.webpPath = v;
                // Undoes an earlier --no-animation: of the two options the one applied last
                // decides. The name is not checked for %d here, because that depends on the
                // format, which ParseOptions works out after the whole line is read.
                o.animation = true;
                return Done();
            }),
        Own("--no-animation", "", "", Section::kOutput, "write no animation, only the stills",
            [](Options& o, const std::string&) {
                o.animation = false;
                return Done();
            }),
        Shared("--start"),
        Shared("--frames"),
        Shared("--fps"),
        Own("--lossless", "", "", Section::kOutput, "lossless WebP (default lossy)",
            [](Options& o, const std::string&) {
                o.webp.lossless = true;
                o.losslessGiven = true;
                return Done();
            }),
        Own("--quality", "", "Q", Section::kOutput,
            "WebP quality 0 .. 100 (default 80); with --lossless the\n"
            "compression effort",
            [](Options& o, const std::string& v) {
                double quality = 0;
                std::string failure = client::DecimalIn("--quality", v, 0.0, 100.0, &quality);
                if (!failure.empty()) return failure;
                o.webp.quality = static_cast<float>(quality);
                // Remembered apart from the value, since ParseOptions warns about a quality that
                // was asked for, not about the default one.
                o.qualityGiven = true;
                return Done();
            }),
        Own("--png", "", "FILE", Section::kOutput,
            "write PNG stills; %d or %0Nd (e.g. %04d) in FILE stands\n"
            "for the frame number (without it, several stills get -F\n"
            "before the extension)",
            [](Options& o, const std::string& v) {
                int directives = 0;
                std::string failure = CheckStillPattern("--png", v, &directives);
                // The count is dropped: a name without %d is fine for stills, because StillPath
                // adds the number itself when there are several.
                if (failure.empty()) o.pngPath = v;
                return failure;
            }),
        Own("--still", "", "F[,F...]", Section::kOutput,
            "frame counters of the stills (default 0); without --png\n"
            "they go to <effect>.png, or <effect>-F.png for several",
            [](Options& o, const std::string& v) {
                std::vector<int64_t> frames;
                std::string failure = client::IntegerList("--still", v, {}, 0, kUint32Max, &frames);
                if (!failure.empty()) return failure;
                // A second --still replaces the first list instead of adding to it.
                o.stills.clear();
                for (int64_t f : frames) o.stills.push_back(static_cast<uint32_t>(f));
                return Done();
            }),
        Own("--png-compression", "", "C", Section::kOutput,
            "PNG files (stills and sequences): fast, default or small.\n"
            "The same pixels in each; default writes a 1080p frame\n"
            "4-5x faster than small, in a file about 30 % larger;\n"
            "fast is a little faster, about 35 % larger than small.",
            [](Options& o, const std::string& v) {
                for (PngCompression c :
                     {PngCompression::kFast, PngCompression::kDefault, PngCompression::kSmall}) {
                    if (v == PngCompressionName(c)) {
                        o.pngCompression = c;
                        return Done();
                    }
                }
                return "--png-compression: unknown setting '" + v + "' (fast, default, small)";
            }),
        Own("--jobs", "-j", "N", Section::kOutput,
            "frames rendered at once, each by its own effect object\n"
            "(default: one per processor available, fewer when the\n"
            "memory limit requires). At most 2N frames are in memory\n"
            "at a time, written in order; every output is byte for\n"
            "byte the one that -j 1 writes.",
            [](Options& o, const std::string& v) {
                int64_t jobs = 0;
                // The lowest value is 1, so the 0 that stands for automatic cannot be typed; the
                // result fits an int because kMaxJobs bounds it.
                std::string failure = client::IntegerIn("--jobs", v, 1, kMaxJobs, &jobs);
                if (failure.empty()) o.jobs = static_cast<int>(jobs);
                return failure;
            }),
        Own("--memory-limit", "", "G", Section::kOutput,
            "refuse frames whose estimated working memory is above G\n"
            "GiB (default 4); lossy WebP takes at most 8192x8192",
            [](Options& o, const std::string& v) {
                return client::DecimalIn("--memory-limit", v, 0.01, 1024.0, &o.memoryLimitGiB);
            }),
        Own("--quiet", "-q", "", Section::kOutput, "no progress bar and no list of written files",
            [](Options& o, const std::string&) {
                o.quiet = true;
                return Done();
            }),
        Own("--help", "-h", "", Section::kOutput, "this text",
            [](Options& o, const std::string&) {
                o.help = true;
                return Done();
            }),
        Own("--version", "", "", Section::kOutput, "the program's version",
            [](Options& o, const std::string&) {
                o.version = true;
                return Done();
            }),
        Shared("--seed"),
        Shared("--type"),
        Shared("--octaves"),
        Shared("--rect"),
        Shared("--amplitude"),
        Shared("--drift"),
        Shared("--scale"),
        Shared("--index-offset"),
        Shared("--palette"),
        Shared("--transparency"),
        Shared("--color-key"),
        Shared("--background"),
        Shared("--reserved-flag"),
        Shared("--offset"),
        Own("--library", "", "FILE", Section::kLibrary,
            "the glintfx library to load; a name with a slash, or one\n"
            "that exists in the current folder, is that file, any\n"
            "other name is searched by the dynamic loader.",
            [](Options& o, const std::string& v) {
                if (v.empty()) return std::string("--library: empty file name");
                o.library = v;
                return Done();
            }),
    };
    return rows;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
    Options o;
    // Skips the program's name, so argc must be at least 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is given whatever else the line holds (an option's value aside).
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return o;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            // Steps over the value of an option that takes one. In "--png --help" the second word
            // is a file name and does not ask for help; in "--png=a.png --help" the value is in
            // the same word, so the next one is looked at. Unknown options are passed over here
            // and left to ParseLine.
            const Row* row = client::detail::FindRow(Table(), arg.substr(0, arg.find('=')));
            if (row != nullptr && !row->valueName.empty() && arg.find('=') == std::string::npos)
                ++i;
        }
    }
    Require(client::ParseLine(args, Table(), o));
    // Leaves before the checks across options, so that --version is not refused for what else the
    // line lacks.
    if (o.help || o.version) return o;
    Require(client::FinishSettings(o));
    // Either option alone is enough: the end of this function gives --png a frame and --still a
    // file name.
    if (!o.animation && o.pngPath.empty() && o.stills.empty()) {
        throw UsageError("--no-animation: nothing to write (give --png or --still)");
    }
    if (o.webpPath.empty()) o.webpPath = std::string(EffectName(o.effect)) + ".webp";
    o.format = AnimationFormatOf(o.webpPath);
    int directives = 0;
    // The comma operator runs the check for a PNG sequence only, and Require throws on a bad
    // pattern before the count is read. A count of 0 is refused because every frame would go to
    // the same file.
    if (o.animation && o.format == AnimationFormat::kPngSequence &&
        (Require(CheckStillPattern("--output", o.webpPath, &directives)), directives == 0)) {
        throw UsageError("--output: " + o.webpPath +
                         ": a PNG sequence needs %d or %0Nd in the name for the frame number "
                         "(e.g. frame-%04d.png); single frames are --png with --still");
    }
    if (o.animation) Require(client::CheckAnimationRange(o.start, o.frames));
    const bool webpWritten = o.animation && o.format == AnimationFormat::kWebp;
    const std::string ext = Extension(o.webpPath);
    // For "clip.gif" the format falls back to WebP while the name stays as given, hence the
    // warning. A name without an extension gets the same format quietly.
    if (webpWritten && !ext.empty() && ext != ".webp") {
        o.warnings.push_back(o.webpPath + ": " + ext +
                             " is not an output format of this tool (.webp, .png, .mp4, .m4v, "
                             ".mov, .webm, .mkv); writing an animated WebP");
    }
    if (!webpWritten && (o.qualityGiven || o.losslessGiven)) {
        o.warnings.push_back(std::string(o.qualityGiven ? "--quality" : "--lossless") +
                             " applies to WebP output only; " +
                             (o.animation ? o.webpPath + " is not written as WebP"
                                          : std::string("--no-animation writes none")));
    } else if (o.qualityGiven && o.webp.lossless) {
        // Reached only when a WebP is written, as the branch above takes the other cases.
        o.warnings.push_back(
            "--quality with --lossless sets the compression effort (0 fast .. 100 small file); "
            "lossless frames keep every pixel");
    }
    // This step and the next complete each other, and at most one of them acts: "--still 3,7"
    // alone gives the palette effect palette.png as its pattern, "--png a.png" alone gives frame
    // 0. Afterwards pngPath is empty exactly when stills is.
    if (!o.stills.empty() && o.pngPath.empty())
        o.pngPath = std::string(EffectName(o.effect)) + ".png";
    if (!o.pngPath.empty() && o.stills.empty()) o.stills.push_back(0);
    return o;
}

AnimationFormat AnimationFormatOf(const std::string& path) {
    const std::string ext = Extension(path);
    if (ext == ".png") return AnimationFormat::kPngSequence;
    for (const char* video : {".mp4", ".m4v", ".mov", ".mkv", ".webm"}) {
        if (ext == video) return AnimationFormat::kVideo;
    }
    return AnimationFormat::kWebp;
}

// A 641x480 frame is refused for .mp4 and passes for .webm; with WebP, a PNG sequence or no
// animation the size is not looked at.
void CheckFrameSizeForOutput(const Options& o, int width, int height) {
    if (!o.animation || o.format != AnimationFormat::kVideo) return;
    const std::string ext = Extension(o.webpPath);
    // H.264 in 4:2:0 colour, the form that every player takes, halves both sides.
    if ((ext == ".mp4" || ext == ".m4v" || ext == ".mov") && (width % 2 != 0 || height % 2 != 0)) {
        throw UsageError("--output: " + o.webpPath + ": H.264 video needs an even width and " +
                         "height, the frame is " + std::to_string(width) + "x" +
                         std::to_string(height) + " (use --size, or .mkv or .webm)");
    }
}

void CheckRectFits(const Options& o, int width, int height) {
    Require(client::CheckRectFits(o.rect(), width, height));
}

// Does not check the pattern but takes for granted what CheckStillPattern ensures: at most one
// directive, with a 'd' after no more than two digits.
std::string StillPath(const std::string& pattern, uint32_t frame, bool severalStills) {
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        int width = 0;
        bool zeroPad = false;
        if (j < pattern.size() && pattern[j] == '0') zeroPad = true;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
            width = width * 10 + (pattern[j] - '0');
            ++j;
        }
        std::string number = std::to_string(frame);
        // Pads only up to the width and cuts nothing: with %04d, 12 becomes 0012 and 12345 stays
        // 12345.
        if (number.size() < static_cast<size_t>(width)) {
            number.insert(0, static_cast<size_t>(width) - number.size(), zeroPad ? '0' : ' ');
        }
        out += number;
        substituted = true;
        i = j;  // the 'd'
    }
    // %% does not set substituted, so a name such as "100%%.png" still gets the frame number when
    // there are several stills.
    if (substituted || !severalStills) return out;
    size_t slash = out.find_last_of('/');
    size_t dot = out.find_last_of('.');
    std::string suffix = "-" + std::to_string(frame);
    // Three cases have no extension to put the number before: no dot, a dot in a folder's name
    // ("a.b/out" gives "a.b/out-7") and a name whose last dot is its first character (".png" gives
    // ".png-7"). Otherwise "out.png" gives "out-7.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return out + suffix;
    }
    return out.substr(0, dot) + suffix + out.substr(dot);
}

std::string VersionText() {
#ifdef GLINTFX_RENDER_VERSION
    return std::string("glintfx-render ") + GLINTFX_RENDER_VERSION + "\n";
#else
    return "glintfx-render (version unknown)\n";
#endif
}

// Joins a fixed opening, one block for each part and a fixed end; the options come from Table(),
// so the names shown are the ones that ParseOptions accepts.
std::string HelpText() {
    std::string text = R"(Usage: glintfx-render [palette|displacement] [options]

Renders an animated effect of the glintfx library into an animated WebP (which
a web browser shows), a video, a PNG sequence or PNG stills. With no options it
renders the built-in demo of the palette effect into palette.webp.

Effects
  palette          animated noise on the palette indices of an 8-bit picture
  displacement     moves every pixel of a picture by two animated noise fields
)";
    struct Part {
        Section section;
        const char* heading;
        const char* after;  // a paragraph after the options
    };
    // The order here is the order of the blocks. A row whose section has no entry in this list
    // would be accepted on the line but missing from the help.
    static const Part parts[] = {
        {Section::kInput, "Input", ""},
        {Section::kOutput, "Output",
         "\n  Every output file is checked before the first frame: its folder must exist\n"
         "  and be writable, and no two outputs (nor an output and an input) may be the\n"
         "  same file. The WebP encoder stores a frame equal to the one before as a\n"
         "  longer showing of it; the list of written files says how many it stored.\n"
         "  Every output is the same byte for byte for any --jobs; the bytes of VP9\n"
         "  and H.264 video depend on the processors the process may use (the\n"
         "  encoders' own threads).\n"},
        {Section::kBothEffects, "Settings of both effects", ""},
        {Section::kPaletteOnly, "Palette effect only", ""},
        {Section::kDisplacementOnly, "Displacement effect only", ""},
        {Section::kLibrary, "Library",
         "  Without it the library is, in this order: $GLINTFX_LIBRARY (same rules);\n"
         "  libglintfx.so next to this program; libglintfx.so.1 in the installed\n"
         "  library folder beside it; the build tree's libglintfx.so;\n"
         "  libglintfx.so.1 on the loader's search path.\n"},
    };
    constexpr size_t kHelpColumn = 22;
    for (const Part& part : parts) {
        text += std::string("\n") + part.heading + "\n";
        for (const Row& row : Table()) {
            if (row.section != part.section) continue;
            std::string synopsis = "  ";
            if (!row.shortName.empty()) synopsis += row.shortName + ", ";
            synopsis += row.name;
            if (!row.valueName.empty()) synopsis += " " + row.valueName;
            // The help text starts at column 22, counted from 0. "  -o, --output FILE" has 19
            // characters and gets 3 spaces; a synopsis of 22 or more gets two, so that it does not
            // run into its text.
            synopsis += synopsis.size() < kHelpColumn
                            ? std::string(kHelpColumn - synopsis.size(), ' ')
                            : std::string(2, ' ');
            text += synopsis;
            for (char c : row.help) {
                text += c;
                // Help texts hold their own line breaks; each is followed by the indent that keeps
                // the next line under the first.
                if (c == '\n') text += std::string(kHelpColumn, ' ');
            }
            text += "\n";
        }
        text += part.after;
    }
    text += R"(
Exit status: 0 done, 1 a file, the library, FFmpeg or an effect call failed,
2 a bad option, value or combination (nothing is rendered).
)";
    return text;
}

}  // namespace glint::render
