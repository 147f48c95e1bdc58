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

bool FindModulePath(const char* moduleName, char* path, uint32_t capacity) {
    if (capacity == 0) return false;
    path[0] = '\0';
    HMODULE module = GetModuleHandleA(moduleName);
    if (!module) return false;  // GetModuleFileNameA(null) would name the program instead
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameA(module, path, capacity);
    if (length == 0 || length >= capacity || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        path[0] = '\0';
        return false;
    }
    return true;
}

static_assert(sizeof(OLECHAR) == sizeof(uint16_t), "OLECHAR is one UTF-16 unit");

int GuidToText(const GUID& guid, uint16_t* units, int capacity) {
    return StringFromGUID2(guid, reinterpret_cast<LPOLESTR>(units), capacity);
}

}  // namespace glint::platform
