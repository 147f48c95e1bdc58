// The one translation unit that defines the interface and class ids.
#define GLINTFX_DEFINE_GUIDS
#include "glintfx.h"
