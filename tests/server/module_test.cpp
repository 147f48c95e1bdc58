// The module's entry points: DllGetClassObject, DllCanUnloadNow and DllMain, and
// what a query through the host or an effect makes.
#include <gtest/gtest.h>

#include <cstdint>

#include "server/exports.h"
#include "server/module.h"
#include "tests/server/com_checks.h"

namespace glint::test {
namespace {

// The refusal rows below need an id that differs from CLSID_GlintEffects.
const GUID kOtherClass = {
    0x98B3CCC0, 0x5205, 0x11D2, {0x82, 0xBF, 0x00, 0xA0, 0xC9, 0xA3, 0x9C, 0x42}};

// A non-null marker for out pointers, compared but not dereferenced. Starting from null would hide
// the difference between a call that leaves the pointer alone and one that clears it.
void* const kUntouched = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});

// One pair of DllGetClassObject arguments with the status it must return. The ids are held by
// address, so they must be objects that outlive the table.
struct ClassObjectCase {
    const char* name;
    const GUID* clsid;
    const IID* iid;
    HRESULT status;
};

const ClassObjectCase kClassObjectCases[] = {
    {"ClassFactory", &CLSID_GlintEffects, &IID_IClassFactory, S_OK},
    {"Unknown", &CLSID_GlintEffects, &IID_IUnknown, S_OK},
    {"EffectInterface", &CLSID_GlintEffects, &IID_IPaletteNoiseEffect, E_NOINTERFACE},
    {"OtherEffectInterface", &CLSID_GlintEffects, &IID_IDisplacementEffect, E_NOINTERFACE},
    // The class is checked first, even when the interface is one the factory has.
    {"OtherClassFactory", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"OtherClassUnknown", &kOtherClass, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
    {"OtherClassOtherInterface", &kOtherClass, &IID_IPaletteNoiseEffect, CLASS_E_CLASSNOTAVAILABLE},
    // An interface id given as a class id.
    {"InterfaceIdAsClass", &IID_IPaletteNoiseEffect, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failure messages then show the case name rather than the bytes of the struct.
void PrintTo(const ClassObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassObject : public testing::TestWithParam<ClassObjectCase> {};

TEST_P(ClassObject, StatusAndOutPointer) {
    const ClassObjectCase& c = GetParam();
    void* out = kUntouched;
    const HRESULT status = DllGetClassObject(*c.clsid, *c.iid, &out);
    EXPECT_EQ(status, c.status) << std::hex << "status 0x" << status;
    // Refusals end here. Only the success rows go on to use the pointer as a factory.
    if (c.status != S_OK) {
        EXPECT_EQ(out, kUntouched);  // failures leave the out pointer alone
        return;
    }
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, kUntouched);
    // The cast is the same for the IID_IUnknown row, which relies on the factory giving one
    // address for both interfaces.
    auto* factory = static_cast<IClassFactory*>(out);
    // Either way it is a class factory with one reference, that of the caller.
    EXPECT_EQ(GET_REFCOUNT(factory), 1u);
    CHECK_INTERFACE(factory, IID_IClassFactory, true);
    IUnknown* host = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
              S_OK);
    ASSERT_NE(host, nullptr);
    // Zero shows that the factory keeps no reference of its own on what it creates.
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Module, ClassObject, testing::ValuesIn(kClassObjectCases),
                         [](const testing::TestParamInfo<ClassObjectCase>& param) {
                             // This becomes part of the test's name, so each case name must be
                             // unique and made of letters and digits.
                             return std::string(param.param.name);
                         });

TEST(ClassObjectCalls, EachCallMakesANewFactory) {
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, reinterpret_cast<void**>(&first)),
        S_OK);
    ASSERT_EQ(
        DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, reinterpret_cast<void**>(&second)),
        S_OK);
    // Both factories are still held at this point; after a release the allocator could give the
    // second one the address of the first.
    EXPECT_NE(first, second);
    // Their counts are their own: releasing one leaves the other usable.
    EXPECT_EQ(GET_REFCOUNT(first), 1u);
    EXPECT_EQ(GET_REFCOUNT(second), 1u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(GET_REFCOUNT(second), 1u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST(CanUnloadNow, FollowsHostsAndLocksButNotFactories) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a factory alone does not keep the module";
    IUnknown* effect = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDisplacementEffect,
                                      reinterpret_cast<void**>(&effect)),
              S_OK);
    // The new effect's host now keeps the module, before any lock is taken.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), 1);
    // The last reference to the host goes while the lock is held, so the S_FALSE that follows can
    // come from the lock alone.
    EXPECT_EQ(effect->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "LockServer(TRUE) keeps the module";
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
}

// Any non-zero value locks.
TEST(CanUnloadNow, LockServerTakesAnyNonZeroAsTrue) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    // Each call adds one whatever the value passed: -1 and then 2 give a lock count of 2, not 1,
    // and it takes two unlocks to return to 0.
    EXPECT_EQ(factory->LockServer(-1), S_OK);
    EXPECT_EQ(factory->LockServer(2), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), 2);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(ModuleLockCount.load(), 0);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST(ModuleEntry, ThreadNotificationsLeaveTheLockAlone) {
    // Thread attach and detach must neither initialise nor delete the lock, which
    // is held here across them.
    ModuleLock.Enter();
    EXPECT_EQ(DllMain(nullptr, platform::kThreadAttach, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, platform::kThreadDetach, nullptr), 1);
    ModuleLock.Leave();
    // A full round of creating and releasing objects checks that the server still works after the
    // thread notifications.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* host = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
              S_OK);
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
}

// A query through an effect, for its own interface or the other one, makes a new
// object with the default settings: nothing is shared with the object queried.
TEST(EffectQuery, GivesAFreshObjectWithDefaults) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    IPaletteNoiseEffect* palette = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPaletteNoiseEffect,
                                      reinterpret_cast<void**>(&palette)),
              S_OK);
    factory->Release();
    // These settings differ from the defaults checked below (width 16 against 0, amplitude 9
    // against 0), so a query that shared or copied state would show.
    ASSERT_EQ(palette->Initialize(7, GLINTFX_EFFECT_TYPE_17, 0), S_OK);
    ASSERT_EQ(palette->SetSourceFormat(16, 8, 8), S_OK);
    ASSERT_EQ(palette->SetAmplitude(9), S_OK);

    IPaletteNoiseEffect* again = nullptr;
    ASSERT_EQ(palette->QueryInterface(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&again)),
              S_OK);
    ASSERT_NE(again, palette);
    // Starting at -1 makes a getter that returns S_OK without storing anything fail the comparison
    // with 0.
    int32_t amplitude = -1, width = -1;
    EXPECT_EQ(again->GetAmplitude(&amplitude), S_OK);
    EXPECT_EQ(amplitude, 0);
    // The height and depth pointers may be null; the width is still stored.
    EXPECT_EQ(again->GetSourceFormat(&width, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, 0);
    // The original keeps its 9, so the query did not reset it either.
    EXPECT_EQ(palette->GetAmplitude(&amplitude), S_OK);
    EXPECT_EQ(amplitude, 9);

    IDisplacementEffect* displacement = nullptr;
    ASSERT_EQ(
        again->QueryInterface(IID_IDisplacementEffect, reinterpret_cast<void**>(&displacement)),
        S_OK);
    // The amplitudes 3 and 4 are set because a new displacement effect starts at 32 and 32, which
    // is what the second object must report.
    ASSERT_EQ(displacement->SetAmplitude(3, 4), S_OK);
    IDisplacementEffect* second = nullptr;
    ASSERT_EQ(
        displacement->QueryInterface(IID_IDisplacementEffect, reinterpret_cast<void**>(&second)),
        S_OK);
    ASSERT_NE(second, displacement);
    int32_t u = -1, v = -1;
    EXPECT_EQ(second->GetAmplitude(&u, &v), S_OK);
    EXPECT_EQ(u, 32);
    EXPECT_EQ(v, 32);

    // The count follows the references on the host, which all four effects share. One reference is
    // held through each pointer, hence 4, and the releases below count down 3, 2, 1, 0 although
    // each goes through a different object.
    EXPECT_EQ(LiveObjectCount.load(), 4);
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(displacement->Release(), 2u);
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(palette->Release(), 0u);
}

}  // namespace
}  // namespace glint::test
