// The program against a scripted fake server: which interface calls each
// option makes, how every failing call is reported, and how the library is
// found. The fake fills frame k with 0xFF000000 + k.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/render/run_tool.h"
#include "tests/render/temp_dir.h"
#include "tests/render/webp_decode.h"
#include "tools/glintfx-render/png_io.h"

namespace glint::render {
namespace {

// Runs the real command-line tool in a temporary folder against a fake effects library and judges
// it from outside: by exit status, the two output streams, the files left behind and the log of
// calls the fake writes. The fixture starts each logged run with an empty log, and the tests then
// compare that log as a whole, as an ordered subsequence or by single lines. Environment variables
// tell the fake which call fails, at which frame, with which status, and how slowly it works.
// Tests that run the tool several times share one folder, so they clear or rewrite outputs between
// runs.
class FakeServer : public testing::Test {
  protected:
    std::string Log() const { return dir_.File("calls.log"); }

    // Runs against the fake with the call log on; `env` adds to it.
    ToolResult Run(std::vector<std::string> args, Environment env = {}) {
        // The library option goes in front of everything, even an effect name such as
        // "displacement", so callers pass just the arguments they are testing.
        args.insert(args.begin(), {"--library", RENDER_FAKE_LIBRARY});
        env.push_back({"FAKE_GLINTFX_LOG", Log()});
        // The old log has to go before each run. Otherwise calls from an earlier run in the same
        // test could satisfy a later check, and a run that never loads the library could not be
        // recognised by its empty log.
        std::remove(Log().c_str());
        return RunTool(args, dir_.path(), env);
    }
    std::vector<std::string> Calls() const { return Lines(ReadFile(Log())); }
    // Needs a whole line to match, arguments included; "Render(0,32,8)" does not match a call with
    // another pitch.
    bool Called(const std::string& line) const {
        std::vector<std::string> calls = Calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // True when `expected` occur in this order (not necessarily adjacent).
    bool CalledInOrder(const std::vector<std::string>& expected) const {
        // One snapshot of the log serves the whole search, so `at` and `calls.end()` belong to the
        // same vector. Calling Calls() again inside the loop would mix iterators of different
        // vectors.
        std::vector<std::string> calls = Calls();
        auto at = calls.begin();
        for (const std::string& e : expected) {
            at = std::find(at, calls.end(), e);
            if (at == calls.end()) return false;
            // Stepping past the match makes a repeated entry need a second call. The rectangle
            // case lists "Render(0,32,8)" twice and passes only if frame 0 is rendered once before
            // SetRect and once after it.
            ++at;
        }
        return true;
    }
    // The raw log, streamed into assertion messages so that a failure shows what was really
    // called.
    std::string CallText() const { return ReadFile(Log()); }

    // Working folder of the tool, so relative names such as "a.webp" land here. GoogleTest builds
    // a new fixture object for each test, which gives each test its own folder.
    TempDir dir_;
};

TEST_F(FakeServer, PaletteDemoMakesTheDocumentedCallsAndWritesEveryFrame) {
    // One job: one effect object, its calls in order.
    std::vector<std::string> args = {"--size", "8x6",   "--frames", "3",      "--lossless", "-o",
                                     "a.webp", "--png", "s.png",    "--jobs", "1"};
    ToolResult r = Run(args);
    ASSERT_EQ(r.status, 0) << Describe(args, r);
    EXPECT_EQ(r.err, "");
    // Compared as a whole, so an extra, missing or reordered call fails the test. In
    // "Render(0,32,8)" the numbers are the frame, the bytes in an output row (8 pixels of 4 bytes)
    // and the bytes in a row of the 8-bit source.
    const std::vector<std::string> expected = {
        "DllGetClassObject(CLSID_GlintEffects,IID_IClassFactory)",
        "CreateInstance(null,IID_IUnknown)",
        "QueryInterface(IID_IPaletteNoiseEffect)",
        "Initialize(7,17,0)",
        "SetSourceFormat(8,6,8)",
        "SetOutputFormat(8,6,32)",
        "SetPalette(1024,0xFF000000,0xFFFFFFFF)",  // the fire palette, black to white
        "SetColorKey(0x00000000)",
        "SetTransparencyMode(0)",
        "SetReservedFlag(0)",
        "SetAmplitude(8)",
        "SetIndexOffset(0)",
        "SetDrift(0,2)",
        "SetScaleShifts(3,3,3)",
        "SetOctaves(4)",
        "Render(0,32,8)",
        "Render(1,32,8)",
        "Render(2,32,8)",
        "DllCanUnloadNow(0,0)",  // every reference released
    };
    EXPECT_EQ(Calls(), expected) << CallText();

    DecodedAnimation anim = DecodeWebpFile(dir_.File("a.webp"));
    ASSERT_TRUE(anim.ok);
    EXPECT_EQ(anim.width, 8);
    EXPECT_EQ(anim.height, 6);
    ASSERT_EQ(anim.frames.size(), 3u);
    // 48 is 8x6 pixels. Neighbouring frames differ by one step of the lowest colour channel, so
    // the exact comparison works only because the run asked for --lossless; it also catches frames
    // that are swapped or repeated.
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(anim.frames[k], std::vector<uint32_t>(48, 0xFF000000u + k)) << "frame " << k;
    }
    // No --still was given, so the picture shows frame 0.
    EXPECT_EQ(ReadArgbPng(dir_.File("s.png")).pixels, std::vector<uint32_t>(48, 0xFF000000u));
    EXPECT_EQ(r.out, "wrote s.png (frame 0, 8x6)\nwrote a.webp (3 frames, 8x6, 24 fps)\n");
}

TEST_F(FakeServer, DisplacementDemoMakesTheDocumentedCalls) {
    // With -q a successful run prints nothing, which the empty `out` below checks. No -o is given
    // either, so the animation goes to the default name, displacement.webp.
    ToolResult r = Run({"displacement", "--size", "8x6", "--frames", "2", "-q", "-j", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Source and output both have 32 bits a pixel here, so both pitches in the Render lines are 8
    // * 4 = 32. There is no palette, colour key or transparency call, unlike in the palette
    // effect.
    const std::vector<std::string> expected = {
        "DllGetClassObject(CLSID_GlintEffects,IID_IClassFactory)",
        "CreateInstance(null,IID_IUnknown)",
        "QueryInterface(IID_IDisplacementEffect)",
        "Initialize(7,18,0)",
        "SetSourceFormat(8,6,32)",
        "SetOutputFormat(8,6,32)",
        "SetAmplitude(6,6)",
        "SetDisplacementOffset(0,0)",
        "SetDrift(1,0,0,1)",
        "SetScaleShifts(5,5,4,5,5,4)",
        "SetOctaves(3)",
        "Render(0,32,32)",
        "Render(1,32,32)",
        "DllCanUnloadNow(0,0)",
    };
    EXPECT_EQ(Calls(), expected) << CallText();
    EXPECT_TRUE(FileExists(dir_.File("displacement.webp")));
}

TEST_F(FakeServer, EveryJobConfiguresItsOwnEffectObjectTheSameWay) {
    ToolResult r = Run({"displacement", "--size", "8x6", "--frames", "6", "-q", "-j", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "DllCanUnloadNow(0,0)") << CallText();
    // The unload check is taken off so that what remains splits into just two parts, setup and
    // renders.
    calls.pop_back();
    // Splitting at the first Render requires that all workers are set up before any frame is
    // drawn. A setup call logged later would land among the renders and fail the comparison at the
    // end.
    const auto render = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("Render(", 0) == 0;
    });
    const std::vector<std::string> setup(calls.begin(), render);
    std::vector<std::string> renders(render, calls.end());
    // Three jobs must give three setup blocks of equal length. The length itself is not written
    // down here, so a new setting in the tool does not break this test.
    ASSERT_EQ(setup.size() % 3, 0u) << CallText();
    const size_t one = setup.size() / 3;
    ASSERT_GT(one, 0u);
    EXPECT_EQ(setup[0], "DllGetClassObject(CLSID_GlintEffects,IID_IClassFactory)");
    // Compares each later block with the first, entry by entry: with blocks of n calls, entry n is
    // held against entry 0 and entry 2n + 1 against entry 1. The blocks must therefore follow one
    // another without interleaving.
    for (size_t k = one; k < setup.size(); ++k) EXPECT_EQ(setup[k], setup[k % one]) << k;
    // Every frame once, in whatever order the workers took them.
    std::sort(renders.begin(), renders.end());
    std::vector<std::string> expected;
    // The lines are sorted as text, which equals frame order only while frame numbers have one
    // digit. With more than ten frames "Render(10," would sort before "Render(2,", and `expected`
    // would need sorting too.
    for (int f = 0; f < 6; ++f) expected.push_back("Render(" + std::to_string(f) + ",32,32)");
    EXPECT_EQ(renders, expected) << CallText();
}

// One row of the option table: what is added to the command line, and the calls that must follow
// from it. Other calls may come between them.
struct OptionCall {
    std::vector<std::string> args;
    std::vector<std::string> calls;  // in this order among the calls made
};

TEST_F(FakeServer, EverySettingReachesItsInterfaceCall) {
    // Several rows also pin down a derived value: types 1 and 2 bring the octaves down to 1, a
    // single displacement amplitude of 12 is used for both axes, and a 24-bit colour key is passed
    // on with a zero top byte.
    const OptionCall cases[] = {
        {{"--seed", "4294967295"}, {"Initialize(4294967295,17,0)"}},
        {{"--type", "2"}, {"Initialize(7,2,0)", "SetOctaves(1)"}},
        {{"--type", "18", "--octaves", "9"}, {"Initialize(7,18,0)", "SetOctaves(9)"}},
        {{"--amplitude", "32"}, {"SetAmplitude(32)"}},
        {{"--index-offset", "-512"}, {"SetIndexOffset(-512)"}},
        {{"--drift", "3,-4"}, {"SetDrift(3,-4)"}},
        {{"--scale", "1,2,40"}, {"SetScaleShifts(1,2,40)"}},
        {{"--color-key", "0xFF00FF"}, {"SetColorKey(0x00FF00FF)"}},
        {{"--reserved-flag", "1"}, {"SetReservedFlag(1)"}},
        {{"--palette", "ocean"}, {"SetPalette(1024,0xFF010314,0xFFFFFFFF)"}},
        // Transparency without a background file: the built-in one, frame-sized.
        {{"--transparency", "1"}, {"SetBackground(8,6,32)", "SetTransparencyMode(1)"}},
        // A rectangle: first the whole picture at amplitude 0, then the effect.
        {{"--rect", "1,2,5,6"},
         {"SetReservedFlag(0)", "SetAmplitude(0)", "Render(0,32,8)", "SetAmplitude(8)",
          "SetRect(1,2,5,6)", "Render(0,32,8)", "Render(1,32,8)"}},
        {{"--frames", "2", "--still", "1,9", "--png", "f%d.png"},
         {"Render(0,32,8)", "Render(1,32,8)", "Render(9,32,8)"}},
        {{"--no-animation", "--still", "40000"}, {"SetOctaves(4)", "Render(40000,32,8)"}},
        {{"displacement", "--amplitude", "3,4"}, {"SetAmplitude(3,4)"}},
        {{"displacement", "--amplitude", "12"}, {"SetAmplitude(12,12)"}},
        {{"displacement", "--offset", "5,-6"}, {"SetDisplacementOffset(5,-6)"}},
        {{"displacement", "--drift", "1,2,3,4"}, {"SetDrift(1,2,3,4)"}},
        {{"displacement", "--scale", "1,2,3,4,5,6"}, {"SetScaleShifts(1,2,3,4,5,6)"}},
        {{"displacement", "--type", "1"}, {"Initialize(7,1,0)", "SetOctaves(1)"}},
        {{"displacement", "--rect", "0,0,8,3"},
         {"SetAmplitude(0,0)", "Render(0,32,32)", "SetAmplitude(6,6)", "SetRect(0,0,8,3)"}},
    };
    for (const OptionCall& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* a : {"--size", "8x6", "--frames", "2", "-q"}) args.push_back(a);
        if (std::find(args.begin(), args.end(), "--frames") != args.end() &&
            std::count(args.begin(), args.end(), std::string("--frames")) > 1) {
            // The five arguments just added end in "--frames", "2", "-q". The range from end - 3
            // up to but not including end - 1 is the added pair "--frames", "2"; the size and -q
            // stay.
            args.erase(args.end() - 3, args.end() - 1);  // the case sets its own count
        }
        args.insert(args.end(), {"-j", "1"});  // one effect object: its calls in order
        ToolResult r = Run(args);
        SCOPED_TRACE(Describe(args, r));
        ASSERT_EQ(r.status, 0);
        // The log is checked as a subsequence because each row names just the calls its option
        // affects; the full sequences are covered by the two demo tests.
        EXPECT_TRUE(CalledInOrder(c.calls)) << CallText();
        EXPECT_TRUE(Called("DllCanUnloadNow(0,0)")) << CallText();
    }
}

TEST_F(FakeServer, PaletteInputSetsTheFormatsAndDisplacementMayResize) {
    // An odd width with no padding shows how the pitches are derived: 5 indexed pixels make a
    // source row of 5 bytes and an output row of 5 * 4 = 20 bytes, hence "Render(0,20,5)" below.
    IndexedImage indexed(5, 3);
    indexed.paletteEntries = 2;
    indexed.palette[0] = 0xFF102030u;
    indexed.palette[1] = 0xFF405060u;
    WriteIndexedPng(dir_.File("in.png"), indexed);
    ToolResult r = Run({"--input", "in.png", "--frames", "1", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Entries past the picture's two repeat the last one.
    EXPECT_TRUE(CalledInOrder({"SetSourceFormat(5,3,8)", "SetOutputFormat(5,3,32)",
                               "SetPalette(1024,0xFF102030,0xFF405060)", "Render(0,20,5)"}))
        << CallText();

    WriteArgbPng(dir_.File("rgb.png"), ArgbImage(10, 4));
    r = Run({"displacement", "--input", "rgb.png", "--frames", "1", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        CalledInOrder({"SetSourceFormat(10,4,32)", "SetOutputFormat(10,4,32)", "Render(0,40,40)"}))
        << CallText();
    // With --size the output differs from the picture, so the two pitches part: 8 * 4 = 32 bytes
    // for an output row and 10 * 4 = 40 for a source row. Swapping them would go unnoticed in the
    // run above, where both are 40.
    r = Run({"displacement", "--input", "rgb.png", "--size", "8x6", "--frames", "1", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        CalledInOrder({"SetSourceFormat(10,4,32)", "SetOutputFormat(8,6,32)", "Render(0,32,40)"}))
        << CallText();
}

// `call` and `reported` differ for QueryInterface, where the message also names the interface
// asked for, and that depends on the effect in `args`.
struct FailingCall {
    const char* call;      // what the fake fails
    const char* reported;  // how the program names it
    std::vector<std::string> args;
};

TEST_F(FakeServer, EveryFailingCallIsReportedWithItsStatusAndNothingLeaks) {
    const std::vector<std::string> palette = {"--size", "8x6", "--frames", "2"};
    const std::vector<std::string> displacement = {"displacement", "--size", "8x6", "--frames",
                                                   "2"};
    // Takes its first list by value, so adding options for one row leaves the shared `palette` and
    // `displacement` lists unchanged for the others.
    auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const FailingCall cases[] = {
        {"DllGetClassObject", "DllGetClassObject", palette},
        {"CreateInstance", "CreateInstance", palette},
        {"QueryInterface", "QueryInterface(IID_IPaletteNoiseEffect)", palette},
        {"QueryInterface", "QueryInterface(IID_IDisplacementEffect)", displacement},
        {"Initialize", "Initialize", palette},
        {"SetSourceFormat", "SetSourceFormat", palette},
        {"SetOutputFormat", "SetOutputFormat", palette},
        {"SetPalette", "SetPalette", palette},
        {"SetBackground", "SetBackground", with(palette, {"--transparency", "1"})},
        {"SetColorKey", "SetColorKey", palette},
        {"SetTransparencyMode", "SetTransparencyMode", palette},
        {"SetReservedFlag", "SetReservedFlag", palette},
        {"SetAmplitude", "SetAmplitude", palette},
        {"SetIndexOffset", "SetIndexOffset", palette},
        {"SetDrift", "SetDrift", palette},
        {"SetScaleShifts", "SetScaleShifts", palette},
        {"SetOctaves", "SetOctaves", palette},
        {"SetRect", "SetRect", with(palette, {"--rect", "0,0,4,4"})},
        {"Render", "Render", palette},
        {"Initialize", "Initialize", displacement},
        {"SetSourceFormat", "SetSourceFormat", displacement},
        {"SetOutputFormat", "SetOutputFormat", displacement},
        {"SetAmplitude", "SetAmplitude", displacement},
        {"SetDisplacementOffset", "SetDisplacementOffset", displacement},
        {"SetDrift", "SetDrift", displacement},
        {"SetScaleShifts", "SetScaleShifts", displacement},
        {"SetOctaves", "SetOctaves", displacement},
        {"SetRect", "SetRect", with(displacement, {"--rect", "0,0,4,4"})},
        {"Render", "Render", displacement},
    };
    for (const FailingCall& c : cases) {
        ToolResult r = Run(c.args, {{"FAKE_GLINTFX_FAIL", c.call}});
        SCOPED_TRACE(std::string(c.call) + "\n" + Describe(c.args, r));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("glintfx-render: ") + c.reported +
                             " failed: 0x80070057 (E_INVALIDARG)\n");
        // These runs do not pass -q, so an empty stream means that no "wrote ..." line was printed
        // for an output that was not completed.
        EXPECT_EQ(r.out, "");
        // Expected for each row, including those where the failure comes before any effect object
        // exists: the tool must drop what it holds and still ask the library whether it can be
        // unloaded.
        EXPECT_TRUE(Called("DllCanUnloadNow(0,0)")) << CallText();
        // No row gives -o, so the file to look for is the default one, named after the effect.
        // Palette rows start with "--size", which is how the first argument tells the two apart.
        EXPECT_FALSE(FileExists(
            dir_.File(c.args[0] == "displacement" ? "displacement.webp" : "palette.webp")));
    }
}

// Every name in `dir`, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the file or replaces its content. ASSERT_NE returns from this helper alone, so on a
// failed open the test is marked as failed but its body carries on.
void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// One scenario for a run that breaks off after output has begun. It is run with `failure` set,
// first with none of the outputs present and then with old ones in place.
struct MidwayFailure {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // every file a whole run writes
    Environment failure;               // what makes the run fail
    std::string message;               // stderr starts with this
    // False ends the scenario after the failing runs, without the final run that must write
    // everything.
    bool succeeds = true;              // the run without `failure` succeeds here
};

TEST_F(FakeServer, AFailureMidwayLeavesNoNewFileAndKeepsTheOldOnes) {
    // Frame 2 is picked so that the rows break at different stages: it is the last of three
    // animation frames in the first row, lies inside the sequence of four in the second, and is
    // used only by the still in the third, where the animation has just frames 0 and 1.
    const Environment render2 = {{"FAKE_GLINTFX_FAIL", "Render"}, {"FAKE_GLINTFX_FAIL_FRAME", "2"}};
    const std::string renderFailed = "glintfx-render: Render failed: 0x80070057 (E_INVALIDARG)\n";
    // FFmpeg that writes part of its file and gives up.
    const std::string bin = dir_.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // The loop leaves the last argument in `last`, with a leading "file:" removed, so the script
    // writes into the very file the tool told it to create and then fails.
    WriteText(bin + "/ffmpeg",
              "#!/bin/sh\nfor a; do last=${a#file:}; done\necho partial > \"$last\"\nexit 1\n");
    // fopen creates files without execute permission, and the script must be executable to be run
    // as a program found through PATH.
    ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
    // Asks the shell whether a real ffmpeg can be run here. The cases that need one are left out
    // where it is missing.
    const bool ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;

    std::vector<MidwayFailure> cases = {
        {"WebP and stills, at the last frame",
         {"--frames", "3", "--still", "0,1", "--png", "s.png", "-o", "a.webp"},
         {"a.webp", "s-0.png", "s-1.png"},
         render2,
         renderFailed},
        {"PNG sequence",
         {"--frames", "4", "-o", "f-%02d.png"},
         {"f-00.png", "f-01.png", "f-02.png", "f-03.png"},
         render2,
         renderFailed},
        {"a still after a finished animation",
         {"--frames", "2", "--still", "2", "--png", "s.png", "-o", "a.webp"},
         {"a.webp", "s.png"},
         render2,
         renderFailed},
        {"FFmpeg gives up",
         {"--frames", "3", "-o", "v.mkv", "--png", "s.png", "--still", "0"},
         {"v.mkv", "s.png"},
         {{"PATH", bin + ":/usr/bin:/bin"}},
         "glintfx-render: v.mkv: ",
         false},
    };
    if (ffmpeg) {
        cases.push_back({"video, FFmpeg writing its file",
                         {"--frames", "3", "-o", "v.mkv"},
                         {"v.mkv"},
                         render2,
                         renderFailed});
    }
    for (const MidwayFailure& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "4x2"});
        // Without old files the run must leave nothing new; with them it must also keep their
        // content. Each old file holds its own name, so a mix-up between outputs would show as
        // well.
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", over existing files" : ""));
            for (const std::string& name : c.outputs) {
                if (existing) {
                    WriteText(dir_.File(name), "old " + name + "\n");
                } else {
                    std::remove(dir_.File(name).c_str());
                }
            }
            std::remove(Log().c_str());
            // Listed afresh for each run, so files left by an earlier case and the "bin" folder
            // appear on both sides of the comparison and cancel out.
            const std::vector<std::string> before = Names(dir_.path());
            ToolResult r = Run(args, c.failure);
            SCOPED_TRACE(Describe(args, r));
            EXPECT_EQ(r.status, 1);
            // rfind with position 0 is a prefix test. The FFmpeg row gives just the start of its
            // message; the line count below still limits the report to one line.
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u);
            EXPECT_EQ(Lines(r.err).size(), 1u);
            // Errors must speak of the name the user gave, not of the temporary file that was
            // being written at the time.
            EXPECT_EQ(r.err.find(".tmp-"), std::string::npos);
            EXPECT_EQ(r.out, "");
            std::vector<std::string> after = Names(dir_.path());
            // The fake creates the log during the run, after `before` was listed, so it is taken
            // out of both lists.
            after.erase(std::remove(after.begin(), after.end(), "calls.log"), after.end());
            std::vector<std::string> expected = before;
            expected.erase(std::remove(expected.begin(), expected.end(), "calls.log"),
                           expected.end());
            EXPECT_EQ(after, expected);
            for (const std::string& name : c.outputs) {
                if (existing) {
                    EXPECT_EQ(ReadFile(dir_.File(name)), "old " + name + "\n") << name;
                }
            }
        }
        if (!c.succeeds || (c.outputs[0] == "v.mkv" && !ffmpeg)) continue;
        // Without the failure every output is written, over the old files, in
        // their old modes, and nothing else is left.
        ASSERT_EQ(chmod(dir_.File(c.outputs[0]).c_str(), 0640), 0);
        // The log of the last failing run is in this list and the successful run writes one again,
        // so here the listings can be compared without taking it out.
        std::vector<std::string> expected = Names(dir_.path());
        ToolResult r = Run(args);
        SCOPED_TRACE(std::string(c.what) + ", succeeding\n" + Describe(args, r));
        EXPECT_EQ(r.status, 0);
        for (const std::string& name : c.outputs) {
            EXPECT_NE(ReadFile(dir_.File(name)), "old " + name + "\n") << name;
        }
        struct stat st;
        ASSERT_EQ(stat(dir_.File(c.outputs[0]).c_str(), &st), 0);
        // The mask keeps the permission bits and drops the file type, which st_mode holds in its
        // higher bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Names(dir_.path()), expected);
        for (const std::string& name : c.outputs) std::remove(dir_.File(name).c_str());
    }
}

// One kind of output to interrupt. `old` names just the files put there beforehand; the other
// outputs of the run must not appear at all.
struct Interrupted {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> old;  // outputs that exist before the run
    bool needsFfmpeg = false;
};

TEST_F(FakeServer, ASignalMidRenderRemovesTheTemporaryFilesAndKeepsTheOldOnes) {
    const bool ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    const Interrupted cases[] = {
        {"PNG sequence", {"-o", "f-%03d.png", "--frames", "400"}, {"f-005.png"}},
        {"WebP and a still", {"-o", "a.webp", "--frames", "400", "--still", "399"}, {"a.webp"}},
        {"video through FFmpeg", {"-o", "v.mkv", "--frames", "400"}, {"v.mkv"}, true},
    };
    for (const Interrupted& c : cases) {
        if (c.needsFfmpeg && !ffmpeg) continue;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            // "": as many jobs as processors.
            for (const char* jobs : {"", "1", "3"}) {
                SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signal) + ", -j " + jobs);
                for (const std::string& name : c.old) WriteText(dir_.File(name), "old\n");
                const std::vector<std::string> before = Names(dir_.path());
                // Run() waits for the tool to end, but here it must be signalled while working. So
                // the steps of Run(), the library option, the fresh log and the log variable, are
                // repeated around StartTool.
                std::vector<std::string> args = {"--library", RENDER_FAKE_LIBRARY, "--size", "4x2"};
                // An empty string leaves -j out altogether, which makes the tool choose the number
                // of jobs itself.
                if (*jobs != 0) args.insert(args.end(), {"-j", jobs});
                args.insert(args.end(), c.args.begin(), c.args.end());
                std::remove(Log().c_str());
                // The delay in the fake stretches the run of 400 frames, so that it is still going
                // when the signal arrives.
                RunningTool running =
                    StartTool(args, dir_.path(),
                              {{"FAKE_GLINTFX_LOG", Log()}, {"FAKE_GLINTFX_DELAY_MS", "5"}});
                // Mid-render: some frames done, every temporary file made.
                for (int wait = 0; wait < 1000; ++wait) {
                    const std::string calls = ReadFile(Log());
                    if (calls.find("Render(12,") != std::string::npos) break;
                    usleep(10000);
                }
                kill(running.pid, signal);
                ToolResult r = FinishTool(running);
                // Follows the shell convention for a program ended by a signal: SIGINT is 2 and
                // gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
                EXPECT_EQ(r.status, 128 + signal) << r.err;
                std::vector<std::string> after = Names(dir_.path());
                after.erase(std::remove(after.begin(), after.end(), "calls.log"), after.end());
                // From the second round on, `before` can hold the log of the previous round, while
                // in the first it does not; removing the name from both lists makes the rounds
                // alike.
                std::vector<std::string> expected = before;
                expected.erase(std::remove(expected.begin(), expected.end(), "calls.log"),
                               expected.end());
                EXPECT_EQ(after, expected);
                for (const std::string& name : c.old) {
                    EXPECT_EQ(ReadFile(dir_.File(name)), "old\n") << name;
                }
            }
        }
    }
}

TEST_F(FakeServer, AVideoThatFfmpegDidNotWriteIsAFailure) {
    const std::string bin = dir_.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // Takes every frame, reports success, writes nothing.
    WriteText(bin + "/ffmpeg", "#!/bin/sh\ncat >/dev/null\nexit 0\n");
    ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
    // The folder with the script comes first, so it is found instead of a real ffmpeg; the system
    // folders stay in the list because the script itself needs `cat`.
    ToolResult r =
        Run({"--size", "4x2", "--frames", "2", "-o", "v.mkv"}, {{"PATH", bin + ":/usr/bin:/bin"}});
    // An exit status of 0 from ffmpeg is not enough: the tool must also see that the file received
    // some content, or an empty video would pass for a success.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "glintfx-render: v.mkv: ffmpeg reported success but wrote nothing into the file\n");
    EXPECT_FALSE(FileExists(dir_.File("v.mkv")));
}

TEST_F(FakeServer, OutputNamesUpToTheFoldersLimitAreWritten) {
    const bool ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    // 255 bytes: the longest name a folder here takes.
    const std::string e = "\xC3\xA9";  // two bytes, cut only whole
    // The loop adds 125 characters of two bytes each, 250 bytes in all, and "x.png" brings the
    // name to 255.
    std::string accents;
    while (accents.size() < 250) accents += e;
    struct Case {
        std::vector<std::string> args;
        std::string file;
        bool needsFfmpeg = false;
    };
    // Names this long leave no room to append a suffix for the temporary file, so the tool has to
    // shorten the name it derives from them. The row of n's does the same for a name without an
    // extension, and the accented row for one where a cut at any odd byte would split a character.
    const std::vector<Case> cases = {
        {{"-o", std::string(250, 'w') + ".webp"}, std::string(250, 'w') + ".webp"},
        {{"-o", std::string(245, 'a') + "%04d.png"}, std::string(245, 'a') + "0001.png"},
        {{"--no-animation", "--png", std::string(251, 'p') + ".png"},
         std::string(251, 'p') + ".png"},
        {{"--no-animation", "--png", accents + "x.png"}, accents + "x.png"},
        {{"--no-animation", "--png", std::string(255, 'n')}, std::string(255, 'n')},
        {{"-o", std::string(251, 'v') + ".mkv"}, std::string(251, 'v') + ".mkv", true},
    };
    for (const Case& c : cases) {
        if (c.needsFfmpeg && !ffmpeg) continue;
        // Checks the table itself, so a mistyped length fails here and not as a puzzling error
        // from the tool.
        ASSERT_LE(c.file.size(), 255u);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "4x2", "--frames", "2", "-q"});
        ToolResult r = Run(args);
        SCOPED_TRACE(Describe(args, r));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(FileExists(dir_.File(c.file)));
        // Besides looking for leftover temporary files, this empties the folder, so that each case
        // is judged by its own files.
        for (const std::string& name : Names(dir_.path())) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
            if (name != "calls.log") std::remove(dir_.File(name).c_str());
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory counts in the resident set
#else
constexpr bool kSanitized = false;
#endif

TEST_F(FakeServer, PeakMemoryAt4kStaysWithinTheEstimate) {
    if (kSanitized) GTEST_SKIP() << "resident memory is not the program's own under a sanitizer";
    // The estimate that --memory-limit checks: 8 bytes a pixel for each of
    // the 2N frames in flight, 4 for the picture, 32 for the lossy WebP
    // encoder. All the 48 frames of a sequence kept at once would pass it
    // several times over.
    const uint64_t pixels = 3840 * 2160;
    struct Case {
        std::vector<std::string> args;
        uint64_t bytesPerPixel;
    };
    // With -j 2 there are 2 * 2 = 4 frames in flight, so 8 * 4 + 4 = 36 bytes a pixel, about 285
    // MiB at this size. With -j 4 it is 68, about 538 MiB. Holding 48 frames of 8 bytes a pixel
    // would take 384.
    const Case cases[] = {
        {{"-o", "f-%02d.png", "-j", "2", "--frames", "48"}, 8 * 4 + 4},
        {{"-o", "f-%02d.png", "-j", "4", "--frames", "48"}, 8 * 8 + 4},
        {{"-o", "a.webp", "-j", "2", "--frames", "12"}, 8 * 4 + 4 + 32},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"displacement", "--size", "3840x2160",
                                         "--frames",     "48",     "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult r = Run(args);
        SCOPED_TRACE(Describe(args, r));
        ASSERT_EQ(r.status, 0);
        // Makes sure a figure was measured at all; a zero would pass the upper bound below without
        // proving anything.
        EXPECT_GT(r.maxResidentKiB, 0);
        EXPECT_LE(static_cast<uint64_t>(r.maxResidentKiB) * 1024, c.bytesPerPixel * pixels);
        // The pictures are large, so they are deleted after each case and do not pile up on the
        // disk.
        for (const std::string& name : Names(dir_.path())) {
            if (name != "calls.log") std::remove(dir_.File(name).c_str());
        }
    }
}

TEST_F(FakeServer, NewOutputsGetTheModeOfNewFiles) {
    // The mask is inherited by the tool, which makes the expected mode independent of who runs the
    // tests: 0666 without 022 is 0644. A temporary file created for its owner alone, with 0600,
    // would show up here if its mode were kept.
    const mode_t mask = umask(022);
    ToolResult r =
        Run({"--size", "4x2", "--frames", "2", "-o", "f-%d.png", "--png", "s.png", "-q"});
    // Restored before the first ASSERT, since a failing ASSERT leaves the test at once and would
    // otherwise pass the changed mask on to later tests.
    umask(mask);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"f-0.png", "f-1.png", "s.png"}) {
        struct stat st;
        ASSERT_EQ(stat(dir_.File(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    }
}

TEST_F(FakeServer, AnOutputThroughASymbolicLinkReplacesItsTarget) {
    WriteText(dir_.File("target.png"), "old\n");
    // The relative target is resolved from the folder of the link, so it names the file written
    // just above.
    ASSERT_EQ(symlink("target.png", dir_.File("link.png").c_str()), 0);
    ToolResult r = Run({"--size", "4x2", "--no-animation", "--png", "link.png", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Renaming a finished file over
    // "link.png" would turn the link into a plain file and leave the target old, and the two
    // checks below catch that.
    ASSERT_EQ(lstat(dir_.File("link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadArgbPng(dir_.File("target.png")).pixels, std::vector<uint32_t>(8, 0xFF000000u));
}

TEST_F(FakeServer, TheStatusIsShownInHexWithItsName) {
    struct Case {
        const char* status;
        const char* shown;
    };
    const Case cases[] = {
        {"0x80004005", "0x80004005 (E_FAIL)"},
        {"0x8007000E", "0x8007000E (E_OUTOFMEMORY)"},
        {"0x80040111", "0x80040111 (CLASS_E_CLASSNOTAVAILABLE)"},
        {"0x80001234", "0x80001234 (unknown status)"},
    };
    for (const Case& c : cases) {
        // SetOutputFormat stands for any failing call here; the status variable replaces the
        // E_INVALIDARG that the other failure tests see.
        ToolResult r =
            Run({"--size", "8x6", "--frames", "1"},
                {{"FAKE_GLINTFX_FAIL", "SetOutputFormat"}, {"FAKE_GLINTFX_STATUS", c.status}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("glintfx-render: SetOutputFormat failed: ") + c.shown + "\n");
    }
}

TEST_F(FakeServer, LibraryIsFoundThroughTheEnvironmentAndNextToTheProgram) {
    // $GLINTFX_LIBRARY
    std::remove(Log().c_str());
    // RunTool is called directly because Run() would add --library, and then the environment
    // variable would not be put to the test.
    ToolResult r = RunTool({"--size", "4x4", "--frames", "1", "-q"}, dir_.path(),
                           {{"GLINTFX_LIBRARY", RENDER_FAKE_LIBRARY}, {"FAKE_GLINTFX_LOG", Log()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Called("Render(0,16,4)")) << CallText();

    // $GLINTFX_LIBRARY naming a missing file is an error, not a hint.
    std::string missing = dir_.File("nothing.so");
    r = RunTool({"--frames", "1"}, dir_.path(), {{"GLINTFX_LIBRARY", missing}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;

    // libglintfx.so next to a copy of the program.
    std::string bin = dir_.File("bin");
    // The macros are string literals that join with their neighbours into one shell command; the
    // single quotes keep paths with spaces in one piece.
    ASSERT_EQ(
        std::system(("mkdir -p '" + bin + "' && cp '" RENDER_TOOL "' '" + bin +
                     "/glintfx-render' && cp '" RENDER_FAKE_LIBRARY "' '" + bin + "/libglintfx.so'")
                        .c_str()),
        0);
    // The first run logged the same Render line, so without this the last check could pass on old
    // content.
    std::remove(Log().c_str());
    // Neither --library nor GLINTFX_LIBRARY is given, which leaves the copy beside the program to
    // be found. The last argument makes RunTool start that copy instead of the usual program.
    r = RunTool({"--size", "4x4", "--frames", "1", "-q"}, dir_.path(),
                {{"FAKE_GLINTFX_LOG", Log()}}, bin + "/glintfx-render");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Called("Render(0,16,4)")) << CallText();
}

TEST_F(FakeServer, UnusableLibrariesAreNamed) {
    std::string missing = dir_.File("missing/libglintfx.so");
    ToolResult r = RunTool({"--library", missing}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    // Only the start is compared, the program name and the path, so the wording of the reason is
    // left open. The library without exports below has a fixed message and is compared in full.
    EXPECT_EQ(r.err.rfind("glintfx-render: " + missing, 0), 0u) << r.err;

    r = RunTool({"--library", RENDER_NO_EXPORTS_LIBRARY}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("glintfx-render: ") + RENDER_NO_EXPORTS_LIBRARY +
                         ": no DllGetClassObject export; not a glintfx library\n");

    std::string text = dir_.File("text.so");
    std::system(("echo hello > '" + text + "'").c_str());
    r = RunTool({"--library", text}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("glintfx-render: " + text, 0), 0u) << r.err;
}

TEST_F(FakeServer, FilesThatCannotBeUsedAreNamedAndNothingIsRendered) {
    WriteArgbPng(dir_.File("rgb.png"), ArgbImage(8, 6));
    WriteArgbPng(dir_.File("small.png"), ArgbImage(4, 4));
    std::FILE* text = std::fopen(dir_.File("text.png").c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fputs("not a picture\n", text);
    std::fclose(text);
    // As large as the frame and with a palette, so it is accepted as input; in the rows that use
    // it the background is what fails.
    IndexedImage indexed(8, 6);
    indexed.paletteEntries = 1;
    WriteIndexedPng(dir_.File("idx.png"), indexed);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--input", "missing.png"}, "missing.png: No such file or directory"},
        {{"displacement", "--input", "missing.png"}, "missing.png: No such file or directory"},
        {{"--input", "rgb.png"},
         "rgb.png: a true-colour PNG has no palette; the palette effect needs a palette (indexed) "
         "PNG, or --ramp to number its colours by lightness"},
        {{"--input", "idx.png", "--background", "missing.png"},
         "missing.png: No such file or directory"},
        {{"--input", "idx.png", "--background", "small.png"},
         "small.png: the background (4x4) is smaller than the 8x6 frame"},
        {{"--input", "text.png"}, "text.png: not a PNG file"},
    };
    for (const Case& c : cases) {
        ToolResult r = Run(c.args);
        SCOPED_TRACE(Describe(c.args, r));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "glintfx-render: " + c.message + "\n");
        EXPECT_FALSE(Called("Render(0,32,8)"));
    }
    // An output that cannot be created is reported under the name given on the command line, with
    // the system's reason, just like an input that cannot be read.
    ToolResult r = Run({"--size", "4x4", "--frames", "1", "-o", "no/dir/a.webp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glintfx-render: no/dir/a.webp: No such file or directory\n");
    r = Run({"--size", "4x4", "--frames", "1", "--png", "no/dir/a.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glintfx-render: no/dir/a.png: No such file or directory\n");
}

TEST_F(FakeServer, BackgroundFileIsPassedAndTurnsTransparencyOn) {
    IndexedImage indexed(8, 6);
    indexed.paletteEntries = 1;
    WriteIndexedPng(dir_.File("idx.png"), indexed);
    WriteArgbPng(dir_.File("big.png"), ArgbImage(12, 9));
    // No --transparency is given: naming a background is enough to switch to mode 1. The picture
    // is handed over at its own 12x9, larger than the 8x6 frame, whereas the built-in background
    // has the size of the frame.
    ToolResult r = Run({"--input", "idx.png", "--background", "big.png", "--frames", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(CalledInOrder({"SetBackground(12,9,32)", "SetTransparencyMode(1)"})) << CallText();
}

TEST_F(FakeServer, StillsAreNumberedAndShowTheirFrame) {
    ToolResult r =
        Run({"--size", "4x2", "--frames", "3", "--still", "0,2,7", "--png", "s-%03d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame 7 lies beyond the three frames of the animation, so a still is not limited to frames
    // the animation contains. The number in the file name is the frame, not the position in the
    // list.
    for (uint32_t f : {0u, 2u, 7u}) {
        char name[32];
        std::snprintf(name, sizeof name, "s-%03u.png", f);
        EXPECT_EQ(ReadArgbPng(dir_.File(name)).pixels, std::vector<uint32_t>(8, 0xFF000000u + f))
            << name;
    }
    // The first run wrote its animation under the default name. It must be gone before the check
    // that --no-animation writes none.
    std::remove(dir_.File("palette.webp").c_str());
    // Two stills with a name that has no number pattern: the frame goes in before the extension,
    // giving s-5.png and s-6.png. With a single still, as in the first test, s.png stays as it is.
    r = Run({"--size", "4x2", "--no-animation", "--still", "5,6", "--png", "s.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExists(dir_.File("s-5.png")));
    EXPECT_TRUE(FileExists(dir_.File("s-6.png")));
    EXPECT_FALSE(FileExists(dir_.File("palette.webp")));
    EXPECT_EQ(r.out, "wrote s-5.png (frame 5, 4x2)\nwrote s-6.png (frame 6, 4x2)\n");
}

TEST_F(FakeServer, BadOptionsStopBeforeTheLibraryIsLoaded) {
    // Each row breaks a different rule: a value above the range (32 is still accepted elsewhere),
    // an unknown option, a rectangle wider than the frame, octaves for a type that does not take
    // them, an option of the other effect, and an option without its value.
    const std::vector<std::vector<std::string>> cases = {
        {"--amplitude", "40"},
        {"--bogus"},
        {"--rect", "0,0,9,6", "--size", "8x6"},
        {"--type", "1", "--octaves", "3"},
        {"displacement", "--index-offset", "3"},
        {"--size"},
    };
    for (const std::vector<std::string>& args : cases) {
        ToolResult r = Run(args);
        SCOPED_TRACE(Describe(args, r));
        // Status 2 marks a mistake on the command line, while failures during the work give 1, so
        // scripts can tell them apart.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Lines(r.err).size(), 1u);
        EXPECT_EQ(r.err.rfind("glintfx-render: ", 0), 0u);
        EXPECT_NE(r.err.find("(try --help)"), std::string::npos);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(CallText(), "");  // the library was not even loaded
    }
}

TEST_F(FakeServer, HelpGoesToStandardOutput) {
    ToolResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    // Asked-for help is a result, not an error: status 0, text on standard output, nothing on
    // standard error. The empty log shows that it does not need the library.
    EXPECT_EQ(r.out.rfind("Usage: glintfx-render", 0), 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(CallText(), "");
}

}  // namespace
}  // namespace glint::render
