/*
 * Writes small animations with AnimationWriter, decodes them again and compares size, pixels and
 * times with what went in. A frame is added with its start time, while the decoder reports end
 * times, so Finish has to supply the end of the last frame. Further tests cover the error for a
 * path that cannot be written and the rounding of timestamps.
 */
#include "tools/glintfx-render/webp_anim.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/render/temp_dir.h"
#include "tests/render/webp_decode.h"
#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

// Gives each pixel a colour made from its frame, column and row, so swapped frames or shifted
// pixels show up. The products must stay below 256 or they spill into the next channel.
ArgbImage NumberedFrame(int w, int h, int k) {
    ArgbImage frame(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixel (7, 5) of frame 2 has red 80, green 210 and blue 200, which is 0xFF50D2C8.
            frame.at(x, y) = 0xFF000000u | static_cast<uint32_t>(k * 40) << 16 |
                             static_cast<uint32_t>(x * 30) << 8 | static_cast<uint32_t>(y * 40);
        }
    }
    return frame;
}

TEST(WebpAnimation, LosslessFramesDecodeExactlyWithTheirTimes) {
    TempDir dir;
    std::string path = dir.File("a.webp");
    WebpSettings settings;
    settings.lossless = true;
    std::vector<ArgbImage> frames;
    {
        AnimationWriter writer(path, 8, 6, settings);
        for (int k = 0; k < 3; ++k) {
            frames.push_back(NumberedFrame(8, 6, k));
            writer.AddFrame(frames.back(), FrameTimestampMs(k, 10.0));
        }
        // Frame 3 does not exist; its start, 300 ms, is where frame 2 ends.
        writer.Finish(FrameTimestampMs(3, 10.0));
    }
    DecodedAnimation d = DecodeWebpFile(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 6);
    EXPECT_EQ(d.loopCount, 0u);  // for ever
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.endTimesMs, (std::vector<int>{100, 200, 300}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.frames[k], frames[k].pixels) << "frame " << k;
}

TEST(WebpAnimation, LossyFramesStayCloseToTheOriginal) {
    TempDir dir;
    std::string path = dir.File("lossy.webp");
    const int w = 32, h = 16;
    std::vector<ArgbImage> frames;
    {
        AnimationWriter writer(path, w, h, WebpSettings{});
        for (int k = 0; k < 4; ++k) {
            // The multiplication copies one grey level into red, green and blue: 40 is 0x28 and
            // gives 0x282828. The four frames use 40, 90, 140 and 190.
            ArgbImage f(w, h, 0xFF000000u | static_cast<uint32_t>(40 + 50 * k) * 0x010101u);
            frames.push_back(f);
            writer.AddFrame(f, FrameTimestampMs(k, 24.0));
        }
        writer.Finish(FrameTimestampMs(4, 24.0));
    }
    DecodedAnimation d = DecodeWebpFile(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    ASSERT_EQ(d.frames.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // A step of 37 samples 14 of the 512 pixels, in differing columns because the width is 32.
        for (size_t i = 0; i < d.frames[k].size(); i += 37) {
            for (int shift = 0; shift <= 16; shift += 8) {
                int got = (d.frames[k][i] >> shift) & 0xFF;
                int want = (frames[k].pixels[i] >> shift) & 0xFF;
                EXPECT_LE(std::abs(got - want), 8) << "frame " << k << " pixel " << i;
            }
        }
    }
}

TEST(WebpAnimation, UnwritableFileIsReportedWithItsName) {
    TempDir dir;
    std::string path = dir.File("missing/dir/a.webp");
    AnimationWriter writer(path, 2, 2, WebpSettings{});
    writer.AddFrame(ArgbImage(2, 2), 0);
    // Construction and AddFrame stay outside the try block, so the error is expected from Finish.
    try {
        writer.Finish(100);
        ADD_FAILURE() << "no failure";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.exitStatus(), kExitFailure);
        EXPECT_EQ(std::string(e.what()), path + ": No such file or directory");
    }
}

TEST(WebpAnimation, TimestampsFollowTheRate) {
    struct Case {
        int frame;
        double fps;
        int ms;
    };
    // Times are rounded from the frame number, not summed: at 24 fps frame 1 is 41.67, so 42, and
    // frame 2 is 83.33, so 83 rather than 84.
    const Case cases[] = {{0, 24, 0},      {1, 24, 42},  {2, 24, 83},         {48, 24, 2000},
                          {3, 0.1, 30000}, {7, 100, 70}, {65536, 100, 655360}};
    for (const Case& c : cases) {
        EXPECT_EQ(FrameTimestampMs(c.frame, c.fps), c.ms) << c.frame << " at " << c.fps;
    }
}

}  // namespace
}  // namespace glint::render
