/*
 * Runs command lines through the shared option rows and the finishing step, then checks either the
 * resulting settings or the exact failure text. An empty string means success, so a changed
 * message breaks these tests just as a changed value does. The cases cover defaults that depend on
 * the effect or type, options that exclude each other, and the limits of numeric ranges.
 */
#include "client/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glint::client {
namespace {

// Parses the words with the shared rows and finishes as every front door does.
std::string Parse(const std::vector<std::string>& args, Settings* out) {
    // A parse failure is returned as it stands, and FinishSettings runs only on a line that
    // parsed.
    std::string failure = ParseLine(args, SharedOptions(), *out);
    return failure.empty() ? FinishSettings(*out) : failure;
}

TEST(SharedOptions, EffectWordDecidesTheDefaultsAndTheOptions) {
    Settings s;
    // The effect word comes last here, yet the seed before it must land in the displacement
    // settings.
    ASSERT_EQ(Parse({"--seed", "3", "displacement"}, &s), "");
    EXPECT_EQ(s.effect, Effect::kDisplacement);
    EXPECT_EQ(s.displacement.seed, 3u);
    EXPECT_EQ(s.displacement.octaves, 3);
    EXPECT_EQ(Parse({"displacement", "--index-offset", "1"}, &s),
              "--index-offset applies to the palette effect only");
    // An earlier line on this same Settings chose displacement. Expecting the palette's refusal
    // here shows that a line without an effect word goes back to the palette instead of inheriting
    // the previous choice.
    EXPECT_EQ(Parse({"--offset", "1"}, &s), "--offset applies to the displacement effect only");
    EXPECT_EQ(Parse({"palette", "displacement"}, &s), "more than one effect named");
    EXPECT_EQ(Parse({"--bogus"}, &s), "unknown option '--bogus'");
    EXPECT_EQ(Parse({"--seed"}, &s), "--seed: missing value");
    EXPECT_EQ(Parse({"--ramp=1"}, &s), "--ramp takes no value");
    EXPECT_EQ(Parse({"stray"}, &s),
              "unexpected argument 'stray' (the effect is 'palette' or 'displacement')");
}

// Types 1 and 2 take one octave when none is given, whatever the effect's
// default for the other types (a playground link with type=2 and no octaves).
TEST(SharedOptions, TypeOneAndTwoDefaultToOneOctave) {
    for (const char* effect : {"palette", "displacement"}) {
        for (const char* type : {"1", "2"}) {
            // A fresh object for each pair, so the octave count cannot be left over from the pair
            // before.
            Settings s;
            ASSERT_EQ(Parse({effect, "--type", type}, &s), "") << effect << type;
            EXPECT_EQ(
                s.effect == Effect::kPalette ? s.paletteNoise.octaves : s.displacement.octaves, 1);
        }
    }
    Settings s;
    EXPECT_EQ(Parse({"--type", "2", "--octaves", "4"}, &s),
              "--octaves: effect type 2 allows one octave only (types 17 and 18 allow more)");
    // Type 17 is outside the one-octave rule, so the palette effect gives its own default of 4.
    ASSERT_EQ(Parse({"--type", "17"}, &s), "");
    EXPECT_EQ(s.paletteNoise.octaves, 4);
}

TEST(SharedOptions, ABackgroundTurnsTransparencyOn) {
    Settings s;
    ASSERT_EQ(Parse({"--background", "b.png"}, &s), "");
    EXPECT_EQ(s.paletteNoise.transparency, 1);
    // The background only supplies a default; a transparency given on the line wins over it.
    ASSERT_EQ(Parse({"--background", "b.png", "--transparency", "0"}, &s), "");
    EXPECT_EQ(s.paletteNoise.transparency, 0);
    EXPECT_EQ(Parse({"--type", "1", "--background", "b.png"}, &s),
              "--type 1 with --background (transparency 1) renders only at --amplitude 0; types "
              "17 and 18 show the noise through the key");
}

TEST(SharedOptions, PictureAndAnimationOptions) {
    Settings s;
    // Covers both spellings, a value after an equals sign and a value as the next word, and takes
    // the lowest permitted frame rate, 0.1.
    ASSERT_EQ(Parse({"--size=640x480", "--start", "5", "--frames", "65536", "--fps", "0.1"}, &s),
              "");
    EXPECT_EQ(s.width, 640);
    EXPECT_TRUE(s.sizeGiven);
    EXPECT_EQ(s.frames, 65536);
    // One past the upper limit; the message names the offending number, not the whole size.
    EXPECT_EQ(Parse({"--size", "16384x1"}, &s), "--size: 16384 is out of range 1..16383");
    EXPECT_EQ(Parse({"--size", "64"}, &s), "--size: expected WIDTHxHEIGHT, got '64'");
    EXPECT_EQ(Parse({"--fps", "101"}, &s), "--fps: 101 is out of range 0.1..100");
    EXPECT_EQ(Parse({"--palette", "mauve"}, &s),
              "--palette: unknown palette 'mauve' (fire, ocean, rainbow, grey)");
    EXPECT_EQ(Parse({"--input", "a.png", "--size", "8x8"}, &s),
              "--size: the palette effect renders at the size of its --input picture");
    EXPECT_EQ(Parse({"--input", ""}, &s), "--input: empty file name");
}

// Every option has its help, and each name is there once.
TEST(SharedOptions, EachOptionOnceWithHelp) {
    std::vector<std::string> names;
    for (const OptionRow<Settings>& row : SharedOptions()) {
        EXPECT_FALSE(row.help.empty()) << row.name;
        // The name is added only after this comparison with the earlier ones, so a row is never
        // compared with itself.
        for (const std::string& n : names) EXPECT_NE(n, row.name);
        names.push_back(row.name);
    }
}

}  // namespace
}  // namespace glint::client
