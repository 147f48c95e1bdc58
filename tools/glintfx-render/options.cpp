#include "tools/glintfx-render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/image.h"

namespace glint::render {

const char* EffectName(Effect effect) {
    return effect == Effect::kPalette ? "palette" : "displacement";
}

const std::vector<std::string>& BuiltinPaletteNames() {
    static const std::vector<std::string> names = {"fire", "ocean", "rainbow", "grey"};
    return names;
}

namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kUint32Max = UINT32_MAX;
constexpr int kMaxOctaves = 32;
constexpr int kMaxFrames = 65536;
constexpr int kMaxJobs = 1024;
constexpr double kMinFps = 0.1;
constexpr double kMaxFps = 100.0;

// Defaults per effect, chosen by looking at the results: slow, smooth motion
// that shows every setting at work without saturating the picture.
void ApplyDefaults(Options& o) {
    if (o.effect == Effect::kPalette) {
        o.seed = 7;
        o.type = 17;
        o.octaves = 4;
        o.u = FieldSettings{8, 0, 0, 2, 3, 3, 3};
    } else {
        o.seed = 7;
        o.type = 18;
        o.octaves = 3;
        o.u = FieldSettings{6, 0, 1, 0, 5, 5, 4};
        o.v = FieldSettings{6, 0, 0, 1, 5, 5, 4};
    }
}

enum class Parsed { kOk, kMalformed, kTooLarge, kTooSmall };

// Strict integer syntax: optional sign, then decimal digits or 0x and hex digits.
Parsed ParseInteger(const std::string& text, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return Parsed::kMalformed;
    int64_t value = 0;
    bool huge = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return Parsed::kMalformed;
        }
        // Far outside every range: keep checking the syntax, stop counting.
        if (!huge) value = value * base + digit;
        huge = huge || value > (int64_t{1} << 40);
    }
    if (huge) return negative ? Parsed::kTooSmall : Parsed::kTooLarge;
    *out = negative ? -value : value;
    return Parsed::kOk;
}

std::string RangeText(int64_t lo, int64_t hi) {
    return std::to_string(lo) + ".." + std::to_string(hi);
}

int64_t IntegerIn(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
    int64_t value = 0;
    switch (ParseInteger(text, &value)) {
        case Parsed::kOk:
            break;
        case Parsed::kMalformed:
            if (text.empty()) throw UsageError(option + ": empty value");
            throw UsageError(option + ": '" + text + "' is not an integer");
        case Parsed::kTooLarge:
            throw UsageError(option + ": " + text + " is too large (range " + RangeText(lo, hi) +
                             ")");
        case Parsed::kTooSmall:
            throw UsageError(option + ": " + text + " is too small (range " + RangeText(lo, hi) +
                             ")");
    }
    if (value < lo || value > hi) {
        throw UsageError(option + ": " + text + " is out of range " + RangeText(lo, hi));
    }
    return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A comma-separated list whose length is one of `counts`, each value in lo..hi.
std::vector<int64_t> IntegerList(const std::string& option, const std::string& text,
                                 std::vector<size_t> counts, int64_t lo, int64_t hi) {
    std::vector<std::string> parts = Split(text, ',');
    bool countOk = counts.empty();  // any length
    for (size_t c : counts) countOk = countOk || parts.size() == c;
    if (!countOk) {
        std::string expected;
        for (size_t k = 0; k < counts.size(); ++k) {
            if (k > 0) expected += k + 1 == counts.size() ? " or " : ", ";
            expected += std::to_string(counts[k]);
        }
        throw UsageError(option + ": expected " + expected + " comma-separated values, got '" +
                         text + "'");
    }
    std::vector<int64_t> values;
    for (const std::string& part : parts) values.push_back(IntegerIn(option, part, lo, hi));
    return values;
}

double DecimalIn(const std::string& option, const std::string& text, double lo, double hi) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size() || errno != 0 || !std::isfinite(value)) {
        throw UsageError(option + ": '" + text + "' is not a number");
    }
    if (value < lo || value > hi) {
        char range[64];
        std::snprintf(range, sizeof range, "%g..%g", lo, hi);
        throw UsageError(option + ": " + text + " is out of range " + range);
    }
    return value;
}

void ParseSize(const std::string& option, const std::string& text, Options& o) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        throw UsageError(option + ": expected WIDTHxHEIGHT, got '" + text + "'");
    }
    o.width = static_cast<int>(IntegerIn(option, text.substr(0, x), 1, kMaxDimension));
    o.height = static_cast<int>(IntegerIn(option, text.substr(x + 1), 1, kMaxDimension));
    o.sizeGiven = true;
}

// Returns how many %d the pattern holds (0 or 1).
int CheckStillPattern(const std::string& option, const std::string& pattern) {
    if (pattern.empty()) throw UsageError(option + ": empty file name");
    int directives = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            i = j;
            continue;
        }
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        if (j >= pattern.size() || pattern[j] != 'd' || j - i - 1 > 2) {
            throw UsageError(option + ": only %d, %0Nd and %% may follow '%' in '" + pattern + "'");
        }
        if (j > i + 1 && pattern[i + 1] != '0') {
            const std::string given = pattern.substr(i, j - i + 1);
            throw UsageError(option + ": " + given + " would pad the number with spaces; use %0" +
                             given.substr(1) + " for zeros or %d for none");
        }
        ++directives;
        i = j;
    }
    if (directives > 1) throw UsageError(option + ": more than one %d in '" + pattern + "'");
    return directives;
}

enum Applies { kBoth, kPaletteOnly, kDisplacementOnly };

struct OptionInfo {
    const char* name;
    bool takesValue;
    Applies applies;
};

const OptionInfo kOptions[] = {
    {"--help", false, kBoth},
    {"--version", false, kBoth},
    {"--quiet", false, kBoth},
    {"--library", true, kBoth},
    {"--input", true, kBoth},
    {"--size", true, kBoth},
    {"--start", true, kBoth},
    {"--frames", true, kBoth},
    {"--memory-limit", true, kBoth},
    {"--jobs", true, kBoth},
    {"--png-compression", true, kBoth},
    {"--fps", true, kBoth},
    {"--output", true, kBoth},
    {"--no-animation", false, kBoth},
    {"--lossless", false, kBoth},
    {"--quality", true, kBoth},
    {"--png", true, kBoth},
    {"--still", true, kBoth},
    {"--seed", true, kBoth},
    {"--type", true, kBoth},
    {"--octaves", true, kBoth},
    {"--rect", true, kBoth},
    {"--amplitude", true, kBoth},
    {"--drift", true, kBoth},
    {"--scale", true, kBoth},
    {"--index-offset", true, kPaletteOnly},
    {"--transparency", true, kPaletteOnly},
    {"--color-key", true, kPaletteOnly},
    {"--background", true, kPaletteOnly},
    {"--palette", true, kPaletteOnly},
    {"--ramp", false, kPaletteOnly},
    {"--reserved-flag", true, kPaletteOnly},
    {"--offset", true, kDisplacementOnly},
};

const OptionInfo* FindOption(const std::string& name) {
    for (const OptionInfo& info : kOptions) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

std::string CanonicalName(const std::string& arg) {
    if (arg == "-h") return "--help";
    if (arg == "-q") return "--quiet";
    if (arg == "-o") return "--output";
    if (arg == "-j") return "--jobs";
    return arg;
}

bool IsEffectWord(const std::string& arg, Effect* effect) {
    if (arg == "palette") {
        *effect = Effect::kPalette;
        return true;
    }
    if (arg == "displacement") {
        *effect = Effect::kDisplacement;
        return true;
    }
    return false;
}

struct Given {
    bool transparency = false;
    bool octaves = false;
    bool quality = false;
    bool lossless = false;
};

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
    if (dot == std::string::npos || dot <= base) return "";
    return Lowercase(path.substr(dot));
}

void ApplyOption(Options& o, const std::string& name, const std::string& value, Given& given) {
    const bool palette = o.effect == Effect::kPalette;
    if (name == "--help") {
        o.help = true;
    } else if (name == "--version") {
        o.version = true;
    } else if (name == "--quiet") {
        o.quiet = true;
    } else if (name == "--start") {
        o.start = static_cast<uint32_t>(IntegerIn(name, value, 0, kUint32Max));
    } else if (name == "--memory-limit") {
        o.memoryLimitGiB = DecimalIn(name, value, 0.01, 1024.0);
    } else if (name == "--jobs") {
        o.jobs = static_cast<int>(IntegerIn(name, value, 1, kMaxJobs));
    } else if (name == "--png-compression") {
        bool known = false;
        for (PngCompression c :
             {PngCompression::kFast, PngCompression::kDefault, PngCompression::kSmall}) {
            if (value == PngCompressionName(c)) {
                o.pngCompression = c;
                known = true;
            }
        }
        if (!known) {
            throw UsageError(name + ": unknown setting '" + value + "' (fast, default, small)");
        }
    } else if (name == "--ramp") {
        o.ramp = true;
    } else if (name == "--library") {
        if (value.empty()) throw UsageError(name + ": empty file name");
        o.library = value;
    } else if (name == "--input") {
        if (value.empty()) throw UsageError(name + ": empty file name");
        o.input = value;
    } else if (name == "--size") {
        ParseSize(name, value, o);
    } else if (name == "--frames") {
        o.frames = static_cast<int>(IntegerIn(name, value, 1, kMaxFrames));
    } else if (name == "--fps") {
        o.fps = DecimalIn(name, value, kMinFps, kMaxFps);
    } else if (name == "--output") {
        if (value.empty()) throw UsageError(name + ": empty file name");
        o.webpPath = value;
        o.animation = true;
    } else if (name == "--no-animation") {
        o.animation = false;
    } else if (name == "--lossless") {
        o.webp.lossless = true;
        given.lossless = true;
    } else if (name == "--quality") {
        o.webp.quality = static_cast<float>(DecimalIn(name, value, 0.0, 100.0));
        given.quality = true;
    } else if (name == "--png") {
        CheckStillPattern(name, value);
        o.pngPath = value;
    } else if (name == "--still") {
        o.stills.clear();
        for (int64_t f : IntegerList(name, value, {}, 0, kUint32Max)) {
            o.stills.push_back(static_cast<uint32_t>(f));
        }
    } else if (name == "--seed") {
        o.seed = static_cast<uint32_t>(IntegerIn(name, value, 0, kUint32Max));
    } else if (name == "--type") {
        int64_t t = IntegerIn(name, value, 1, 18);
        if (t != 1 && t != 2 && t != 17 && t != 18) {
            throw UsageError(name + ": " + value + " is not an effect type (1, 2, 17 or 18)");
        }
        o.type = static_cast<int32_t>(t);
    } else if (name == "--octaves") {
        o.octaves = static_cast<int32_t>(IntegerIn(name, value, 1, kMaxOctaves));
        given.octaves = true;
    } else if (name == "--rect") {
        std::vector<int64_t> r = IntegerList(name, value, {4}, 0, kMaxDimension);
        o.rect = Rect{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]),
                      static_cast<int32_t>(r[2]), static_cast<int32_t>(r[3])};
        if (o.rect.left > o.rect.right || o.rect.top > o.rect.bottom) {
            throw UsageError(name + ": " + value + " has left above right or top above bottom");
        }
        o.rectGiven = true;
    } else if (name == "--amplitude") {
        std::vector<int64_t> a = IntegerList(
            name, value, palette ? std::vector<size_t>{1} : std::vector<size_t>{1, 2}, 0, 32);
        o.u.amplitude = static_cast<int32_t>(a[0]);
        o.v.amplitude = static_cast<int32_t>(a.back());
    } else if (name == "--drift") {
        std::vector<int64_t> d =
            IntegerList(name, value, palette ? std::vector<size_t>{2} : std::vector<size_t>{2, 4},
                        kInt32Min, kInt32Max);
        o.u.driftX = static_cast<int32_t>(d[0]);
        o.u.driftY = static_cast<int32_t>(d[1]);
        o.v.driftX = static_cast<int32_t>(d[d.size() - 2]);
        o.v.driftY = static_cast<int32_t>(d.back());
    } else if (name == "--scale") {
        std::vector<int64_t> s =
            IntegerList(name, value, palette ? std::vector<size_t>{3} : std::vector<size_t>{3, 6},
                        0, kInt32Max);
        size_t vFirst = s.size() - 3;
        o.u.xScale = static_cast<int32_t>(s[0]);
        o.u.yScale = static_cast<int32_t>(s[1]);
        o.u.timeScale = static_cast<int32_t>(s[2]);
        o.v.xScale = static_cast<int32_t>(s[vFirst]);
        o.v.yScale = static_cast<int32_t>(s[vFirst + 1]);
        o.v.timeScale = static_cast<int32_t>(s[vFirst + 2]);
    } else if (name == "--index-offset") {
        o.u.offset = static_cast<int32_t>(IntegerIn(name, value, kInt32Min, kInt32Max));
    } else if (name == "--transparency") {
        o.transparency = static_cast<int32_t>(IntegerIn(name, value, 0, 1));
        given.transparency = true;
    } else if (name == "--color-key") {
        // The keyed noise renderers compare the background's 24 colour bits
        // with the whole key: a key with a top byte would match no pixel.
        int64_t key = 0;
        if (ParseInteger(value, &key) == Parsed::kOk && key > 0xFFFFFF) {
            throw UsageError(name + ": " + value +
                             " is out of range 0x000000..0xFFFFFF (the key is an RGB colour)");
        }
        o.colorKey = static_cast<uint32_t>(IntegerIn(name, value, 0, 0xFFFFFF));
    } else if (name == "--background") {
        if (value.empty()) throw UsageError(name + ": empty file name");
        o.background = value;
    } else if (name == "--palette") {
        bool known = false;
        for (const std::string& n : BuiltinPaletteNames()) known = known || n == value;
        if (!known) {
            std::string names;
            for (const std::string& n : BuiltinPaletteNames())
                names += (names.empty() ? "" : ", ") + n;
            throw UsageError(name + ": unknown palette '" + value + "' (" + names + ")");
        }
        o.palette = value;
    } else if (name == "--reserved-flag") {
        o.reservedFlag = static_cast<int32_t>(IntegerIn(name, value, 0, 1));
    } else if (name == "--offset") {
        std::vector<int64_t> off = IntegerList(name, value, {1, 2}, kInt32Min, kInt32Max);
        o.u.offset = static_cast<int32_t>(off[0]);
        o.v.offset = static_cast<int32_t>(off.back());
    }
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
    Options o;
    // The effect word may stand anywhere; it decides the defaults and which
    // options exist, so it is found first.
    int effectWords = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            o.help = true;  // help is given whatever else the line holds
            return o;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            const OptionInfo* info = FindOption(CanonicalName(arg.substr(0, arg.find('='))));
            if (info != nullptr && info->takesValue && arg.find('=') == std::string::npos) ++i;
            continue;
        }
        Effect effect;
        if (IsEffectWord(arg, &effect)) {
            o.effect = effect;
            if (++effectWords > 1) throw UsageError("more than one effect named");
        }
    }
    ApplyDefaults(o);

    Given given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        Effect effect;
        if (IsEffectWord(arg, &effect)) continue;
        if (arg.size() < 2 || arg[0] != '-') {
            throw UsageError("unexpected argument '" + arg + "' (the effect is 'palette' or " +
                             "'displacement')");
        }
        std::string name = CanonicalName(arg);
        std::string value;
        bool inlineValue = false;
        size_t eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionInfo* info = FindOption(name);
        if (info == nullptr) throw UsageError("unknown option '" + arg + "'");
        if (info->applies == kPaletteOnly && o.effect != Effect::kPalette) {
            throw UsageError(name + " applies to the palette effect only");
        }
        if (info->applies == kDisplacementOnly && o.effect != Effect::kDisplacement) {
            throw UsageError(name + " applies to the displacement effect only");
        }
        if (info->takesValue && !inlineValue) {
            if (i + 1 >= argc) throw UsageError(name + ": missing value");
            value = argv[++i];
        } else if (!info->takesValue && inlineValue) {
            throw UsageError(name + " takes no value");
        }
        ApplyOption(o, name, value, given);
    }

    if (o.help || o.version) return o;
    if (o.type == 1 || o.type == 2) {
        if (!given.octaves) o.octaves = 1;  // the default of the other types
    }
    if (o.octaves > 1 && (o.type == 1 || o.type == 2)) {
        throw UsageError("--octaves: effect type " + std::to_string(o.type) +
                         " allows one octave only (types 17 and 18 allow more)");
    }
    // A background is only seen through the colour key.
    if (!o.background.empty() && !given.transparency) o.transparency = 1;
    if ((o.type == 1 || o.type == 2) && o.transparency == 1 && o.u.amplitude > 0) {
        throw UsageError(
            std::string("--type ") + std::to_string(o.type) + " with " +
            (given.transparency ? "--transparency 1" : "--background (transparency 1)") +
            " renders only at --amplitude 0; types 17 and 18 show the noise through the key");
    }
    if (!o.input.empty() && o.sizeGiven && o.effect == Effect::kPalette) {
        throw UsageError("--size: the palette effect renders at the size of its --input picture");
    }
    if (!o.animation && o.pngPath.empty() && o.stills.empty()) {
        throw UsageError("--no-animation: nothing to write (give --png or --still)");
    }
    if (o.webpPath.empty()) o.webpPath = std::string(EffectName(o.effect)) + ".webp";
    o.format = AnimationFormatOf(o.webpPath);
    if (o.animation && o.format == AnimationFormat::kPngSequence &&
        CheckStillPattern("--output", o.webpPath) == 0) {
        throw UsageError("--output: " + o.webpPath +
                         ": a PNG sequence needs %d or %0Nd in the name for the frame number "
                         "(e.g. frame-%04d.png); single frames are --png with --still");
    }
    if (o.animation &&
        static_cast<uint64_t>(o.start) + static_cast<uint64_t>(o.frames) - 1 > kUint32Max) {
        throw UsageError("--start: frames " + std::to_string(o.start) + " .. " +
                         std::to_string(static_cast<uint64_t>(o.start) + o.frames - 1) +
                         " pass the last frame counter " + std::to_string(kUint32Max));
    }
    const bool webpWritten = o.animation && o.format == AnimationFormat::kWebp;
    const std::string ext = Extension(o.webpPath);
    if (webpWritten && !ext.empty() && ext != ".webp") {
        o.warnings.push_back(o.webpPath + ": " + ext +
                             " is not an output format of this tool (.webp, .png, .mp4, .m4v, "
                             ".mov, .webm, .mkv); writing an animated WebP");
    }
    if (!webpWritten && (given.quality || given.lossless)) {
        o.warnings.push_back(std::string(given.quality ? "--quality" : "--lossless") +
                             " applies to WebP output only; " +
                             (o.animation ? o.webpPath + " is not written as WebP"
                                          : std::string("--no-animation writes none")));
    } else if (given.quality && o.webp.lossless) {
        o.warnings.push_back(
            "--quality with --lossless sets the compression effort (0 fast .. 100 small file); "
            "lossless frames keep every pixel");
    }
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
    if (!o.rectGiven) return;
    if (o.rect.right > width || o.rect.bottom > height) {
        throw UsageError("--rect: " + std::to_string(o.rect.left) + "," +
                         std::to_string(o.rect.top) + "," + std::to_string(o.rect.right) + "," +
                         std::to_string(o.rect.bottom) + " does not fit in the " +
                         std::to_string(width) + "x" + std::to_string(height) + " frame");
    }
}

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
        if (number.size() < static_cast<size_t>(width)) {
            number.insert(0, static_cast<size_t>(width) - number.size(), zeroPad ? '0' : ' ');
        }
        out += number;
        substituted = true;
        i = j;  // the 'd'
    }
    if (substituted || !severalStills) return out;
    size_t slash = out.find_last_of('/');
    size_t dot = out.find_last_of('.');
    std::string suffix = "-" + std::to_string(frame);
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

std::string HelpText() {
    return R"(Usage: glintfx-render [palette|displacement] [options]

Renders an animated effect of the glintfx library into an animated WebP (which
a web browser shows), a video, a PNG sequence or PNG stills. With no options it
renders the built-in demo of the palette effect into palette.webp.

Effects
  palette          animated noise on the palette indices of an 8-bit picture
  displacement     moves every pixel of a picture by two animated noise fields

Input
  --input FILE        PNG to animate instead of the built-in demo picture. The
                      palette effect takes a palette (indexed) or grey PNG, or
                      any PNG with --ramp; the displacement effect any PNG.
  --ramp              palette effect: sort the picture's colours from dark to
                      light and renumber its indices, so that the noise moves
                      each pixel to a slightly lighter or darker colour. Use it
                      for any picture whose palette is not already such a ramp:
                      a quantised PNG (FFmpeg's palettegen, an image editor's
                      "indexed" mode) otherwise turns into colour garbage. With
                      it a true-colour PNG is quantised to 256 colours along
                      the ramp. At amplitude 0 the picture is unchanged.
  --size WxH          frame size (default 320x240; the displacement effect may
                      differ from its --input, the palette effect may not)

Output
  -o, --output FILE   the animation, by the name's extension (default
                      <effect>.webp):
                        .webp (or any other)  animated WebP
                        .png                  one PNG per frame; the name holds
                                              %d or %04d for the frame number
                        .mp4 .m4v .mov        H.264 video (even sizes only)
                        .webm                 VP9 video
                        .mkv                  FFV1 video, lossless
                      Video needs FFmpeg on $PATH; frames are piped into it.
  --no-animation      write no animation, only the stills
  --start N           frame counter of the first frame (default 0)
  --frames N          frames N .. N+frames-1 of the animation (default 48)
  --fps R             frames per second, 0.1 .. 100 (default 24)
  --lossless          lossless WebP (default lossy)
  --quality Q         WebP quality 0 .. 100 (default 80); with --lossless the
                      compression effort
  --png FILE          write PNG stills; %d or %0Nd (e.g. %04d) in FILE stands
                      for the frame number (without it, several stills get -F
                      before the extension)
  --still F[,F...]    frame counters of the stills (default 0); without --png
                      they go to <effect>.png, or <effect>-F.png for several
  --png-compression C PNG files (stills and sequences): fast, default or small.
                      The same pixels in each; default writes a 1080p frame
                      about 4x faster than small, in a file about 15 % larger;
                      fast is faster still, about 35 % larger than small.
  -j, --jobs N        frames rendered at once, each by its own effect object
                      (default: one per processor available, fewer when the
                      memory limit requires). At most 2N frames are in memory
                      at a time, written in order; every output is byte for
                      byte the one that -j 1 writes.
  --memory-limit G    refuse frames whose estimated working memory is above G
                      GiB (default 4); lossy WebP takes at most 8192x8192
  -q, --quiet         no progress bar and no list of written files
  -h, --help          this text
  --version           the program's version

  Every output file is checked before the first frame: its folder must exist
  and be writable, and no two outputs (nor an output and an input) may be the
  same file. The WebP encoder stores a frame equal to the one before as a
  longer showing of it; the list of written files says how many it stored.

Settings of both effects
  --seed N            noise seed (default 7)
  --type T            effect type 1, 2, 17 or 18 (default 17 palette, 18
                      displacement); 1 and 2 allow one octave only, and with
                      --transparency 1 only --amplitude 0
  --octaves N         noise octaves 1 .. 32: each adds finer detail at half the
                      strength of the one before (default 4 palette, 3
                      displacement)
  --rect L,T,R,B      render only this part of the frame (right and bottom
                      exclusive); the rest shows the unchanged picture
  --amplitude A       noise strength 0 .. 32; one octave moves an index or a
                      pixel by up to 2^(A-2). Displacement: A or U,V for the two
                      fields (default 8 palette, 6,6 displacement)
  --drift X,Y         pixels per frame by which the noise slides towards the top
                      left; displacement: X,Y for both fields or UX,UY,VX,VY
                      (default 0,2 palette, 1,0,0,1 displacement)
  --scale X,Y,T       scale exponents: one noise cell is 2^X pixels wide, 2^Y
                      pixels high and lasts 2^T frames; displacement: X,Y,T for
                      both fields or UX,UY,UT,VX,VY,VT (default 3,3,3 palette,
                      5,5,4 displacement)

Palette effect only
  --index-offset N    added to every palette index (default 0)
  --palette NAME      built-in palette: fire, ocean, rainbow or grey; replaces
                      the palette of an --input picture (after --ramp)
                      (default fire for the demo)
  --transparency M    0: write the effect's colours (default); 1: show the
                      background except where it has the colour key
  --color-key 0xRRGGBB  background colour through which the effect shows,
                      0x000000 .. 0xFFFFFF (default 0x000000); a warning says
                      when the --background does not contain it
  --background FILE   background PNG, at least the frame's size (turns
                      --transparency 1 on); without one, transparency 1 uses a
                      built-in picture with windows in the colour key
  --reserved-flag F   the interface's reserved flag, 0 or 1 (no visible effect)

Displacement effect only
  --offset U[,V]      columns and rows added to every displaced position
                      (default 0,0)

Library
  --library FILE      the glintfx library to load; a name with a slash, or one
                      that exists in the current folder, is that file, any
                      other name is searched by the dynamic loader.
  Without it the library is, in this order: $GLINTFX_LIBRARY (same rules);
  libglintfx.so next to this program; libglintfx.so.1 in the installed
  library folder beside it; the build tree's libglintfx.so;
  libglintfx.so.1 on the loader's search path.

Exit status: 0 done, 1 a file, the library, FFmpeg or an effect call failed,
2 a bad option, value or combination (nothing is rendered).
)";
}

}  // namespace glint::render
