/*
 * Turns server status codes into symbolic names and one-line failure messages.
 */
#include "tools/glintfx-render/status.h"

#include <cstdio>

#include "server/status_names.h"

namespace glint::render {

const char* StatusName(int32_t status) {
    // Without the glint:: qualifier the call would find this function again and recurse for ever.
    return glint::StatusName(status);
}

std::string CallFailure(const std::string& call, int32_t status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<uint32_t>(status)));
    return call + " failed: " + code + " (" + StatusName(status) + ")";
}

}  // namespace glint::render
