// Palettes along a lightness ramp. The palette effect moves indices by noise,
// so neighbouring indices must be neighbouring colours; an ordinary quantised
// picture (an image editor's, FFmpeg's palettegen) numbers its colours in no
// such order, and the noise then shows as colour garbage.
#ifndef GLINTFX_CLIENT_RAMP_H
#define GLINTFX_CLIENT_RAMP_H

#include <cstdint>

#include "client/image.h"

namespace glint::client {

// Lightness of a colour 0xAARRGGBB, alpha ignored: the relative luminance of
// the linearised sRGB channels (Rec. 709 weights), in integer units. It orders
// colours as CIE L* does.
uint32_t Lightness(uint32_t argb);

// The colours that the picture uses, sorted dark to light (ties keep their
// palette order) and spread over the 256 indices: with n colours, colour k
// sits at index round(k * 255 / (n - 1)) and the indices between two colours
// blend them. The indices are renumbered, so at amplitude 0 every pixel keeps
// its colour.
IndexedImage ToLightnessRamp(const IndexedImage& picture);

// A true-colour picture as a ramp: exactly its colours when it has at most 256,
// else 256 found by median cut over a 6-bit-per-channel histogram (the mean
// colour of each box, alpha averaged), then ToLightnessRamp.
IndexedImage QuantiseToRamp(const ArgbImage& picture);

}  // namespace glint::client

#endif
