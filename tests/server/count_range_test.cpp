// Reference counts beyond 2^31: the host and the factory count in unsigned 32-bit
// arithmetic, as COM's ULONG does, so the 2^31st reference is counted like any
// other (a signed count would overflow there, which the sanitizers report). The
// counts are set near the boundary directly; 2^31 calls would take minutes.
#include <gtest/gtest.h>

#include <cstdint>

#include "server/class_factory.h"
#include "server/effect_host.h"
#include "server/exports.h"
#include "server/module.h"

namespace glint {

struct ReferenceCountTestPeer {
    static ULONG& Count(EffectHost* host) { return host->count; }
    static void SetCount(EffectClassFactory* factory, ULONG value) { factory->count = value; }
};

namespace test {
namespace {

constexpr ULONG kSignedLimit = 0x7FFFFFFFu;

IClassFactory* GetFactory() {
    void* factory = nullptr;
    EXPECT_EQ(S_OK, DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &factory));
    return static_cast<IClassFactory*>(factory);
}

TEST(CountRangeTest, HostCountsPastTwoToThe31ThroughHostAndEffects) {
    IClassFactory* factory = GetFactory();
    ASSERT_NE(nullptr, factory);
    void* unknown = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, &unknown));
    factory->Release();
    auto* host = static_cast<EffectHost*>(static_cast<IUnknown*>(unknown));
    const int32_t live = LiveObjectCount.load();

    ULONG& count = ReferenceCountTestPeer::Count(host);
    ASSERT_EQ(1u, count);
    count = kSignedLimit;  // as after 2^31 - 2 more AddRefs
    EXPECT_EQ(0x80000000u, host->AddRef());
    EXPECT_EQ(0x80000001u, host->AddRef());

    // An effect's references are counted on the same host.
    void* effect = nullptr;
    ASSERT_EQ(S_OK, host->QueryInterface(IID_IPaletteNoiseEffect, &effect));
    auto* palette = static_cast<IPaletteNoiseEffect*>(effect);
    EXPECT_EQ(0x80000003u, palette->AddRef());
    EXPECT_EQ(0x80000002u, palette->Release());
    EXPECT_EQ(0x80000001u, palette->Release());

    EXPECT_EQ(0x80000000u, host->Release());
    EXPECT_EQ(kSignedLimit, host->Release());
    EXPECT_EQ(live, LiveObjectCount.load());

    // Back to the one real reference, whose Release frees the host.
    count = 1;
    EXPECT_EQ(0u, host->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST(CountRangeTest, FactoryCountsPastTwoToThe31) {
    IClassFactory* factory = GetFactory();
    ASSERT_NE(nullptr, factory);
    auto* own = static_cast<EffectClassFactory*>(factory);
    ReferenceCountTestPeer::SetCount(own, kSignedLimit);
    EXPECT_EQ(0x80000000u, factory->AddRef());
    EXPECT_EQ(kSignedLimit, factory->Release());
    ReferenceCountTestPeer::SetCount(own, 1);
    EXPECT_EQ(0u, factory->Release());
}

}  // namespace
}  // namespace test
}  // namespace glint
