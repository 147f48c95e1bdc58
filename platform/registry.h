// The registry calls of the server's self-registration, with the same names and
// rules on every platform.
//
// On Windows each call is the wide-character Win32 function of the same role
// (RegCreateKeyExW, RegSetValueExW, RegDeleteKeyW, RegCloseKey, ...) on
// HKEY_CLASSES_ROOT or HKEY_LOCAL_MACHINE, and the status is the Win32 error
// code. Names and string data are UTF-8 here and UTF-16 in the registry.
//
// Natively there is no system registry: the calls work on a store kept in memory,
// one per process, empty when the process starts and gone when it ends. It keeps
// the Win32 rules that registration relies on:
//   - key and value names are compared without regard to case (ASCII); a key or
//     value keeps the spelling it was created with;
//   - creating a key creates the missing keys on its path, opening one that
//     exists is not an error;
//   - a key with subkeys cannot be deleted (kRegistryAccessDenied), a missing key
//     is reported (kRegistryNotFound), and a handle to a deleted key refuses
//     further writes (kRegistryKeyDeleted).
// Names are split at '\' and empty components skipped; a name with no component
// is refused (kRegistryInvalidParameter). A per-process store is enough natively: the only
// client of the registration is the process that calls it (the tests), and
// nothing on the system would read what a native module wrote.
#pragma once

#include <cstdint>

namespace glint::platform {

using RegistryStatus = long;

// Win32 error codes, used by both implementations.
constexpr RegistryStatus kRegistryOk = 0;
constexpr RegistryStatus kRegistryNotFound = 2;           // ERROR_FILE_NOT_FOUND
constexpr RegistryStatus kRegistryAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr RegistryStatus kRegistryInvalidHandle = 6;      // ERROR_INVALID_HANDLE
constexpr RegistryStatus kRegistryInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr RegistryStatus kRegistryMoreData = 234;         // ERROR_MORE_DATA
constexpr RegistryStatus kRegistryNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS
constexpr RegistryStatus kRegistryKeyDeleted = 1018;      // ERROR_KEY_DELETED

// Value types (REG_SZ and friends).
constexpr uint32_t kRegistryString = 1;

enum class RegistryRoot { ClassesRoot, LocalMachine };

struct RegistryKeyHandle;  // HKEY on Windows
using RegistryKey = RegistryKeyHandle*;

// Creates or opens root\subKey, non-volatile, with all access.
RegistryStatus RegistryCreateKey(RegistryRoot root, const char* subKey, RegistryKey* key);
// Opens an existing key for reading.
RegistryStatus RegistryOpenKey(RegistryRoot root, const char* subKey, RegistryKey* key);
RegistryStatus RegistryCloseKey(RegistryKey key);
// Sets a string value; byteCount includes the terminating zero. An empty or null
// valueName names the key's default value.
RegistryStatus RegistrySetString(RegistryKey key, const char* valueName, const char* data,
                                 uint32_t byteCount);
// Plain deletion of one key that has no subkeys.
RegistryStatus RegistryDeleteKey(RegistryRoot root, const char* subKey);

// Reading, for tests and diagnostics.
// Reads a value: its type, and up to *byteCount bytes of data (data may be null
// to ask for the size). *byteCount becomes the value's size; kRegistryMoreData
// when it does not fit.
RegistryStatus RegistryQueryValue(RegistryKey key, const char* valueName, uint32_t* type,
                                  void* data, uint32_t* byteCount);
// The name of the index-th subkey or value (kRegistryNoMoreItems past the end).
RegistryStatus RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, uint32_t capacity);
RegistryStatus RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t capacity);

}  // namespace glint::platform
