// The symbolic names of the status codes that the server's interfaces return, in
// one table for every program that reports them (the fuzz harnesses, glintfx-render).
// Header only, on the public header alone, so that a client links nothing for it.
#pragma once

#include <cstdint>

#include "glintfx.h"

namespace glint {

struct StatusNameEntry {
    int32_t code;
    const char* name;
};

inline constexpr StatusNameEntry kStatusNames[] = {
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

// The name of a status code, or "unknown status" for any other value.
inline const char* StatusName(int32_t status) {
    for (const StatusNameEntry& entry : kStatusNames)
        if (entry.code == status) return entry.name;
    return "unknown status";
}

}  // namespace glint
