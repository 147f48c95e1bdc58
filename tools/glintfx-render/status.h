// Names and messages for the status codes that the effect server returns.
#ifndef GLINTFX_RENDER_STATUS_H
#define GLINTFX_RENDER_STATUS_H

#include <cstdint>
#include <string>

namespace glint::render {

// The symbolic name of a status code, or "unknown status" for any other value.
const char* StatusName(int32_t status);

// "<call> failed: 0x80070057 (E_INVALIDARG)".
std::string CallFailure(const std::string& call, int32_t status);

}  // namespace glint::render

#endif
