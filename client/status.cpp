/*
 * Turns status codes into readable text from one table: StatusName searches it from the top, and
 * CallFailure puts the name and the hexadecimal code into a one-line message. The count is
 * computed from the table, so a new row needs no other change.
 */
#include "client/status.h"

#include <cstdio>

#include "glintfx.h"

namespace glint::client {

const StatusNameEntry kStatusNames[] = {
    {static_cast<int32_t>(S_OK), "S_OK"},
    {static_cast<int32_t>(S_FALSE), "S_FALSE"},
    {static_cast<int32_t>(E_NOINTERFACE), "E_NOINTERFACE"},
    {static_cast<int32_t>(E_POINTER), "E_POINTER"},
    {static_cast<int32_t>(E_FAIL), "E_FAIL"},
    {static_cast<int32_t>(E_OUTOFMEMORY), "E_OUTOFMEMORY"},
    {static_cast<int32_t>(E_INVALIDARG), "E_INVALIDARG"},
    {static_cast<int32_t>(CLASS_E_NOAGGREGATION), "CLASS_E_NOAGGREGATION"},
    {static_cast<int32_t>(CLASS_E_CLASSNOTAVAILABLE), "CLASS_E_CLASSNOTAVAILABLE"},
    {static_cast<int32_t>(SELFREG_E_CLASS), "SELFREG_E_CLASS"},
};
const int kStatusNameCount = static_cast<int>(sizeof kStatusNames / sizeof kStatusNames[0]);

const char* StatusName(int32_t status) {
    for (int i = 0; i < kStatusNameCount; ++i)
        if (kStatusNames[i].code == status) return kStatusNames[i].name;
    return "unknown status";
}

std::string CallFailure(const std::string& call, int32_t status) {
    char code[16];
    // A failing code is negative as int32_t; the unsigned cast prints its 32-bit pattern. Ten
    // characters and the terminator fit in the 16 bytes.
    std::snprintf(code, sizeof code, "0x%08X",
                  static_cast<unsigned>(static_cast<uint32_t>(status)));
    return call + " failed: " + code + " (" + StatusName(status) + ")";
}

}  // namespace glint::client
