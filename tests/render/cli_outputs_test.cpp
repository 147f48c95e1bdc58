// The outputs besides the animated WebP, end to end with the real library: a
// PNG sequence, video through FFmpeg decoded back with FFmpeg, a frame range,
// the count of frames that a WebP stores, and ramp palettes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/render/real_tool_test.h"
#include "tests/render/webp_decode.h"
#include "client/demo.h"
#include "tools/glintfx-render/png_io.h"
#include "client/ramp.h"

namespace glint::render {
namespace {

using client::DemoTestPattern;
using client::Lightness;

// Both programs are needed: ffmpeg for making and decoding the videos, ffprobe for reading their
// properties. Their output is discarded, and only an exit status of 0 counts as present.
bool HaveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

class Outputs : public RealToolTest {
  public:
    using RealToolTest::File;  // for the helpers below that take the test
    // A failed ASSERT in SetUp keeps the test body from running, so without FFmpeg each test fails
    // with this message instead of being skipped.
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg not found; tools/setup.sh installs it";
    }

    // Runs a command inside the test's directory and returns its standard output, which takes the
    // way through a temporary file because std::system gives back only a status. The path is put
    // in single quotes, so it must not contain one. A failing command is recorded, but the text is
    // returned all the same.
    std::string Shell(const std::string& command) {
        std::string out = File(".shell-out");
        int status =
            std::system(("cd '" + dir_.path() + "' && " + command + " > '" + out + "'").c_str());
        EXPECT_EQ(status, 0) << command;
        std::string text = ReadFile(out);
        std::remove(out.c_str());
        return text;
    }
    // Every frame of a video as 0xAARRGGBB pixels, decoded by FFmpeg.
    std::vector<std::vector<uint32_t>> Decode(const std::string& video, int w, int h) {
        // The bytes blue, green, red, alpha, read as a little-endian 32-bit number, are
        // 0xAARRGGBB, so the raw frames can be copied without conversion. The -y option lets a
        // later call overwrite decoded.raw.
        Shell("ffmpeg -v error -i '" + video + "' -f rawvideo -pix_fmt bgra -y decoded.raw");
        std::string bytes = ReadFile(File("decoded.raw"));
        const size_t frameBytes = static_cast<size_t>(w) * h * 4;
        // A remainder means that the video has another size than the caller assumed, or that the
        // output was cut short; at 34x22 a frame takes 2992 bytes. The loop below leaves out an
        // incomplete last frame.
        EXPECT_EQ(bytes.size() % frameBytes, 0u);
        std::vector<std::vector<uint32_t>> frames;
        for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
            std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
            std::memcpy(frame.data(), bytes.data() + at, frameBytes);
            frames.push_back(std::move(frame));
        }
        return frames;
    }
    // The result is one line of values separated by commas. They come in ffprobe's own order, not
    // in that of the request: width and height stand before the pixel format.
    std::string Probe(const std::string& video) {
        return Shell(
            "ffprobe -v error -select_streams v:0 -show_entries "
            "stream=codec_name,pix_fmt,width,height,r_frame_rate -of csv=p=0 '" +
            video + "'");
    }
};

// Time exponent 0: every frame differs from the one before.
const char* const kEffects[] = {"palette", "displacement"};

// The number in a sequence's file name is the frame's number in the whole effect, not its place in
// the range: starting at 10, the first file is seq-010.png. A second run renders the same frames
// as stills, and both must agree.
TEST_F(Outputs, PngSequenceHoldsEveryFrameOfTheRangeAsItsStill) {
    for (const char* effect : kEffects) {
        SCOPED_TRACE(effect);
        ToolResult r = Run({effect, "--size", "32x24", "--scale", "2,2,0", "--start", "10",
                            "--frames", "4", "-o", "seq-%03d.png"});
        ASSERT_EQ(r.status, 0) << last_;
        EXPECT_EQ(r.out, "wrote seq-010.png .. seq-013.png (4 frames, 32x24)\n");
        r = Run({effect, "--size", "32x24", "--scale", "2,2,0", "--no-animation", "--still",
                 "10,11,12,13", "--png", "still-%d.png"});
        ASSERT_EQ(r.status, 0) << last_;
        // The numbers just before and just after the range must not exist, which catches a range
        // that is off by one.
        EXPECT_FALSE(FileExists(File("seq-009.png")));
        EXPECT_FALSE(FileExists(File("seq-014.png")));
        std::vector<uint32_t> before;
        for (int f = 10; f <= 13; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "seq-%03d.png", f);
            ArgbImage frame = ReadArgbPng(File(name));
            EXPECT_EQ(frame.pixels, ReadArgbPng(File("still-" + std::to_string(f) + ".png")).pixels)
                << name;
            // In the first round the vector is still empty, so the check passes by itself; from
            // then on it compares neighbouring frames.
            EXPECT_NE(frame.pixels, before) << name;
            before = frame.pixels;
        }
    }
}

TEST_F(Outputs, LosslessVideoDecodesToTheStillsFrameForFrame) {
    for (const char* effect : kEffects) {
        SCOPED_TRACE(effect);
        ToolResult r =
            Run({effect, "--size", "34x22", "--scale", "2,2,0", "--start", "3", "--frames", "5",
                 "--fps", "12.5", "-o", "v.mkv", "--png", "s-%d.png", "--still", "3,4,5,6,7"});
        ASSERT_EQ(r.status, 0) << last_;
        EXPECT_EQ(r.err, "");
        // The line is searched for rather than compared with the whole output, because the same
        // run writes stills too.
        EXPECT_NE(r.out.find("wrote v.mkv (5 frames, frames 3..7, 34x22, 12.5 fps)\n"),
                  std::string::npos)
            << r.out;
        // FFV1 is lossless, and bgra keeps the colours free of a conversion to YUV, so the frames
        // can be compared exactly. The rate of 12.5 is stored as the fraction 25/2.
        EXPECT_EQ(Probe("v.mkv"), "ffv1,34,22,bgra,25/2\n");
        std::vector<std::vector<uint32_t>> frames = Decode("v.mkv", 34, 22);
        ASSERT_EQ(frames.size(), 5u);
        for (int k = 0; k < 5; ++k) {
            // Decoded frames count from 0 but the range starts at 3, so decoded frame k belongs to
            // still k + 3.
            EXPECT_EQ(frames[k], ReadArgbPng(File("s-" + std::to_string(k + 3) + ".png")).pixels)
                << "frame " << k + 3;
        }
    }
}

// Returns the mean absolute difference per colour channel, leaving out alpha. One pixel that
// differs by 10, 20 and 3 gives 33 / 3 = 11. The division drops the fraction, which does not
// change a test against a whole upper limit. The first picture must not be empty, and the second
// must have at least as many pixels.
int MeanError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    long long sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                            static_cast<int>((b[i] >> shift) & 0xFF));
        }
    }
    return static_cast<int>(sum / static_cast<long long>(3 * a.size()));
}

// These formats lose detail, and yuv420p stores colour at half the resolution in both directions.
// The frames are therefore held to a mean error below 12 of 255 per channel instead of to
// equality.
TEST_F(Outputs, LossyVideoHoldsEveryFrameCloseToItsStill) {
    for (const char* name : {"v.mp4", "v.webm"}) {
        SCOPED_TRACE(name);
        ToolResult r = Run({"displacement", "--size", "64x48", "--frames", "6", "--fps", "12", "-o",
                            name, "--png", "s-%d.png", "--still", "0,1,2,3,4,5", "-q"});
        ASSERT_EQ(r.status, 0) << last_;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Probe(name), std::string(name) == "v.mp4" ? "h264,64,48,yuv420p,12/1\n"
                                                            : "vp9,64,48,yuv420p,12/1\n");
        std::vector<std::vector<uint32_t>> frames = Decode(name, 64, 48);
        ASSERT_EQ(frames.size(), 6u);
        for (int k = 0; k < 6; ++k) {
            EXPECT_LT(
                MeanError(frames[k], ReadArgbPng(File("s-" + std::to_string(k) + ".png")).pixels),
                12)
                << "frame " << k;
        }
    }
}

// With no pixel of the key colour, the effect is hidden and all six frames are alike. The output
// must then tell the frames rendered from those stored: six against one.
TEST_F(Outputs, WebpReportsTheFramesItStores) {
    IndexedImage picture(8, 6);
    picture.paletteEntries = 1;
    WriteIndexedPng(File("idx.png"), picture);
    WriteArgbPng(File("nokey.png"), ArgbImage(8, 6, 0xFF102030u));
    // The key never occurs: every frame shows the background alone.
    ToolResult r = Run({"--input", "idx.png", "--background", "nokey.png", "--color-key",
                        "0xFF00FF", "--frames", "6", "--lossless"});
    ASSERT_EQ(r.status, 0) << last_;
    // The missing key colour is only a warning: it goes to standard error and the run still ends
    // with status 0.
    EXPECT_NE(r.err.find("warning: the colour key 0xFF00FF does not occur in nokey.png"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out,
              "wrote palette.webp (6 frames stored as 1, equal neighbours merged, 8x6, 24 fps)\n");
    DecodedAnimation anim = DecodeWebpFile(File("palette.webp"));
    ASSERT_TRUE(anim.ok);
    EXPECT_EQ(anim.frames.size(), 1u);  // a still WebP: one frame has no duration to keep
}

// A picture quantised by FFmpeg's palettegen, whose palette is in no order.
IndexedImage Quantised(Outputs& test, const std::string& name) {
    WriteArgbPng(test.File("photo.png"), DemoTestPattern(80, 60));
    test.Shell(
        "ffmpeg -v error -y -i photo.png -vf "
        "'split[a][b];[a]palettegen=max_colors=100[p];[b][p]paletteuse=dither=none' " +
        name);
    return ReadIndexedPng(test.File(name));
}

// Averages how far each pixel's lightness moved, up or down; the absolute value keeps opposite
// moves from cancelling out. Both pictures must have the same size and at least one pixel.
double MeanLightnessStep(const ArgbImage& a, const ArgbImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        sum += std::abs(static_cast<double>(Lightness(a.pixels[i])) - Lightness(b.pixels[i]));
    }
    return sum / static_cast<double>(a.pixels.size());
}

TEST_F(Outputs, RampKeepsAQuantisedPictureAndMovesItsNoiseAlongLightness) {
    const IndexedImage quantised = Quantised(*this, "q.png");
    ASSERT_GT(quantised.paletteEntries, 50);
    // Without the ramp the palette is out of order, the reason for the option.
    int outOfOrder = 0;
    for (int i = 1; i < quantised.paletteEntries; ++i) {
        outOfOrder += Lightness(quantised.palette[i]) < Lightness(quantised.palette[i - 1]);
    }
    // If the palette were nearly in order already, the runs with and without the ramp would hardly
    // differ and the comparison below would show little.
    ASSERT_GT(outOfOrder, 10);

    ToolResult r = Run(
        {"--input", "q.png", "--ramp", "--amplitude", "0", "--no-animation", "--png", "flat.png"});
    ASSERT_EQ(r.status, 0) << last_;
    const ArgbImage original = ReadArgbPng(File("q.png"));
    const ArgbImage flat = ReadArgbPng(File("flat.png"));
    // Putting the palette in another order must renumber the pixels to match, or the colours would
    // change even without noise.
    EXPECT_EQ(flat.pixels, original.pixels);  // unchanged at amplitude 0

    // With noise, a pixel's colour moves less in lightness along the ramp than
    // along the quantiser's order.
    for (const char* ramp : {"--ramp", ""}) {
        // Both runs use the same picture and amplitude and differ only in the --ramp option. The
        // file name tells them apart: ramp.png or plain.png.
        std::vector<std::string> args = {"--input",
                                         "q.png",
                                         "--amplitude",
                                         "4",
                                         "--no-animation",
                                         "--png",
                                         std::string(*ramp ? "ramp" : "plain") + ".png"};
        if (*ramp) args.push_back(ramp);
        r = Run(args);
        ASSERT_EQ(r.status, 0) << last_;
    }
    const double along = MeanLightnessStep(ReadArgbPng(File("ramp.png")), original);
    const double across = MeanLightnessStep(ReadArgbPng(File("plain.png")), original);
    // Shows that the noise moved something at all; otherwise a ramp run without noise would win
    // the next comparison.
    EXPECT_GT(along, 0);
    // Being merely smaller is not enough: the change along the ramp must be less than half of that
    // in the quantiser's order.
    EXPECT_LT(along * 2, across) << along << " " << across;

    // A true-colour picture is quantised along the ramp: 256 colours at most,
    // close to the original.
    r = Run({"--input", "photo.png", "--ramp", "--amplitude", "0", "--no-animation", "--png",
             "photo-flat.png"});
    ASSERT_EQ(r.status, 0) << last_;
    const ArgbImage photo = ReadArgbPng(File("photo.png"));
    const ArgbImage photoFlat = ReadArgbPng(File("photo-flat.png"));
    std::set<uint32_t> colours(photoFlat.pixels.begin(), photoFlat.pixels.end());
    EXPECT_LE(colours.size(), 256u);
    EXPECT_LT(MeanError(photoFlat.pixels, photo.pixels), 6);
    // Without the option a true-colour picture is still refused.
    r = Run({"--input", "photo.png", "--frames", "1"});
    EXPECT_EQ(r.status, 1) << last_;
}

struct OutputKind {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // every file written
};

// The run with one job sets the reference and those with three and eight must repeat it, so
// neither the pixels nor the order in which frames reach the encoder may depend on the number of
// jobs.
TEST_F(Outputs, EveryOutputOfSeveralJobsIsTheOneOfOneJobByteForByte) {
    const std::vector<OutputKind> kinds = {
        {"stills only",
         {"--no-animation", "--still", "0,3,7,12", "--png", "s-%d.png"},
         {"s-0.png", "s-3.png", "s-7.png", "s-12.png"}},
        {"PNG sequence and stills inside and after it",
         {"-o", "f-%02d.png", "--frames", "9", "--still", "4,20", "--png", "s-%d.png"},
         {"f-00.png", "f-04.png", "f-08.png", "s-4.png", "s-20.png"}},
        {"lossy WebP", {"-o", "a.webp", "--frames", "11"}, {"a.webp"}},
        {"lossless WebP in a rectangle",
         {"-o", "a.webp", "--frames", "7", "--lossless", "--rect", "3,4,40,30"},
         {"a.webp"}},
        {"H.264", {"-o", "v.mp4", "--frames", "10"}, {"v.mp4"}},
        {"VP9", {"-o", "v.webm", "--frames", "10"}, {"v.webm"}},
        {"FFV1 and a still",
         {"-o", "v.mkv", "--frames", "10", "--still", "2"},
         {"v.mkv", "palette.png"}},
    };
    for (const char* effect : kEffects) {
        for (const OutputKind& kind : kinds) {
            SCOPED_TRACE(std::string(effect) + ", " + kind.what);
            std::vector<std::string> reference;
            // One job has to come first, because the first round fills the reference.
            for (const char* jobs : {"1", "3", "8"}) {
                std::vector<std::string> args = {effect,  "--size", "64x48", "--scale",
                                                 "2,2,0", "-q",     "-j",    jobs};
                args.insert(args.end(), kind.args.begin(), kind.args.end());
                if (std::string(effect) == "displacement") {
                    for (std::string& a : args) {
                        if (a == "palette.png") a = "displacement.png";
                    }
                }
                ToolResult r = Run(args);
                ASSERT_EQ(r.status, 0) << last_;
                std::vector<std::string> files;
                // The name is a copy, since it may be replaced: a still without --png is named
                // after the effect, so palette.png becomes displacement.png for the other effect.
                for (std::string name : kind.files) {
                    if (name == "palette.png") name = std::string(effect) + ".png";
                    files.push_back(ReadFile(File(name)));
                    EXPECT_FALSE(files.back().empty()) << name;
                    // Each run's files are removed once read, so the next run cannot be judged by
                    // files that an earlier one left behind.
                    std::remove(File(name).c_str());
                }
                if (reference.empty()) {
                    reference = files;
                } else {
                    for (size_t k = 0; k < files.size(); ++k) {
                        // The comparison is made inside EXPECT_TRUE so that a failure names the
                        // file and does not print the binary contents of both.
                        EXPECT_TRUE(files[k] == reference[k])
                            << "-j " << jobs << ": " << kind.files[k];
                    }
                }
            }
        }
    }
}

TEST_F(Outputs, OneJobOnTheWritersThreadWritesWhatSeveralJobsWrite) {
    // 1024x1024: 12 MiB with one frame in flight, 20 MiB with two; a limit
    // between them leaves one job rendering on the writers' own thread.
    std::vector<std::string> reference;
    // The limit counts in GiB: 0.015 GiB is about 15.4 MiB, which lies between the 12 and 20 MiB
    // above. The second run has no limit and gives the files to compare with.
    for (std::vector<std::string> jobs :
         {std::vector<std::string>{"-j", "1", "--memory-limit", "0.015"},
          std::vector<std::string>{"-j", "3"}}) {
        std::vector<std::string> args = {"displacement", "--size",   "1024x1024", "--frames", "3",
                                         "-o",           "f-%d.png", "-q"};
        args.insert(args.end(), jobs.begin(), jobs.end());
        ToolResult r = Run(args);
        ASSERT_EQ(r.status, 0) << last_;
        std::vector<std::string> files;
        for (const char* name : {"f-0.png", "f-1.png", "f-2.png"})
            files.push_back(ReadFile(File(name)));
        if (reference.empty()) {
            reference = files;
        } else {
            EXPECT_TRUE(files == reference);
        }
    }
}

// Compression may change the size of the file but never the picture.
TEST_F(Outputs, EveryPngCompressionWritesTheSamePixels) {
    std::vector<uint32_t> reference;
    size_t smallest = 0;
    // The setting "small" has to come first, because its size becomes the lower bound for the
    // others. Equal sizes are allowed.
    for (const char* setting : {"small", "default", "fast"}) {
        ToolResult r = Run({"displacement", "--size", "96x64", "--no-animation", "--still", "5",
                            "--png", "s.png", "--png-compression", setting, "-q"});
        ASSERT_EQ(r.status, 0) << last_;
        const size_t size = ReadFile(File("s.png")).size();
        const std::vector<uint32_t> pixels = ReadArgbPng(File("s.png")).pixels;
        if (reference.empty()) {
            reference = pixels;
            smallest = size;
        } else {
            EXPECT_EQ(pixels, reference) << setting;
            EXPECT_GE(size, smallest) << setting;
        }
    }
}

TEST_F(Outputs, VideoNamesAreLocalFilesNeverFfmpegUrls) {
    // "pipe:" would send the video to standard output, "tcp://" over the
    // network; both are folders and files here.
    Shell("mkdir -p 'tcp:/127.0.0.1:9'");
    // The third name starts with a dash, so it could be taken for an option; as the value of -o it
    // must still be a file name.
    for (const char* name : {"pipe:clip.mkv", "tcp://127.0.0.1:9/clip.mkv", "-clip.mkv"}) {
        SCOPED_TRACE(name);
        ToolResult r = Run({"displacement", "--size", "16x8", "--frames", "3", "-o", name});
        EXPECT_EQ(r.status, 0) << last_;
        EXPECT_EQ(r.out, std::string("wrote ") + name + " (3 frames, 16x8, 24 fps)\n") << last_;
        // The "file:" prefix makes FFmpeg read the rest as a local path, so the test opens the
        // very file that the name stands for. All three frames must be in it.
        EXPECT_EQ(Decode(std::string("file:") + name, 16, 8).size(), 3u);
    }
}

}  // namespace
}  // namespace glint::render
