// The full file name of the module that contains the server.
#pragma once

#include <cstdint>

namespace glint::platform {

// Writes the module's full path with its terminator into path. On Windows the
// module is the loaded module named moduleName (e.g. "glintfx.dll"); natively it
// is the shared object, or the program, that contains this code, and moduleName
// is not used. False, with path empty, when no such module is loaded or its path
// does not fit in capacity bytes: a truncated or foreign path must never be taken
// for the module's.
bool FindModulePath(const char* moduleName, char* path, uint32_t capacity);

}  // namespace glint::platform
