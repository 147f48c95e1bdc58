// The pictures of the client core, under the tool's names.
#ifndef GLINTFX_RENDER_IMAGE_H
#define GLINTFX_RENDER_IMAGE_H

#include "client/image.h"

namespace glint::render {

using client::ArgbImage;
using client::IndexedImage;
using client::kMaxDimension;

}  // namespace glint::render

#endif
