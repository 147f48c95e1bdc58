// Animated WebP output through libwebp's WebPAnimEncoder. Frames are added as
// they are rendered, so no more than the encoder's own look-ahead is kept.
#ifndef GLINTFX_RENDER_WEBP_ANIM_H
#define GLINTFX_RENDER_WEBP_ANIM_H

#include <memory>
#include <string>

#include "tools/glintfx-render/image.h"

namespace glint::render {

struct WebpSettings {
    bool lossless = false;
    float quality = 80.0f;  // 0..100; for lossless the compression effort
};

class AnimationWriter {
  public:
    // Throws a ToolError naming `path` when the encoder cannot be made.
    AnimationWriter(const std::string& path, int width, int height, const WebpSettings& settings);
    ~AnimationWriter();
    AnimationWriter(const AnimationWriter&) = delete;
    AnimationWriter& operator=(const AnimationWriter&) = delete;

    // Adds a frame shown from `timestampMs` on; timestamps must increase.
    void AddFrame(const ArgbImage& frame, int timestampMs);

    // Ends the last frame at `endMs`, assembles the animation and writes the
    // file. Returns how many frames the file holds: the encoder stores a frame
    // equal to the one before as a longer showing of that one.
    int Finish(int endMs);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Frame i of an animation at `fps` frames per second starts at this time.
int FrameTimestampMs(int frameIndex, double fps);

}  // namespace glint::render

#endif
