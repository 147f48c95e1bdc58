// The two frei0r plugins loaded with dlopen and driven through f0r_* exactly as a
// host drives them, compared with the effects rendered straight through their
// interfaces with the documented settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "noise/packed_kernels.h"
#include "plugins/frei0r/pixels.h"
#include "tests/frei0r/harness.h"
#include "tests/support/packed_state.h"

namespace glint::test {
namespace {

// Each plugin carries its own copy of the core, which the test programs' probe
// seam does not reach; the renders made here must use the real probe as well.
class Frei0rTest : public testing::Test {
  protected:
    // Once per suite is enough, because no test below forces another value.
    static void SetUpTestSuite() { ForcePackedArithmetic(-1); }
};

// What a plugin must report about itself. The position of an entry in params is the parameter
// number that hosts use, so the order matters as much as the names.
struct PluginInfo {
    const char* file;
    std::string (*path)();
    const char* name;
    std::vector<std::pair<const char*, int>> params;
};

// Keep each list in step with DisplacementParam and PaletteParam in the harness: the tests set
// parameters by those enumerators but check names and types by position here.
const PluginInfo kPlugins[] = {
    {"glintfx_displace.so",
     DisplacePluginPath,
     "glintfx_displace",
     {{"frame rate", F0R_PARAM_DOUBLE},
      {"milliseconds", F0R_PARAM_BOOL},
      {"amplitude x", F0R_PARAM_DOUBLE},
      {"amplitude y", F0R_PARAM_DOUBLE},
      {"scale x", F0R_PARAM_DOUBLE},
      {"scale y", F0R_PARAM_DOUBLE},
      {"time scale", F0R_PARAM_DOUBLE},
      {"octaves", F0R_PARAM_DOUBLE},
      {"drift x", F0R_PARAM_DOUBLE},
      {"drift y", F0R_PARAM_DOUBLE},
      {"offset x", F0R_PARAM_DOUBLE},
      {"offset y", F0R_PARAM_DOUBLE},
      {"seed", F0R_PARAM_DOUBLE}}},
    {"glintfx_palette.so",
     PalettePluginPath,
     "glintfx_palette",
     {{"frame rate", F0R_PARAM_DOUBLE},
      {"milliseconds", F0R_PARAM_BOOL},
      {"amplitude", F0R_PARAM_DOUBLE},
      {"scale x", F0R_PARAM_DOUBLE},
      {"scale y", F0R_PARAM_DOUBLE},
      {"time scale", F0R_PARAM_DOUBLE},
      {"octaves", F0R_PARAM_DOUBLE},
      {"drift x", F0R_PARAM_DOUBLE},
      {"drift y", F0R_PARAM_DOUBLE},
      {"index offset", F0R_PARAM_DOUBLE},
      {"seed", F0R_PARAM_DOUBLE},
      {"shadow color", F0R_PARAM_COLOR},
      {"midtone color", F0R_PARAM_COLOR},
      {"highlight color", F0R_PARAM_COLOR},
      {"three colors", F0R_PARAM_BOOL}}},
};

// Tells the plugins apart by their parameter count, 13 for displacement and 15 for palette, which
// puts the seed at 12 or 10. If the counts ever became equal, this would need another way to
// choose.
int SeedParam(const PluginInfo& p) {
    return p.params.size() == kDisplaceParamCount ? static_cast<int>(kDisplaceSeed)
                                                  : static_cast<int>(kPaletteSeed);
}

// Reads the built files with nm and readelf, then loads them. A host maps many plugins into one
// process, so a stray exported symbol could collide with another library's.
TEST_F(Frei0rTest, PluginsExportOnlyTheFrei0rFunctionsAndNeedNoGlintfxLibrary) {
    const char* required[] = {
        "f0r_init",      "f0r_deinit",   "f0r_get_plugin_info", "f0r_get_param_info",
        "f0r_construct", "f0r_destruct", "f0r_set_param_value", "f0r_get_param_value",
        "f0r_update"};
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        const CommandResult nm =
            RunCommand("'" GLINTFX_NM "' -D --defined-only '" + p.path() + "'");
        ASSERT_EQ(nm.status, 0) << nm.output;
        std::istringstream lines(nm.output);
        std::string line;
        std::vector<std::string> exported;
        while (std::getline(lines, line)) {
            // nm prints the name last, so a line ending in \"T f0r_init\" gives f0r_init. Without
            // a space, npos + 1 wraps to 0 and the whole line is taken.
            const std::string name = line.substr(line.find_last_of(' ') + 1);
            if (name.empty()) continue;
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            EXPECT_EQ(name.rfind("f0r_", 0), 0u) << "exports " << name;
            exported.push_back(name);
        }
        for (const char* name : required)
            EXPECT_NE(std::find(exported.begin(), exported.end(), name), exported.end()) << name;

        const CommandResult deps = RunCommand("'" GLINTFX_READELF "' -d '" + p.path() + "'");
        ASSERT_EQ(deps.status, 0) << deps.output;
        std::istringstream entries(deps.output);
        while (std::getline(entries, line)) {
            // NEEDED entries are the shared libraries that the loader must find. None may be a
            // glintfx one, so the plugin works where only its own file is installed.
            if (line.find("(NEEDED)") != std::string::npos) {
                EXPECT_EQ(line.find("glintfx"), std::string::npos) << line;
            }
        }

        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        // The effects' class factory must stay internal to the plugin; a host sees the f0r_
        // functions alone.
        EXPECT_EQ(plugin.Symbol("DllGetClassObject"), nullptr);
    }
}

TEST_F(Frei0rTest, PluginsDescribeThemselvesAsRgbaFilters) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        f0r_plugin_info_t info{};
        plugin.get_plugin_info(&info);
        EXPECT_STREQ(info.name, p.name);
        EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        // Asserted rather than expected, because the loop below uses this count to index the
        // table.
        ASSERT_EQ(info.num_params, static_cast<int>(p.params.size()));
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            plugin.get_param_info(&param, i);
            EXPECT_STREQ(param.name, p.params[i].first) << "parameter " << i;
            EXPECT_EQ(param.type, p.params[i].second) << param.name;
            EXPECT_NE(param.explanation, nullptr) << param.name;
        }
        // Covers one below the range, the first index past it and one far beyond. The structure is
        // filled with marker values beforehand, so any write for a bad index shows.
        for (int bad : {-1, info.num_params, 1000}) {
            f0r_param_info_t untouched{"none", 77, "none"};
            plugin.get_param_info(&untouched, bad);
            EXPECT_STREQ(untouched.name, "none") << "index " << bad;
            EXPECT_EQ(untouched.type, 77) << "index " << bad;
        }
    }
}

TEST_F(Frei0rTest, UnusableFrameSizesAreRefused) {
    for (const PluginInfo& p : kPlugins) {
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        // The last two have only 640000 pixels, so it is the length of a side, not the area, that
        // must be refused.
        const unsigned sizes[][2] = {{0, 240}, {320, 0}, {0, 0}, {40000, 16}, {16, 40000}};
        for (const auto& s : sizes)
            EXPECT_EQ(plugin.construct(s[0], s[1]), nullptr)
                << p.file << " " << s[0] << "x" << s[1];
    }
}

// The palette effect renders frames below 2 GiB only; a larger one would pass
// through unfiltered, so the palette filter refuses its size up front.
TEST_F(Frei0rTest, PaletteFilterRefusesFramesOfTwoGibibytesOrMore) {
    Frei0rPlugin plugin(PalettePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    // At four bytes per pixel, 32768 x 16384 comes to 2147483648 bytes, exactly 2 GiB, so the
    // limit itself is already refused. Both orientations are tried because neither side alone
    // decides it.
    const unsigned refused[][2] = {{32768, 16384}, {16384, 32768}, {32768, 32768}};
    for (const auto& s : refused)
        EXPECT_EQ(plugin.construct(s[0], s[1]), nullptr) << s[0] << "x" << s[1];
    // The largest sizes below the limit are accepted (nothing is rendered here).
    for (const auto& s : {std::pair<unsigned, unsigned>{32768, 16383}, {16383, 32768}}) {
        // 32768 x 16383 pixels take 2147352576 bytes, one row of 131072 short of the limit.
        f0r_instance_t instance = plugin.construct(s.first, s.second);
        EXPECT_NE(instance, nullptr) << s.first << "x" << s.second;
        // These instances come straight from the plugin without a Frei0rInstance, so they are
        // destroyed by hand, and only if construct succeeded.
        if (instance) plugin.destruct(instance);
    }
}

// Times and the frame counters they give at the default 25 frames per second.
struct TimedFrame {
    double time;
    uint32_t frame;
};
// Each counter is the time multiplied by 25: 1.0 gives 25 and 77.72 gives 1943. The last entry
// must therefore render the same frame as 0.04.
const TimedFrame kDefaultTimes[] = {
    {0.0, 0}, {0.04, 1}, {1.0, 25}, {77.72, 1943}, {2621.48, 1},  // 65537 frames wrap to 1
};
// Odd sides and single rows, columns and pixels reach edges and remainders that a round size such
// as 320x240 would miss.
const int kSizes[][2] = {{317, 239}, {320, 240}, {1, 1}, {7, 3}, {1, 50}, {50, 1}};

// One instance per size renders all the times in turn, so the test also covers moving between
// frames, including the return to counter 1 at the end.
TEST_F(Frei0rTest, DisplacementDefaultsRenderTheDocumentedSettingsAtAnySize) {
    Frei0rPlugin plugin(DisplacePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        Frei0rInstance fx(plugin, w, h);
        ASSERT_NE(fx.get(), nullptr);
        const std::vector<uint32_t> in = TestImage(w, h, 3);
        for (const TimedFrame& t : kDefaultTimes) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << t.time << " s");
            const std::vector<uint32_t> out = fx.Update(t.time, in);
            const std::vector<uint32_t> expected =
                RenderDisplacement(DefaultDisplacement(), w, h, in, t.frame);
            // An empty vector means that the reference render itself failed. Stopping here keeps
            // that from being reported as a fault of the plugin.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(CompareFrames(expected, out, w), "");
            // Agreement alone would also hold if both renders passed the input through. More than
            // half the pixels must change, asked only of larger frames because a tiny one may have
            // few pixels that can move.
            if (w >= 64 && h >= 64) {
                EXPECT_GT(DifferingPixels(in, out), in.size() / 2);
            }
        }
    }
}

// Same scheme as the displacement test, with the reference going through luma, gradient palette
// and restored alpha.
TEST_F(Frei0rTest, PaletteDefaultsRenderTheDocumentedSettingsAtAnySize) {
    Frei0rPlugin plugin(PalettePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        Frei0rInstance fx(plugin, w, h);
        ASSERT_NE(fx.get(), nullptr);
        const std::vector<uint32_t> in = TestImage(w, h, 4);
        for (const TimedFrame& t : kDefaultTimes) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << t.time << " s");
            const std::vector<uint32_t> out = fx.Update(t.time, in);
            const std::vector<uint32_t> expected =
                RenderPalette(DefaultPalette(), w, h, in, t.frame);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(CompareFrames(expected, out, w), "");
            if (w >= 64 && h >= 64) {
                EXPECT_GT(DifferingPixels(in, out), in.size() / 2);
            }
        }
    }
}

// One parameter set away from its default, and the setting it must change.
struct DisplacementCase {
    // The expected change is a function pointer, so the lambdas in the table cannot capture; each
    // edits the default settings it is handed.
    int param;
    double value;
    void (*expect)(DisplacementSettings&);
};

// Signed settings are values of -1..1 (the setting over its range's larger end),
// unsigned ones of 0..1.
TEST_F(Frei0rTest, EveryDisplacementParameterReachesItsSetting) {
    // A setting is the value times the larger end of its range, rounded. Amplitude 0.5 of 16 is 8,
    // offset 0.25 of 256 is 64, frame rate 0.5 of 100 is 50, and seed 0.5 of 65535 is 32767.5,
    // which becomes 32768. Each value is chosen to differ from the default, or the last check in
    // the loop could not pass.
    const DisplacementCase cases[] = {
        {kDisplaceFrameRate, 0.5, [](DisplacementSettings& s) { s.framesPerSecond = 50; }},
        {kDisplaceMilliseconds, 1.0, [](DisplacementSettings& s) { s.milliseconds = true; }},
        {kDisplaceAmplitudeX, 0.5, [](DisplacementSettings& s) { s.amplitudeU = 8; }},
        {kDisplaceAmplitudeY, 0.0, [](DisplacementSettings& s) { s.amplitudeV = 0; }},
        {kDisplaceScaleX, 0.3, [](DisplacementSettings& s) { s.scaleX = 3; }},
        {kDisplaceScaleY, 0.8, [](DisplacementSettings& s) { s.scaleY = 8; }},
        {kDisplaceTimeScale, 1.0, [](DisplacementSettings& s) { s.scaleTime = 10; }},
        {kDisplaceOctaves, 1.0, [](DisplacementSettings& s) { s.octaves = 8; }},
        {kDisplaceDriftX, 0.5, [](DisplacementSettings& s) { s.driftX = 8; }},
        {kDisplaceDriftY, -0.5, [](DisplacementSettings& s) { s.driftY = -8; }},
        {kDisplaceOffsetX, 0.25, [](DisplacementSettings& s) { s.offsetU = 64; }},
        {kDisplaceOffsetY, -0.5, [](DisplacementSettings& s) { s.offsetV = -128; }},
        {kDisplaceSeed, 0.5, [](DisplacementSettings& s) { s.seed = 32768; }},
    };
    Frei0rPlugin plugin(DisplacePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const int w = 96, h = 64;
    const double time = 0.4;  // frame 10 at the default rate, so drifts show
    const std::vector<uint32_t> in = TestImage(w, h, 5);
    const std::vector<uint32_t> byDefault = RenderDisplacement(DefaultDisplacement(), w, h, in, 10);
    for (const DisplacementCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.param << " = " << c.value);
        // A new instance for each case, so that no earlier parameter carries over.
        Frei0rInstance fx(plugin, w, h);
        fx.SetNumber(c.param, c.value);
        // The plugin must return the value as it was set, not one recomputed from the rounded
        // setting: seed 0.5 reads back as 0.5, although 32768 / 65535 is slightly more.
        EXPECT_EQ(fx.GetNumber(c.param), c.value);
        DisplacementSettings s = DefaultDisplacement();
        c.expect(s);
        // The counter follows the changed settings, since two of the cases alter it: at 50 frames
        // per second, 0.4 s is frame 20 instead of 10.
        const uint32_t frame = f0r::FrameFromTime(time, s.framesPerSecond, s.milliseconds);
        const std::vector<uint32_t> out = fx.Update(time, in);
        EXPECT_EQ(CompareFrames(RenderDisplacement(s, w, h, in, frame), out, w), "");
        // Guards the case itself. If the setting had no visible effect at this size and time, the
        // comparison above would pass even for a parameter that is ignored.
        EXPECT_GT(DifferingPixels(byDefault, out), 0u) << "the parameter changes nothing";
    }
}

// Only one of the two inputs counts in a case: color for the three colour parameters, value for
// the rest.
struct PaletteCase {
    int param;
    double value;
    f0r::Color color;
    void (*expect)(PaletteSettings&);
};

TEST_F(Frei0rTest, EveryPaletteParameterReachesItsSetting) {
    using f0r::Color;
    const Color none{0, 0, 0};
    // The ranges differ from the displacement filter's: amplitude 0.75 of 12 is 9, and index
    // offset 0.2 of 255 is 51. Colour components scale by 255, so 0.2, 0.4 and 0.6 give 51, 102
    // and 153.
    const PaletteCase cases[] = {
        {kPaletteFrameRate, 0.5, none, [](PaletteSettings& s) { s.framesPerSecond = 50; }},
        {kPaletteMilliseconds, 1.0, none, [](PaletteSettings& s) { s.milliseconds = true; }},
        {kPaletteAmplitude, 0.75, none, [](PaletteSettings& s) { s.amplitude = 9; }},
        {kPaletteScaleX, 0.2, none, [](PaletteSettings& s) { s.scaleX = 2; }},
        {kPaletteScaleY, 0.7, none, [](PaletteSettings& s) { s.scaleY = 7; }},
        {kPaletteTimeScale, 0.0, none, [](PaletteSettings& s) { s.scaleTime = 0; }},
        {kPaletteOctaves, 0.125, none, [](PaletteSettings& s) { s.octaves = 1; }},
        {kPaletteDriftX, 1.0, none, [](PaletteSettings& s) { s.driftX = 16; }},
        {kPaletteDriftY, -1.0, none, [](PaletteSettings& s) { s.driftY = -16; }},
        {kPaletteIndexOffset, 0.2, none, [](PaletteSettings& s) { s.indexOffset = 51; }},
        {kPaletteSeed, 1.0, none, [](PaletteSettings& s) { s.seed = 65535; }},
        {kPaletteShadow,
         0,
         {0.0f, 1.0f, 0.0f},
         [](PaletteSettings& s) { s.shadow[0] = 0, s.shadow[1] = 255, s.shadow[2] = 0; }},
        {kPaletteMidtone,
         0,
         {0.2f, 0.4f, 0.6f},
         [](PaletteSettings& s) { s.midtone[0] = 51, s.midtone[1] = 102, s.midtone[2] = 153; }},
        {kPaletteHighlight,
         0,
         {0.5f, 0.0f, 1.0f},
         [](PaletteSettings& s) {
             // 0.5 * 255 is 127.5, which rounds up to 128.
             s.highlight[0] = 128, s.highlight[1] = 0, s.highlight[2] = 255;
         }},
        {kPaletteThreeColors, 0.0, none, [](PaletteSettings& s) { s.threeColors = false; }},
    };
    Frei0rPlugin plugin(PalettePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const int w = 96, h = 64;
    const double time = 0.4;
    const std::vector<uint32_t> in = TestImage(w, h, 6);
    const std::vector<uint32_t> byDefault = RenderPalette(DefaultPalette(), w, h, in, 10);
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.param);
        Frei0rInstance fx(plugin, w, h);
        // Relies on the three colour parameters being consecutive in PaletteParam. The
        // three-colours switch follows them but is a boolean, so it takes the number path.
        if (c.param >= kPaletteShadow && c.param <= kPaletteHighlight) {
            fx.SetColor(c.param, c.color);
            const Color back = fx.GetColor(c.param);
            // Exact comparison is right for these floats, because the plugin is to give back the
            // stored components unchanged.
            EXPECT_EQ(back.r, c.color.r);
            EXPECT_EQ(back.g, c.color.g);
            EXPECT_EQ(back.b, c.color.b);
        } else {
            fx.SetNumber(c.param, c.value);
            EXPECT_EQ(fx.GetNumber(c.param), c.value);
        }
        PaletteSettings s = DefaultPalette();
        c.expect(s);
        const uint32_t frame = f0r::FrameFromTime(time, s.framesPerSecond, s.milliseconds);
        const std::vector<uint32_t> out = fx.Update(time, in);
        EXPECT_EQ(CompareFrames(RenderPalette(s, w, h, in, frame), out, w), "");
        EXPECT_GT(DifferingPixels(byDefault, out), 0u) << "the parameter changes nothing";
    }
}

// Checks both what the plugin reports after a bad value and what it renders, since clamping in
// only one of the two places would leave the host with a wrong picture of the settings.
TEST_F(Frei0rTest, ParametersOutOfRangeAreClampedNotFatal) {
    using f0r::Color;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int w = 64, h = 48;
    const std::vector<uint32_t> in = TestImage(w, h, 7);
    {
        Frei0rPlugin plugin(DisplacePluginPath());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        Frei0rInstance fx(plugin, w, h);
        fx.SetNumber(kDisplaceAmplitudeX, 7.5);
        fx.SetNumber(kDisplaceAmplitudeY, -2.0);
        // NaN compares false with everything, so a plain minimum and maximum test could let it
        // through. It must end up as 0, for the signed drift below as well, where 0 is the middle
        // of the range and not its lower end.
        fx.SetNumber(kDisplaceScaleX, nan);
        fx.SetNumber(kDisplaceOctaves, 1e9);
        fx.SetNumber(kDisplaceDriftX, -1e300);
        fx.SetNumber(kDisplaceDriftY, nan);
        fx.SetNumber(kDisplaceOffsetX, 1e300);
        fx.SetNumber(kDisplaceSeed, -0.5);
        fx.SetNumber(kDisplaceFrameRate, 3.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceAmplitudeX), 1.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceAmplitudeY), 0.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceScaleX), 0.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceOctaves), 1.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceDriftX), -1.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceDriftY), 0.0);
        EXPECT_EQ(fx.GetNumber(kDisplaceOffsetX), 1.0);
        // The seed's lower end is one step of 1 / 65535, not zero, so a negative value gives seed
        // 1.
        EXPECT_EQ(fx.GetNumber(kDisplaceSeed), 1.0 / 65535);
        EXPECT_EQ(fx.GetNumber(kDisplaceFrameRate), 1.0);
        // Settings that were pushed out of range sit at their limits here, and those not touched
        // above keep their defaults.
        DisplacementSettings s = DefaultDisplacement();
        s.amplitudeU = 16;
        s.amplitudeV = 0;
        s.scaleX = 0;
        s.octaves = 8;
        s.driftX = -16;
        s.driftY = 0;
        s.offsetU = 256;
        s.seed = 1;
        s.framesPerSecond = 100;
        // The frame rate of 3.0 was clamped to 1.0, which stands for 100 frames per second, so 0.3
        // s is frame 30.
        EXPECT_EQ(CompareFrames(RenderDisplacement(s, w, h, in, 30), fx.Update(0.3, in), w), "");
    }
    {
        Frei0rPlugin plugin(PalettePluginPath());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        Frei0rInstance fx(plugin, w, h);
        fx.SetNumber(kPaletteAmplitude, 40.0);
        fx.SetNumber(kPaletteIndexOffset, -5.0);
        fx.SetColor(kPaletteHighlight, {2.0f, -1.0f, 0.5f});
        // NaN must count as false, which shows because the default is true.
        fx.SetNumber(kPaletteThreeColors, nan);
        // Components are clamped one by one: 2 becomes 1, -1 becomes 0 and 0.5 is kept.
        const Color back = fx.GetColor(kPaletteHighlight);
        EXPECT_EQ(back.r, 1.0f);
        EXPECT_EQ(back.g, 0.0f);
        EXPECT_EQ(back.b, 0.5f);
        EXPECT_EQ(fx.GetNumber(kPaletteIndexOffset), -1.0);
        PaletteSettings s = DefaultPalette();
        s.amplitude = 12;
        s.indexOffset = -255;
        s.highlight[0] = 255, s.highlight[1] = 0, s.highlight[2] = 128;
        s.threeColors = false;
        // The frame rate was left alone in this half, so 0.2 s at 25 frames per second is frame 5.
        EXPECT_EQ(CompareFrames(RenderPalette(s, w, h, in, 5), fx.Update(0.2, in), w), "");
    }
}

// Makes each bad call on one instance and none on a second, then requires both to render the same
// frame. A call that quietly changed some parameter would show as a difference, not only one that
// crashes.
TEST_F(Frei0rTest, BadParameterCallsAreIgnored) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 40, h = 30;
        const std::vector<uint32_t> in = TestImage(w, h, 8);
        Frei0rInstance fx(plugin, w, h), reference(plugin, w, h);
        double value = 0.9;
        plugin.set_param_value(fx.get(), &value, -1);
        // The parameter count is the first index past the end.
        plugin.set_param_value(fx.get(), &value, static_cast<int>(p.params.size()));
        plugin.set_param_value(fx.get(), nullptr, 2);
        plugin.get_param_value(fx.get(), nullptr, 2);
        plugin.get_param_value(fx.get(), &value, 500);
        // The read at index 500 must leave the caller's variable as it was.
        EXPECT_EQ(value, 0.9);
        // Missing frame buffers and, in the next two calls, a missing instance must be tolerated
        // without touching memory.
        plugin.update(fx.get(), 0.0, nullptr, nullptr);
        plugin.set_param_value(nullptr, &value, 0);
        plugin.update(nullptr, 0.0, in.data(), nullptr);
        EXPECT_EQ(fx.Update(0.5, in), reference.Update(0.5, in));
    }
}

// A frame may depend only on its time, the parameters and the input. Hosts seek freely, so
// anything carried over from the previous update would make the result depend on the order of
// playback.
TEST_F(Frei0rTest, SeekingAndRenderingAgainGiveTheSameFrame) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 80, h = 60;
        const std::vector<uint32_t> in = TestImage(w, h, 9);
        Frei0rInstance fx(plugin, w, h);
        const int seed = SeedParam(p);
        const std::vector<uint32_t> first = fx.Update(2.0, in);
        const std::vector<uint32_t> earlier = fx.Update(0.4, in);
        EXPECT_GT(DifferingPixels(first, earlier), 0u);
        EXPECT_EQ(fx.Update(2.0, in), first);
        // A new seed has to take effect on an instance that has already rendered, not just on a
        // new one.
        fx.SetNumber(seed, 0.3);
        EXPECT_GT(DifferingPixels(first, fx.Update(2.0, in)), 0u);
        // Parameter 0 must give the same frame as the untouched default, so going back to it
        // restores the first frame exactly.
        fx.SetNumber(seed, 0.0);
        EXPECT_EQ(fx.Update(2.0, in), first);
        // An instance with no history must agree with one that has sought and been reseeded.
        Frei0rInstance other(plugin, w, h);
        EXPECT_EQ(other.Update(2.0, in), first);
    }
}

TEST_F(Frei0rTest, InPlaceFramesRenderAsSeparateOnes) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 75, h = 41;
        const std::vector<uint32_t> in = TestImage(w, h, 10);
        Frei0rInstance fx(plugin, w, h);
        const std::vector<uint32_t> separate = fx.Update(1.2, in);
        std::vector<uint32_t> frame = in;
        // Input and output are the same buffer. A displaced pixel is taken from elsewhere in the
        // input, so writing results straight over it would destroy pixels that are still to be
        // read.
        plugin.update(fx.get(), 1.2, frame.data(), frame.data());
        EXPECT_EQ(CompareFrames(separate, frame, w), "");
    }
}

// The expected frame is the input itself, alpha included, so no reference render is needed.
TEST_F(Frei0rTest, DisplacementWithBothAmplitudesZeroCopiesTheFrame) {
    Frei0rPlugin plugin(DisplacePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const int w = 33, h = 17;
    const std::vector<uint32_t> in = TestImage(w, h, 11);
    Frei0rInstance fx(plugin, w, h);
    fx.SetNumber(kDisplaceAmplitudeX, 0.0);
    fx.SetNumber(kDisplaceAmplitudeY, 0.0);
    fx.SetNumber(kDisplaceOffsetX, 0.9);  // offsets act only while a field is on
    EXPECT_EQ(CompareFrames(in, fx.Update(3.0, in), w), "");
}

// At amplitude 0 the filter is a gradient map of the luma, with the input's
// alpha: worked out here without the effect.
TEST_F(Frei0rTest, PaletteAtAmplitudeZeroMapsTheLumaThroughTheGradient) {
    Frei0rPlugin plugin(PalettePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const int w = 29, h = 13;
    const std::vector<uint32_t> in = TestImage(w, h, 12);
    for (const bool three : {true, false}) {
        Frei0rInstance fx(plugin, w, h);
        // With no noise the result cannot depend on time, which is why the time passed to Update
        // below is arbitrary.
        fx.SetNumber(kPaletteAmplitude, 0.0);
        fx.SetNumber(kPaletteThreeColors, three ? 1.0 : 0.0);
        PaletteSettings s = DefaultPalette();
        s.threeColors = three;
        uint8_t palette[f0r::kPaletteBytes];
        f0r::BuildGradientPalette(GradientOf(s), palette);
        std::vector<uint32_t> expected(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            uint8_t px[4];
            std::memcpy(px, &in[i], 4);
            // Palette entries take four bytes, so luma 200 starts at byte 800. The entry's fourth
            // byte is left out, and the pixel keeps its own alpha.
            const uint8_t* entry = palette + 4 * f0r::Luma(px[0], px[1], px[2]);
            const uint8_t out[4] = {entry[0], entry[1], entry[2], px[3]};
            std::memcpy(&expected[i], out, 4);
        }
        EXPECT_EQ(CompareFrames(expected, fx.Update(9.0, in), w), "") << "three colours " << three;
    }
}

// The test image's alpha is a per-pixel hash, so a filter that wrote a constant alpha would not
// pass.
TEST_F(Frei0rTest, PaletteKeepsTheAlphaOfTheInput) {
    Frei0rPlugin plugin(PalettePluginPath());
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const int w = 50, h = 20;
    const std::vector<uint32_t> in = TestImage(w, h, 13);
    Frei0rInstance fx(plugin, w, h);
    const std::vector<uint32_t> out = fx.Update(0.8, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(&out[i])[3],
                  reinterpret_cast<const uint8_t*>(&in[i])[3])
            << "pixel " << i;
}

#ifdef GLINTFX_TEST_HAVE_X87
TEST_F(Frei0rTest, UpdatesLeaveThePackedRegisterStateClean) {
    // MMX instructions share the x87 registers. The tag word has two bits for each of the eight,
    // and 0xFFFF marks them all empty; if they are left in use, later x87 arithmetic in the host
    // can go wrong.
    ASSERT_EQ(X87TagWord(), 0xFFFF);
    DirtyPackedState();  // the check itself sees a dirty state
    EXPECT_NE(X87TagWord(), 0xFFFF);
    EmptyPackedState();
    // Starts the plugins from an empty state, so that a dirty one afterwards can only come from an
    // update.
    ASSERT_EQ(X87TagWord(), 0xFFFF);
    for (const PluginInfo& p : kPlugins) {
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 37, h = 23;
        const std::vector<uint32_t> in = TestImage(w, h, 14);
        Frei0rInstance fx(plugin, w, h);
        std::vector<uint32_t> out(in.size());
        plugin.update(fx.get(), 0.5, in.data(), out.data());
        // Read into a variable right after the update, before any assertion code gets a chance to
        // change the registers.
        const uint16_t tag = X87TagWord();
        EXPECT_EQ(tag, 0xFFFF) << p.file;
    }
}
#endif

// MLT may call f0r_update on one instance from several threads at once; every
// frame must still be the one that its time gives.
TEST_F(Frei0rTest, ConcurrentUpdatesOfOneInstanceGiveTheFramesOfTheirTimes) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 64, h = 40, threads = 4, framesEach = 12;
        const std::vector<uint32_t> in = TestImage(w, h, 15);
        std::vector<std::vector<uint32_t>> expected;
        {
            // The expected 48 frames come from a separate instance on one thread, finished before
            // the shared one is made.
            Frei0rInstance serial(plugin, w, h);
            for (int f = 0; f < threads * framesEach; ++f)
                expected.push_back(serial.Update(f * 0.04, in));
        }
        Frei0rInstance shared(plugin, w, h);
        std::vector<std::vector<uint32_t>> got(expected.size());
        // Holds the threads back until all of them exist. Otherwise the first could be done before
        // the last has started, and the updates would hardly overlap.
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int k = 0; k < framesEach; ++k) {
                    // Frames are dealt out in turn: thread 1 takes 1, 5, 9 and so on up to 45.
                    // Neighbouring times thus tend to render together, where a mixed-up counter
                    // would show.
                    const int f = k * threads + t;
                    // Each thread writes only its own elements of a vector sized beforehand, so
                    // the results need no lock.
                    got[f] = shared.Update(f * 0.04, in);
                }
            });
        go = true;
        // All threads are joined before any result is read.
        for (std::thread& th : pool) th.join();
        for (size_t f = 0; f < expected.size(); ++f)
            EXPECT_EQ(CompareFrames(expected[f], got[f], w), "") << "frame " << f;
    }
}

// Instances made and seeded on several threads at once each get the lattice of
// their own seed.
TEST_F(Frei0rTest, InstancesSeededConcurrentlyRenderTheirOwnSeeds) {
    for (const PluginInfo& p : kPlugins) {
        SCOPED_TRACE(p.file);
        Frei0rPlugin plugin(p.path());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        const int w = 48, h = 32, count = 8;
        const int seed = SeedParam(p);
        const std::vector<uint32_t> in = TestImage(w, h, 16);
        std::vector<std::vector<uint32_t>> got(count);
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int i = 0; i < count; ++i)
            pool.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                // Repeats creation, seeding, rendering and destruction so that these steps overlap
                // in different ways across threads. Each round overwrites the last, so only the
                // final frame is compared.
                for (int round = 0; round < 5; ++round) {
                    Frei0rInstance fx(plugin, w, h);
                    // The eight values run from 1/16 to 8/16 and give distinct seeds, so a lattice
                    // filled from another thread's seed would not match.
                    fx.SetNumber(seed, (i + 1) / 16.0);
                    got[i] = fx.Update(0.4, in);
                }
            });
        go = true;
        for (std::thread& th : pool) th.join();
        for (int i = 0; i < count; ++i) {
            // Rendered after all threads have ended, so nothing else is seeding while the
            // reference is made.
            Frei0rInstance alone(plugin, w, h);
            alone.SetNumber(seed, (i + 1) / 16.0);
            EXPECT_EQ(CompareFrames(alone.Update(0.4, in), got[i], w), "") << "instance " << i;
        }
    }
}

}  // namespace
}  // namespace glint::test
