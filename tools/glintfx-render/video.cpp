#include "tools/glintfx-render/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/signals.h"
#include "tools/glintfx-render/workers.h"

namespace glint::render {
namespace {

// The dot is kept and ASCII capitals are lowered: "a/Clip.MP4" gives ".mp4". A dot in a folder
// name does not count, so "v1.2/clip" gives "".
std::string Extension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A file with no name for a child's output: nothing to clean up, and a child
// that writes much never blocks on a full pipe.
int AnonymousFile(const std::string& path) {
    const int fd = memfd_create("glintfx-render", MFD_CLOEXEC);
    if (fd < 0) throw Failure(path + ": cannot start ffmpeg: " + std::strerror(errno));
    return fd;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

// FFmpeg's error lines, for a message: the first few distinct ones (the first
// is the cause, those after it its consequences), joined by "; ".
std::string ErrorLines(const std::string& text) {
    constexpr size_t kMaxLines = 3;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size() && lines.size() < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        bool seen = false;
        for (const std::string& l : lines) seen = seen || l == line;
        if (!seen) lines.push_back(line);
    }
    std::string joined;
    for (const std::string& l : lines) joined += (joined.empty() ? "" : "; ") + l;
    return joined;
}

// Waits for `child` (a signal meanwhile does not lose it); false when lost.
bool WaitFor(pid_t child, int& status) {
    pid_t got;
    do {
        got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    SetChildProcess(-1);
    return got == child;
}

// Starts `args` with standard input `in` (-1: /dev/null) and standard output
// and error to `out` and `err`; the child is entered for the signal handler.
pid_t Start(std::vector<std::string> args, int in, int out, int err) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    SignalsBlocked blocked;
    const pid_t child = fork();
    if (child != 0) {
        if (child > 0) SetChildProcess(child);
        return child;
    }
    if (in < 0) in = open("/dev/null", O_RDONLY);
    if (in >= 0 && in != 0) {
        dup2(in, 0);
        close(in);
    }
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    signal(SIGPIPE, SIG_DFL);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string dirs = path;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry, as in "/bin::/usr/bin", means the current folder by POSIX rules.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const std::string& path,
                                         int width, int height, double fps) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.17g", fps);
    std::vector<std::string> args = {
        ffmpeg,       "-hide_banner", "-nostats",
        "-loglevel",  "error",        "-y",
        "-f",         "rawvideo",     "-pix_fmt",
        "bgra",       "-video_size",  std::to_string(width) + "x" + std::to_string(height),
        "-framerate", rate,           "-i",
        "pipe:0"};
    const std::string ext = Extension(path);
    std::vector<std::string> codec;
    if (ext == ".mkv") {
        codec = {"-c:v", "ffv1", "-pix_fmt", "bgra"};
    } else if (ext == ".webm") {
        // Rows of each tile column encoded on threads of their own: the
        // encoder's bytes depend on its threads (one processor or several),
        // never on the render jobs. A tile column is at least 256 pixels wide.
        int tiles = 0;
        while (tiles < 6 && (256 << (tiles + 1)) <= width) ++tiles;
        const int threads = AvailableProcessors() < 16 ? AvailableProcessors() : 16;
        codec = {"-c:v",          "libvpx-vp9",
                 "-crf",          "31",
                 "-b:v",          "0",
                 "-pix_fmt",      "yuv420p",
                 "-row-mt",       "1",
                 "-tile-columns", std::to_string(tiles),
                 "-threads",      std::to_string(threads)};
    } else {
        codec = {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"};
        if (ext == ".mp4" || ext == ".m4v" || ext == ".mov") {
            codec.insert(codec.end(), {"-movflags", "+faststart"});
        }
    }
    args.insert(args.end(), codec.begin(), codec.end());
    // Without it the Matroska and WebM muxers write a random segment ID, and
    // one run would not reproduce another byte for byte (MP4 does already).
    if (ext == ".mkv" || ext == ".webm") args.insert(args.end(), {"-fflags", "+bitexact"});
    // FFmpeg reads an output name as a URL ("pipe:", "tcp://..."), and one
    // starting with '-' as an option: a local file is named unambiguously by
    // the file protocol and an absolute path.
    args.push_back("file:" + path);
    return args;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // The buffer doubles (4096, 8192, ...) while getcwd reports ERANGE; any other error ends the
    // attempt.
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw Failure(path + ": cannot tell the current folder (" + std::strerror(errno) + ")");
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string folder = buffer.data();
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

VideoWriter::VideoWriter(const std::string& path, int width, int height, double fps)
    : path_(path), width_(width), height_(height) {
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
        throw Failure(path + ": video output needs FFmpeg, and there is no ffmpeg on $PATH " +
                      "(install it, e.g. apt install ffmpeg, or write .webp or a .png sequence)");
    }
    // A file (not /dev/null, nor a FIFO) is read back before it replaces anything.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        ffprobe_ = FindOnPath("ffprobe");
        if (ffprobe_.empty()) {
            throw Failure(path + ": video output needs ffprobe (part of FFmpeg) on $PATH " +
                          "to confirm the file");
        }
    }
    errors_ = AnonymousFile(path);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw Failure(path + ": cannot start ffmpeg: " + std::strerror(errno));
    }
    // A write to a pipe whose reader has gone reports EPIPE instead of ending the tool.
    signal(SIGPIPE, SIG_IGN);
    child_ =
        Start(FfmpegArguments(ffmpeg, AbsolutePath(path), width, height, fps), fds[0], -1, errors_);
    const int error = errno;
    close(fds[0]);
    if (child_ < 0) {
        close(fds[1]);
        throw Failure(path + ": cannot start ffmpeg: " + std::strerror(error));
    }
    pipe_ = fds[1];
}

VideoWriter::~VideoWriter() {
    if (pipe_ >= 0) close(pipe_);
    if (child_ > 0) {
        int status = 0;
        WaitFor(child_, status);
    }
    if (errors_ >= 0) close(errors_);
}

// Waits for FFmpeg; returns false when it was lost.
bool VideoWriter::Wait(int& status) {
    const pid_t child = child_;
    child_ = -1;
    return WaitFor(child, status);
}

void VideoWriter::Fail(const std::string& what) {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    std::string ended;
    if (Wait(status)) {
        const std::string lines = ErrorLines(ReadAll(errors_));
        ended = " (ffmpeg: " + ExitText(status) + (lines.empty() ? "" : ": " + lines) + ")";
    }
    throw Failure(path_ + ": " + what + ended);
}

void VideoWriter::AddFrame(const ArgbImage& frame) {
    const char* bytes = reinterpret_cast<const char*>(frame.pixels.data());
    size_t left = frame.pixels.size() * 4;
    while (left > 0) {
        ssize_t n = write(pipe_, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) Fail("ffmpeg stopped before taking every frame");
        if (n < 0) Fail(std::string("writing to ffmpeg failed: ") + std::strerror(errno));
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    ++frames_;
}

void VideoWriter::Finish() {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    if (!Wait(status)) throw Failure(path_ + ": lost track of ffmpeg: " + std::strerror(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw Failure(path_ + ": ffmpeg could not be run");
    }
    const std::string lines = ErrorLines(ReadAll(errors_));
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited || !lines.empty()) {
        // It may exit 0 after an error, "Error writing trailer" on a full disk.
        throw Failure(path_ + ": ffmpeg failed" + (exited ? "" : " (" + ExitText(status) + ")") +
                      (lines.empty() ? "" : ": " + lines));
    }
    CheckWritten();
}

// Success means a file with every frame in it, where it was asked for.
void VideoWriter::CheckWritten() {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        throw Failure(path_ + ": ffmpeg reported success but the file is not there (" +
                      std::strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode)) return;  // a device or a FIFO keeps nothing to read back
    if (st.st_size == 0) {
        throw Failure(path_ + ": ffmpeg reported success but wrote nothing into the file");
    }
    const int out = AnonymousFile(path_), err = AnonymousFile(path_);
    const pid_t child =
        Start({ffprobe_, "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
               "stream=nb_read_packets", "-of", "csv=p=0", "file:" + AbsolutePath(path_)},
              -1, out, err);
    int status = 0;
    const bool waited = child > 0 && WaitFor(child, status);
    const std::string counted = ReadAll(out), lines = ErrorLines(ReadAll(err));
    close(out);
    close(err);
    if (!waited) throw Failure(path_ + ": cannot run ffprobe to confirm the file");
    if (!lines.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Failure(path_ + ": the file ffmpeg wrote does not read back (ffprobe: " +
                      (lines.empty() ? ExitText(status) : lines) + ")");
    }
    char* end = nullptr;
    const unsigned long long packets = std::strtoull(counted.c_str(), &end, 10);
    if (end == counted.c_str() || packets != frames_) {
        throw Failure(path_ + ": the file ffmpeg wrote holds " +
                      (end == counted.c_str() ? std::string("no video")
                                              : std::to_string(packets) + " of the " +
                                                    std::to_string(frames_) + " frames"));
    }
}

}  // namespace glint::render
