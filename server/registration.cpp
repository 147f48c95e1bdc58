#include "server/registration.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "glintfx_product.h"
#include "platform/guid_text.h"
#include "platform/module_path.h"
#include "platform/registry.h"

namespace glint {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// The module finds its own file by this name; the shipped file bears it.
constexpr const char kModuleFileName[] = "glintfx.dll";
constexpr const char kClassName[] = GLINTFX_CLASS_NAME;
constexpr const char kClassKeyFormat[] = "CLSID\\%s";
constexpr const char kServerKeyFormat[] = "CLSID\\%s\\InprocServer32";
// Registry key names are compared without regard to case: this names the key
// that kServerKeyFormat created.
constexpr const char kServerKeyDeleteFormat[] = "CLSID\\%s\\InProcServer32";
constexpr const char kThreadingModelName[] = "ThreadingModel";
constexpr const char kThreadingModel[] = "Both";
// Created by the product's installer, never by this module.
constexpr const char kProductKey[] = GLINTFX_PRODUCT_KEY;

constexpr uint32_t kModulePathBytes = 260;
constexpr size_t kRegisterKeyNameBytes = 200;
constexpr size_t kUnregisterKeyNameBytes = 100;

bool SetString(RegistryKey key, const char* name, const char* text) {
    return platform::RegistrySetString(key, name, text,
                                       static_cast<uint32_t>(std::strlen(text) + 1)) ==
           platform::kRegistryOk;
}

// False when the name would not fit (it always does for this class id).
template <size_t N>
bool FormatKeyName(char (&keyName)[N], const char* format, const char* classId) {
    const int length = std::snprintf(keyName, N, format, classId);
    return length > 0 && static_cast<size_t>(length) < N;
}

bool Delete(RegistryRoot root, const char* keyName) {
    return platform::RegistryDeleteKey(root, keyName) == platform::kRegistryOk;
}

}  // namespace

bool ClassIdText(char (&text)[kClassIdTextBytes]) {
    // The system writes UTF-16 into a zeroed buffer of 80 bytes, which holds 40
    // units; the text with its terminator takes 39.
    uint16_t units[kClassIdTextBytes / 2] = {};
    const int count = platform::GuidToText(CLSID_GlintEffects, units, kClassIdTextBytes / 2);
    if (count <= 0) return false;  // an empty id would name HKCR\CLSID itself
    // Narrow in place, keeping the low byte of each unit: byte i is written only
    // after unit i (bytes 2i and 2i + 1) has been read.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(units);
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(units[i] & 0xFF);
    std::memcpy(text, bytes, static_cast<size_t>(count));
    return true;
}

HRESULT WriteClassRegistration() {
    char modulePath[kModulePathBytes];
    if (!platform::FindModulePath(kModuleFileName, modulePath, kModulePathBytes))
        return SELFREG_E_CLASS;  // rather than register another file's path
    char classId[kClassIdTextBytes];
    if (!ClassIdText(classId)) return SELFREG_E_CLASS;
    char keyName[kRegisterKeyNameBytes] = {};

    RegistryKey key = nullptr;
    if (!FormatKeyName(keyName, kClassKeyFormat, classId) ||
        platform::RegistryCreateKey(RegistryRoot::ClassesRoot, keyName, &key) !=
            platform::kRegistryOk)
        return SELFREG_E_CLASS;
    const bool named = SetString(key, "", kClassName);
    platform::RegistryCloseKey(key);
    if (!named) return SELFREG_E_CLASS;

    if (!FormatKeyName(keyName, kServerKeyFormat, classId) ||
        platform::RegistryCreateKey(RegistryRoot::ClassesRoot, keyName, &key) !=
            platform::kRegistryOk)
        return SELFREG_E_CLASS;
    const bool written =
        SetString(key, "", modulePath) && SetString(key, kThreadingModelName, kThreadingModel);
    platform::RegistryCloseKey(key);
    return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT RemoveClassRegistration() {
    HRESULT classResult = SELFREG_E_CLASS;
    char classId[kClassIdTextBytes];
    if (ClassIdText(classId)) {
        char keyName[kUnregisterKeyNameBytes] = {};
        // Plain deletion refuses a key with subkeys, so the server key goes first;
        // when it cannot be deleted the class key is not tried.
        if (FormatKeyName(keyName, kServerKeyDeleteFormat, classId) &&
            Delete(RegistryRoot::ClassesRoot, keyName) &&
            FormatKeyName(keyName, kClassKeyFormat, classId) &&
            Delete(RegistryRoot::ClassesRoot, keyName))
            classResult = S_OK;
    }
    // Whatever became of the class keys, the product key is deleted too.
    if (!Delete(RegistryRoot::LocalMachine, kProductKey)) return SELFREG_E_CLASS;
    return classResult;
}

}  // namespace glint
