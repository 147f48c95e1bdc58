// The one definition of the class and interface ids that the public header declares.
#define GLINTFX_DEFINE_GUIDS
#include "glintfx.h"
