// Reference counting of the class factory, the effect host and the effect objects,
// as sequences of calls a client makes, each step with the status or count it
// must see and LiveObjectCount afterwards.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "server/exports.h"
#include "server/module.h"
#include "tests/server/com_checks.h"

namespace glint::test {
namespace {

// An id that nothing in the server knows.
const IID kOtherIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Names for the pointers a sequence holds. The enum is unscoped because its values index arrays
// and are also stored in the int Step::value. X stands for no object: steps that need none name
// it, and since it is the target only of calls expected to fail, it stays empty. kSlots must
// remain last, as it sizes the arrays.
enum Slot { F, F2, H, P, P2, D, U, U2, X, kSlots };
// Must keep the order of Slot, since the failure trace looks names up by slot number.
const char* const kSlotNames[kSlots] = {"F", "F2", "H", "P", "P2", "D", "U", "U2", "X"};

// What a step does. Run performs the call in one switch and checks the outcome in a second, so a
// new operation needs thought in both; the second treats unlisted ones as returning a count.
enum class Op {
    GetFactory,   // DllGetClassObject(CLSID_GlintEffects, iid) -> into
    Create,       // object->CreateInstance(null, iid) -> into
    CreateOuter,  // object->CreateInstance(some outer, iid) -> into
    Query,        // object->QueryInterface(iid) -> into
    AddRef,       // expects count
    Release,      // expects count
    Refcount,     // AddRef then Release; expects count
    LockServer,   // object->LockServer(value)
    CanUnload,    // DllCanUnloadNow(); expects status
    Same,         // object and slot `value` hold the same pointer
    Different,    // they hold different pointers
    Use,          // calls GetSourceFormat through the effect interface
};

// One call and what must come of it. Which fields matter depends on op: a counting step ignores
// status, and a step that hands out an interface ignores value. The helpers below fill the rest
// with neutral values.
struct Step {
    Op op;
    Slot object;
    const IID* iid;
    HRESULT status;
    int value;  // expected count, LockServer flag, or the other slot
    Slot into;
    int live;  // LiveObjectCount after the step; -1: not checked
};

// Expects a live count of 0, because factories are not counted there. The step therefore fits only
// where a sequence holds no host.
Step GetFactory(const IID& iid, HRESULT status, Slot into) {
    return {Op::GetFactory, X, &iid, status, 0, into, 0};
}
Step Create(Slot factory, const IID& iid, HRESULT status, Slot into, int live) {
    return {Op::Create, factory, &iid, status, 0, into, live};
}
// There is no target slot, as aggregation is expected to be refused and leaves nothing to hold.
Step CreateOuter(Slot factory, const IID& iid, HRESULT status, int live) {
    return {Op::CreateOuter, factory, &iid, status, 0, X, live};
}
Step Query(Slot object, const IID& iid, HRESULT status, Slot into, int live) {
    return {Op::Query, object, &iid, status, 0, into, live};
}
Step AddRef(Slot object, int count, int live) {
    return {Op::AddRef, object, nullptr, S_OK, count, X, live};
}
// The slot keeps its pointer after this step. That lets a sequence use an effect whose own
// reference is gone while the host lives on, but nothing may go through the slot once the count
// has reached 0.
Step Release(Slot object, int count, int live) {
    return {Op::Release, object, nullptr, S_OK, count, X, live};
}
// The AddRef and Release cancel out, so count and live are the values before the step as well as
// after it.
Step Refcount(Slot object, int count, int live) {
    return {Op::Refcount, object, nullptr, S_OK, count, X, live};
}
Step Lock(Slot factory, bool lock) {
    return {Op::LockServer, factory, nullptr, S_OK, lock ? 1 : 0, X, -1};
}
Step CanUnload(HRESULT status) {
    return {Op::CanUnload, X, nullptr, status, 0, X, -1};
}
// The second slot travels in value, which Run uses as an index.
Step Same(Slot a, Slot b) {
    return {Op::Same, a, nullptr, S_OK, b, X, -1};
}
Step Different(Slot a, Slot b) {
    return {Op::Different, a, nullptr, S_OK, b, X, -1};
}
// The slot must hold one of the two effect interfaces, because Run picks the type to call through
// from the id stored with the pointer.
Step Use(Slot effect) {
    return {Op::Use, effect, nullptr, S_OK, 0, X, -1};
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};
void PrintTo(const Sequence& sequence, std::ostream* os) {
    *os << sequence.name;
}

// These are references, not copies, so the address a Step stores is that of the server's own id
// and stays valid.
const IID& kFactory = IID_IClassFactory;
const IID& kUnknown = IID_IUnknown;
const IID& kPalette = IID_IPaletteNoiseEffect;
const IID& kDisplacement = IID_IDisplacementEffect;

// The live figure equals the references on the host, effects included, and leaves factories out.
// In AddRefThroughAnEffectCountsOnTheHost, creating H gives 1, querying P 2, AddRef on P 3 and on
// H 4, then four releases through either pointer lead back to 0. An effect outlives its own
// release: LastReleaseThroughTheHostFreesItsEffects still uses P and D when only H's reference is
// left. In LockServerHasNoLowerBound the lock count runs 0, -1, -2, -1, 0, and the module may
// unload only at 0. Each sequence must end with all references released and its locks balanced.
const Sequence kSequences[] = {
    {"Typical",
     {GetFactory(kFactory, S_OK, F), Refcount(F, 1, 0), Create(F, kPalette, S_OK, P, 1),
      Release(F, 0, 1), Refcount(P, 1, 1), Use(P), Release(P, 0, 0), CanUnload(S_OK)}},
    {"UnknownFirstThenEffect",
     {GetFactory(kUnknown, S_OK, F), Create(F, kUnknown, S_OK, H, 1), Refcount(H, 1, 1),
      Query(H, kDisplacement, S_OK, D, 2), Refcount(H, 2, 2), Refcount(D, 2, 2), Release(F, 0, 2),
      CanUnload(S_FALSE), Release(D, 1, 1), CanUnload(S_FALSE), Use(D), Release(H, 0, 0),
      CanUnload(S_OK)}},
    {"EffectQueriedForItsOwnInterfaceGivesAnotherObject",
     {GetFactory(kFactory, S_OK, F), Create(F, kPalette, S_OK, P, 1),
      Query(P, kPalette, S_OK, P2, 2), Different(P, P2), Refcount(P, 2, 2),
      Query(P2, kDisplacement, S_OK, D, 3), Release(P2, 2, 2), Release(D, 1, 1), Release(P, 0, 0),
      Release(F, 0, 0)}},
    {"EffectQueriedForUnknownGivesTheHost",
     {GetFactory(kFactory, S_OK, F), Create(F, kUnknown, S_OK, H, 1),
      Query(H, kDisplacement, S_OK, D, 2), Query(D, kUnknown, S_OK, U, 3), Same(U, H),
      Query(U, kUnknown, S_OK, U2, 4), Same(U2, H), Release(U2, 3, 3), Release(U, 2, 2),
      Refcount(D, 2, 2), Release(H, 1, 1), Use(D), Release(D, 0, 0), Release(F, 0, 0)}},
    {"LastReleaseThroughTheHostFreesItsEffects",
     {GetFactory(kFactory, S_OK, F), Create(F, kPalette, S_OK, P, 1),
      Query(P, kDisplacement, S_OK, D, 2), Query(D, kUnknown, S_OK, H, 3), Release(F, 0, 3),
      Release(P, 2, 2), Release(D, 1, 1), Use(P), Use(D), Release(H, 0, 0), CanUnload(S_OK)}},
    {"AddRefThroughAnEffectCountsOnTheHost",
     {GetFactory(kFactory, S_OK, F), Create(F, kUnknown, S_OK, H, 1),
      Query(H, kPalette, S_OK, P, 2), AddRef(P, 3, 3), AddRef(H, 4, 4), Release(P, 3, 3),
      Release(P, 2, 2), Release(H, 1, 1), Release(H, 0, 0), Release(F, 0, 0)}},
    {"HostRefusesOtherInterfaces",
     {GetFactory(kFactory, S_OK, F), Create(F, kUnknown, S_OK, H, 1),
      Query(H, kFactory, E_NOINTERFACE, X, 1), Query(H, kOtherIid, E_NOINTERFACE, X, 1),
      Refcount(H, 1, 1), Release(H, 0, 0), Release(F, 0, 0)}},
    {"CreateInstanceRefusesTheFactoryInterface",
     {GetFactory(kFactory, S_OK, F), Create(F, kFactory, E_NOINTERFACE, X, 0),
      Create(F, kOtherIid, E_NOINTERFACE, X, 0), CanUnload(S_OK), Release(F, 0, 0)}},
    {"CreateInstanceRefusesAggregation",
     {GetFactory(kFactory, S_OK, F), CreateOuter(F, kUnknown, CLASS_E_NOAGGREGATION, 0),
      CreateOuter(F, kPalette, CLASS_E_NOAGGREGATION, 0), Refcount(F, 1, 0), Release(F, 0, 0)}},
    {"FactoryInterfaces",
     {GetFactory(kFactory, S_OK, F), Query(F, kUnknown, S_OK, F2, 0), Same(F, F2),
      Refcount(F, 2, 0), Query(F, kFactory, S_OK, U, 0), Same(U, F), Release(U, 2, 0),
      Query(F, kPalette, E_NOINTERFACE, X, 0), Query(F, kOtherIid, E_NOINTERFACE, X, 0),
      AddRef(F2, 3, 0), Release(F2, 2, 0), Release(F2, 1, 0), Release(F, 0, 0)}},
    {"LockServerKeepsTheModule",
     {GetFactory(kFactory, S_OK, F), CanUnload(S_OK), Lock(F, true), CanUnload(S_FALSE),
      Release(F, 0, 0), CanUnload(S_FALSE), GetFactory(kFactory, S_OK, F2), Lock(F2, false),
      CanUnload(S_OK), Release(F2, 0, 0)}},
    {"LockServerHasNoLowerBound",
     {GetFactory(kFactory, S_OK, F), Lock(F, false), CanUnload(S_FALSE), Lock(F, false),
      Lock(F, true), CanUnload(S_FALSE), Lock(F, true), CanUnload(S_OK), Release(F, 0, 0)}},
    {"HostAndLockTogether",
     {GetFactory(kFactory, S_OK, F), Create(F, kUnknown, S_OK, H, 1), Lock(F, true),
      Release(H, 0, 0), CanUnload(S_FALSE), Create(F, kDisplacement, S_OK, D, 1), Lock(F, false),
      CanUnload(S_FALSE), Release(D, 0, 0), CanUnload(S_OK), Release(F, 0, 0)}},
};

// Plays one sequence against the real server and checks that it starts and ends with nothing held.
class RefcountSequence : public testing::TestWithParam<Sequence> {
  protected:
    // Both counters are global to the process and steps compare with absolute numbers, so a leak
    // from an earlier test would upset them. A failed assertion here keeps the sequence from
    // running.
    void SetUp() override {
        ASSERT_EQ(LiveObjectCount.load(), 0);
        ASSERT_EQ(ModuleLockCount.load(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(LiveObjectCount.load(), 0);
        EXPECT_EQ(ModuleLockCount.load(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }

    // The pointer is untyped and owns nothing: no reference is dropped when a slot is overwritten
    // or the fixture destroyed. Releasing is up to the steps.
    struct Held {
        void* pointer = nullptr;
        const IID* iid = nullptr;  // the interface it was obtained for
    };
    // googletest builds a new fixture for each test, so the slots start out null for each
    // sequence.
    std::array<Held, kSlots> slots{};

    // Works for factories, hosts and effects alike, as long as IUnknown lies at the start of each
    // interface, because the cast from void* cannot adjust the address.
    IUnknown* Unknown(Slot slot) { return static_cast<IUnknown*>(slots[slot].pointer); }
    // Also used on a factory obtained as IUnknown, as in UnknownFirstThenEffect, which again
    // relies on both interfaces sharing an address.
    IClassFactory* Factory(Slot slot) { return static_cast<IClassFactory*>(slots[slot].pointer); }

    // Makes the call, then checks its status or count, the out pointer and the live count. Same,
    // Different and Use check their own result and return early.
    void Run(const Step& step) {
        // A non-null start value shows whether a failed call cleared the pointer or left it as it
        // was.
        void* out = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});
        HRESULT status = S_OK;
        int count = 0;
        // Not a real object: CreateInstance has to refuse a non-null outer without calling through
        // it.
        IUnknown* outer = reinterpret_cast<IUnknown*>(uintptr_t{0x1000});
        switch (step.op) {
            case Op::GetFactory:
                status = DllGetClassObject(CLSID_GlintEffects, *step.iid, &out);
                break;
            case Op::Create:
                status = Factory(step.object)->CreateInstance(nullptr, *step.iid, &out);
                break;
            case Op::CreateOuter:
                status = Factory(step.object)->CreateInstance(outer, *step.iid, &out);
                break;
            case Op::Query:
                status = Unknown(step.object)->QueryInterface(*step.iid, &out);
                break;
            case Op::AddRef:
                // Converted to int to match the signed Step::value; the counts in these sequences
                // are tiny.
                count = static_cast<int>(Unknown(step.object)->AddRef());
                break;
            case Op::Release:
                count = static_cast<int>(Unknown(step.object)->Release());
                break;
            case Op::Refcount:
                count = static_cast<int>(GET_REFCOUNT(Unknown(step.object)));
                break;
            case Op::LockServer:
                status = Factory(step.object)->LockServer(step.value);
                break;
            case Op::CanUnload:
                status = DllCanUnloadNow();
                break;
            case Op::Same:
                EXPECT_EQ(slots[step.object].pointer, slots[step.value].pointer);
                return;
            case Op::Different:
                EXPECT_NE(slots[step.object].pointer, slots[step.value].pointer);
                return;
            // Calls a method beyond the IUnknown ones, to show that the effect is still alive and
            // working.
            case Op::Use: {
                int32_t width = -1, height = -1, depth = -1;
                const Held& held = slots[step.object];
                // The two effect interfaces are separate types, so the call must go through the
                // one the pointer was obtained for. Anything that is not the palette interface is
                // taken to be the displacement one.
                if (SameIid(*held.iid, IID_IPaletteNoiseEffect)) {
                    status = static_cast<IPaletteNoiseEffect*>(held.pointer)
                                 ->GetSourceFormat(&width, &height, &depth);
                } else {
                    status = static_cast<IDisplacementEffect*>(held.pointer)
                                 ->GetSourceFormat(&width, &height, &depth);
                }
                EXPECT_EQ(status, S_OK);
                // No sequence sets a source format, so the width must be the default 0 and not the
                // -1 it started from.
                EXPECT_EQ(width, 0);
                return;
            }
        }
        switch (step.op) {
            case Op::GetFactory:
            case Op::Create:
            case Op::CreateOuter:
            case Op::Query:
                EXPECT_EQ(status, step.status) << std::hex << "status 0x" << status;
                if (step.status == S_OK) {
                    EXPECT_NE(out, nullptr);
                    // Keeps the id with the pointer for a later Use step. The reference that came
                    // with the call now belongs to the sequence.
                    slots[step.into] = {out, step.iid};
                } else if (step.op == Op::GetFactory) {
                    // The two kinds of failure differ: DllGetClassObject leaves the out pointer
                    // alone, whereas CreateInstance and QueryInterface set it to null.
                    EXPECT_EQ(out, reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}));
                } else {
                    EXPECT_EQ(out, nullptr);
                }
                break;
            case Op::LockServer:
            case Op::CanUnload:
                EXPECT_EQ(status, step.status) << std::hex << "status 0x" << status;
                break;
            default:
                // Only AddRef, Release and Refcount get here.
                EXPECT_EQ(count, step.value);
                break;
        }
        // Zero is a real expectation and is checked; only -1 skips the comparison.
        if (step.live >= 0) {
            EXPECT_EQ(LiveObjectCount.load(), step.live);
        }
    }
};

TEST_P(RefcountSequence, CountsAndStatuses) {
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Puts the step's index and slot into any failure message from Run, where the source line
        // alone would not tell which step failed.
        SCOPED_TRACE(testing::Message() << "step " << i << " on " << kSlotNames[steps[i].object]);
        Run(steps[i]);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Server, RefcountSequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence>& param) {
                             return std::string(param.param.name);
                         });

// The out pointer is checked before anything is stored through it, wherever the
// server hands out an interface.
TEST(NullOutPointer, RefusedWithEPointerEverywhere) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* host = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
              S_OK);
    IUnknown* effect = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_IPaletteNoiseEffect, reinterpret_cast<void**>(&effect)),
              S_OK);
    // Two references on one host, one taken by CreateInstance and one by the query for the effect.
    ASSERT_EQ(LiveObjectCount.load(), 2);

    // The class and interface ids are ones the server accepts, here and in the calls below, so the
    // null pointer is the only ground for refusal.
    EXPECT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPaletteNoiseEffect, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(host->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(host->QueryInterface(IID_IDisplacementEffect, nullptr), E_POINTER);
    EXPECT_EQ(effect->QueryInterface(IID_IPaletteNoiseEffect, nullptr), E_POINTER);
    EXPECT_EQ(LiveObjectCount.load(), 2);  // nothing made, nothing counted

    // The refused calls left no reference behind on the factory either.
    EXPECT_EQ(GET_REFCOUNT(factory), 1u);
    EXPECT_EQ(factory->Release(), 0u);
    // The effect's release returns the host's count, hence 1 while host still holds its reference.
    EXPECT_EQ(effect->Release(), 1u);
    EXPECT_EQ(host->Release(), 0u);
    EXPECT_EQ(LiveObjectCount.load(), 0);
}

// The interfaces each object answers to.
TEST(Interfaces, OfFactoryHostAndEffects) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    CHECK_INTERFACE(factory, IID_IUnknown, true);
    CHECK_INTERFACE(factory, IID_IClassFactory, true);
    CHECK_INTERFACE(factory, IID_IPaletteNoiseEffect, false);
    CHECK_INTERFACE(factory, IID_IDisplacementEffect, false);
    CHECK_INTERFACE(factory, kOtherIid, false);

    IUnknown* host = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host)),
              S_OK);
    // The host does not depend on its factory, so the checks on it go on after the factory has
    // been released.
    factory->Release();
    CHECK_INTERFACE(host, IID_IUnknown, true);
    CHECK_INTERFACE(host, IID_IPaletteNoiseEffect, true);
    CHECK_INTERFACE(host, IID_IDisplacementEffect, true);
    CHECK_INTERFACE(host, IID_IClassFactory, false);
    CHECK_INTERFACE(host, kOtherIid, false);

    IUnknown* effect = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_IDisplacementEffect, reinterpret_cast<void**>(&effect)),
              S_OK);
    // An effect answers to the same interfaces as its host, including the effect interface it does
    // not itself implement.
    CHECK_INTERFACE(effect, IID_IUnknown, true);
    CHECK_INTERFACE(effect, IID_IPaletteNoiseEffect, true);
    CHECK_INTERFACE(effect, IID_IDisplacementEffect, true);
    CHECK_INTERFACE(effect, IID_IClassFactory, false);
    CHECK_INTERFACE(effect, kOtherIid, false);

    // Still just the references from CreateInstance and QueryInterface, so the interface checks
    // above left none behind.
    EXPECT_EQ(GET_REFCOUNT(host), 2u);
    // The host's own pointer is given up first; the effect's reference keeps the host until the
    // next line.
    EXPECT_EQ(host->Release(), 1u);
    EXPECT_EQ(effect->Release(), 0u);
    EXPECT_EQ(LiveObjectCount.load(), 0);
}

}  // namespace
}  // namespace glint::test
