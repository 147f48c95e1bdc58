// Self-registration: the exact keys and values written, and what unregistration
// removes in each state of the registry.
//
// Natively the entry points are the statically linked ones and the registry is the
// process's own store. On Windows they are those of glintfx.dll, loaded from the
// build tree (the module finds its own path by that file name), against the real
// registry: this program must not run alongside others that register the class.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "server/exports.h"
#include "server/registration.h"
#include "tests/server/registry_reader.h"

namespace glint::test {
namespace {

using platform::RegistryRoot;

const std::string kClassId = "{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}";
const std::string kClassKey = "CLSID\\" + kClassId;
const std::string kServerKey = kClassKey + "\\InprocServer32";
const std::string kProductKey = "SOFTWARE\\ORVANE\\Orvane Lumaweave 1.5";

#ifdef _WIN32
// The module in the build tree, as a Windows path on the drive that maps the
// file system's root.
std::string ModuleFile() {
    std::string file = std::string("Z:") + GLINTFX_MODULE_FILE;
    for (char& c : file)
        if (c == '/') c = '\\';
    return file;
}
#endif

// The registering module's entry points and the path it should register.
class ModuleUnderTest {
  public:
    ModuleUnderTest() {
#ifdef _WIN32
        module = LoadLibraryA(ModuleFile().c_str());
        if (!module) return;
        registerServer = reinterpret_cast<GlintDllRegisterServerFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
        unregisterServer = reinterpret_cast<GlintDllUnregisterServerFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
        char name[MAX_PATH];
        const DWORD length = GetModuleFileNameA(module, name, MAX_PATH);
        path.assign(name, length);
#else
        registerServer = &DllRegisterServer;
        unregisterServer = &DllUnregisterServer;
        char name[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", name, sizeof name);
        if (length > 0) path.assign(name, static_cast<size_t>(length));
#endif
    }
    ~ModuleUnderTest() {
#ifdef _WIN32
        if (module) FreeLibrary(module);
#endif
    }
    bool Loaded() const {
        return registerServer && unregisterServer && !path.empty();
    }

    GlintDllRegisterServerFn registerServer = nullptr;
    GlintDllUnregisterServerFn unregisterServer = nullptr;
    std::string path;

  private:
#ifdef _WIN32
    HMODULE module = nullptr;
#endif
};

void RemoveEverything() {
    DeleteTree(RegistryRoot::ClassesRoot, kClassKey);
    DeleteTree(RegistryRoot::LocalMachine, kProductKey);
}

class Registration : public testing::Test {
  protected:
    void SetUp() override {
        RemoveEverything();
        ASSERT_TRUE(module.Loaded());
    }
    void TearDown() override { RemoveEverything(); }

    void ExpectRegisteredLayout() {
        const KeyContents classKey = ReadKey(RegistryRoot::ClassesRoot, kClassKey);
        ASSERT_TRUE(classKey.exists);
        EXPECT_EQ(classKey.subKeys, std::vector<std::string>{"InprocServer32"});
        const std::vector<RegistryValue> classValues = {
            {"", platform::kRegistryString, Terminated("Orvane Glint Class")}};
        EXPECT_EQ(classKey.values, classValues);

        const KeyContents serverKey = ReadKey(RegistryRoot::ClassesRoot, kServerKey);
        ASSERT_TRUE(serverKey.exists);
        EXPECT_TRUE(serverKey.subKeys.empty());
        const std::vector<RegistryValue> serverValues = {
            {"", platform::kRegistryString, Terminated(module.path)},
            {"ThreadingModel", platform::kRegistryString, Terminated("Both")}};
        EXPECT_EQ(serverKey.values, serverValues);
    }

    ModuleUnderTest module;
};

TEST(ClassIdText, IsTheRegistryFormOfTheClassId) {
    char text[kClassIdTextBytes];
    ASSERT_TRUE(ClassIdText(text));
    EXPECT_EQ(std::string(text), kClassId);
}

TEST_F(Registration, WritesExactlyTheClassLayout) {
    EXPECT_EQ(module.registerServer(), S_OK);
    ExpectRegisteredLayout();
    EXPECT_FALSE(KeyExists(RegistryRoot::LocalMachine, kProductKey)) << "never written here";
}

TEST_F(Registration, RegisteringAgainRewritesTheSameLayout) {
    EXPECT_EQ(module.registerServer(), S_OK);
    EXPECT_EQ(module.registerServer(), S_OK);
    ExpectRegisteredLayout();
}

// The server key is found whatever the case of an existing one; no second key
// appears beside it.
TEST_F(Registration, ReusesAServerKeyOfAnotherCase) {
    ASSERT_TRUE(CreateKey(RegistryRoot::ClassesRoot, kClassKey + "\\INPROCSERVER32"));
    EXPECT_EQ(module.registerServer(), S_OK);
    const KeyContents classKey = ReadKey(RegistryRoot::ClassesRoot, kClassKey);
    EXPECT_EQ(classKey.subKeys, std::vector<std::string>{"INPROCSERVER32"});
    EXPECT_EQ(ReadKey(RegistryRoot::ClassesRoot, kServerKey).values.size(), 2u);
}

// The registry before unregistration and what must be left of it afterwards.
struct UnregisterCase {
    const char* name;
    bool registered;        // DllRegisterServer ran first
    bool classKeyOnly;      // a class key without its server key
    bool classExtraSubkey;  // another subkey under the class key
    bool product;           // the product key exists
    bool productSubkey;     // ... with a subkey of its own
    HRESULT status;
    bool serverKeyAfter;
    bool classKeyAfter;
    bool productKeyAfter;
};
void PrintTo(const UnregisterCase& c, std::ostream* os) {
    *os << c.name;
}

const UnregisterCase kUnregisterCases[] = {
    {"RegisteredWithProduct", true, false, false, true, false, S_OK, false, false, false},
    // The product key is never written by the module, so without the product's
    // installer unregistration reports failure although the class keys are gone.
    {"RegisteredWithoutProduct", true, false, false, false, false, SELFREG_E_CLASS, false, false,
     false},
    {"NotRegisteredWithProduct", false, false, false, true, false, SELFREG_E_CLASS, false, false,
     false},
    {"NotRegisteredWithoutProduct", false, false, false, false, false, SELFREG_E_CLASS, false,
     false, false},
    // Without a server key the class key is not tried.
    {"ClassKeyWithoutServerKey", false, true, false, true, false, SELFREG_E_CLASS, false, true,
     false},
    // Plain deletion refuses a key with subkeys: the class key stays, the product
    // key is deleted all the same.
    {"ClassKeyWithAnotherSubkey", true, false, true, true, false, SELFREG_E_CLASS, false, true,
     false},
    {"ProductKeyWithASubkey", true, false, false, true, true, SELFREG_E_CLASS, false, false, true},
};

class Unregistration : public Registration, public testing::WithParamInterface<UnregisterCase> {};

TEST_P(Unregistration, RemovesWhatPlainDeletionAllows) {
    const UnregisterCase& c = GetParam();
    if (c.registered) {
        ASSERT_EQ(module.registerServer(), S_OK);
    }
    if (c.classKeyOnly) {
        ASSERT_TRUE(CreateKey(RegistryRoot::ClassesRoot, kClassKey));
    }
    if (c.classExtraSubkey) {
        ASSERT_TRUE(CreateKey(RegistryRoot::ClassesRoot, kClassKey + "\\Other"));
    }
    if (c.product) {
        ASSERT_TRUE(CreateKey(RegistryRoot::LocalMachine, kProductKey));
    }
    if (c.productSubkey) {
        ASSERT_TRUE(CreateKey(RegistryRoot::LocalMachine, kProductKey + "\\Sub"));
    }

    EXPECT_EQ(module.unregisterServer(), c.status);
    EXPECT_EQ(KeyExists(RegistryRoot::ClassesRoot, kServerKey), c.serverKeyAfter);
    EXPECT_EQ(KeyExists(RegistryRoot::ClassesRoot, kClassKey), c.classKeyAfter);
    EXPECT_EQ(KeyExists(RegistryRoot::LocalMachine, kProductKey), c.productKeyAfter);
    // Only the product key itself goes, never its parent.
    if (c.product) {
        EXPECT_TRUE(KeyExists(RegistryRoot::LocalMachine, "SOFTWARE\\ORVANE"));
    }
}

INSTANTIATE_TEST_SUITE_P(Server, Unregistration, testing::ValuesIn(kUnregisterCases),
                         [](const testing::TestParamInfo<UnregisterCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(Registration, UnregisterTwiceStillDeletesTheProductKey) {
    ASSERT_EQ(module.registerServer(), S_OK);
    ASSERT_TRUE(CreateKey(RegistryRoot::LocalMachine, kProductKey));
    EXPECT_EQ(module.unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(RegistryRoot::ClassesRoot, kClassKey));
    // The second call finds no server key, yet still deletes the product key
    // that the installer put back in the meantime.
    ASSERT_TRUE(CreateKey(RegistryRoot::LocalMachine, kProductKey));
    EXPECT_EQ(module.unregisterServer(), SELFREG_E_CLASS);
    EXPECT_FALSE(KeyExists(RegistryRoot::LocalMachine, kProductKey));
    // And the class can be registered again afterwards.
    EXPECT_EQ(module.registerServer(), S_OK);
    ExpectRegisteredLayout();
}

#ifdef _WIN32
// A copy of the module under another file name finds no module named
// glintfx.dll and refuses to register, rather than writing a path that is not
// its own (the program's).
TEST(RegistrationOfARenamedModule, IsRefused) {
    RemoveEverything();
    ASSERT_EQ(GetModuleHandleA("glintfx.dll"), nullptr);
    char directory[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    const std::string copy = std::string(directory) + "glintfx-renamed-copy.dll";
    ASSERT_TRUE(CopyFileA(ModuleFile().c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto registerServer = reinterpret_cast<GlintDllRegisterServerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), SELFREG_E_CLASS);
    EXPECT_FALSE(KeyExists(RegistryRoot::ClassesRoot, kClassKey));
    FreeLibrary(module);
    DeleteFileA(copy.c_str());
    RemoveEverything();
}
#endif

}  // namespace
}  // namespace glint::test
