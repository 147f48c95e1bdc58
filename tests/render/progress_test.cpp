#include "tools/glintfx-render/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace glint::render {
namespace {

std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    return s;
}

TEST(Progress, LineShowsTheShareDone) {
    EXPECT_EQ(Progress::Line("r", 0, 48, 8), "r [........] 0/48");
    EXPECT_EQ(Progress::Line("r", 12, 48, 8), "r [##......] 12/48");
    EXPECT_EQ(Progress::Line("r", 47, 48, 8), "r [#######.] 47/48");
    EXPECT_EQ(Progress::Line("r", 48, 48, 8), "r [########] 48/48");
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
    std::string line = Progress::Line("rendering", 2, 2, 30);
    EXPECT_EQ(Contents(f), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
    std::fclose(f);
}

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
