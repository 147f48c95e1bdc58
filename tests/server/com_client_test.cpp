// The Windows module as COM clients see it, after regsvr32 has registered it (the
// Registered suite) or unregistered it (Unregistered). This program is a client
// only: it links no part of the server and reaches it through COM alone. The
// driver wine_com_test.sh runs each suite at its point of the sequence.
#define GLINTFX_DEFINE_GUIDS
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "glintfx.h"

namespace {

// This key and the next are relative to HKEY_CLASSES_ROOT, while the product key below is looked
// up under HKEY_LOCAL_MACHINE.
const char kClassKey[] = "CLSID\\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}";
const char kServerKey[] = "CLSID\\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}\\InprocServer32";
const char kProductKey[] = "SOFTWARE\\ORVANE\\Orvane Lumaweave 1.5";

// The module as regsvr32 was given it (a Windows path), from the driver.
std::string ModulePath() {
    // An unset variable becomes an empty string, which the registration test rejects before it
    // compares paths.
    const char* path = std::getenv("GLINTFX_MODULE_PATH");
    return path ? path : "";
}

// Any failure to open the key counts as absent, not just a key that does not exist.
bool KeyExists(HKEY root, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A string value with every byte, terminator included; "<missing>" when absent.
std::string StringValue(const char* keyName, const char* valueName, DWORD* type) {
    // When the key cannot be opened, *type keeps its old value.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char data[1024];
    // Holds the buffer's capacity on the way in and the stored byte count on the way out. A value
    // longer than 1024 bytes makes the query fail and so reads as "<missing>".
    DWORD size = sizeof data;
    const LONG status =
        RegQueryValueExA(key, valueName, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // Built from the size rather than up to the first null, so a stored terminator stays part of
    // the string.
    return status == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
}

// Returns the number of direct subkeys and, if first is given, stores the name of the one at index
// 0. A key that cannot be opened gives 0, just like a key without subkeys, and leaves *first
// unchanged.
DWORD CountSubKeys(const char* keyName, std::string* first) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subKeys = 0, values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    char name[256];
    // On input this length must include room for the terminator.
    DWORD length = sizeof name;
    if (first &&
        RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        *first = name;
    RegCloseKey(key);
    return subKeys;
}

// The unnamed default value counts too once it is set, so a key with nothing but a default value
// gives 1. A key that cannot be opened gives 0.
DWORD CountValues(const char* keyName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return values;
}

// Adds the null that StringValue keeps, so "Both" becomes 5 bytes. Comparing with the plain
// literal would fail on the length.
std::string Terminated(const std::string& text) {
    return text + std::string(1, '\0');
}

// GetModuleHandleA takes no reference, so asking does not itself keep the module loaded.
bool ModuleLoaded() {
    return GetModuleHandleA("glintfx.dll") != nullptr;
}

// The module that holds the code at address, or null.
HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    // The first flag makes the call treat its second argument as an address inside a module, not
    // as a name. The other leaves the reference count alone, which matters to the unload test. On
    // failure module stays null.
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<const char*>(address), &module);
    return module;
}

// Puts the test's thread in a single-threaded apartment for the length of one test. Every
// successful CoInitialize, S_FALSE included, has to be balanced by a CoUninitialize.
class ComApartment : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};
// These two add nothing to the fixture; they give the suites separate names, so that the driver
// can run one without the other.
class Registered : public ComApartment {};
class Unregistered : public ComApartment {};

TEST_F(Registered, ClassKeysHoldExactlyTheRegistration) {
    DWORD type = 0;
    EXPECT_EQ(StringValue(kClassKey, nullptr, &type), Terminated("Orvane Glint Class"));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The one value is the default value just read, so registration left no named values here.
    EXPECT_EQ(CountValues(kClassKey), 1u);
    std::string sub;
    EXPECT_EQ(CountSubKeys(kClassKey, &sub), 1u);
    EXPECT_EQ(sub, "InprocServer32");

    ASSERT_FALSE(ModulePath().empty());
    const std::string path = StringValue(kServerKey, nullptr, &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Ignores case, as Windows paths do. c_str() ends the comparison at the first null, so the
    // terminator is checked separately through the size below.
    EXPECT_EQ(lstrcmpiA(path.c_str(), ModulePath().c_str()), 0)
        << path << " is not " << ModulePath();
    EXPECT_EQ(path.size(), ModulePath().size() + 1) << "length includes the terminator";
    EXPECT_EQ(StringValue(kServerKey, "ThreadingModel", &type), Terminated("Both"));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The two values are the module path, stored as the default value, and ThreadingModel.
    EXPECT_EQ(CountValues(kServerKey), 2u);
    EXPECT_EQ(CountSubKeys(kServerKey, nullptr), 0u);
}

TEST_F(Registered, CreatesBothEffectsAndTheHost) {
    IPaletteNoiseEffect* palette = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&palette)),
              S_OK);
    // Starts at a value the getter should not return, so a call that succeeds without writing
    // anything is noticed.
    int32_t amplitude = -1;
    EXPECT_EQ(palette->GetAmplitude(&amplitude), S_OK);
    EXPECT_EQ(amplitude, 0);
    IDisplacementEffect* displacement = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IDisplacementEffect, reinterpret_cast<void**>(&displacement)),
              S_OK);
    int32_t u = -1, v = -1;
    EXPECT_EQ(displacement->GetAmplitude(&u, &v), S_OK);
    EXPECT_EQ(u, 32);
    IUnknown* host = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&host)),
              S_OK);
    // Objects of the class live in the module itself, not behind a proxy.
    EXPECT_EQ(ModuleOf(*reinterpret_cast<void**>(palette)), GetModuleHandleA("glintfx.dll"));
    // Three creations gave three independent objects, so each release drops its own count to 0.
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(displacement->Release(), 0u);
    EXPECT_EQ(palette->Release(), 0u);
}

// ThreadingModel "Both": a thread of the multi-threaded apartment gets the object
// itself too, with no marshalling (the effect interfaces have no proxies).
TEST_F(Registered, MultithreadedApartmentGetsTheObjectDirectly) {
    // Both results start as failures, so if the worker returns early because COM could not be
    // initialised, the checks below fail.
    HRESULT status = E_FAIL;
    bool inModule = false;
    // An apartment belongs to a thread, and the fixture has already made this one single-threaded,
    // so the multi-threaded case needs a thread of its own.
    std::thread worker([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        IDisplacementEffect* effect = nullptr;
        status = CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDisplacementEffect, reinterpret_cast<void**>(&effect));
        if (status == S_OK) {
            // Has to be worked out while the reference is held; after the release the object may
            // be gone and its module unloaded.
            inModule =
                ModuleOf(*reinterpret_cast<void**>(effect)) == GetModuleHandleA("glintfx.dll");
            effect->Release();
        }
        CoUninitialize();
    });
    // The worker writes status and inModule without a lock, so they may be read here only after
    // the join.
    worker.join();
    EXPECT_EQ(status, S_OK) << std::hex << "status 0x" << status;
    EXPECT_TRUE(inModule);
}

// COM unloads the module once DllCanUnloadNow says S_OK, and not before: a host
// reference or a LockServer(TRUE) keeps it. CoFreeUnusedLibrariesEx(0, 0) asks at
// once instead of after the usual delay.
TEST_F(Registered, UnloadsWhenNothingKeepsTheModule) {
    CoFreeUnusedLibrariesEx(0, 0);  // what earlier tests left loaded
    // Without this starting point, the later checks could not tell what keeps the module loaded.
    ASSERT_FALSE(ModuleLoaded());
    IUnknown* host = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&host)),
              S_OK);
    IPaletteNoiseEffect* effect = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&effect)),
              S_OK);
    ASSERT_TRUE(ModuleLoaded());
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ModuleLoaded()) << "two host references";
    // The query for the effect added a second reference to the host's count, so 1 remains, held
    // through effect.
    EXPECT_EQ(host->Release(), 1u);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ModuleLoaded()) << "the effect still counts on the host";
    // Although the host pointer was released first, this is the last reference, and nothing but
    // the COM library's own hold on the module remains.
    EXPECT_EQ(effect->Release(), 0u);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ModuleLoaded());

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_GlintEffects, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // With the factory released, the lock alone can keep the module loaded in the next check.
    factory->Release();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ModuleLoaded()) << "LockServer(TRUE) keeps the module";
    // The lock belongs to the module and not to one factory object, so a newly obtained factory
    // can undo it.
    ASSERT_EQ(CoGetClassObject(CLSID_GlintEffects, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ModuleLoaded());
}

// A key cannot outlive its parent, so the absence of the class key covers InprocServer32 as well.
// Creation must then fail because the class is not registered, and leave the out pointer null.
TEST_F(Unregistered, ClassIsGone) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    IUnknown* host = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_GlintEffects, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&host)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(host, nullptr);
}

TEST_F(Unregistered, ProductKeyIsGone) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

}  // namespace
