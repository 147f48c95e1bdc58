// A failed write is never a success: a full file system, /dev/full and
// symbolic links, with the real library and the real FFmpeg, whose own
// error lines the messages quote.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/render/real_tool_test.h"

namespace glint::render {
namespace {

class Failures : public RealToolTest {
  protected:
    void Write(const std::string& name, const std::string& text) {
        FILE* f = std::fopen(File(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    bool IsLink(const std::string& name) {
        struct stat st;
        return lstat(File(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // "packets,width" of the first video stream, as ffprobe reads it back.
    std::string Probe(const std::string& path) {
        const std::string out = File(".probe");
        const std::string command =
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
            "stream=nb_read_packets,width -of csv=p=0 'file:" +
            path + "' >'" + out + "' 2>&1";
        std::system(command.c_str());
        std::string text = ReadFile(out);
        std::remove(out.c_str());
        return text;
    }
};

// A small tmpfs in a private mount namespace (gone when the script ends), so
// that a test run leaves no mount behind. Exit 77: it cannot be mounted here.
constexpr char kFullDiskScript[] = R"(set -u
mount -t tmpfs -o size=8m glintfx-test "$MNT" 2>/dev/null || exit 77
cd "$MNT"
"$TOOL" --library "$LIB" displacement --size 64x48 --frames 30 -q -o "keep.$EXT" || exit 70
cp "keep.$EXT" "$OUT/old"
if [ "$FREE" != all ]; then
    avail=$(df -B1 --output=avail . | tail -1)
    head -c $((avail - FREE)) /dev/zero >filler 2>/dev/null
fi
"$TOOL" --library "$LIB" displacement --size 320x240 --frames 30 --seed 5 -q -o "keep.$EXT" \
    2>"$OUT/err"
echo $? >"$OUT/status"
rm -f filler
cp "keep.$EXT" "$OUT/after.$EXT"
ls -A >"$OUT/names"
)";

TEST_F(Failures, AFullDiskNeverReplacesTheOldFileAndQuotesFfmpeg) {
    if (std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (unshare -m needs root)";
    }
    struct Case {
        const char* ext;
        const char* free;  // bytes left on the file system, or "all"
    };
    // FFmpeg exits 0 after "Error writing trailer" for MP4 and WebM with a few
    // KiB left; FFV1 frames fail on the way.
    const Case cases[] = {
        {"mp4", "8192"}, {"webm", "8192"}, {"mkv", "8192"}, {"mp4", "all"}, {"webm", "all"}};
    const std::string mnt = File("mnt"), out = File("out");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    Write("full.sh", kFullDiskScript);
    int failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + ", free " + c.free);
        const ToolResult r = RunTool({"-m", "sh", File("full.sh")}, dir_.path(),
                                     {{"MNT", mnt},
                                      {"OUT", out},
                                      {"TOOL", RENDER_TOOL},
                                      {"LIB", RENDER_LIBRARY},
                                      {"EXT", c.ext},
                                      {"FREE", c.free}},
                                     "/usr/bin/unshare");
        if (r.status == 77) GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const int status = std::atoi(ReadFile(out + "/status").c_str());
        const std::string err = ReadFile(out + "/err");
        const std::string after = out + "/after." + c.ext;
        // Nothing but the output itself is left, whatever happened.
        EXPECT_EQ(ReadFile(out + "/names"), std::string("keep.") + c.ext + "\n");
        if (std::string(c.free) == "all") {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(Probe(after), "320,30\n");
            continue;
        }
        EXPECT_EQ(status, 1) << err;
        EXPECT_TRUE(ReadFile(after) == ReadFile(out + "/old")) << "the old file was replaced";
        EXPECT_EQ(Probe(after), "64,30\n");
        EXPECT_EQ(err.rfind(std::string("glintfx-render: keep.") + c.ext + ": ", 0), 0u) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
        // The temporary name never reaches the user.
        EXPECT_EQ(err.find(".tmp-"), std::string::npos) << err;
        if (err.find("Error writing trailer of file:" + mnt + "/keep." + c.ext) !=
            std::string::npos)
            ++failures;
    }
    EXPECT_GE(failures, 2) << "FFmpeg's trailer error was not quoted";
}

TEST_F(Failures, OutputsThroughALinkToDevFullFail) {
    struct Case {
        const char* link;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"v.mkv", {"-o", "v.mkv"}},      {"v.mp4", {"-o", "v.mp4"}},
        {"v.webm", {"-o", "v.webm"}},    {"a.webp", {"-o", "a.webp"}},
        {"f-1.png", {"-o", "f-%d.png"}}, {"s.png", {"--no-animation", "--png", "s.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(symlink("/dev/full", File(c.link).c_str()), 0);
        std::vector<std::string> args = {"displacement", "--size", "32x16", "--frames", "3", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = Run(args);
        EXPECT_EQ(r.status, 1) << last_;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << last_;
        EXPECT_TRUE(IsLink(c.link));
        std::remove(File(c.link).c_str());
    }
}

TEST_F(Failures, DanglingLinksAreRefusedAndLiveOnesWrittenThrough) {
    ASSERT_EQ(mkdir(File("real").c_str(), 0755), 0);
    struct Case {
        const char* link;
        std::vector<std::string> args;
        const char* kind;  // "video" or "png" output
    };
    const std::vector<Case> cases = {
        {"v.mp4", {"-o", "v.mp4"}, "video"},
        {"a.webp", {"-o", "a.webp"}, "webp"},
        {"f-2.png", {"-o", "f-%d.png"}, "png"},
        {"s.png", {"--no-animation", "--png", "s.png"}, "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::vector<std::string> args = {"displacement", "--size", "32x16", "--frames", "3", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string target = std::string("real/") + c.link;

        // Dangling: refused before anything is rendered, the link kept as it is.
        ASSERT_EQ(symlink(target.c_str(), File(c.link).c_str()), 0);
        ToolResult r = Run(args);
        EXPECT_EQ(r.status, 1) << last_;
        EXPECT_EQ(r.err, std::string("glintfx-render: ") + c.link + ": a symbolic link to " +
                             target + ", which does not exist; name the file itself, or remove " +
                             "the link\n");
        EXPECT_TRUE(IsLink(c.link));
        EXPECT_FALSE(FileExists(File(target)));

        // Live: the target gets the output, the link stays a link.
        Write(target, "old\n");
        r = Run(args);
        EXPECT_EQ(r.status, 0) << last_;
        EXPECT_TRUE(IsLink(c.link));
        const std::string written = ReadFile(File(target));
        if (std::string(c.kind) == "video") {
            EXPECT_EQ(Probe(File(target)), "32,3\n");
        } else {
            EXPECT_EQ(written.substr(0, 4), std::string(c.kind) == "png" ? "\x89PNG" : "RIFF");
        }
        std::remove(File(c.link).c_str());
        std::remove(File(target).c_str());
    }
}

// A grey PNG of 16383x16383 zero pixels, deflated (about 260 KB): a small
// file that claims 268 million pixels.
std::string HugeGreyPng() {
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    const uint32_t side = 16383;
    std::string header;
    be32(header, side);
    be32(header, side);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, not interlaced
    z_stream z = {};
    deflateInit(&z, 9);
    const std::vector<unsigned char> row(side + 1, 0);  // filter byte, pixels
    std::string idat;
    std::vector<unsigned char> out(1 << 16);
    for (uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

// Feeds `bytes` into the FIFO `path` on a thread while the tool reads it.
class FifoWriter {
  public:
    FifoWriter(const std::string& path, const std::string& bytes) : path_(path) {
        signal(SIGPIPE, SIG_IGN);  // the tool may stop reading early
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        thread_ = std::thread([this, bytes] {
            const int fd = open(path_.c_str(), O_WRONLY);
            if (fd < 0) return;
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    ~FifoWriter() {
        // A tool that never opened the FIFO leaves the writer waiting for a reader.
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (fd >= 0) close(fd);
        unlink(path_.c_str());
    }

  private:
    std::string path_;
    std::thread thread_;
};

TEST_F(Failures, TheMemoryLimitHoldsForEveryInputAndATruncatedFileCostsLittle) {
    const std::string huge = HugeGreyPng();
    Write("huge.png", huge);
    Write("trunc.png", huge.substr(0, 141));
    struct Case {
        const char* what;
        const char* file;
        // "file"; "fifo": --input names a FIFO; "stdin": --input /dev/stdin
        // from a pipe (cat FILE |); "stdin-fifo": from a FIFO whose writer
        // may be done before the tool opens /dev/stdin.
        const char* how;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // 16383x16383 pixels are 1 GiB; under a limit of 10 MiB the header
    // alone refuses them, and a file that ends after its header is read no
    // further than it goes.
    const char* const refused = "64x48 frames need about 1.0 GiB of memory, more than the limit";
    const char* const truncated = "truncated file: it ends before the picture does";
    const std::vector<std::string> limit = {"--memory-limit", "0.01"};
    const std::vector<Case> cases = {
        {"huge file", "huge.png", "file", limit, 2, refused},
        {"huge pipe", "huge.png", "fifo", limit, 2, refused},
        {"huge stdin", "huge.png", "stdin", limit, 2, refused},
        {"huge stdin from a FIFO", "huge.png", "stdin-fifo", limit, 2, refused},
        {"truncated file", "trunc.png", "file", {}, 1, truncated},
        {"truncated pipe", "trunc.png", "fifo", {}, 1, truncated},
        {"truncated stdin", "trunc.png", "stdin", {}, 1, truncated},
        {"truncated stdin from a FIFO", "trunc.png", "stdin-fifo", {}, 1, truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = c.file;
        std::unique_ptr<FifoWriter> writer;
        const std::string how = c.how;
        // A tool that hangs is ended (status 124) rather than the test.
        std::string command = "exec timeout 60 \"$0\" \"$@\"";
        if (how == "fifo" || how == "stdin-fifo") {
            writer.reset(new FifoWriter(File("in.fifo"), ReadFile(File(c.file))));
        }
        if (how == "fifo") input = "in.fifo";
        if (how == "stdin") command = std::string("cat ") + c.file + " | timeout 60 \"$0\" \"$@\"";
        if (how == "stdin-fifo") command += " <in.fifo";
        if (how == "stdin" || how == "stdin-fifo") input = "/dev/stdin";
        std::vector<std::string> args = {"-c",           command,        RENDER_TOOL, "--library",
                                         RENDER_LIBRARY, "displacement", "--input",   input,
                                         "--size",       "64x48",        "--frames",  "2",
                                         "-o",           "out.webp",     "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = RunTool(args, dir_.path(), {}, "/bin/sh");
        writer.reset();
        SCOPED_TRACE(Describe(args, r));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos);
        EXPECT_LT(r.maxResidentKiB, 200 * 1024);
        EXPECT_FALSE(FileExists(File("out.webp")));
    }
}

TEST_F(Failures, RampTakesAPipedPicture) {
    // A true-colour picture: --ramp reads its header, then the picture.
    ToolResult r =
        Run({"displacement", "--size", "40x30", "--no-animation", "--png", "rgb.png", "-q"});
    ASSERT_EQ(r.status, 0) << last_;
    r = Run({"palette", "--input", "rgb.png", "--ramp", "--frames", "3", "-o", "file.webp", "-q"});
    ASSERT_EQ(r.status, 0) << last_;
    FifoWriter writer(File("in.fifo"), ReadFile(File("rgb.png")));
    r = Run({"palette", "--input", "in.fifo", "--ramp", "--frames", "3", "-o", "pipe.webp", "-q"});
    ASSERT_EQ(r.status, 0) << last_;
    EXPECT_TRUE(ReadFile(File("pipe.webp")) == ReadFile(File("file.webp")));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizer's shadow memory needs terabytes of addresses
#else
constexpr bool kSanitized = false;
#endif

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(ReadFile(dir + "/.names"))) names.push_back(line);
    return names;
}

TEST_F(Failures, ThreadsThatCannotBeMadeMeanFewerJobsOrACleanFailure) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer cannot run under a low ulimit -v";
    struct Case {
        std::vector<std::string> args;
        size_t files;  // written on success
    };
    // 3 GB of addresses hold the stacks of a few hundred threads, not 1024.
    const std::vector<Case> cases = {
        {{"--frames", "2000", "-o", "f-%d.png"}, 2000},
        {{"--frames", "600", "-o", "a.webp"}, 1},
        {{"--frames", "600", "-o", "v.mp4"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c",
                                         "ulimit -v 3000000 && exec \"$0\" \"$@\"",
                                         RENDER_TOOL,
                                         "--library",
                                         RENDER_LIBRARY,
                                         "displacement",
                                         "-j",
                                         "1024",
                                         "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = RunTool(args, dir_.path(), {}, "/bin/sh");
        SCOPED_TRACE(Describe(args, r));
        std::system(("cd '" + dir_.path() + "' && ls -A | grep -v '^[.]names$' >.names").c_str());
        const std::vector<std::string> names = Names(dir_.path());
        for (const std::string& name : names) EXPECT_EQ(name.find(".tmp-"), std::string::npos);
        if (r.status == 0) {
            EXPECT_EQ(names.size(), c.files);
            EXPECT_TRUE(r.err.empty() ||
                        (r.err.find("glintfx-render: warning: only ") == 0 &&
                         r.err.find(" jobs could be started (") != std::string::npos))
                << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(names.empty());
        }
        for (const std::string& name : names) std::remove(File(name).c_str());
    }
}

}  // namespace
}  // namespace glint::render
