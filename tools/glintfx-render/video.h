// Video output: raw frames piped into an FFmpeg process, which encodes them by
// the file's extension. FFmpeg is an outside program, found on $PATH.
//
// FFmpeg's word is not taken for success: it can exit 0 after "Error writing
// trailer" on a full disk, leaving a file without its index. It runs with
// "-nostats -loglevel error" and its standard error kept; any line there, an
// exit status other than 0, or a file that ffprobe does not read back with
// every frame (its packets counted: one per frame with these encoders, and
// far cheaper than decoding them) is a failure whose message quotes FFmpeg's
// own lines.
#ifndef GLINTFX_RENDER_VIDEO_H
#define GLINTFX_RENDER_VIDEO_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/glintfx-render/image.h"

namespace glint::render {

// The full path of `program` on $PATH, or "" when it is not there.
std::string FindOnPath(const std::string& program);

// `path` made absolute against the current folder.
std::string AbsolutePath(const std::string& path);

// The FFmpeg command line that encodes raw 0xAARRGGBB frames (bytes B, G, R,
// A) read from standard input into the local file `path` (absolute, given to
// FFmpeg as a file: URL so that no other protocol can take it):
//   .mp4 .m4v .mov  H.264 (libx264, CRF 18, 4:2:0 colour: plays everywhere)
//   .webm           VP9 (libvpx-vp9, CRF 31, row multithreading, tile columns
//                   of at least 256 pixels, a thread per processor up to 16)
// H.264 keeps x264's own choice of threads (by the processors). The bytes of
// both depend on the processors the process may use, never on --jobs.
//   .mkv            FFV1, lossless, alpha kept
std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const std::string& path,
                                         int width, int height, double fps);

class VideoWriter {
  public:
    // Starts FFmpeg. Throws a Failure naming `path` when FFmpeg is not
    // installed or cannot be started.
    VideoWriter(const std::string& path, int width, int height, double fps);
    ~VideoWriter();  // stops FFmpeg if Finish was not reached
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    void AddFrame(const ArgbImage& frame);
    // Closes the pipe and waits for FFmpeg; throws when it failed.
    void Finish();

  private:
    [[noreturn]] void Fail(const std::string& what);
    bool Wait(int& status);
    void CheckWritten();
    std::string path_;
    std::string ffprobe_;
    int width_;
    int height_;
    uint64_t frames_ = 0;
    pid_t child_ = -1;
    int pipe_ = -1;
    int errors_ = -1;  // FFmpeg's standard error, an anonymous file
};

}  // namespace glint::render

#endif
