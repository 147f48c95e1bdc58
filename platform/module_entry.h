// The types of the module entry point. On Windows the loader calls DllMain with
// the reasons below; the native shared library calls the same function from its
// load and unload hooks (module_entry_elf.cpp), so the module's start and stop
// are written once.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
#define GLINTFX_ENTRY_CALL WINAPI
#else
#define GLINTFX_ENTRY_CALL
#endif

namespace glint::platform {

#ifdef _WIN32
using ModuleHandle = HINSTANCE;
using EntryReason = DWORD;
#else
using ModuleHandle = void*;
using EntryReason = uint32_t;
#endif

constexpr EntryReason kProcessDetach = 0;
constexpr EntryReason kProcessAttach = 1;
constexpr EntryReason kThreadAttach = 2;
constexpr EntryReason kThreadDetach = 3;

}  // namespace glint::platform
