/*
 * Checks the text that Progress::Line builds and what a Progress object writes to its stream. The
 * drawing tests use a temporary file as the stream and let the object go out of scope before
 * Contents reads it, so the destructor's output counts too. A pause of 400 ms makes the work slow
 * enough for the bar to appear.
 */
#include "tools/glintfx-render/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace glint::render {
namespace {

// Flushes before going back to the start, then reads to the end. The character is kept as an int
// so that EOF differs from every byte value.
std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

// Filled cells are rounded down: 12 of 48 fills 2 of 8, and 47 of 48 gives 7.83, shown as 7, so a
// full bar means finished.
TEST(Progress, LineShowsTheShareDone) {
    EXPECT_EQ(Progress::Line("r", 0, 48, 8), "r [........] 0/48");
    EXPECT_EQ(Progress::Line("r", 12, 48, 8), "r [##......] 12/48");
    EXPECT_EQ(Progress::Line("r", 47, 48, 8), "r [#######.] 47/48");
    EXPECT_EQ(Progress::Line("r", 48, 48, 8), "r [########] 48/48");
    // What sets the pace follows the rate.
    EXPECT_EQ(Progress::Line("r", 12, 48, 8, 2.0, "encode"),
              "r [##......] 12/48  6.00 frames/s (encode-bound), 0:06 left");
}

TEST(Progress, QuickWorkDrawsNothing) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress p("rendering", 3, true, f);
        p.Step();
        p.Step();
        p.Step();
        p.Done();
    }
    EXPECT_EQ(Contents(f), "");
    std::fclose(f);
}

TEST(Progress, SlowWorkDrawsTheBarAndErasesIt) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress p("rendering", 2, true, f);
        p.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p.Step();
        p.Done();
    }
    // The rate depends on the clock; the bar and its erasure do not.
    const std::string text = Contents(f);
    const std::string bar = Progress::Line("rendering", 2, 2, 30);
    ASSERT_EQ(text.rfind("\r" + bar + "  ", 0), 0u) << text;
    // The text begins with a carriage return, so the position of the second one, less one, is the
    // number of characters drawn. Erasing must cover exactly that many.
    const size_t drawn = text.find('\r', 1) - 1;
    EXPECT_EQ(text.substr(drawn + 1), "\r" + std::string(drawn, ' ') + "\r");
    EXPECT_NE(text.find(" frames/s"), std::string::npos) << text;
    std::fclose(f);
}

// The rate is steps divided by seconds, with three significant digits. At 30 of 240 after 0.5 s it
// is 60 per second, and the 3.5 s left show as 0:04. Finished work shows no time left.
TEST(Progress, LineShowsTheRateAndTheTimeLeft) {
    EXPECT_EQ(Progress::Line("r", 12, 48, 8, 2.0), "r [##......] 12/48  6.00 frames/s, 0:06 left");
    EXPECT_EQ(Progress::Line("r", 30, 240, 8, 0.5),
              "r [#.......] 30/240  60.0 frames/s, 0:04 left");
    EXPECT_EQ(Progress::Line("r", 1, 7201, 8, 1.0),
              "r [........] 1/7201  1.00 frames/s, 2:00:00 left");
    EXPECT_EQ(Progress::Line("r", 48, 48, 8, 4.0), "r [########] 48/48  12.0 frames/s");
}

TEST(Progress, FinishReplacesTheBarWithTheSummary) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress p("rendering", 2, true, f);
        p.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p.Step();
        // Without a drawn bar, Finish would have nothing to replace and the checks below would
        // lose their point.
        ASSERT_TRUE(p.Shown());
        p.Finish("done");
        EXPECT_FALSE(p.Shown());
    }
    const std::string text = Contents(f);
    const size_t last = text.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.substr(last, 5), "\rdone");
    EXPECT_EQ(text.back(), '\n');
    // Skips the carriage return and the four letters. Only spaces may follow up to the final
    // newline; they cover the rest of the longer bar.
    EXPECT_EQ(text.find_first_not_of(' ', last + 5), text.size() - 1);
    std::fclose(f);
}

// The same pause would bring up an enabled bar. Done is not called, so the destructor has to stay
// silent as well.
TEST(Progress, DisabledDrawsNothingEvenWhenSlow) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress p("rendering", 2, false, f);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p.Step();
        p.Step();
    }
    EXPECT_EQ(Contents(f), "");
    std::fclose(f);
}

}  // namespace
}  // namespace glint::render
