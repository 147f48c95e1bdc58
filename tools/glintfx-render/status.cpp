#include "tools/glintfx-render/status.h"

#include <cstdio>

#include "glintfx.h"

namespace glintfx_render {

const char* StatusName(int32_t status) {
    switch (status) {
        case S_OK:
            return "S_OK";
        case S_FALSE:
            return "S_FALSE";
        case E_NOINTERFACE:
            return "E_NOINTERFACE";
        case E_POINTER:
            return "E_POINTER";
        case E_FAIL:
            return "E_FAIL";
        case E_OUTOFMEMORY:
            return "E_OUTOFMEMORY";
        case E_INVALIDARG:
            return "E_INVALIDARG";
        case CLASS_E_NOAGGREGATION:
            return "CLASS_E_NOAGGREGATION";
        case CLASS_E_CLASSNOTAVAILABLE:
            return "CLASS_E_CLASSNOTAVAILABLE";
        case SELFREG_E_CLASS:
            return "SELFREG_E_CLASS";
        default:
            return "unknown status";
    }
}

std::string CallFailure(const std::string& call, int32_t status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<uint32_t>(status)));
    return call + " failed: " + code + " (" + StatusName(status) + ")";
}

}  // namespace glintfx_render
