// FFmpeg applies the two filters to generated clips. Its frei0r filter hands the
// plugin time = pts x time_base x 1000, that is milliseconds; with the
// "milliseconds" parameter set every frame must be the one that the library
// renders for the same settings at round(seconds x frame rate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "noise/packed_kernels.h"
#include "tests/frei0r/harness.h"

namespace glint::test {
namespace {

using Frames = std::vector<std::vector<uint32_t>>;

constexpr int kClipFrames = 6;  // 0.24 s at 25 frames per second

class Frei0rFfmpegTest : public testing::Test {
  protected:
    // The plugins carry their own core, which the probe seam does not reach.
    static void SetUpTestSuite() { ForcePackedArithmetic(-1); }
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg not found; tools/setup.sh installs it";
        ASSERT_FALSE(dir_.path().empty());
    }

    static std::string Clip(int width, int height) {
        return "-f lavfi -i 'testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
               ":r=25:d=0.24,format=rgba' ";
    }

    // Runs FFmpeg on the clip with the filter graph (none: the clip itself) and
    // returns the raw frames it wrote.
    Frames Run(int width, int height, const std::string& graph, int outWidth = 0) {
        const std::string out = dir_.File("out" + std::to_string(runs_++) + ".rgba");
        std::string args = Clip(width, height);
        if (!graph.empty()) args += "-vf '" + graph + "' ";
        args += "-f rawvideo -pix_fmt rgba '" + out + "'";
        const CommandResult r = RunFfmpeg(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadFile(out, bytes)) << out;
        return SplitFrames(bytes, outWidth ? outWidth : width, height);
    }

    TempDir dir_;
    int runs_ = 0;
};

// FFmpeg's time for frame n of a 25 frames per second clip, computed as it does.
double FfmpegTime(int n) {
    return n * (1.0 / 25) * 1000;
}

// One parameter as FFmpeg's frei0r filter reads it: y/n, r/g/b or a number.
void SetFromText(Frei0rInstance& fx, int index, const std::string& text) {
    float r, g, b;
    if (text == "y" || text == "n")
        fx.SetNumber(index, text == "y" ? 1.0 : 0.0);
    else if (std::sscanf(text.c_str(), "%f/%f/%f", &r, &g, &b) == 3)
        fx.SetColor(index, {r, g, b});
    else
        fx.SetNumber(index, std::strtod(text.c_str(), nullptr));
}

std::string Join(const std::vector<std::string>& params) {
    std::string s;
    for (const std::string& p : params) s += (s.empty() ? "" : "|") + p;
    return s;
}

struct FilterCase {
    const char* name;
    std::string (*plugin)();
    std::vector<std::string> params;
    // The library's render of one input frame at a frame counter, settings
    // written out from the parameters above.
    std::vector<uint32_t> (*reference)(int w, int h, const std::vector<uint32_t>& in,
                                       uint32_t frame);
    uint32_t frames[kClipFrames];
};

std::vector<uint32_t> DisplaceSettingsA(int w, int h, const std::vector<uint32_t>& in,
                                        uint32_t frame) {
    DisplacementSettings s{};
    s.amplitudeU = 8;  // 0.5
    s.amplitudeV = 6;  // 0.4: 6.4
    s.scaleX = 4;      // 0.4
    s.scaleY = 6;      // 0.6
    s.scaleTime = 3;   // 0.3
    s.octaves = 4;     // 0.5: round(4)
    s.driftX = 3;      // 0.1875: round(3)
    s.driftY = -1;     // -0.06: round(-0.96)
    s.offsetU = 26;    // 0.1: round(25.6)
    s.offsetV = -26;   // -0.1: round(-25.6)
    s.seed = 16384;    // 0.25: round(16383.75)
    return RenderDisplacement(s, w, h, in, frame);
}

std::vector<uint32_t> PaletteSettingsA(int w, int h, const std::vector<uint32_t>& in,
                                       uint32_t frame) {
    PaletteSettings s{};
    s.amplitude = 7;     // 0.6: round(7.2)
    s.scaleX = 3;        // 0.3
    s.scaleY = 5;        // 0.5
    s.scaleTime = 2;     // 0.2
    s.octaves = 5;       // 0.6: round(4.8)
    s.driftX = 3;        // 0.2: round(3.2)
    s.driftY = -3;       // -0.2
    s.indexOffset = 31;  // 0.12: round(30.6)
    s.seed = 45875;      // 0.7: round(45874.5)
    const uint8_t shadow[3] = {0, 51, 102}, mid[3] = {204, 51, 51}, high[3] = {255, 255, 153};
    std::copy(shadow, shadow + 3, s.shadow);
    std::copy(mid, mid + 3, s.midtone);
    std::copy(high, high + 3, s.highlight);
    s.threeColors = true;
    return RenderPalette(s, w, h, in, frame);
}

std::vector<uint32_t> DisplaceDefaults(int w, int h, const std::vector<uint32_t>& in,
                                       uint32_t frame) {
    return RenderDisplacement(DefaultDisplacement(), w, h, in, frame);
}

std::vector<uint32_t> DisplaceClamped(int w, int h, const std::vector<uint32_t>& in,
                                      uint32_t frame) {
    DisplacementSettings s = DefaultDisplacement();
    s.amplitudeU = 16;  // 9 clamped to 1
    s.amplitudeV = 0;   // -4 clamped to 0
    return RenderDisplacement(s, w, h, in, frame);
}

const FilterCase kCases[] = {
    // At 30 steps per second the clip's 25 frames per second give round(1.2 n).
    {"displacement",
     DisplacePluginPath,
     {"0.3", "y", "0.5", "0.4", "0.4", "0.6", "0.3", "0.5", "0.1875", "-0.06", "0.1", "-0.1",
      "0.25"},
     DisplaceSettingsA,
     {0, 1, 2, 4, 5, 6}},
    {"palette noise",
     PalettePluginPath,
     {"0.3", "y", "0.6", "0.3", "0.5", "0.2", "0.6", "0.2", "-0.2", "0.12", "0.7", "0/0.2/0.4",
      "0.8/0.2/0.2", "1/1/0.6", "y"},
     PaletteSettingsA,
     {0, 1, 2, 4, 5, 6}},
    // Without the flag FFmpeg's milliseconds count as seconds: 1000 steps a frame.
    {"displacement, defaults",
     DisplacePluginPath,
     {},
     DisplaceDefaults,
     {0, 1000, 2000, 3000, 4000, 5000}},
    // Out of range: clamped, not refused. 100 steps per second in milliseconds.
    {"displacement, out of range",
     DisplacePluginPath,
     {"3", "y", "9", "-4"},
     DisplaceClamped,
     {0, 4, 8, 12, 16, 20}},
};

std::string PluginName(const std::string& path) {
    const std::string file = path.substr(path.find_last_of('/') + 1);
    return file.substr(0, file.size() - 3);  // without .so
}

std::string Graph(const FilterCase& c) {
    std::string g = "frei0r=" + PluginName(c.plugin());
    if (!c.params.empty()) g += ":" + Join(c.params);
    return g;
}

TEST_F(Frei0rFfmpegTest, FramesAreTheLibrarysFramesAtTheHostsTimes) {
    const int w = 176, h = 144;
    const Frames in = Run(w, h, "");
    ASSERT_EQ(in.size(), static_cast<size_t>(kClipFrames));
    for (const FilterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Frames out = Run(w, h, Graph(c));
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(Run(w, h, Graph(c)), out) << "a second run renders other frames";

        Frei0rPlugin plugin(c.plugin());
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        Frei0rInstance fx(plugin, w, h);
        for (size_t i = 0; i < c.params.size(); ++i)
            SetFromText(fx, static_cast<int>(i), c.params[i]);
        for (int n = 0; n < kClipFrames; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << n);
            // testsrc2 has wide flat areas, where a moved pixel looks the same.
            EXPECT_GT(DifferingPixels(in[n], out[n]), in[n].size() / 8);
            const std::vector<uint32_t> expected = c.reference(w, h, in[n], c.frames[n]);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(CompareFrames(expected, out[n], w), "") << "FFmpeg against the library";
            EXPECT_EQ(CompareFrames(fx.Update(FfmpegTime(n), in[n]), out[n], w), "")
                << "FFmpeg against f0r_update called here";
        }
    }
}

// FFmpeg (5.1) gives a frei0r filter rows padded to 64 bytes without saying so,
// so it passes whole frames only for widths that are multiples of 16; any height
// works. Other widths go through padding and cropping around the filter.
TEST_F(Frei0rFfmpegTest, OddFrameSizes) {
    struct Size {
        int width, height, filterWidth;
    } sizes[] = {{336, 239, 336}, {317, 239, 320}};
    const FilterCase& c = kCases[0];
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        const Frames in = Run(s.width, s.height, "");
        std::string graph = Graph(c);
        if (s.filterWidth != s.width)
            graph = "pad=" + std::to_string(s.filterWidth) + ":ih," + graph +
                    ",crop=" + std::to_string(s.width) + ":ih:0:0";
        const Frames out = Run(s.width, s.height, graph);
        ASSERT_EQ(in.size(), static_cast<size_t>(kClipFrames));
        ASSERT_EQ(out.size(), in.size());
        for (int n = 0; n < kClipFrames; ++n) {
            SCOPED_TRACE(testing::Message() << "frame " << n);
            // The padded frame: black, opaque columns on the right.
            const uint32_t black = 0;
            std::vector<uint32_t> padded(static_cast<size_t>(s.filterWidth) * s.height);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.filterWidth; ++x) {
                    uint32_t px = black;
                    reinterpret_cast<uint8_t*>(&px)[3] = 255;
                    if (x < s.width) px = in[n][static_cast<size_t>(y) * s.width + x];
                    padded[static_cast<size_t>(y) * s.filterWidth + x] = px;
                }
            const std::vector<uint32_t> rendered =
                c.reference(s.filterWidth, s.height, padded, c.frames[n]);
            ASSERT_FALSE(rendered.empty());
            std::vector<uint32_t> expected(in[n].size());
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    expected[static_cast<size_t>(y) * s.width + x] =
                        rendered[static_cast<size_t>(y) * s.filterWidth + x];
            EXPECT_EQ(CompareFrames(expected, out[n], s.width), "");
        }
    }
}

// Both plugins in one graph, so in one process: each keeps its own core.
TEST_F(Frei0rFfmpegTest, BothFiltersInOneGraph) {
    const int w = 160, h = 96;
    const Frames in = Run(w, h, "");
    const Frames out = Run(w, h, Graph(kCases[1]) + "," + Graph(kCases[0]));
    ASSERT_EQ(in.size(), static_cast<size_t>(kClipFrames));
    ASSERT_EQ(out.size(), in.size());
    for (int n = 0; n < kClipFrames; ++n) {
        const std::vector<uint32_t> coloured =
            kCases[1].reference(w, h, in[n], kCases[1].frames[n]);
        const std::vector<uint32_t> expected =
            kCases[0].reference(w, h, coloured, kCases[0].frames[n]);
        EXPECT_EQ(CompareFrames(expected, out[n], w), "") << "frame " << n;
    }
}

}  // namespace
}  // namespace glint::test
