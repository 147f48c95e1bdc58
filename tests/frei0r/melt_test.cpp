// MLT's melt runs both filters in one chain on a generated clip, with eight
// worker threads (real_time=-8) and with one (real_time=-1). MLT makes one plugin
// instance per thread, each of which seeds its effect; with the seeds animated,
// every instance reseeds on every frame, on all threads at once. Every run must
// give the same frames, and they must be the filters' frames, not the clip's.
// Small frames keep the seeding a large part of each frame's work, which is
// where two filters sharing one generator would show (as they did, in every
// run of six, before the lattice had a generator per fill).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frei0r/harness.h"

namespace glint::test {
namespace {

// Runs melt with FREI0R_PATH naming the built plugins (and, in sanitizer builds,
// the sanitizer runtime preloaded into the uninstrumented melt). MLT opens every
// LADSPA plugin it finds when it starts; with the sanitizer preloaded, Debian's
// swh-plugins (which Kdenlive brings) deadlock in their load-time bindtextdomain,
// so those runs name no LADSPA folder: the filters need none.
CommandResult RunMelt(const std::string& arguments) {
    std::string command = "FREI0R_PATH='" GLINTFX_FREI0R_DIR "' ";
    if (std::strlen(GLINTFX_SANITIZER_PRELOAD) > 0)
        command +=
            "LD_PRELOAD='" GLINTFX_SANITIZER_PRELOAD "' ASAN_OPTIONS=detect_leaks=0 LADSPA_PATH= ";
    command += "'" GLINTFX_MELT "' -silent " + arguments + " 2>&1";
    return RunCommand(command);
}

class MeltTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(std::strlen(GLINTFX_MELT), 0u) << "melt not found; tools/setup.sh installs it";
        ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg not found; tools/setup.sh installs it";
        ASSERT_FALSE(dir_.path().empty());
        // 2 s at 25 frames per second, losslessly stored so that melt decodes
        // exactly these pixels in every run.
        const CommandResult clip =
            RunFfmpeg("-f lavfi -i testsrc2=s=32x24:r=25:d=2 -c:v ffv1 '" + Clip() + "'");
        ASSERT_EQ(clip.status, 0) << clip.output;
    }

    std::string Clip() const { return dir_.File("clip.nut"); }

    // One run of melt over the clip with the given filters, written losslessly;
    // returns the MD5 of every decoded video frame, in order.
    std::vector<std::string> Render(const std::string& filters, int realTime) {
        const std::string out = dir_.File("out" + std::to_string(runs_++) + ".nut");
        const std::string args = "'" + Clip() + "' " + filters + " -consumer 'avformat:" + out +
                                 "' vcodec=ffv1 an=1 real_time=" + std::to_string(realTime);
        const CommandResult r = RunMelt(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
        const std::string sums = out + ".md5";
        const CommandResult d = RunFfmpeg("-i '" + out + "' -map 0:v -f framemd5 '" + sums + "'");
        EXPECT_EQ(d.status, 0) << d.output;
        std::vector<std::string> frames;
        std::ifstream in(sums);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            frames.push_back(line.substr(line.find_last_of(' ') + 1));
        }
        return frames;
    }

    TempDir dir_;
    int runs_ = 0;
};

// Frames that differ between two runs, as "frame N" entries.
std::string Differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string list;
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (++count <= 8) list += " " + std::to_string(i);
    }
    if (a.size() != b.size())
        list +=
            " (frame counts " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
    if (count == 0 && list.empty()) return "";
    return std::to_string(count) + " frames differ:" + list;
}

TEST_F(MeltTest, TwoFiltersGiveTheSameFramesAtEveryThreadCount) {
    // Seeds animated over the clip (MLT interpolates them, so each frame has
    // its own), amplitudes and scales other than the defaults, per filter.
    const std::string filters =
        "-filter frei0r.glintfx_displace 'seed=0=0.2;48=0.6' 2=0.5 3=0.5 4=0.2 5=0.2 "
        "-filter frei0r.glintfx_palette 'seed=0=0.7;48=0.3' 2=0.6 3=0.2 4=0.2";
    const std::vector<std::string> serial = Render(filters, -1);
    ASSERT_GE(serial.size(), 45u);

    const std::vector<std::string> clip = Render("", -1);
    ASSERT_EQ(clip.size(), serial.size());
    size_t unchanged = 0;
    for (size_t i = 0; i < clip.size(); ++i) unchanged += clip[i] == serial[i];
    EXPECT_EQ(unchanged, 0u) << "the filters must change every frame";

    for (int run = 0; run < 4; ++run) {
        const std::vector<std::string> threaded = Render(filters, -8);
        EXPECT_EQ(Differences(serial, threaded), "") << "real_time=-8, run " << run;
    }
}

}  // namespace
}  // namespace glint::test
