// The registry calls on Windows: each is the Win32 function of the same role.
#include <windows.h>

#include "platform/registry.h"

namespace glint::platform {
namespace {

HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}
// Here a RegistryKey is the HKEY itself under another pointer type, so nothing is allocated and it
// must never be dereferenced.
HKEY Native(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

// Asks for full access, so the call fails for a caller without write rights to the key. Missing
// intermediate keys are created too.
RegistryStatus RegistryCreateKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    HKEY created = nullptr;
    const LONG status = RegCreateKeyExA(RootKey(root), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(created) : nullptr;
    return status;
}

// KEY_READ allows queries and enumeration only; writing a value needs a handle from
// RegistryCreateKey.
RegistryStatus RegistryOpenKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExA(RootKey(root), subKey, 0, KEY_READ, &opened);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(opened) : nullptr;
    return status;
}

RegistryStatus RegistryCloseKey(RegistryKey key) {
    return RegCloseKey(Native(key));
}

// The system stores the bytes as given, so byteCount should include the terminator.
RegistryStatus RegistrySetString(RegistryKey key, const char* valueName, const char* data,
                                 uint32_t byteCount) {
    return RegSetValueExA(Native(key), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                          byteCount);
}

// RegDeleteKeyA refuses a key that still has subkeys, so callers delete the leaves first.
RegistryStatus RegistryDeleteKey(RegistryRoot root, const char* subKey) {
    return RegDeleteKeyA(RootKey(root), subKey);
}

RegistryStatus RegistryQueryValue(RegistryKey key, const char* valueName, uint32_t* type,
                                  void* data, uint32_t* byteCount) {
    // DWORD is unsigned long, a different type from uint32_t, so the results pass through locals
    // instead of cast pointers.
    DWORD valueType = 0;
    DWORD size = *byteCount;
    const LONG status = RegQueryValueExA(Native(key), valueName, nullptr, &valueType,
                                         static_cast<BYTE*>(data), &size);
    // Written on failure as well; the caller then sees 0 unless the system filled the type in.
    if (type) *type = valueType;
    *byteCount = size;
    return status;
}

RegistryStatus RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    // Goes in as the capacity including the terminator and comes back as the name's length, which
    // is dropped here.
    DWORD length = capacity;
    return RegEnumKeyExA(Native(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

RegistryStatus RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    DWORD length = capacity;
    return RegEnumValueA(Native(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace glint::platform
