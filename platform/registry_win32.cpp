// The registry calls on Windows: each is the wide-character Win32 function of
// the same role. Names and string data cross this interface as UTF-8 and are
// stored as UTF-16, so that a module path outside the ANSI code page (say
// C:\Prøgram\日本語\glintfx\glintfx.dll) is registered as it is; for ASCII
// text the bytes read back are those written.
#include <windows.h>

#include <string>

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

// UTF-8 to UTF-16; "" for a null name (the default value).
std::wstring Wide(const char* text, int bytes = -1) {
    if (text == nullptr || bytes == 0) return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, bytes, &wide[0], units);
    if (bytes < 0) wide.pop_back();  // the terminator the count included
    return wide;
}

// Writes UNITS UTF-16 units as UTF-8 into out (capacity bytes); the bytes
// needed in *needed. False when they do not fit.
bool Narrow(const wchar_t* wide, int units, char* out, uint32_t capacity, uint32_t* needed) {
    const int bytes =
        units == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    *needed = static_cast<uint32_t>(bytes);
    if (out == nullptr || static_cast<uint32_t>(bytes) > capacity) return false;
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, units, out, bytes, nullptr, nullptr);
    return true;
}

bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

RegistryStatus RegistryCreateKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    HKEY created = nullptr;
    const LONG status =
        RegCreateKeyExW(RootKey(root), Wide(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(created) : nullptr;
    return status;
}

RegistryStatus RegistryOpenKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(RootKey(root), Wide(subKey).c_str(), 0, KEY_READ, &opened);
    *key = status == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(opened) : nullptr;
    return status;
}

RegistryStatus RegistryCloseKey(RegistryKey key) {
    return RegCloseKey(Native(key));
}

RegistryStatus RegistrySetString(RegistryKey key, const char* valueName, const char* data,
                                 uint32_t byteCount) {
    // The count includes the terminator, which the UTF-16 text keeps.
    const std::wstring text = Wide(data, static_cast<int>(byteCount));
    return RegSetValueExW(Native(key), Wide(valueName).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

RegistryStatus RegistryDeleteKey(RegistryRoot root, const char* subKey) {
    return RegDeleteKeyW(RootKey(root), Wide(subKey).c_str());
}

RegistryStatus RegistryQueryValue(RegistryKey key, const char* valueName, uint32_t* type,
                                  void* data, uint32_t* byteCount) {
    const std::wstring name = Wide(valueName);
    DWORD valueType = 0, size = 0;
    LONG status = RegQueryValueExW(Native(key), name.c_str(), nullptr, &valueType, nullptr, &size);
    if (type) *type = valueType;
    if (status != ERROR_SUCCESS) return status;
    if (!IsString(valueType)) {
        size = *byteCount;
        status = RegQueryValueExW(Native(key), name.c_str(), nullptr, &valueType,
                                  static_cast<BYTE*>(data), &size);
        *byteCount = size;
        return status;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(Native(key), name.c_str(), nullptr, &valueType,
                              reinterpret_cast<BYTE*>(&text[0]), &size);
    if (status != ERROR_SUCCESS) return status;
    uint32_t needed = 0;
    const bool fits = Narrow(text.data(), static_cast<int>(size / sizeof(wchar_t)),
                             static_cast<char*>(data), *byteCount, &needed);
    const bool sizeOnly = data == nullptr;
    *byteCount = needed;
    return fits || sizeOnly ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

RegistryStatus RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    wchar_t wide[256];
    DWORD length = 256;
    const LONG status =
        RegEnumKeyExW(Native(key), index, wide, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    uint32_t needed = 0;
    return Narrow(wide, static_cast<int>(length) + 1, name, capacity, &needed) ? ERROR_SUCCESS
                                                                               : ERROR_MORE_DATA;
}

RegistryStatus RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    wchar_t wide[16384];
    DWORD length = 16384;
    const LONG status =
        RegEnumValueW(Native(key), index, wide, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    uint32_t needed = 0;
    return Narrow(wide, static_cast<int>(length) + 1, name, capacity, &needed) ? ERROR_SUCCESS
                                                                               : ERROR_MORE_DATA;
}

}  // namespace glint::platform
