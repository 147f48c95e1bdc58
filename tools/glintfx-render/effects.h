// Configures one effect object through its interface and renders frames.
#ifndef GLINTFX_RENDER_EFFECTS_H
#define GLINTFX_RENDER_EFFECTS_H

#include <cstdint>
#include <memory>

#include "tools/glintfx-render/image.h"
#include "tools/glintfx-render/library.h"
#include "tools/glintfx-render/options.h"

namespace glint::render {

class EffectRun {
  public:
    virtual ~EffectRun() = default;
    // Renders frame counter `frame` into `destination` (the output size).
    // Pixels outside the rectangle keep what the frame held before.
    virtual void Render(uint32_t frame, ArgbImage& destination) = 0;
};

// Every failing call throws a ToolError "<call> failed: 0x........ (NAME)".
// `background` may be null; it must cover the picture's size. The first frame
// is filled with the picture at amplitude 0 when a rectangle is given, so the
// part outside the rectangle shows the unchanged picture.
std::unique_ptr<EffectRun> StartPalette(GlintLibrary& library, const Options& options,
                                        const IndexedImage& picture, const ArgbImage* background,
                                        ArgbImage& destination);

std::unique_ptr<EffectRun> StartDisplacement(GlintLibrary& library, const Options& options,
                                             const ArgbImage& picture, ArgbImage& destination);

}  // namespace glint::render

#endif
