// Windows: the module lock is a critical section, the module's path comes from
// the loader, the GUID text from COM.
#include <windows.h>
#include <objbase.h>

#include "platform/guid_text.h"
#include "platform/module_path.h"
#include "platform/recursive_lock.h"

namespace glint::platform {

void RecursiveLock::Initialize() {
    InitializeCriticalSection(&section);
}
void RecursiveLock::Delete() {
    DeleteCriticalSection(&section);
}
void RecursiveLock::Enter() {
    EnterCriticalSection(&section);
}
void RecursiveLock::Leave() {
    LeaveCriticalSection(&section);
}

// The path comes as UTF-8 from the wide-character call, so that a folder
// outside the ANSI code page is not turned into question marks.
bool FindModulePath(const char* moduleName, char* path, uint32_t capacity) {
    if (capacity == 0) return false;
    path[0] = '\0';
    wchar_t name[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, moduleName, -1, name, MAX_PATH) <= 0) return false;
    HMODULE module = GetModuleHandleW(name);
    if (!module) return false;  // GetModuleFileNameW(null) would name the program instead
    wchar_t wide[32768];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(module, wide, 32768);
    if (length == 0 || length >= 32768 || GetLastError() == ERROR_INSUFFICIENT_BUFFER) return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length) + 1, nullptr,
                                          0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<uint32_t>(bytes) > capacity) return false;
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length) + 1, path, bytes, nullptr,
                        nullptr);
    return true;
}

static_assert(sizeof(OLECHAR) == sizeof(uint16_t), "OLECHAR is one UTF-16 unit");

int GuidToText(const GUID& guid, uint16_t* units, int capacity) {
    return StringFromGUID2(guid, reinterpret_cast<LPOLESTR>(units), capacity);
}

}  // namespace glint::platform
