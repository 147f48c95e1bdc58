// The program against the real library: tiny renders of both effects, end to
// end, decoded and checked.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "tests/render/real_tool_test.h"
#include "tests/render/webp_decode.h"
#include "client/demo.h"
#include "tools/glintfx-render/png_io.h"

namespace glint::render {
namespace {

using client::BuiltinPalette;
using client::DemoBackground;
using client::DemoTestPattern;

// The fixture adds nothing of its own; it gives these tests their group name. Each test works
// through the inherited helpers: Run starts the program, File turns a name into a path in the
// test's directory, and last_ describes the latest run in failure messages.
class RealLibrary : public RealToolTest {};

// The encoder merges a frame identical to the one before into a longer one, so
// these settings change the noise with every frame (time exponent 0).
TEST_F(RealLibrary, BothEffectsWriteAnimationsAndStillsOfTheRequestedSize) {
    struct Case {
        const char* effect;
        const char* size;
        const char* scale;
        int width, height, frames;
    };
    // Width, height and frame count differ within each case, so swapped dimensions or a wrong
    // count cannot pass by chance. Both cases have more than two frames, which the comparison with
    // still 2 needs.
    const Case cases[] = {{"palette", "32x24", "2,2,0", 32, 24, 5},
                          {"displacement", "40x16", "2,2,0", 40, 16, 4}};
    for (const Case& c : cases) {
        std::string webp = std::string(c.effect) + ".webp", png = std::string(c.effect) + ".png";
        ToolResult r =
            Run({c.effect, "--size", c.size, "--scale", c.scale, "--frames",
                 std::to_string(c.frames), "--lossless", "-o", webp, "--png", png, "--still", "2"});
        // The trace takes its text here and not when a check fails, so it has to come after Run
        // for last_ to describe this run.
        SCOPED_TRACE(last_);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        DecodedAnimation anim = DecodeWebpFile(File(webp));
        ASSERT_TRUE(anim.ok);
        EXPECT_EQ(anim.width, c.width);
        EXPECT_EQ(anim.height, c.height);
        // This stops the test on a wrong count, because frames[2] is read further down without
        // another check.
        ASSERT_EQ(static_cast<int>(anim.frames.size()), c.frames);
        // The animation moves: no two neighbouring frames are alike.
        for (size_t k = 1; k < anim.frames.size(); ++k) {
            EXPECT_NE(anim.frames[k], anim.frames[k - 1]) << "frames " << k - 1 << " and " << k;
        }
        ArgbImage still = ReadArgbPng(File(png));
        EXPECT_EQ(still.width, c.width);
        EXPECT_EQ(still.height, c.height);
        EXPECT_EQ(still.pixels, anim.frames[2]);  // lossless: the same frame
    }
}

// Equal frames may be merged, so the stored frames cannot be matched to the stills by index. The
// test matches them by time instead: each stored frame must equal every still whose start falls
// into the time that the stored frame covers.
TEST_F(RealLibrary, AnimationShowsEveryFrameForItsTime) {
    // Default settings: slow enough that the encoder may merge equal frames.
    // With a rectangle at odd coordinates, frames after the first are stored
    // for the rectangle alone, from even ones.
    for (const char* rect : {"", "3,5,29,13"}) {
        for (const char* effect : {"palette", "displacement"}) {
            SCOPED_TRACE(std::string(effect) + " " + rect);
            const int frames = 8;
            std::vector<std::string> args = {effect,
                                             "--size",
                                             "40x16",
                                             "--frames",
                                             std::to_string(frames),
                                             "--fps",
                                             "12",
                                             "--lossless",
                                             "-o",
                                             "a.webp",
                                             "--png",
                                             "s-%d.png",
                                             "--still",
                                             "0,1,2,3,4,5,6,7"};
            // The option and its value are added as a pair, and only for a string that is not
            // empty, so the first round renders the whole picture.
            if (*rect != '\0') args.insert(args.end(), {"--rect", rect});
            ToolResult r = Run(args);
            ASSERT_EQ(r.status, 0) << last_;
            DecodedAnimation anim = DecodeWebpFile(File("a.webp"));
            ASSERT_TRUE(anim.ok);
            ASSERT_FALSE(anim.frames.empty());
            // Merging can only lower the count, so fewer stored frames than rendered ones are fine
            // and more are an error.
            ASSERT_LE(anim.frames.size(), static_cast<size_t>(frames));
            EXPECT_EQ(anim.endTimesMs.back(), 667);  // 8 frames at 12 fps
            // Frame k is on screen from round(k * 1000 / 12) ms on.
            int start = 0;
            // Stored frame i covers the times from start up to, but not including, endTimesMs[i].
            // If the first one ended at 167 ms, it would be compared with stills 0 and 1, which
            // begin at 0 and 83 ms; still 2 begins at 167 ms and belongs to the next stored frame.
            for (size_t i = 0; i < anim.frames.size(); ++i) {
                for (int k = 0; k < frames; ++k) {
                    int shownAt = static_cast<int>(k * 1000.0 / 12 + 0.5);
                    if (shownAt < start || shownAt >= anim.endTimesMs[i]) continue;
                    ArgbImage still = ReadArgbPng(File("s-" + std::to_string(k) + ".png"));
                    EXPECT_EQ(anim.frames[i], still.pixels) << "frame " << k;
                }
                // The end times count from the start of the animation, so one frame's end is the
                // next one's start.
                start = anim.endTimesMs[i];
            }
        }
    }
}

// A palette picture with colours that no ramp would produce.
IndexedImage OddPalettePicture(int w, int h, int entries) {
    // The number of entries must be from 1 to 256: it is the divisor for the pixel indices, and
    // the palette has 256 places.
    IndexedImage image(w, h);
    image.paletteEntries = entries;
    // The steps wrap at 24 bits while alpha stays 0xFF. Entry 0 is 0x102030, entry 1 is 0x4B3F37
    // and entry 4 is 0xFC9C4C; entry 5 would be 0x137BB53 and wraps to 0x37BB53.
    for (int i = 0; i < entries; ++i) {
        image.palette[i] =
            0xFF000000u | static_cast<uint32_t>(i * 0x3B1F07 + 0x102030) % 0x1000000u;
    }
    // The places past the last entry repeat its colour, so they add no new colour to the palette.
    for (int i = entries; i < 256; ++i) image.palette[i] = image.palette[entries - 1];
    // The remainder keeps every index below the number of entries. With 7 entries, the pixel at x
    // = 2, y = 1 gets (6 + 5) % 7 = 4, and neighbours in a row or column always differ.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.at(x, y) = static_cast<uint8_t>((x * 3 + y * 5) % entries);
    }
    return image;
}

// At amplitude 0 the picture must come through unchanged in both outputs. No effect and no -o are
// given, so the run also relies on the defaults: the palette effect and the file name
// palette.webp.
TEST_F(RealLibrary, PalettePngKeepsItsColoursAtAmplitudeZero) {
    const IndexedImage picture = OddPalettePicture(24, 16, 7);
    WriteIndexedPng(File("in.png"), picture);
    ToolResult r = Run({"--input", "in.png", "--amplitude", "0", "--frames", "3", "--lossless",
                        "--png", "still.png", "--still", "1"});
    ASSERT_EQ(r.status, 0) << last_;
    ArgbImage still = ReadArgbPng(File("still.png"));
    ASSERT_EQ(still.width, 24);
    ASSERT_EQ(still.height, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(still.at(x, y), picture.palette[picture.at(x, y)]) << x << "," << y;
        }
    }
    DecodedAnimation anim = DecodeWebpFile(File("palette.webp"));
    ASSERT_TRUE(anim.ok);
    ASSERT_FALSE(anim.frames.empty());
    // The number of stored frames is left open, since equal frames may be merged; what counts is
    // that each one equals the still.
    for (const std::vector<uint32_t>& frame : anim.frames) EXPECT_EQ(frame, still.pixels);
}

TEST_F(RealLibrary, NoiseMovesIndicesButEveryColourComesFromThePalette) {
    const IndexedImage picture = OddPalettePicture(24, 16, 7);
    WriteIndexedPng(File("in.png"), picture);
    ToolResult r = Run({"--input", "in.png", "--amplitude", "6", "--scale", "1,1,1", "--still", "3",
                        "--png", "still.png", "--no-animation"});
    ASSERT_EQ(r.status, 0) << last_;
    ArgbImage still = ReadArgbPng(File("still.png"));
    // Only the first 7 places hold distinct entries; the others repeat the last one.
    std::set<uint32_t> palette(picture.palette.begin(), picture.palette.begin() + 7);
    int moved = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(palette.count(still.at(x, y)), 1u) << x << "," << y;
            // The 7 colours are all different, so a changed colour means that the pixel's index
            // changed.
            moved += still.at(x, y) != picture.palette[picture.at(x, y)];
        }
    }
    // More than 96 of the 384 pixels must have moved, or the palette check above could pass on a
    // picture without noise.
    EXPECT_GT(moved, 24 * 16 / 4);
}

// The first run, at amplitude 0, gives the undisturbed picture. The second adds strong noise
// within a rectangle, and the two are compared pixel by pixel.
TEST_F(RealLibrary, RectangleLeavesTheRestOfThePictureUnchanged) {
    for (const char* effect : {"palette", "displacement"}) {
        SCOPED_TRACE(effect);
        ToolResult r = Run(
            {effect, "--size", "32x24", "--amplitude", "0", "--no-animation", "--png", "base.png"});
        ASSERT_EQ(r.status, 0) << last_;
        r = Run({effect, "--size", "32x24", "--rect", "8,6,24,18", "--amplitude", "8",
                 "--no-animation", "--still", "3", "--png", "rect.png"});
        ASSERT_EQ(r.status, 0) << last_;
        ArgbImage base = ReadArgbPng(File("base.png")), rect = ReadArgbPng(File("rect.png"));
        int changedInside = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                // The rectangle is given as left, top, right, bottom, with right and bottom
                // outside it: 8,6,24,18 covers columns 8 to 23 and rows 6 to 17.
                bool inside = x >= 8 && x < 24 && y >= 6 && y < 18;
                if (inside) {
                    changedInside += rect.at(x, y) != base.at(x, y);
                } else {
                    ASSERT_EQ(rect.at(x, y), base.at(x, y)) << x << "," << y;
                }
            }
        }
        // The rectangle has 16 * 12 = 192 pixels and more than 48 must differ, so a run that
        // ignored the noise would fail.
        EXPECT_GT(changedInside, 16 * 12 / 4);
    }
}

TEST_F(RealLibrary, TransparencyShowsTheBackgroundOutsideTheKeyColour) {
    ToolResult r = Run({"--size", "48x36", "--transparency", "1", "--color-key", "0x00FF00",
                        "--no-animation", "--png", "keyed.png", "--still", "5"});
    ASSERT_EQ(r.status, 0) << last_;
    ArgbImage out = ReadArgbPng(File("keyed.png"));
    // The test builds the expected background itself, with the same size and key colour as the
    // run, and uses it as the map of where the effect may show.
    ArgbImage background = DemoBackground(48, 36, 0x00FF00);
    std::array<uint32_t, 256> fire = BuiltinPalette("fire");
    std::set<uint32_t> palette(fire.begin(), fire.end());
    int windows = 0;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        // Pixels of the key colour, here with full alpha, are the windows: there the output must
        // be a colour of the fire palette, and elsewhere the background itself.
        if (background.pixels[i] == 0xFF00FF00u) {
            ++windows;
            EXPECT_EQ(palette.count(out.pixels[i]), 1u) << i;
        } else {
            EXPECT_EQ(out.pixels[i], background.pixels[i]) << i;
        }
    }
    // Without a single window the loop would never have checked the effect.
    EXPECT_GT(windows, 0);
}

// The 20x10 input is rendered at 30x12, so the size asked for must win over the input's. The
// animation is lossy here, hence only its size and frame count are checked.
TEST_F(RealLibrary, DisplacementTakesAnyPngAtAnotherSize) {
    WriteArgbPng(File("in.png"), DemoTestPattern(20, 10));
    ToolResult r = Run({"displacement", "--input", "in.png", "--size", "30x12", "--scale", "2,2,0",
                        "--frames", "2", "--png", "s.png"});
    ASSERT_EQ(r.status, 0) << last_;
    ArgbImage still = ReadArgbPng(File("s.png"));
    EXPECT_EQ(still.width, 30);
    EXPECT_EQ(still.height, 12);
    DecodedAnimation anim = DecodeWebpFile(File("displacement.webp"));
    ASSERT_TRUE(anim.ok);
    EXPECT_EQ(anim.width, 30);
    EXPECT_EQ(anim.frames.size(), 2u);
}

TEST_F(RealLibrary, FailuresAreReportedWithTheirStatus) {
    WriteArgbPng(File("rgb.png"), DemoTestPattern(8, 8));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of stderr, or a prefix when it ends in '*'
    };
    // In these cases status 1 stands for an input file that cannot be used and status 2 for a
    // command line that is refused.
    const Case cases[] = {
        {{"--input", "rgb.png"},
         1,
         "glintfx-render: rgb.png: a true-colour PNG has no palette; the palette effect needs a "
         "palette (indexed) PNG, or --ramp to number its colours by lightness\n"},
        {{"--input", "nothing.png"}, 1, "glintfx-render: nothing.png: No such file or directory\n"},
        {{"--amplitude", "33"},
         2,
         "glintfx-render: --amplitude: 33 is out of range 0..32 (try --help)\n"},
        {{"--wobble"}, 2, "glintfx-render: unknown option '--wobble' (try --help)\n"},
        // Effect types 1 and 2 have no noise renderer with transparency: the
        // combination is refused before the library is loaded.
        {{"--type", "1", "--transparency", "1", "--size", "8x8", "--frames", "1"},
         2,
         "glintfx-render: --type 1 with --transparency 1 renders only at --amplitude 0; types 17 "
         "and 18 show the noise through the key (try --help)\n"},
    };
    for (const Case& c : cases) {
        ToolResult r = Run(c.args);
        SCOPED_TRACE(last_);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A failed run must leave standard output empty, so that its message is found on standard
        // error alone.
        EXPECT_EQ(r.out, "");
    }
    // The refusal is no wider than the library's: at amplitude 0 the same
    // types composite through the key.
    for (const char* type : {"1", "2"}) {
        ToolResult r = Run({"--type", type, "--transparency", "1", "--amplitude", "0", "--size",
                            "8x8", "--frames", "1", "-q"});
        SCOPED_TRACE(last_);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// --version names the kernel the library runs and how it came to it: the
// request of GLINTFX_KERNEL, and the fallback when this processor lacks it.
TEST_F(RealLibrary, VersionNamesTheKernelInForce) {
    // Runs --version with the requested kernel in the environment, or without the variable for an
    // empty request, and returns the part of the second line between "kernel: " and the semicolon.
    // A line "kernel: sse2 requested: sse2; ..." gives "sse2 requested: sse2".
    const auto choice = [&](const std::string& request) {
        Environment env;
        if (!request.empty()) env.push_back({"GLINTFX_KERNEL", request});
        ToolResult r = RunTool({"--version", "--library", RENDER_LIBRARY}, dir_.path(), env);
        EXPECT_EQ(r.status, 0) << request;
        const std::vector<std::string> lines = Lines(r.out);
        if (lines.size() != 2 || lines[1].rfind("kernel: ", 0) != 0) {
            // The ASSERT macros need a function that returns void, so the lambda records the
            // failure and returns an empty string, which then fails the caller's comparison.
            ADD_FAILURE() << request << ": " << r.out;
            return std::string();
        }
        return lines[1].substr(8, lines[1].find(';') - 8);
    };
    const std::string automatic = choice("");
    ASSERT_EQ(automatic.rfind("automatic: ", 0), 0u) << automatic;
    // The prefix "automatic: " has 11 characters, and what follows is the kernel chosen without a
    // request. The checks below expect the same one as the fallback for an unsupported or unknown
    // request.
    const std::string fastest = automatic.substr(11);
    // Every x86-64 processor has SSE2; none has NEON.
    EXPECT_EQ(choice("sse2"), "sse2 requested: sse2");
    EXPECT_EQ(choice("scalar"), "scalar requested: scalar");
    EXPECT_EQ(choice("neon"), "neon requested, not supported: " + fastest);
    EXPECT_EQ(choice("sse3"), "unknown kernel requested: " + fastest);
    // Whether AVX-512 is there depends on the processor, so the expected text follows from the
    // automatic choice.
    EXPECT_EQ(choice("avx512"), fastest == "avx512"
                                    ? "avx512 requested: avx512"
                                    : "avx512 requested, not supported: " + fastest);
}

}  // namespace
}  // namespace glint::render
