// What the server answers when an allocation fails. This program replaces the
// global allocation functions so that a chosen allocation fails: the k-th one of
// the call. Every object the server makes comes from a nothrow allocation
// (factory, host, effect object, its lattice), and it makes nothing else, so each
// k reaches one of them. LeakSanitizer checks that whatever was made before the
// failure is freed.
#include <gtest/gtest.h>

#include <cstdint>

#include "server/exports.h"
#include "server/module.h"
#include "tests/support/allocation_hooks.h"

namespace glint::test {
namespace {

void* const kUntouched = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});

enum class Call { GetClassObject, CreateInstance, HostQuery };

struct FailureCase {
    const char* name;
    Call call;
    const IID* iid;
    int failing;  // which nothrow allocation of the call fails
    HRESULT status;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

const FailureCase kCases[] = {
    {"FactoryOfGetClassObject", Call::GetClassObject, &IID_IClassFactory, 1, E_OUTOFMEMORY},
    {"HostOfCreateInstance", Call::CreateInstance, &IID_IUnknown, 1, E_OUTOFMEMORY},
    {"HostOfCreatePalette", Call::CreateInstance, &IID_IPaletteNoiseEffect, 1, E_OUTOFMEMORY},
    // No effect object: the query fails with E_NOINTERFACE and the host, never
    // counted, is freed at once.
    {"PaletteOfCreateInstance", Call::CreateInstance, &IID_IPaletteNoiseEffect, 2, E_NOINTERFACE},
    {"PaletteLatticeOfCreateInstance", Call::CreateInstance, &IID_IPaletteNoiseEffect, 3,
     E_NOINTERFACE},
    {"DisplacementOfCreateInstance", Call::CreateInstance, &IID_IDisplacementEffect, 2,
     E_NOINTERFACE},
    {"DisplacementLatticeOfCreateInstance", Call::CreateInstance, &IID_IDisplacementEffect, 3,
     E_NOINTERFACE},
    {"PaletteOfHostQuery", Call::HostQuery, &IID_IPaletteNoiseEffect, 1, E_NOINTERFACE},
    {"PaletteLatticeOfHostQuery", Call::HostQuery, &IID_IPaletteNoiseEffect, 2, E_NOINTERFACE},
    {"DisplacementOfHostQuery", Call::HostQuery, &IID_IDisplacementEffect, 1, E_NOINTERFACE},
    {"DisplacementLatticeOfHostQuery", Call::HostQuery, &IID_IDisplacementEffect, 2, E_NOINTERFACE},
};

class AllocationFailure : public testing::TestWithParam<FailureCase> {
  protected:
    void TearDown() override {
        FailAllocations(0);
        EXPECT_EQ(LiveObjectCount.load(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
};

TEST_P(AllocationFailure, IsReportedAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    IClassFactory* factory = nullptr;
    IUnknown* host = nullptr;
    if (c.call != Call::GetClassObject) {
        ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    if (c.call == Call::HostQuery) {
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
                  S_OK);
    }

    void* out = kUntouched;
    FailAllocation(c.failing);
    HRESULT status = S_OK;
    switch (c.call) {
        case Call::GetClassObject:
            status = DllGetClassObject(CLSID_GlintEffects, *c.iid, &out);
            break;
        case Call::CreateInstance:
            status = factory->CreateInstance(nullptr, *c.iid, &out);
            break;
        case Call::HostQuery:
            status = host->QueryInterface(*c.iid, &out);
            break;
    }
    EXPECT_FALSE(AllocationFailurePending()) << "the chosen allocation was not reached";
    FailAllocations(0);
    EXPECT_EQ(status, c.status) << std::hex << "status 0x" << status;
    EXPECT_EQ(out, nullptr);

    if (host) {
        EXPECT_EQ(LiveObjectCount.load(), 1) << "a failed query counts nothing";
        // The host still works after the failure.
        IUnknown* effect = nullptr;
        EXPECT_EQ(host->QueryInterface(*c.iid, reinterpret_cast<void**>(&effect)), S_OK);
        if (effect) {
            EXPECT_EQ(effect->Release(), 1u);
        }
        EXPECT_EQ(host->Release(), 0u);
    } else {
        EXPECT_EQ(LiveObjectCount.load(), 0);
    }
    if (factory) {
        EXPECT_EQ(factory->Release(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, AllocationFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace glint::test
