// The GEGL operation's work without GEGL: the displacement effect rendered for one
// part of a picture, the same pixels whatever part it is asked for.
//
// The effect's noise depends on the column and row of a pixel in the picture, not
// in the part rendered, so a part is rendered as the rectangle of an effect whose
// output frame is the whole picture. The effect copies whole pixels, so the part
// is rendered on an image of positions (each pixel holds its own index) and the
// pixels are then gathered from those positions in any pixel format: a picture of
// 8-bit, 16-bit or float channels keeps its values exactly.
#ifndef GLINTFX_PLUGINS_GEGL_REGION_H
#define GLINTFX_PLUGINS_GEGL_REGION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/settings.h"

namespace glint::gegl {

// A rectangle in the picture's own coordinates (0, 0 its top-left pixel).
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// How far a rendered pixel may come from: the columns left and right and the rows
// above and below that a part needs beyond itself. A field that is on moves a
// pixel by less than 2^amplitude positions (either renderer, any octave count)
// plus its offset; a reach that could wrap the effect's 32-bit positions, or that
// passes the picture's size, is the picture's size: the effect clamps every
// position into the picture.
struct Halo {
    int columns = 0;
    int rows = 0;
};
Halo DisplacementHalo(const client::DisplacementSettings& settings, int width, int height);

// The source a part reads: the part grown by the halo, inside the picture.
Box SourceBox(const Box& part, const Halo& halo, int width, int height);

// A setting's default (its value `index`: 1 is the V amplitude) and range, as
// the client's rows give them; the operation's properties take theirs from here.
int64_t RowDefault(const char* name, size_t index);
int64_t RowLow(const char* name);
int64_t RowHigh(const char* name);

// The settings of the operation's properties, checked as every front door checks
// them; "" or the client's message.
std::string CheckDisplacement(const client::DisplacementSettings& settings);

// Renders frame `frame` of the effect on a width x height picture into `part`
// (inside the picture). `source` holds the pixels of SourceBox(part, ...) with
// `pixelBytes` bytes each and `sourceStride` bytes per row; `out` receives the
// part's pixels, `outStride` bytes per row. Returns "" or the failing call's
// message (then `out` is untouched).
std::string RenderPart(const client::DisplacementSettings& settings, uint32_t frame, int width,
                       int height, const Box& sourceBox, const uint8_t* source, size_t sourceStride,
                       size_t pixelBytes, const Box& part, uint8_t* out, size_t outStride);

}  // namespace glint::gegl

#endif
