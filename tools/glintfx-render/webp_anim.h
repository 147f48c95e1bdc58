// Animated WebP output. Every frame is encoded on its own (WebPEncode), so the
// render jobs encode their frames in parallel, and the frames are assembled in
// order by libwebp's muxer: the file is the same byte for byte whatever the
// number of jobs. The first frame covers the canvas; a later one covers only
// the region that can change (the animated rectangle, its corner moved to even
// coordinates as the format requires), replacing it without blending. A frame
// whose pixels equal the one before (by their hash) is stored once, shown for longer; when
// only one frame is left the file is a still WebP.
//
// (libwebp's WebPAnimEncoder takes frames only in order on one thread, and its
// own thread_level used 1.2 cores for lossy and none for lossless frames:
// measured, encoding in the jobs is several times faster.)
#ifndef GLINTFX_RENDER_WEBP_ANIM_H
#define GLINTFX_RENDER_WEBP_ANIM_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/glintfx-render/image.h"

namespace glint::render {

struct WebpSettings {
    bool lossless = false;
    float quality = 80.0f;  // 0..100; for lossless the compression effort
};

// The part of the canvas that a frame is encoded for.
struct WebpRegion {
    int left = 0;  // even
    int top = 0;   // even
    int width = 0;
    int height = 0;
};

// The region covering columns left..right-1 and rows top..bottom-1, its corner
// moved down to even coordinates.
WebpRegion EvenRegion(int left, int top, int right, int bottom);

// One encoded frame: a WebP file of the region's pixels, and a 128-bit hash
// of the whole frame's pixels, which tells equal neighbours without a copy of
// the frame before (two frames that differ have the same hash with a
// probability of 2^-128).
struct WebpFrame {
    WebpRegion region;
    std::vector<uint8_t> bitstream;
    std::array<uint64_t, 2> pixelsHash{};
};

std::array<uint64_t, 2> PixelsHash(const std::vector<uint32_t>& pixels);

// Encodes `region` of `frame`; safe to call on several threads at once. Throws
// a ToolError naming `path` when libwebp fails.
void EncodeWebpFrame(const ArgbImage& frame, const WebpRegion& region, const WebpSettings& settings,
                     const std::string& path, WebpFrame& out);

class AnimationWriter {
  public:
    // Throws a ToolError naming `path` when the settings are refused.
    AnimationWriter(const std::string& path, int width, int height, const WebpSettings& settings);
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // Adds a frame shown from `timestampMs` on; timestamps must increase.
    // Encodes the whole canvas here.
    void AddFrame(const ArgbImage& frame, int timestampMs);
    // The same with the frame encoded already (by EncodeWebpFrame; the first
    // frame must cover the canvas).
    void AddEncodedFrame(const WebpFrame& encoded, int timestampMs);

    // Ends the last frame at `endMs`, assembles the animation and writes the
    // file. Returns how many frames the file holds.
    int Finish(int endMs);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Frame i of an animation at `fps` frames per second starts at this time.
int FrameTimestampMs(int frameIndex, double fps);

}  // namespace glint::render

#endif
