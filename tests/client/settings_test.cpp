/*
 * Takes settings from text to a configured effect: SetFromText or SetFromIntegers fills a settings
 * struct by row name, CheckSettings and CheckRectFits judge combinations, and Configure passes the
 * result to an effect whose getters are read back. These functions return an empty string for
 * success and a message for a refusal, so most expectations compare whole messages. The Configure
 * tests depend on the global environment that attaches the linked server before the first test
 * runs. Each of them then makes its own Server and effect, so no settings carry over between
 * tests.
 */
#include "client/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/server.h"
#include "server/exports.h"

namespace glint::client {
namespace {

// The defaults of every row, as the option writes them.
TEST(SettingsTable, DefaultsOfEveryRow) {
    // Pairs stand in the order of the rows because the loop compares by index; inserting or moving
    // a row means changing this list at the same place.
    const std::vector<std::pair<std::string, std::string>> palette = {
        {"seed", "7"},         {"type", "17"},
        {"octaves", "4"},      {"rect", ""},
        {"amplitude", "8"},    {"drift", "0,2"},
        {"scale", "3,3,3"},    {"index_offset", "0"},
        {"transparency", "0"}, {"color_key", "0x000000"},
        {"reserved_flag", "0"}};
    // Asserted, not just expected: with fewer rows than pairs the loop below would index past the
    // end of the row table.
    ASSERT_EQ(PaletteNoiseRows().size(), palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(PaletteNoiseRows()[i].name, palette[i].first);
        // The value comes from a default-constructed struct, so this pins both the member defaults
        // and their text form: an unset rect gives empty text, and a zero colour key gives six hex
        // digits.
        EXPECT_EQ(ValueText(PaletteNoiseSettings{}, PaletteNoiseRows()[i]), palette[i].second)
            << palette[i].first;
    }
    // Defaults are written in their full form even when both halves agree: amplitude is "6,6", not
    // "6", and scale has six values, not three.
    const std::vector<std::pair<std::string, std::string>> displacement = {
        {"seed", "7"},        {"type", "18"},       {"octaves", "3"},         {"rect", ""},
        {"amplitude", "6,6"}, {"drift", "1,0,0,1"}, {"scale", "5,5,4,5,5,4"}, {"offset", "0,0"}};
    ASSERT_EQ(DisplacementRows().size(), displacement.size());
    for (size_t i = 0; i < displacement.size(); ++i) {
        EXPECT_EQ(DisplacementRows()[i].name, displacement[i].first);
        EXPECT_EQ(ValueText(DisplacementSettings{}, DisplacementRows()[i]), displacement[i].second)
            << displacement[i].first;
    }
}

// The help of a row names its default (for both effects where it has one).
TEST(SettingsTable, HelpNamesTheDefault) {
    for (const auto& row : PaletteNoiseRows()) {
        std::string value = ValueText(PaletteNoiseSettings{}, row);
        // An unset rect has no default to look for, and transparency is exempt by name.
        if (value.empty() || std::string(row.name) == "transparency") continue;
        EXPECT_NE(std::string(row.help).find("default " + value), std::string::npos) << row.name;
    }
    for (const auto& row : DisplacementRows()) {
        std::string value = ValueText(DisplacementSettings{}, row);
        // The help of these five rows puts the word displacement after the value, so the search
        // text is replaced by that phrase. Scale is sought in its three-value short form. For type
        // and octaves a line break separates value and word, so rewrapping that help text breaks
        // this test.
        if (std::string(row.name) == "amplitude") value = "6,6 displacement";
        if (std::string(row.name) == "drift") value = "1,0,0,1 displacement";
        if (std::string(row.name) == "scale") value = "5,5,4 displacement";
        if (std::string(row.name) == "type") value = "18\ndisplacement";
        if (std::string(row.name) == "octaves") value = "3\ndisplacement";
        // Searching for an empty string succeeds in any text, so a row without a default would
        // prove nothing.
        if (value.empty()) continue;
        EXPECT_NE(std::string(row.help).find(value), std::string::npos) << row.name;
    }
}

// One SetFromText call and the exact answer it must give.
struct TextCase {
    // Accepted both as a command-line option (--color-key) and as a row name (index_offset).
    const char* option;
    const char* text;
    const char* message;  // "" accepted
};

// Range edges and the messages of refusals, one table for both effects.
TEST(SettingsTable, RangeEdgesAndMessages) {
    // Limits are paired with the value just past them. Type shows two stages: 19 fails the range
    // 1..18, while 3 lies inside it and is refused as no effect type. Likewise 5,0,4,1 has four
    // valid coordinates but left 5 exceeds right 4. For octaves, 2147483648 is reported as out of
    // range, the much longer 99999999999999 as too large.
    const TextCase palette[] = {
        {"--seed", "0", ""},
        {"--seed", "4294967295", ""},
        {"--seed", "4294967296", "--seed: 4294967296 is out of range 0..4294967295"},
        {"--seed", "-1", "--seed: -1 is out of range 0..4294967295"},
        {"--seed", "1,2", "--seed: '1,2' is not an integer"},
        {"--seed", "", "--seed: empty value"},
        {"--type", "2", ""},
        {"--type", "3", "--type: 3 is not an effect type (1, 2, 17 or 18)"},
        {"--type", "19", "--type: 19 is out of range 1..18"},
        {"--octaves", "1", ""},
        {"--octaves", "2147483647", ""},
        {"--octaves", "0", "--octaves: 0 is out of range 1..2147483647"},
        {"--octaves", "2147483648", "--octaves: 2147483648 is out of range 1..2147483647"},
        {"--octaves", "99999999999999",
         "--octaves: 99999999999999 is too large (range 1..2147483647)"},
        {"--amplitude", "32", ""},
        {"--amplitude", "33", "--amplitude: 33 is out of range 0..32"},
        {"--amplitude", "6,6", "--amplitude: expected 1 comma-separated values, got '6,6'"},
        {"--scale", "0,0,2147483647", ""},
        {"--scale", "1,2", "--scale: expected 3 comma-separated values, got '1,2'"},
        {"--drift", "-2147483648,2147483647", ""},
        {"--drift", "0,2147483648", "--drift: 2147483648 is out of range -2147483648..2147483647"},
        {"--rect", "0,0,16383,16383", ""},
        {"--rect", "0,0,16384,1", "--rect: 16384 is out of range 0..16383"},
        {"--rect", "5,0,4,1", "--rect: 5,0,4,1 has left above right or top above bottom"},
        {"--transparency", "2", "--transparency: 2 is out of range 0..1"},
        {"--color-key", "0xFFFFFF", ""},
        {"--color-key", "0x1000000",
         "--color-key: 0x1000000 is out of range 0x000000..0xFFFFFF (the key is an RGB colour)"},
        {"--color-key", "x", "--color-key: 'x' is not an integer"},
        {"--reserved-flag", "1", ""},
        {"index_offset", "-2147483648", ""},
    };
    for (const TextCase& c : palette) {
        // A fresh struct for each case keeps an accepted value from influencing the next one.
        PaletteNoiseSettings s;
        EXPECT_EQ(SetFromText(s, c.option, c.text), c.message) << c.option << " " << c.text;
    }
    // Here amplitude, drift, scale and offset also take half their values, so the count messages
    // name two lengths. The palette effect's index offset has no row in this table, and the
    // unknown name is echoed as it was given.
    const TextCase displacement[] = {
        {"--amplitude", "6", ""},
        {"--amplitude", "6,7,8",
         "--amplitude: expected 1 or 2 comma-separated values, got '6,7,8'"},
        {"--drift", "1,2,3", "--drift: expected 2 or 4 comma-separated values, got '1,2,3'"},
        {"--scale", "1,2,3,4", "--scale: expected 3 or 6 comma-separated values, got '1,2,3,4'"},
        {"--offset", "-5", ""},
        {"--index-offset", "1", "unknown setting '--index-offset'"},
    };
    for (const TextCase& c : displacement) {
        DisplacementSettings s;
        EXPECT_EQ(SetFromText(s, c.option, c.text), c.message) << c.option << " " << c.text;
    }
}

// The steps share one struct: a short list is written to both halves, so drift "3,-1" becomes
// 3,-1,3,-1.
TEST(SettingsTable, ShortFormsRepeatAndRefusalsKeepTheValue) {
    DisplacementSettings s;
    EXPECT_EQ(SetFromText(s, "amplitude", "4"), "");
    EXPECT_EQ(s.amplitude, (std::array<int32_t, 2>{4, 4}));
    EXPECT_EQ(SetFromText(s, "drift", "3,-1"), "");
    EXPECT_EQ(s.drift, (std::array<int32_t, 4>{3, -1, 3, -1}));
    EXPECT_EQ(SetFromText(s, "scale", "1,2,3"), "");
    EXPECT_EQ(s.scale, (std::array<int32_t, 6>{1, 2, 3, 1, 2, 3}));
    // The first two numbers are valid and only the last is refused; the stored scale must still
    // hold 3 there, so a refusal may not write part of a list.
    EXPECT_NE(SetFromText(s, "scale", "1,2,-3"), "");
    EXPECT_EQ(s.scale, (std::array<int32_t, 6>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(SetFromText(s, "rect", "1,2,3,4"), "");
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(s.rect.has_value());
    EXPECT_EQ(s.rect->bottom, 4);
}

// Integers carry no typed text, so messages rebuild it: lists are joined with commas, and the key
// 0x1000000 is shown in decimal as 16777216 although its range stays in hex.
TEST(SettingsTable, IntegersGetTheMessagesOfText) {
    PaletteNoiseSettings s;
    EXPECT_EQ(SetFromIntegers(s, "octaves", {0}), "--octaves: 0 is out of range 1..2147483647");
    EXPECT_EQ(SetFromIntegers(s, "scale", {1, 2}),
              "--scale: expected 3 comma-separated values, got '1,2'");
    EXPECT_EQ(
        SetFromIntegers(s, "color_key", {0x1000000}),
        "--color-key: 16777216 is out of range 0x000000..0xFFFFFF (the key is an RGB colour)");
    EXPECT_EQ(SetFromIntegers(s, "scale", {4, 5, 6}), "");
    EXPECT_EQ(s.scale, (std::array<int32_t, 3>{4, 5, 6}));
}

TEST(SettingsChecks, CombinationsTheEffectRefuses) {
    PaletteNoiseSettings p;
    // Only the type changes; octaves still has its default of 4, which type 2 refuses.
    p.type = 2;
    EXPECT_EQ(CheckSettings(p),
              "--octaves: effect type 2 allows one octave only (types 17 and 18 allow more)");
    // Brings octaves from 4 to 1, so that the next refusal can come only from the transparency
    // mode.
    UseTypeOctaves(p);
    EXPECT_EQ(p.octaves, 1);
    EXPECT_EQ(CheckSettings(p), "");
    p.transparency = 1;
    EXPECT_EQ(CheckSettings(p),
              "--type 2 with --transparency 1 renders only at --amplitude 0; "
              "types 17 and 18 show the noise through the key");
    // The settings are the same as in the previous check; the second argument changes only the
    // wording, which then names --background as the option that led to transparency 1.
    EXPECT_EQ(CheckSettings(p, true),
              "--type 2 with --background (transparency 1) renders only "
              "at --amplitude 0; types 17 and 18 show the noise through "
              "the key");
    p.amplitude = 0;
    EXPECT_EQ(CheckSettings(p), "");

    DisplacementSettings d;
    d.type = 1;
    EXPECT_NE(CheckSettings(d), "");
    UseTypeOctaves(d);
    EXPECT_EQ(d.octaves, 1);
    EXPECT_EQ(CheckSettings(d), "");

    // Right and bottom may equal the frame's size, so 320 fits a width of 320 and 321 does not.
    EXPECT_EQ(CheckRectFits(Rect{0, 0, 320, 240}, 320, 240), "");
    EXPECT_EQ(CheckRectFits(Rect{0, 0, 321, 240}, 320, 240),
              "--rect: 0,0,321,240 does not fit in the 320x240 frame");
    // Without a rectangle there is nothing to fit, even in a 1x1 frame.
    EXPECT_EQ(CheckRectFits(std::nullopt, 1, 1), "");
}

// The server linked in, started as a program that links it statically does.
class ServerModule : public testing::Environment {
  public:
    // No loader calls the entry point of a statically linked server, so the attach is made by
    // hand, once before all tests.
    void SetUp() override { DllMain(nullptr, platform::kProcessAttach, nullptr); }
    // Runs after the last test, when the servers and effects local to the tests are already gone.
    void TearDown() override { DllMain(nullptr, platform::kProcessDetach, nullptr); }
};
// The initializer registers the environment before main starts the tests. GoogleTest takes
// ownership of the object, so it must not be deleted here.
testing::Environment* const kServerModule = testing::AddGlobalTestEnvironment(new ServerModule);

TEST(Configure, EverySettingReachesThePaletteEffect) {
    Server server;
    server.Linked(DllGetClassObject, DllCanUnloadNow);
    ComPtr<IPaletteNoiseEffect> fx;
    ASSERT_EQ(server.CreateEffect(&fx), "");
    PaletteNoiseSettings s;
    // Each value set here differs from its default, so a setting that Configure failed to pass on
    // would show in the getters.
    ASSERT_EQ(SetFromText(s, "amplitude", "5"), "");
    ASSERT_EQ(SetFromText(s, "scale", "1,2,3"), "");
    ASSERT_EQ(SetFromText(s, "drift", "-4,9"), "");
    ASSERT_EQ(SetFromText(s, "octaves", "6"), "");
    ASSERT_EQ(SetFromText(s, "index_offset", "-3"), "");
    ASSERT_EQ(SetFromText(s, "color_key", "0x123456"), "");
    ASSERT_EQ(SetFromText(s, "reserved_flag", "1"), "");
    // Leaves pixel 0,0 outside the rectangle, which the check of frame[0] relies on.
    ASSERT_EQ(SetFromText(s, "rect", "1,2,5,6"), "");
    std::vector<uint8_t> indices(8 * 8, 3);
    // All palette entries are one colour and the frame starts at zero, so finding that colour in
    // the frame proves that Configure rendered into it.
    std::vector<uint32_t> palette(256, 0xFF102030u), frame(8 * 8, 0);
    PalettePicture picture;
    picture.width = picture.height = 8;
    picture.indices = indices.data();
    picture.palette = palette.data();
    ASSERT_EQ(Configure(fx.get(), s, picture, frame.data()), "");
    // The rectangle's first frame shows the picture itself outside it.
    EXPECT_EQ(frame[0], 0xFF102030u);
    // The variables are reused, but each expected value differs from the one left by the previous
    // getter, so a getter that writes nothing is noticed.
    int32_t a = 0, b = 0, c = 0;
    uint32_t key = 0;
    GlintRect rect{};
    EXPECT_EQ(fx->GetAmplitude(&a), S_OK);
    EXPECT_EQ(a, 5);
    fx->GetScaleShifts(&a, &b, &c);
    EXPECT_EQ((std::array<int32_t, 3>{a, b, c}), (std::array<int32_t, 3>{1, 2, 3}));
    fx->GetDrift(&a, &b);
    EXPECT_EQ(a, -4);
    EXPECT_EQ(b, 9);
    fx->GetOctaves(&a);
    EXPECT_EQ(a, 6);
    fx->GetIndexOffset(&a);
    EXPECT_EQ(a, -3);
    fx->GetColorKey(&key);
    EXPECT_EQ(key, 0x123456u);
    fx->GetReservedFlag(&a);
    EXPECT_EQ(a, 1);
    fx->GetRect(&rect);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 6);
}

TEST(Configure, EverySettingReachesTheDisplacementEffect) {
    Server server;
    server.Linked(DllGetClassObject, DllCanUnloadNow);
    ComPtr<IDisplacementEffect> fx;
    ASSERT_EQ(server.CreateEffect(&fx), "");
    DisplacementSettings s;
    ASSERT_EQ(SetFromText(s, "amplitude", "3,4"), "");
    ASSERT_EQ(SetFromText(s, "offset", "7,-8"), "");
    ASSERT_EQ(SetFromText(s, "drift", "1,2,3,4"), "");
    ASSERT_EQ(SetFromText(s, "scale", "1,2,3,4,5,6"), "");
    // The 4x4 source and 6x5 output differ in size, and the output's sides differ too, so mixed-up
    // dimensions would show in GetOutputFormat.
    std::vector<uint32_t> pixels(4 * 4, 0xFF00FF00u), frame(6 * 5, 0);
    DisplacementPicture picture{4, 4, pixels.data()};
    ASSERT_EQ(Configure(fx.get(), s, picture, 6, 5, frame.data()), "");
    int32_t v[6] = {};
    fx->GetAmplitude(&v[0], &v[1]);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
    fx->GetDisplacementOffset(&v[0], &v[1]);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], -8);
    // Checking the last of four distinct values catches a list passed on in its short form, which
    // would give 2 here instead of 4.
    fx->GetDrift(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[3], 4);
    fx->GetScaleShifts(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[5], 6);
    fx->GetOutputFormat(&v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 5);
}

// A refused call stops the configuration with the call's name and status.
TEST(Configure, AFailingCallIsNamed) {
    Server server;
    server.Linked(DllGetClassObject, DllCanUnloadNow);
    ComPtr<IPaletteNoiseEffect> fx;
    ASSERT_EQ(server.CreateEffect(&fx), "");
    PaletteNoiseSettings s;
    std::vector<uint8_t> indices(4, 0);
    std::vector<uint32_t> palette(256, 0), frame(4, 0);
    PalettePicture picture;
    picture.width = -1;  // SetSourceFormat refuses a negative size
    picture.height = 2;
    picture.indices = indices.data();
    picture.palette = palette.data();
    // The settings are defaults and the buffers exist, so the negative width is what gets refused,
    // and the message must name that call.
    EXPECT_EQ(Configure(fx.get(), s, picture, frame.data()),
              "SetSourceFormat failed: 0x80070057 (E_INVALIDARG)");
}

TEST(ServerLoad, MessagesOfALibraryThatIsNotThere) {
    Server server;
    EXPECT_FALSE(server.loaded());
    ComPtr<IUnknown> host;
    // Without a server, creating a host gives a message rather than a call into a library.
    EXPECT_EQ(server.CreateHost(&host), "no server is loaded");
    // Only the path is required in the message; the wording around it is left open.
    EXPECT_NE(server.Load("/nonexistent/libglintfx.so").find("/nonexistent/libglintfx.so"),
              std::string::npos);
    EXPECT_FALSE(server.loaded());
}

}  // namespace
}  // namespace glint::client
