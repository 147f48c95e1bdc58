/*
 * Encodes video by piping raw frames into an FFmpeg child process and judging how that process
 * ended. Constructing a VideoWriter finds the program, builds its command line and forks. Each
 * AddFrame then pushes one frame's bytes down the pipe, and Finish, the last call, closes the pipe
 * so that FFmpeg sees the end of its input, then waits for it and checks the file. child_ and
 * pipe_ return to -1 once given up, so the destructor handles only what is left. The signal
 * handler is told of the child too.
 */
#include "tools/glintfx-render/video.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/glintfx-render/errors.h"
#include "tools/glintfx-render/signals.h"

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
    // 17 significant digits carry a double exactly, so 30000/1001 is not cut to 29.97; 25 still
    // prints as "25".
    std::snprintf(rate, sizeof rate, "%.17g", fps);
    // Raw video has no header, so pixel format, size and rate must stand before -i, where FFmpeg
    // applies them to the input.
    std::vector<std::string> args = {ffmpeg,
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgra",
                                     "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate",
                                     rate,
                                     "-i",
                                     "pipe:0"};
    const std::string ext = Extension(path);
    std::vector<std::string> codec;
    if (ext == ".mkv") {
        codec = {"-c:v", "ffv1", "-pix_fmt", "bgra"};
    } else if (ext == ".webm") {
        // For VP9 the zero bit rate makes -crf a pure quality target instead of a quality limit
        // under a rate cap.
        codec = {"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-pix_fmt", "yuv420p"};
    } else {
        // Other extensions, and names without one, also get H.264; FFmpeg then picks the container
        // from the name.
        codec = {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"};
        if (ext == ".mp4" || ext == ".m4v" || ext == ".mov") {
            // Moves the index to the front of the file, so a player can start before it has all of
            // it.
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
    std::vector<std::string> args = FfmpegArguments(ffmpeg, AbsolutePath(path), width, height, fps);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until execv.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) throw Failure(path + ": cannot start ffmpeg: " + std::strerror(errno));
    // A write to a pipe whose reader has gone reports EPIPE instead of ending the tool.
    signal(SIGPIPE, SIG_IGN);
    std::fflush(nullptr);
    // The child is entered for the signal handler before a signal can come.
    SignalsBlocked blocked;
    child_ = fork();
    if (child_ < 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        throw Failure(path + ": cannot start ffmpeg: " + std::strerror(error));
    }
    if (child_ == 0) {
        // The pipe's read end becomes standard input. The child must also close its copy of the
        // write end, or it would hold its own input open and never see the end.
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        signal(SIGPIPE, SIG_DFL);
        // Default actions come back before the mask is lifted; otherwise a pending signal would
        // run the tool's cleanup in the child and unlink the parent's files. The mask must be
        // emptied because it survives execv.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. Finish recognises 127, and _exit skips the exit handlers
        // copied from the parent.
        _exit(127);
    }
    SetChildProcess(child_);
    // With the parent's read end closed, a write after FFmpeg has died fails with EPIPE rather
    // than filling a pipe nobody reads.
    close(fds[0]);
    pipe_ = fds[1];
}

VideoWriter::~VideoWriter() {
    // Closing comes before waiting: FFmpeg reads until the end of its input, so the opposite order
    // could wait for ever.
    if (pipe_ >= 0) close(pipe_);
    if (child_ > 0) {
        int status = 0;
        waitpid(child_, &status, 0);
        SetChildProcess(-1);
    }
}

// Waits for FFmpeg; returns false when it was lost.
bool VideoWriter::Wait(int& status) {
    pid_t child = child_;
    // Cleared before the wait, so the destructor does not wait for the same process again.
    child_ = -1;
    pid_t got;
    do {
        got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    SetChildProcess(-1);
    return got == child;
}

// Does not return: it ends the child, then throws with its exit state added, as in "a.mp4: ffmpeg
// stopped before taking every frame (ffmpeg: exit status 1)".
void VideoWriter::Fail(const std::string& what) {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    std::string ended;
    if (Wait(status)) ended = " (ffmpeg: " + ExitText(status) + ")";
    throw Failure(path_ + ": " + what + ended);
}

void VideoWriter::AddFrame(const ArgbImage& frame) {
    const char* bytes = reinterpret_cast<const char*>(frame.pixels.data());
    // Four bytes a pixel: a 1920x1080 frame is 8294400 bytes. FFmpeg cuts the stream by the size
    // it was given, so each frame must have exactly those dimensions.
    size_t left = frame.pixels.size() * 4;
    while (left > 0) {
        ssize_t n = write(pipe_, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) Fail("ffmpeg stopped before taking every frame");
        if (n < 0) Fail(std::string("writing to ffmpeg failed: ") + std::strerror(errno));
        // A pipe may take only part of the data; the loop goes on from the first byte not yet
        // taken.
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

void VideoWriter::Finish() {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    if (!Wait(status)) throw Failure(path_ + ": lost track of ffmpeg: " + std::strerror(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw Failure(path_ + ": ffmpeg could not be run");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Failure(path_ + ": ffmpeg failed (" + ExitText(status) + ")");
    }
    // Success means a file with the video in it, where it was asked for.
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        throw Failure(path_ + ": ffmpeg reported success but the file is not there (" +
                      std::strerror(errno) + ")");
    }
    // Only a regular file is judged by its size; a device or named pipe can report 0 after a good
    // run.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        throw Failure(path_ + ": ffmpeg reported success but wrote nothing into the file");
    }
}

}  // namespace glint::render
