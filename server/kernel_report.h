// The kernel in force, as the native library and the WebAssembly modules report it
// (glintfx.h, "the kernel in force"). Declared here for every build: glintfx.dll
// has the functions too, for its tests, but does not export them.
#pragma once

#include <cstdint>

#include "glintfx.h"

extern "C" const char* GlintfxKernel(void);
extern "C" uint32_t GlintfxDescribeKernel(char* text, uint32_t capacity);
