/*
 * Checks how a command line turns into an Options value, and how the helpers for rectangles, still
 * names and help text behave. Parse hands ParseOptions a made-up argv. One table pairs accepted
 * argument lists with checks on the result; another pairs refused lists with a fragment of the
 * ToolError message. Both loops put the joined arguments into the failure trace, so a failing row
 * names itself. Pictures such as in.png are not created here, so those rows also show that parsing
 * succeeds without them.
 */
#include "tools/glintfx-render/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

// Builds what main would receive: the program name first, then args, so {"--type", "2"} gives an
// argc of 3. Unlike the argv of main, the array has no null pointer at its end, so ParseOptions
// has to stop at argc. The pointers borrow from args, which is gone after the return, so the
// Options checked afterwards must own its strings.
Options Parse(std::vector<std::string> args) {
    std::vector<const char*> argv = {"glintfx-render"};
    // The loop variable has to be a reference: c_str() of a copy would dangle as soon as the loop
    // moved on.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// Makes the trace label of a table row. A space goes in front of a word once s holds text, so
// {"--drift", "-3,4"} becomes "--drift -3,4" and an empty list gives an empty label. Nothing is
// quoted, so the result is for reading and not for parsing again.
std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// The empty list leaves just the program name in argv, so each value here is a default. Scripts
// that run the tool bare depend on them.
TEST(Options, NoArgumentsGiveThePaletteDemoIntoPaletteWebp) {
    Options o = Parse({});
    EXPECT_EQ(o.effect, Effect::kPalette);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 240);
    EXPECT_EQ(o.frames, 48);
    EXPECT_TRUE(o.animation);
    EXPECT_EQ(o.webpPath, "palette.webp");
    // With neither --png nor --still there is no still picture at all. Either option alone fills
    // in the other's field, as the --png and --still rows further down show.
    EXPECT_TRUE(o.pngPath.empty());
    EXPECT_TRUE(o.stills.empty());
    EXPECT_EQ(o.paletteNoise.type, 17);
    // Just the sign is checked, so the default strength can be tuned without touching this test,
    // while a default of 0 would fail.
    EXPECT_GT(o.paletteNoise.amplitude, 0);
    EXPECT_EQ(o.paletteNoise.transparency, 0);
    // An absent rectangle stands for the whole frame. It is not the same as an empty one: 5,5,5,9
    // has no width but does count as given.
    EXPECT_FALSE(o.rect().has_value());
}

// The effect word changes more than the effect: the default type goes from 17 to 18 and the
// default output name follows the word.
TEST(Options, DisplacementDefaultsUseTypeEighteenAndBothFields) {
    Options o = Parse({"displacement"});
    EXPECT_EQ(o.effect, Effect::kDisplacement);
    EXPECT_EQ(o.displacement.type, 18);
    EXPECT_EQ(o.webpPath, "displacement.webp");
    EXPECT_GT(o.displacement.amplitude[0], 0);
    EXPECT_GT(o.displacement.amplitude[1], 0);
}

// One accepted command line. The check is a function and not an expected Options, so a row looks
// just at the fields its arguments should change and stays valid when other defaults move.
struct GoodCase {
    std::vector<std::string> args;
    std::function<void(const Options&)> check;
};

// If ParseOptions throws for a row, the exception leaves the loop and fails the test, so the rows
// after it do not run. Failed expectations inside a check do not stop the loop.
TEST(Options, EverySettingReachesItsField) {
    const GoodCase cases[] = {
        {{"--seed", "0xFFFFFFFF"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.seed, 0xFFFFFFFFu); }},
        {{"--seed=12"}, [](const Options& o) { EXPECT_EQ(o.paletteNoise.seed, 12u); }},
        {{"--type", "1", "--octaves", "1"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.type, 1); }},
        // Types 1 and 2 allow one octave: the default count follows.
        {{"--type", "2"}, [](const Options& o) { EXPECT_EQ(o.paletteNoise.octaves, 1); }},
        {{"displacement", "--type", "1"},
         [](const Options& o) { EXPECT_EQ(o.displacement.octaves, 1); }},
        // Any count the library takes: its cost is bounded.
        {{"--type", "18", "--octaves", "2147483647"},
         [](const Options& o) {
             EXPECT_EQ(o.paletteNoise.type, 18);
             // This is the largest 32-bit signed value and the top of the accepted range;
             // 2147483648 is refused in the table of bad cases.
             EXPECT_EQ(o.paletteNoise.octaves, 2147483647);
         }},
        {{"--amplitude", "0"}, [](const Options& o) { EXPECT_EQ(o.paletteNoise.amplitude, 0); }},
        {{"--amplitude", "32"}, [](const Options& o) { EXPECT_EQ(o.paletteNoise.amplitude, 32); }},
        {{"--index-offset", "-512"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.indexOffset, -512); }},
        {{"--drift", "-3,4"},
         [](const Options& o) {
             EXPECT_EQ(o.paletteNoise.drift[0], -3);
             EXPECT_EQ(o.paletteNoise.drift[1], 4);
         }},
        {{"--scale", "1,2,40"},
         [](const Options& o) {
             EXPECT_EQ(o.paletteNoise.scale[0], 1);
             EXPECT_EQ(o.paletteNoise.scale[1], 2);
             EXPECT_EQ(o.paletteNoise.scale[2], 40);
         }},
        {{"--rect", "1,2,30,40"},
         [](const Options& o) {
             EXPECT_TRUE(o.rect().has_value());
             // The four numbers are edges in the order left, top, right, bottom. They are not a
             // corner with a size: 30 is the right edge, so this rectangle is 29 wide.
             EXPECT_EQ(o.rect()->left, 1);
             EXPECT_EQ(o.rect()->top, 2);
             EXPECT_EQ(o.rect()->right, 30);
             EXPECT_EQ(o.rect()->bottom, 40);
         }},
        {{"--rect", "5,5,5,9"}, [](const Options& o) { EXPECT_TRUE(o.rect().has_value()); }},
        {{"--transparency", "1"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.transparency, 1); }},
        {{"--color-key", "0x00FF00FF"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.colorKey, 0xFF00FFu); }},
        {{"--background", "bg.png"},
         [](const Options& o) {
             EXPECT_EQ(o.background, "bg.png");
             // The background changes the default only. The next row gives --transparency 0 along
             // with a background, and the explicit 0 stays.
             EXPECT_EQ(o.paletteNoise.transparency, 1);  // turned on by the background
         }},
        {{"--background", "bg.png", "--transparency", "0"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.transparency, 0); }},
        {{"--reserved-flag", "1"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.reservedFlag, 1); }},
        {{"--palette", "ocean"}, [](const Options& o) { EXPECT_EQ(o.palette, "ocean"); }},
        {{"--size", "17x9"},
         [](const Options& o) {
             EXPECT_EQ(o.width, 17);
             EXPECT_EQ(o.height, 9);
         }},
        {{"--frames", "3", "--fps", "12.5"},
         [](const Options& o) {
             EXPECT_EQ(o.frames, 3);
             EXPECT_DOUBLE_EQ(o.fps, 12.5);
         }},
        {{"-o", "x.webp", "--lossless", "--quality", "50"},
         [](const Options& o) {
             EXPECT_EQ(o.webpPath, "x.webp");
             // Both settings are stored although they are given together. The combination is
             // accepted with one warning, which a later row counts.
             EXPECT_TRUE(o.webp.lossless);
             EXPECT_FLOAT_EQ(o.webp.quality, 50.0f);
         }},
        {{"--png", "s.png"},
         [](const Options& o) {
             EXPECT_EQ(o.pngPath, "s.png");
             // An assertion, because stills[0] must not be read from an empty list; it leaves this
             // lambda and the loop goes on. The expected single entry is frame 0, the default when
             // --png comes without --still.
             ASSERT_EQ(o.stills.size(), 1u);
             EXPECT_EQ(o.stills[0], 0u);
         }},
        {{"--still", "3,70000", "--no-animation"},
         [](const Options& o) {
             // The name comes from the effect because --png is absent. Frame 70000 lies past both
             // the default 48 frames and the 65536 limit of --frames, so a still number is not
             // tied to the animation's length. --no-animation passes here because stills remain to
             // be written; on its own it is refused.
             EXPECT_EQ(o.pngPath, "palette.png");
             EXPECT_EQ(o.stills, (std::vector<uint32_t>{3, 70000}));
             EXPECT_FALSE(o.animation);
         }},
        {{"--library", "/x/libglintfx.so", "--input", "in.png", "-q"},
         [](const Options& o) {
             EXPECT_EQ(o.library, "/x/libglintfx.so");
             EXPECT_EQ(o.input, "in.png");
             EXPECT_TRUE(o.quiet);
         }},
        {{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        {{"-h", "--amplitude", "99"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        // Displacement: one value for both fields, or one per field.
        {{"displacement", "--amplitude", "9"},
         [](const Options& o) {
             // A single value is copied to both fields; with two values, as in the next row, each
             // field gets its own.
             EXPECT_EQ(o.displacement.amplitude[0], 9);
             EXPECT_EQ(o.displacement.amplitude[1], 9);
         }},
        {{"displacement", "--amplitude", "0,32"},
         [](const Options& o) {
             EXPECT_EQ(o.displacement.amplitude[0], 0);
             EXPECT_EQ(o.displacement.amplitude[1], 32);
         }},
        {{"displacement", "--offset", "3,-2"},
         [](const Options& o) {
             EXPECT_EQ(o.displacement.offset[0], 3);
             EXPECT_EQ(o.displacement.offset[1], -2);
         }},
        {{"displacement", "--drift", "1,2,3,4"},
         [](const Options& o) {
             EXPECT_EQ(o.displacement.drift[0], 1);
             EXPECT_EQ(o.displacement.drift[1], 2);
             EXPECT_EQ(o.displacement.drift[2], 3);
             EXPECT_EQ(o.displacement.drift[3], 4);
         }},
        {{"displacement", "--drift", "5,6"},
         [](const Options& o) {
             // Two values are repeated as a pair, so 5,6 fills the array as 5,6,5,6. Elements 0
             // and 1 belong to one field, 2 and 3 to the other. Repeating each value in turn, as
             // 5,5,6,6, would fail here.
             EXPECT_EQ(o.displacement.drift[0], 5);
             EXPECT_EQ(o.displacement.drift[2], 5);
             EXPECT_EQ(o.displacement.drift[1], 6);
             EXPECT_EQ(o.displacement.drift[3], 6);
         }},
        {{"displacement", "--scale", "1,2,3,4,5,6"},
         [](const Options& o) {
             EXPECT_EQ(o.displacement.scale[0], 1);
             EXPECT_EQ(o.displacement.scale[1], 2);
             EXPECT_EQ(o.displacement.scale[2], 3);
             EXPECT_EQ(o.displacement.scale[3], 4);
             EXPECT_EQ(o.displacement.scale[4], 5);
             EXPECT_EQ(o.displacement.scale[5], 6);
         }},
        {{"--input", "in.png", "displacement", "--size", "64x32"},
         [](const Options& o) {
             // The effect word may follow other options, so option checks that depend on the
             // effect cannot be settled until the whole line is read. Displacement accepts --input
             // with --size, a pair that the palette effect refuses.
             EXPECT_EQ(o.effect, Effect::kDisplacement);
             EXPECT_TRUE(o.sizeGiven);
         }},
        // A value that looks like the effect word is a value, not the effect.
        {{"--input", "displacement"},
         [](const Options& o) {
             EXPECT_EQ(o.effect, Effect::kPalette);
             EXPECT_EQ(o.input, "displacement");
         }},
        {{"--start", "4294967290", "--frames", "6"},
         [](const Options& o) {
             // The six frames use counters 4294967290 to 4294967295, ending exactly on the last
             // 32-bit value. One frame more would pass it, as the bad case with start 4294967295
             // and two frames does.
             EXPECT_EQ(o.start, 4294967290u);
             EXPECT_EQ(o.frames, 6);
         }},
        {{"--ramp", "--input", "q.png"}, [](const Options& o) { EXPECT_TRUE(o.ramp); }},
        {{"--memory-limit", "0.25"},
         [](const Options& o) { EXPECT_DOUBLE_EQ(o.memoryLimitGiB, 0.25); }},
        {{}, [](const Options& o) { EXPECT_DOUBLE_EQ(o.memoryLimitGiB, 4.0); }},
        {{"--version"}, [](const Options& o) { EXPECT_TRUE(o.version); }},
        {{"--color-key", "0xFFFFFF"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.colorKey, 0xFFFFFFu); }},
        {{"-o", "f-%05d.png"},
         [](const Options& o) { EXPECT_EQ(o.format, AnimationFormat::kPngSequence); }},
        {{"-o", "clip.MP4"},
         [](const Options& o) { EXPECT_EQ(o.format, AnimationFormat::kVideo); }},
        {{"-o", "clip"}, [](const Options& o) { EXPECT_EQ(o.format, AnimationFormat::kWebp); }},
        {{"-o", "dir.mkv/clip"},
         [](const Options& o) { EXPECT_EQ(o.format, AnimationFormat::kWebp); }},
        // Nothing to warn about in an ordinary line.
        {{"--quality", "50"}, [](const Options& o) { EXPECT_TRUE(o.warnings.empty()); }},
        {{"--lossless", "--quality", "50"},
         [](const Options& o) { EXPECT_EQ(o.warnings.size(), 1u); }},
        // The last of repeated options wins.
        {{"--amplitude", "3", "--amplitude", "4"},
         [](const Options& o) { EXPECT_EQ(o.paletteNoise.amplitude, 4); }},
    };
    for (const GoodCase& c : cases) {
        // Set before Parse so that an expectation failing inside the check carries the arguments.
        // The trace lasts for one turn of the loop.
        SCOPED_TRACE(Joined(c.args));
        c.check(Parse(c.args));
    }
}

// One refused command line. The message is matched as a fragment, so a row can pin the part that
// matters, such as the range, and leave the rest of the wording free.
struct BadCase {
    std::vector<std::string> args;
    const char* message;  // a part of the one-line message
};

TEST(Options, BadOptionsAndValuesAreRefusedWithUsageStatus) {
    // Some rows turn on how a value is split or read. In --size 0x10 the x is the separator, so it
    // means width 0 and height 10, and the width is out of range. Values that do not fit in 64
    // bits, such as 0x10000000000000000, are reported as too large with the range, while
    // 4294967296 is read and then found out of range. The colour key stops at 0xFFFFFF, so
    // 0x1000000 is the first value refused.
    const BadCase cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"palette", "displacement"}, "more than one effect"},
        {{"--amplitude"}, "--amplitude: missing value"},
        {{"--amplitude", "33"}, "--amplitude: 33 is out of range 0..32"},
        {{"--amplitude", "-1"}, "out of range 0..32"},
        {{"--amplitude", "7x"}, "'7x' is not an integer"},
        {{"--amplitude", ""}, "--amplitude: empty value"},
        {{"--amplitude", "1,2"}, "expected 1 comma-separated values"},
        {{"displacement", "--amplitude", "1,2,3"}, "expected 1 or 2"},
        {{"displacement", "--amplitude", "5,33"}, "33 is out of range 0..32"},
        {{"--seed", "4294967296"}, "out of range 0..4294967295"},
        {{"--seed", "-1"}, "out of range"},
        {{"--type", "5"}, "not an effect type"},
        {{"--type", "0"}, "out of range"},
        {{"--octaves", "0"}, "out of range 1..2147483647"},
        {{"--octaves", "2147483648"}, "out of range 1..2147483647"},
        {{"--type", "1", "--octaves", "2"}, "allows one octave only"},
        {{"--scale", "1,-1,1"}, "-1 is out of range"},
        {{"--scale", "1,2"}, "expected 3"},
        {{"displacement", "--scale", "1,2,3,4"}, "expected 3 or 6"},
        {{"--drift", "1"}, "expected 2"},
        {{"--drift", "1,2147483648"}, "out of range"},
        {{"--rect", "1,2,3"}, "expected 4"},
        {{"--rect", "-1,0,4,4"}, "out of range"},
        {{"--rect", "5,0,4,4"}, "left above right"},
        {{"--rect", "0,5,4,4"}, "top above bottom"},
        {{"--transparency", "2"}, "out of range 0..1"},
        {{"--reserved-flag", "2"}, "out of range 0..1"},
        {{"--color-key", "0x100000000"}, "out of range"},
        {{"--palette", "plaid"}, "unknown palette 'plaid'"},
        {{"--size", "320"}, "expected WIDTHxHEIGHT"},
        {{"--size", "0x10"}, "out of range 1..16383"},
        {{"--size", "16384x10"}, "out of range 1..16383"},
        {{"--frames", "0"}, "out of range 1..65536"},
        {{"--fps", "0"}, "out of range"},
        {{"--fps", "fast"}, "'fast' is not a number"},
        {{"--fps", "101"}, "out of range"},
        {{"--quality", "101"}, "out of range"},
        {{"--still", "1,,2"}, "--still: empty value"},
        {{"--png", "a%s.png"}, "only %d"},
        {{"--png", "a%d%d.png"}, "more than one %d"},
        {{"--output", ""}, "empty file name"},
        {{"--no-animation"}, "nothing to write"},
        {{"--lossless=1"}, "--lossless takes no value"},
        {{"displacement", "--index-offset", "1"}, "applies to the palette effect only"},
        {{"displacement", "--transparency", "1"}, "applies to the palette effect only"},
        {{"displacement", "--color-key", "1"}, "applies to the palette effect only"},
        {{"displacement", "--background", "b.png"}, "applies to the palette effect only"},
        {{"displacement", "--palette", "fire"}, "applies to the palette effect only"},
        {{"--offset", "1,2"}, "applies to the displacement effect only"},
        {{"--input", "in.png", "--size", "10x10"}, "size of its --input picture"},
        {{"--size", "99999999999999999999x4"}, "is too large (range 1..16383)"},
        {{"--seed", "0x10000000000000000"}, "is too large (range 0..4294967295)"},
        {{"--drift", "-99999999999999999999,0"}, "is too small"},
        {{"--color-key", "0x1000000"}, "out of range 0x000000..0xFFFFFF"},
        {{"--color-key", "0xFFFFFFFF"}, "out of range 0x000000..0xFFFFFF"},
        {{"--png", "f%3d.png"}, "would pad the number with spaces; use %03d"},
        {{"-o", "f.png"}, "a PNG sequence needs %d or %0Nd"},
        {{"-o", "f%5d.png"}, "would pad the number with spaces"},
        {{"--start", "4294967295", "--frames", "2"}, "pass the last frame counter"},
        {{"--start", "x"}, "not an integer"},
        {{"--memory-limit", "2000"}, "out of range"},
        {{"--type", "1", "--transparency", "1"}, "renders only at --amplitude 0"},
        {{"--type", "2", "--background", "b.png", "--amplitude", "1"},
         "--type 2 with --background (transparency 1) renders only at --amplitude 0"},
        {{"displacement", "--ramp"}, "applies to the palette effect only"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        try {
            Parse(c.args);
            // Reached only when Parse returned normally. It records the failure without leaving
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& e) {
            // A bad command line has its own status, apart from the kExitFailure that the PNG
            // tests expect for files that cannot be read or written.
            EXPECT_EQ(e.exitStatus(), kExitUsage);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Guards the one-line form of the message, which a fragment match alone would not
            // notice.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "not one line";
        }
    }
}

// The right and bottom edges are exclusive: 32 fits a frame 32 wide and fails at 31. The frame
// size comes from the arguments and not from o, whose own width is still the default 320, so a
// check against o.width would wrongly accept the 31 case.
TEST(Options, RectMustFitTheFrame) {
    Options o = Parse({"--rect", "0,0,32,24"});
    EXPECT_NO_THROW(CheckRectFits(o, 32, 24));
    try {
        CheckRectFits(o, 31, 24);
        ADD_FAILURE() << "accepted a rectangle wider than the frame";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.exitStatus(), kExitUsage);
        EXPECT_NE(std::string(e.what()).find("does not fit in the 31x24 frame"), std::string::npos);
    }
    // The same limit for the height: bottom edge 24 against a frame of 23 rows, with the width
    // fitting exactly.
    EXPECT_THROW(CheckRectFits(o, 32, 23), ToolError);
    EXPECT_NO_THROW(CheckRectFits(Parse({}), 1, 1));  // no rectangle: the whole frame
}

TEST(Options, StillPathsNumberTheFrames) {
    struct Case {
        const char* pattern;
        uint32_t frame;
        // Decides whether a number is added to a pattern that has no %d. A pattern with %d gets
        // its number either way, as the f%d.png row with false shows.
        bool several;
        const char* expected;
    };
    // Without %d the number goes before the extension, and a dot counts as the start of one only
    // inside the last path part and not as its first character. So out/a.b/still and out/.hidden
    // get the number at the end. The digits in %02d are a minimum width, so 4294967295 is printed
    // whole, and unsigned. %3d pads with spaces here although ParseOptions refuses it, because
    // StillPath formats whatever pattern it is given.
    const Case cases[] = {
        {"still.png", 5, false, "still.png"},
        {"still.png", 5, true, "still-5.png"},
        {"out/a.b/still", 7, true, "out/a.b/still-7"},
        {"out/.hidden", 7, true, "out/.hidden-7"},
        {"f%d.png", 12, false, "f12.png"},
        {"f%04d.png", 12, true, "f0012.png"},
        {"f%3d.png", 1, true, "f  1.png"},
        {"100%%-%d.png", 2, true, "100%-2.png"},
        {"f%02d.png", 4294967295u, true, "f4294967295.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StillPath(c.pattern, c.frame, c.several), c.expected) << c.pattern;
    }
}

TEST(Options, HelpNamesEveryOption) {
    const std::string help = HelpText();
    // This list is kept by hand and not taken from the parser, so a new option is checked only
    // once its name is added here.
    for (const char* name :
         {"--input",         "--size",     "--output",       "--no-animation", "--frames",
          "--fps",           "--lossless", "--quality",      "--png",          "--still",
          "--library",       "--quiet",    "--help",         "--seed",         "--type",
          "--octaves",       "--rect",     "--amplitude",    "--drift",        "--scale",
          "--index-offset",  "--palette",  "--transparency", "--color-key",    "--background",
          "--reserved-flag", "--offset",   "--start",        "--ramp",         "--memory-limit",
          "--version"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        // The length leaves out the newline: a line starting at 0 with its newline at position 80
        // has 80 characters and passes, and one more fails.
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace glint::render
