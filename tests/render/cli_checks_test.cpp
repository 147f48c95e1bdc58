// Command lines that must stop before the first frame (or fail with a plain
// message when a file gives out), and the warnings that a render still makes,
// against the scripted fake server: one table each.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/render/run_tool.h"
#include "tests/render/temp_dir.h"
#include "tools/glintfx-render/png_io.h"

namespace glint::render {
namespace {

// Runs the tool as a child process on scripted command lines and checks its exit status, its exact
// output, the calls the fake library logged and the files left behind. The fixture fills a
// temporary folder anew for each test with small pictures, broken or oversized ones, links and
// folders that the command lines name by relative path. Run() deletes the call log before it
// starts the tool, so Rendered() and reads of Log() speak of the latest run only. Two tables drive
// most of the checking, one for refusals and one for warnings; the tests after them cover the
// summary line, the version and how the library is found.
class Checks : public testing::Test {
  protected:
    // Builds the files that the tables name. The texts expected below depend on their sizes and
    // colours, so a change here has to be matched there. A fatal failure in here, also one inside
    // Write(), makes GoogleTest skip the test body.
    void SetUp() override {
        IndexedImage indexed(8, 6);
        indexed.paletteEntries = 2;
        indexed.palette[1] = 0xFFFFFFFFu;
        WriteIndexedPng(dir_.File("idx.png"), indexed);
        // One flat colour: 0x102030 is the only colour key that occurs in this picture, which the
        // warnings about a missing key rely on.
        WriteArgbPng(dir_.File("nokey.png"), ArgbImage(8, 6, 0xFF102030u));
        // A PNG cut off inside its image data.
        IndexedImage whole(64, 64);
        // With 256 entries, any byte value is a valid index, so the scrambled indices below need
        // no clamping.
        whole.paletteEntries = 256;
        for (size_t i = 0; i < whole.indices.size(); ++i) {
            // Takes bits 24 to 31 of the product, which scatters neighbouring indices: 1 gives
            // 0x9E, 2 gives 0x3C. A flat picture would deflate to almost nothing, and the cut at
            // half the file could then fall before the image data.
            whole.indices[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        }
        WriteIndexedPng(dir_.File("whole.png"), whole);
        std::string bytes = ReadFile(dir_.File("whole.png"));
        Write("trunc.png", bytes.substr(0, bytes.size() / 2));
        // A plain file where a path expects a folder, so that notdir/x.webp fails with "Not a
        // directory" rather than "No such file".
        Write("notdir", "a file\n");
        Write("exists.webp", "old\n");
        // A second name for the same file. No comparison of path texts can tell that the two are
        // one, so this case needs the file's identity.
        ASSERT_EQ(link(dir_.File("exists.webp").c_str(), dir_.File("hard.webp").c_str()), 0);
        // The link's target is relative and resolves from the folder that holds the link, not from
        // the working directory.
        ASSERT_EQ(symlink("exists.webp", dir_.File("sym.webp").c_str()), 0);
        ASSERT_EQ(mkdir(dir_.File("folder.webp").c_str(), 0755), 0);
        // Exists so that sub/../a.webp is a valid path, which names the same file as a.webp
        // although neither exists yet.
        ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
        // A few dozen bytes whose header claims 16383x16383 pixels.
        Write("huge.png", ClaimingPng(16383, 16383, 2));
        // The same claimed size with colour type 0, which is grey in PNG, where the file above has
        // type 2, RGB.
        Write("huge-idx.png", ClaimingPng(16383, 16383, 0));
    }
    // Builds one PNG chunk: length, type, data, checksum. The length counts the data alone, so an
    // empty IEND has length 0 but takes 12 bytes.
    static std::string Chunk(const std::string& type, const std::string& data) {
        std::string c;
        // Most significant byte first, as PNG stores its numbers: the 13 bytes of an IHDR give 00
        // 00 00 0D.
        for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(data.size() >> s & 0xFF);
        std::string body = type + data;
        // The checksum covers the type and the data but not the length, hence the joined body.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        c += body;
        for (int s = 24; s >= 0; s -= 8) c += static_cast<char>(crc >> s & 0xFF);
        return c;
    }
    // Makes a PNG with valid chunks and checksums whose header promises far more pixels than its
    // data holds. A reader that measures by the header can refuse it without allocating the
    // picture.
    static std::string ClaimingPng(uint32_t width, uint32_t height, int colorType) {
        std::string ihdr;
        for (uint32_t v : {width, height}) {
            for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>(v >> s & 0xFF);
        }
        // Bit depth 8, the colour type, then compression, filter and interlace methods, all 0.
        // With the two four-byte sizes this makes the 13 bytes that IHDR must have.
        ihdr += std::string{8, static_cast<char>(colorType), 0, 0, 0};
        // Much less than a single row: at 16383 RGB pixels a row takes 1 + 3 x 16383 = 49150
        // bytes.
        const std::string rows(64, '\0');
        Bytef packed[128];
        // Goes in as the room in the buffer and comes out as the bytes used. For 64 bytes of input
        // zlib needs at most 77, so 128 is enough and the result is not checked.
        uLongf packedSize = sizeof packed;
        compress(packed, &packedSize, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
        return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
               Chunk("IDAT", std::string(reinterpret_cast<char*>(packed), packedSize)) +
               Chunk("IEND", "");
    }
    void Write(const std::string& name, const std::string& text) {
        std::FILE* f = std::fopen(dir_.File(name).c_str(), "wb");
        // A fatal assertion leaves only this function; the caller goes on with its next statement.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string Log() const { return dir_.File("calls.log"); }
    // Puts the fake library ahead of the caller's arguments, so a subcommand such as
    // "displacement" comes after --library. Tests that choose the library themselves call RunTool
    // directly.
    ToolResult Run(std::vector<std::string> args, Environment env = {}) {
        args.insert(args.begin(), {"--library", RENDER_FAKE_LIBRARY});
        env.push_back({"FAKE_GLINTFX_LOG", Log()});
        // Without this, a run that never loads the library would be judged by the calls of the run
        // before it.
        std::remove(Log().c_str());
        return RunTool(args, dir_.path(), env);
    }
    // A logged call counts even if it failed, as with the injected Render failure. A log that was
    // never written reads as empty and gives false.
    bool Rendered() const { return ReadFile(Log()).find("Render(") != std::string::npos; }
    // Lists the top level of the folder, dot files included, so that hidden leftovers show up too.
    // ls sorts the names, which lets two listings be compared directly.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::string listing = dir_.File(".listing");
        std::system(("ls -A '" + dir_.path() + "' > '" + listing + "'").c_str());
        for (const std::string& n : Lines(ReadFile(listing))) {
            // The shell creates .listing before ls runs, so the listing contains itself. The call
            // log comes and goes with the runs and is no output of the tool.
            if (n != ".listing" && n != "calls.log") names.push_back(n);
        }
        std::remove(listing.c_str());
        return names;
    }

    TempDir dir_;
};

struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;  // stderr without "glintfx-render: " and, for status 2, " (try --help)"
    Environment env = {};
    // The value Rendered() must have afterwards. It is also set where the fake library is told to
    // fail in Render: getting that far shows that the memory check let the command line pass.
    bool writesFirst = false;  // the failure is a write that gives out
};

TEST_F(Checks, BadCommandLinesStopWithAPlainMessageBeforeTheFirstFrame) {
    const std::string fake = RENDER_FAKE_LIBRARY;
    // Defaults filled in by the loop below are part of the expected texts. The --background case
    // names no size and gets 8x6, which its message quotes. A pattern is compared by the names it
    // expands to: f%d.png with 5 frames includes f3.png and so collides with --png f3.png.
    const Refusal cases[] = {
        // Sizes that the WebP encoder cannot take or that need too much memory.
        {{"--size", "16383x16383", "--frames", "1"},
         2,
         "16383x16383: lossy WebP frames above 8192x8192 pixels overflow the encoder's 512 KiB "
         "partition of prediction modes; use --lossless, a smaller --size, or a video or PNG "
         "sequence output"},
        {{"--size", "16383x16383", "--lossless"},
         2,
         "16383x16383 frames need about 15.0 GiB of memory, more than the limit of 4 GiB "
         "(--memory-limit raises it)"},
        // 4000 x 4000 x (frame 8 + picture 4 + lossy encoder 32 bytes) = 0.66 GiB.
        {{"--size", "4000x4000", "--memory-limit", "0.5"},
         2,
         "4000x4000 frames need about 0.7 GiB of memory, more than the limit of 0.5 GiB "
         "(--memory-limit raises it)"},
        {{"--memory-limit", "0"}, 2, "--memory-limit: 0 is out of range 0.01..1024"},
        // Inputs are measured by their headers, before they are decoded.
        {{"displacement", "--input", "huge.png", "-o", "f-%d.png", "--memory-limit", "2"},
         2,
         "16383x16383 frames need about 3.0 GiB of memory, more than the limit of 2 GiB "
         "(--memory-limit raises it)"},
        {{"--input", "huge-idx.png", "--no-animation", "--png", "x.png", "--memory-limit", "1"},
         2,
         "16383x16383 frames need about 3.0 GiB of memory, more than the limit of 1 GiB "
         "(--memory-limit raises it)"},
        {{"--background", "huge.png", "-o", "f-%d.png", "--memory-limit", "1"},
         2,
         "8x6 frames need about 2.0 GiB of memory, more than the limit of 1 GiB "
         "(--memory-limit raises it)"},
        // Every job's frames in flight count: 16 frames of 128 MB for 8 jobs.
        {{"--size", "4000x4000", "-o", "f-%d.png", "--frames", "16", "-j", "8", "--memory-limit",
          "1"},
         2,
         "4000x4000 frames on 8 jobs need about 2.0 GiB of memory, more than the limit of 1 GiB "
         "(--memory-limit raises it, a lower --jobs lowers it)"},
        // Without --jobs, as many jobs as fit.
        {{"--size", "4000x4000", "-o", "f-%d.png", "--frames", "16", "--memory-limit", "1"},
         1,
         "Render failed: 0x80070057 (E_INVALIDARG)",
         {{"FAKE_GLINTFX_FAIL", "Render"}},
         true},
        // Output paths, all checked before rendering.
        {{"-o", "/nonexistent/x.webp", "--png", "ok.png", "--still", "2"},
         1,
         "/nonexistent/x.webp: No such file or directory"},
        {{"--png", "ok.png", "--still", "1,2", "-o", "notdir/x.webp"},
         1,
         "notdir/x.webp: Not a directory"},
        {{"-o", "folder.webp"}, 1, "folder.webp: is a folder, not a file"},
        {{"-o", "a.webp", "--png", "a.webp"},
         2,
         "-o a.webp and --png a.webp are the same file; one would overwrite the other"},
        {{"-o", "exists.webp", "--png", "hard.webp"},
         2,
         "-o exists.webp and --png hard.webp are the same file; one would overwrite the other"},
        {{"-o", "sym.webp", "--png", "exists.webp"},
         2,
         "-o sym.webp and --png exists.webp are the same file; one would overwrite the other"},
        {{"-o", "sub/../a.webp", "--png", "a.webp"},
         2,
         "-o sub/../a.webp and --png a.webp are the same file; one would overwrite the other"},
        {{"-o", "f%d.png", "--frames", "5", "--png", "f3.png", "--still", "3"},
         2,
         "-o f3.png and --png f3.png are the same file; one would overwrite the other"},
        {{"--input", "idx.png", "--png", "./idx.png"},
         2,
         "--png ./idx.png would overwrite the --input picture"},
        {{"-o", "x.png", "--png", "x.png"},
         2,
         "--output: x.png: a PNG sequence needs %d or %0Nd in the name for the frame number "
         "(e.g. frame-%04d.png); single frames are --png with --still"},
        {{"--png", "frame-%5d.png"},
         2,
         "--png: %5d would pad the number with spaces; use %05d for zeros or %d for none"},
        {{"-o", "frame-%3d.png"},
         2,
         "--output: %3d would pad the number with spaces; use %03d for zeros or %d for none"},
        // Numbers.
        {{"--size", "99999999999999999999x1"},
         2,
         "--size: 99999999999999999999 is too large (range 1..16383)"},
        {{"--index-offset", "-99999999999999999999"},
         2,
         "--index-offset: -99999999999999999999 is too small (range -2147483648..2147483647)"},
        {{"--color-key", "0x1000000"},
         2,
         "--color-key: 0x1000000 is out of range 0x000000..0xFFFFFF (the key is an RGB colour)"},
        {{"--start", "-1"}, 2, "--start: -1 is out of range 0..4294967295"},
        {{"--start", "4294967295", "--frames", "2"},
         2,
         "--start: frames 4294967295 .. 4294967296 pass the last frame counter 4294967295"},
        // Combinations that the effect refuses.
        {{"--type", "1", "--transparency", "1", "--amplitude", "3"},
         2,
         "--type 1 with --transparency 1 renders only at --amplitude 0; types 17 and 18 show the "
         "noise through the key"},
        {{"--type", "2", "--input", "idx.png", "--background", "nokey.png"},
         2,
         "--type 2 with --background (transparency 1) renders only at --amplitude 0; types 17 and "
         "18 show the noise through the key"},
        {{"--type", "1", "--octaves", "2"},
         2,
         "--octaves: effect type 1 allows one octave only (types 17 and 18 allow more)"},
        {{"displacement", "--type", "2", "--octaves", "3"},
         2,
         "--octaves: effect type 2 allows one octave only (types 17 and 18 allow more)"},
        {{"displacement", "--ramp"}, 2, "--ramp applies to the palette effect only"},
        // Video output.
        {{"-o", "v.mp4", "--size", "9x8"},
         2,
         "--output: v.mp4: H.264 video needs an even width and height, the frame is 9x8 (use "
         "--size, or .mkv or .webm)"},
        {{"-o", "v.mp4", "--png", "ok.png"},
         1,
         "v.mp4: video output needs FFmpeg, and there is no ffmpeg on $PATH (install it, e.g. "
         "apt install ffmpeg, or write .webp or a .png sequence)",
         {{"PATH", "/nonexistent"}}},
        // Files that give out, in plain words.
        {{"--input", "trunc.png"}, 1, "trunc.png: truncated file: it ends before the picture does"},
        {{"displacement", "--input", "trunc.png"},
         1,
         "trunc.png: truncated file: it ends before the picture does"},
        {{"--no-animation", "--png", "/dev/full"},
         1,
         "/dev/full: disk full (No space left on device)",
         {},
         true},
        {{"-o", "/dev/full"}, 1, "/dev/full: disk full (No space left on device)", {}, true},
    };
    // Taken once for the whole table, as each case has to leave the folder with the same names.
    const std::vector<std::string> before = Files();
    for (const Refusal& c : cases) {
        std::vector<std::string> args = c.args;
        // An --input picture brings its own size, so a size is added only where neither option is
        // given: "--start -1" runs as "--start -1 --size 8x6 --frames 2".
        if (std::find(args.begin(), args.end(), "--size") == args.end() &&
            std::find(args.begin(), args.end(), "--input") == args.end()) {
            args.insert(args.end(), {"--size", "8x6"});
        }
        if (std::find(args.begin(), args.end(), "--frames") == args.end()) {
            args.insert(args.end(), {"--frames", "2"});
        }
        ToolResult r = Run(args, c.env);
        SCOPED_TRACE(Describe(args, r));
        EXPECT_EQ(r.status, c.status);
        // Compares the whole of stderr, so an additional warning or a second line fails the case
        // as well. Only usage errors, status 2, carry the hint.
        EXPECT_EQ(r.err,
                  "glintfx-render: " + c.message + (c.status == 2 ? " (try --help)" : "") + "\n");
        EXPECT_EQ(r.out, "");
        if (c.status == 2) {
            // Loading alone would leave a trace, since even --version logs the unload check.
            EXPECT_EQ(ReadFile(Log()), "");  // not even the library loaded
        }
        EXPECT_EQ(Rendered(), c.writesFirst);
        EXPECT_EQ(Files(), before);  // nothing left behind
    }
}

struct Warning {
    std::vector<std::string> args;
    std::string warning;  // stderr without "glintfx-render: warning: "
};

TEST_F(Checks, RendersThatShowLittleOrIgnoreAnOptionAreWarnedAbout) {
    // The last case uses a key that nokey.png does contain, but its --rect has no width, so no
    // pixel inside can match.
    const Warning cases[] = {
        {{"--quality", "50", "--lossless"},
         "--quality with --lossless sets the compression effort (0 fast .. 100 small file); "
         "lossless frames keep every pixel"},
        {{"-o", "f-%02d.png", "--quality", "50"},
         "--quality applies to WebP output only; f-%02d.png is not written as WebP"},
        {{"--no-animation", "--png", "s.png", "--lossless"},
         "--lossless applies to WebP output only; --no-animation writes none"},
        {{"-o", "anim.gif"},
         "anim.gif: .gif is not an output format of this tool (.webp, .png, .mp4, .m4v, .mov, "
         ".webm, .mkv); writing an animated WebP"},
        {{"--input", "idx.png", "--background", "nokey.png", "--color-key", "0xFF00FF"},
         "the colour key 0xFF00FF does not occur in nokey.png: nothing of the effect will show, "
         "only the background"},
        {{"--input", "idx.png", "--background", "nokey.png", "--color-key", "0x102030", "--rect",
          "0,0,0,6"},
         "the colour key 0x102030 does not occur in nokey.png inside the --rect: nothing of the "
         "effect will show, only the background"},
    };
    for (const Warning& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--input") == args.end()) {
            args.insert(args.end(), {"--size", "8x6"});
        }
        // With -q, stderr has to hold the warning and nothing else, which also shows that -q does
        // not silence warnings.
        args.insert(args.end(), {"--frames", "2", "-q"});
        ToolResult r = Run(args);
        SCOPED_TRACE(Describe(args, r));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "glintfx-render: warning: " + c.warning + "\n");
        EXPECT_TRUE(Rendered());
    }
    // The key present: no warning.
    ToolResult r = Run({"--input", "idx.png", "--background", "nokey.png", "--color-key",
                        "0x102030", "--frames", "1", "-q"});
    EXPECT_EQ(r.status, 0);
    // The same key as in the table's last case, this time without the empty --rect.
    EXPECT_EQ(r.err, "");
}

TEST_F(Checks, OneFrameIsOneFrame) {
    // Leaves out -o and -q on purpose: the line checked below shows the default name and rate, and
    // "frame" in the singular.
    ToolResult r = Run({"--size", "8x6", "--frames", "1", "--lossless"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote palette.webp (1 frame, 8x6, 24 fps)\n");
}

// The version, then the library's kernel report; a library without one (this
// stand-in, like glintfx.dll) is named. Nothing is created or rendered: the only
// call is the unload check.
TEST_F(Checks, VersionGoesToStandardOutput) {
    ToolResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("glintfx-render ") + GLINTFX_RENDER_VERSION +
                         "\nkernel: not reported by " RENDER_FAKE_LIBRARY "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(Log()), "DllCanUnloadNow(0,0)\n");
}

// Without any library to load, the version still prints, and says why the kernel
// is unknown.
TEST_F(Checks, VersionWithoutALibraryStillPrints) {
    // Calls RunTool directly because Run() would add the fake library, which can be loaded.
    ToolResult r = RunTool({"--version", "--library", dir_.File("missing.so")}, dir_.path());
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // Fatal, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], std::string("glintfx-render ") + GLINTFX_RENDER_VERSION);
    // rfind with position 0 tests for a prefix. The reason in the brackets is not compared in
    // full; it only has to name the file.
    EXPECT_EQ(lines[1].rfind("kernel: unknown (", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("missing.so"), std::string::npos) << lines[1];
}

// The system loader looks up a name without a slash in its own search path, not in the working
// directory. Here such a name must reach the copy in the folder, whether it comes from --library
// or from GLINTFX_LIBRARY.
TEST_F(Checks, ABareLibraryNameThatExistsHereIsThatFile) {
    ASSERT_EQ(
        std::system(("cp '" RENDER_FAKE_LIBRARY "' '" + dir_.File("libglintfx.so") + "'").c_str()),
        0);
    std::remove(Log().c_str());
    ToolResult r = RunTool({"--library", "libglintfx.so", "--size", "4x4", "--frames", "1", "-q"},
                           dir_.path(), {{"FAKE_GLINTFX_LOG", Log()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Rendered());
    // The log of the first run would otherwise satisfy the second Rendered() by itself.
    std::remove(Log().c_str());
    // No --library this time, so the environment variable alone names the library.
    r = RunTool({"--size", "4x4", "--frames", "1", "-q"}, dir_.path(),
                {{"FAKE_GLINTFX_LOG", Log()}, {"GLINTFX_LIBRARY", "libglintfx.so"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Rendered());
}

}  // namespace
}  // namespace glint::render
