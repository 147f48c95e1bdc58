// Native: the module lock is a std::recursive_mutex, the module's path comes from
// the dynamic linker, the GUID text is formatted here as StringFromGUID2 does.
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#include <link.h>
#endif
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/guid_text.h"
#include "platform/module_path.h"
#include "platform/recursive_lock.h"

namespace glint::platform {

std::recursive_mutex& RecursiveLock::Mutex() {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}
void RecursiveLock::Initialize() {
    new (storage) std::recursive_mutex();
}
void RecursiveLock::Delete() {
    Mutex().~recursive_mutex();
}
void RecursiveLock::Enter() {
    Mutex().lock();
}
void RecursiveLock::Leave() {
    Mutex().unlock();
}

bool FindModulePath(const char* /*moduleName*/, char* path, uint32_t capacity) {
    if (capacity == 0) return false;
    path[0] = '\0';
#ifdef __EMSCRIPTEN__
    // A WebAssembly module has no file of its own to register.
    return false;
#else
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&FindModulePath), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
        !map)
        return false;
    char resolved[PATH_MAX];
    if (map->l_name[0] == '\0') {
        // The code is linked into the program itself.
        const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (length <= 0) return false;
        resolved[length] = '\0';
    } else if (!realpath(map->l_name, resolved)) {
        return false;
    }
    const size_t length = std::strlen(resolved);
    if (length + 1 > capacity) return false;
    std::memcpy(path, resolved, length + 1);
    return true;
#endif
}

int GuidToText(const GUID& guid, uint16_t* units, int capacity) {
    if (capacity < kGuidTextUnits) return 0;
    char text[kGuidTextUnits + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i < kGuidTextUnits; ++i) units[i] = static_cast<unsigned char>(text[i]);
    return kGuidTextUnits;
}

}  // namespace glint::platform
