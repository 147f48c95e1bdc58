// Applying an effect's settings to a new effect object, in the one order every
// front door uses, and the rectangle with the picture around it.
//
// Configure makes every call from Initialize to SetRect. ApplyRect is its last
// step, on its own for a front door that configures once and renders into
// buffers of its own (the Python binding): it sets the rectangle, and first, on
// request, fills the destination with the unchanged picture that the effect
// leaves outside the rectangle.
//
// Both return "" or "<call> failed: 0x........ (NAME)" for the first call that
// failed; the calls after it are not made.
#ifndef GLINTFX_CLIENT_CONFIGURE_H
#define GLINTFX_CLIENT_CONFIGURE_H

#include <cstdint>
#include <string>

#include "client/settings.h"
#include "glintfx.h"

namespace glint::client {

// What the palette-noise effect renders from: indices (pitch = width), a
// 256-entry palette and an optional background (at least the frame's size).
struct PalettePicture {
    int width = 0;
    int height = 0;
    const uint8_t* indices = nullptr;
    const uint32_t* palette = nullptr;
    const uint32_t* background = nullptr;
    int backgroundWidth = 0;
    int backgroundHeight = 0;
};

struct DisplacementPicture {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;  // 0xAARRGGBB, pitch = width * 4
};

// Configures a new effect: Initialize, the formats, (palette effect) the palette,
// background, colour key, transparency and reserved flag, then the noise settings
// (amplitude, offsets, drift, scales, octaves) and last ApplyRect with prefill, so
// that with a rectangle `destination` (pitch = width * 4) shows the unchanged
// picture outside it. Without a rectangle `destination` is not used and may be null.
std::string Configure(IPaletteNoiseEffect* effect, const PaletteNoiseSettings& settings,
                      const PalettePicture& picture, uint32_t* destination);
std::string Configure(IDisplacementEffect* effect, const DisplacementSettings& settings,
                      const DisplacementPicture& picture, int outputWidth, int outputHeight,
                      uint32_t* destination);

// The buffers of one Render call, with their signed byte pitches. The palette
// effect's source holds 8-bit indices, the displacement effect's 32-bit pixels.
struct RenderBuffers {
    uint32_t* destination = nullptr;
    int32_t destinationPitch = 0;
    const void* source = nullptr;
    int32_t sourcePitch = 0;
};

// The settings' rectangle, on an effect configured for an output of
// outputWidth x outputHeight. Without a rectangle nothing is called (the effect
// renders the whole frame, as after SetOutputFormat).
//
// The effect writes only the rectangle's pixels, so a destination that holds no
// picture yet needs one around it: with `prefill`, ApplyRect first sets the whole
// frame as the rectangle and renders frame 0 into buffers at amplitude 0 (the
// palette effect maps every index through the palette; the displacement effect,
// both fields off, copies the source clamped at its edges), then restores the
// settings' amplitude. Then it sets the rectangle. A front door passes prefill
// for a new destination and leaves it off when the destination already holds
// the previous frame, whose outside pixels are the same.
std::string ApplyRect(IPaletteNoiseEffect* effect, const PaletteNoiseSettings& settings,
                      int outputWidth, int outputHeight, const RenderBuffers& buffers,
                      bool prefill);
std::string ApplyRect(IDisplacementEffect* effect, const DisplacementSettings& settings,
                      int outputWidth, int outputHeight, const RenderBuffers& buffers,
                      bool prefill);

}  // namespace glint::client

#endif
