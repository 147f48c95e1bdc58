// The module's entry points, class factory and effect host under any sequence a
// client may issue: DllGetClassObject, the factory's QueryInterface, AddRef,
// Release, CreateInstance (with and without an outer object) and LockServer, the
// host's and the effect objects' QueryInterface (known ids, ids one byte off, and
// random ones), AddRef and Release, calls through the effect interfaces, and
// DllCanUnloadNow, with chosen allocations failing. The harness holds the
// references a client would and checks every status, every returned count,
// LiveObjectCount, ModuleLockCount and DllCanUnloadNow against them; at the end it
// releases everything, so that LeakSanitizer sees whatever the server kept.
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "effects/displacement/displacement_effect.h"
#include "effects/palette/palette_noise_effect.h"
#include "fuzz/fuzz_support.h"
#include "server/exports.h"
#include "server/module.h"
#include "tests/support/counting_unknown.h"

namespace glint::fuzz {
namespace {

// Each step decodes one operation from the input, issues it to the real server and compares the
// outcome with a model of what a client holds. ServerRun keeps that model: a list of held
// references, tables of factories and hosts by id, and effect objects by pointer. An operation
// picks a reference, computes the expected status in the server's own order of checks, and updates
// the tables on success; the module's global counters are then compared with them. Those counters
// outlive a run, so ReleaseAll must end each one and bring them back to zero for the next input.
constexpr int kMaxOperations = 256;
// Step skips the operations that would add a reference once 64 are held. Releasing, locking and
// using effects go on, so a full list can shrink again.
constexpr size_t kMaxReferences = 64;

// Only Factory references count on a factory. The other three kinds count on a host, so code that
// tests for Factory treats everything else as the host family.
enum class Kind { Factory, Host, Palette, Displacement };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Factory:
            return "factory";
        case Kind::Host:
            return "host";
        case Kind::Palette:
            return "palette";
        case Kind::Displacement:
            return "displacement";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can still
    // warn when a Kind is added without a name.
    return "?";
}

// One reference that the client holds: a count on a factory (owner = factory id)
// or on a host (owner = host id), through the interface pointer it was given.
struct Reference {
    Kind kind;
    // Kept exactly as the server returned it and later cast straight to IUnknown*. That works
    // because each interface derives from IUnknown alone, so both pointers share one address.
    void* pointer;
    int owner;
};

// Each successful DllGetClassObject is modelled as a new factory with a count of its own. The
// entry goes when that count reaches zero.
struct FactoryModel {
    IClassFactory* pointer;
    long count;
};

struct HostModel {
    // Counts the references to the host and to all its effect objects together, since they share
    // one count. A host held once directly and twice through effects stands at 3.
    long count = 0;
    IUnknown* pointer = nullptr;  // null until a query for IID_IUnknown reveals it
};

// Has no count of its own. The entry lasts as long as its host, even after the last reference
// through this effect pointer has been released.
struct EffectModel {
    Kind kind;
    int host;
    int32_t amplitude[2];  // palette: [0]; displacement: u, v
};

// A GUID is 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing raw bytes is exact. The
// expected results thus don't depend on the server's own comparison.
bool Same(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ServerRun {
  public:
    explicit ServerRun(Decoder& in) : in_(in) {}

    // One operation; `plan` > 0 makes its call's plan-th allocation fail.
    void Step(uint32_t plan = 0);
    void CheckModule() const;
    void ReleaseAll();

  private:
    // Runs one server call between Arm and Disarm, so that allocations the harness makes for its
    // tables fall outside the count. `call` must return a value; its type passes through, HRESULT
    // or ULONG.
    template <class F>
    auto Call(bool mayAllocate, const char* name, F&& call) {
        AllocationGate::Arm();
        auto result = call();
        AllocationGate::Disarm();
        // Checked with or without a failure plan. Count is read after Disarm, so it has to keep
        // its value past that call.
        if (!mayAllocate && AllocationGate::Count() != 0)
            Fail("%s allocated %" PRIu64 " times", name, AllocationGate::Count());
        return result;
    }

    GUID ChooseId(const char** name);
    // A held reference of one of the given kinds, or -1 if there is none.
    int PickReference(bool factories, bool hostFamily);
    // Whether the `n`-th allocation of this call (1 = first) fails, by the plan.
    bool Fails(uint32_t n) const { return failPlan_ == n; }

    void GetClassObject();
    void FactoryQueryInterface(int ref);
    void AddRef(int ref);
    void Release(int ref);
    void CreateInstance(int ref);
    void LockServer(int ref);
    void HostQueryInterface(int ref);
    void UseEffect(int ref);
    void CanUnloadNow();
    void MakeEffect(Kind kind, int host, void* pointer);
    void ForgetHost(int host);

    Decoder& in_;
    // One entry per count held, so equal entries are normal: two of them mean that two Release
    // calls are owed through that pointer.
    std::vector<Reference> references_;
    std::map<int, FactoryModel> factories_;
    std::map<int, HostModel> hosts_;
    std::map<void*, EffectModel> effects_;
    // Shared by factories and hosts and not reused within a run, so a number in the trace names
    // one object even when an address comes back.
    int nextId_ = 0;
    // Signed, because unlocking without a lock is allowed here: FALSE, FALSE, TRUE leaves -1, and
    // ModuleLockCount must follow.
    int32_t lockCount_ = 0;
    uint32_t failPlan_ = 0;  // for the current operation
};

// LiveObjectCount is expected to count references, not objects: hosts with counts 3 and 1 must
// give 4. Factories add nothing to it.
void ServerRun::CheckModule() const {
    long live = 0;
    for (const auto& entry : hosts_) live += entry.second.count;
    GLINTFX_FUZZ_CHECK(LiveObjectCount.load() == live, "LiveObjectCount is %d, expected %ld",
                       int(LiveObjectCount.load()), live);
    GLINTFX_FUZZ_CHECK(ModuleLockCount.load() == lockCount_, "ModuleLockCount is %d, expected %d",
                       int(ModuleLockCount.load()), int(lockCount_));
}

// Modes 0..199 give a known id, 200..239 one with a changed byte, 240..255 a random one. The name
// is for the trace only; callers must judge the id by its value.
GUID ServerRun::ChooseId(const char** name) {
    static const GUID* const kKnown[] = {&IID_IUnknown, &IID_IClassFactory,
                                         &IID_IPaletteNoiseEffect, &IID_IDisplacementEffect,
                                         &CLSID_GlintEffects};
    static const char* const kNames[] = {"IID_IUnknown", "IID_IClassFactory",
                                         "IID_IPaletteNoiseEffect", "IID_IDisplacementEffect",
                                         "CLSID_GlintEffects"};
    const uint8_t mode = in_.Byte();
    // The range must match the five entries of both tables, which are in the same order.
    const int index = in_.InRange(0, 4);
    GUID id = *kKnown[index];
    *name = kNames[index];
    if (mode >= 200 && mode < 240) {
        // One byte off a known id: the comparison must take every byte.
        const int at = in_.InRange(0, 15);
        // The | 1 makes the mask nonzero, so the byte really changes. The result can still be
        // another known id: the palette and displacement ids differ only in 0xC2 against 0xC3, one
        // XOR with 1 apart.
        reinterpret_cast<uint8_t*>(&id)[at] ^= static_cast<uint8_t>(in_.Byte() | 1);
        *name = "(a known id, one byte off)";
    } else if (mode >= 240) {
        id.Data1 = in_.Any32();
        id.Data2 = static_cast<uint16_t>(in_.Any32());
        id.Data3 = static_cast<uint16_t>(in_.Any32());
        for (uint8_t& b : id.Data4) b = in_.Byte();
        *name = "(a random id)";
    }
    return id;
}

// Returns an index into references_, not into the candidates. With factory, host, palette, factory
// held and only hostFamily set, the candidates are 1 and 2. The index holds until the list next
// changes.
int ServerRun::PickReference(bool factories, bool hostFamily) {
    std::vector<int> candidates;
    for (size_t i = 0; i < references_.size(); ++i) {
        const bool factory = references_[i].kind == Kind::Factory;
        if ((factory && factories) || (!factory && hostFamily)) candidates.push_back(int(i));
    }
    // Without this return the range below would be 0..-1. No input is consumed in this case.
    if (candidates.empty()) return -1;
    return candidates[size_t(in_.InRange(0, int32_t(candidates.size()) - 1))];
}

// Records an effect and its first reference; the caller accounts for the host's count. The
// duplicate check tolerates an address reused after a host's death, because ForgetHost has dropped
// the old entries by then.
void ServerRun::MakeEffect(Kind kind, int host, void* pointer) {
    GLINTFX_FUZZ_CHECK(effects_.count(pointer) == 0, "an effect object was handed out twice");
    EffectModel effect{kind, host, {0, 0}};
    // These are the amplitudes a new object must report before any SetAmplitude: 32 and 32 for
    // displacement, 0 for palette. UseEffect compares them on its first read.
    if (kind == Kind::Displacement) effect.amplitude[0] = effect.amplitude[1] = 32;
    effects_[pointer] = effect;
    references_.push_back({kind, pointer, host});
}

// Called when the host's count is zero, so no held reference names this host any more. The loop
// goes on from the iterator that erase returns, as the erased one is no longer valid.
void ServerRun::ForgetHost(int host) {
    hosts_.erase(host);
    for (auto it = effects_.begin(); it != effects_.end();)
        it = it->second.host == host ? effects_.erase(it) : std::next(it);
}

void ServerRun::GetClassObject() {
    const char* clsidName;
    const char* iidName;
    const GUID clsid = ChooseId(&clsidName);
    const GUID iid = ChooseId(&iidName);
    const bool withOut = in_.Byte() < 232;
    // A marker that is never dereferenced. It tells an out pointer left alone from one set to
    // null, and the two kinds of failure below differ in just that.
    void* const untouched = reinterpret_cast<void*>(uintptr_t{0x5EED});
    void* out = untouched;
    Trace("DllGetClassObject(%s, %s, %s)\n", clsidName, iidName, withOut ? "&out" : "nullptr");
    const HRESULT s = Call(true, "DllGetClassObject",
                           [&] { return DllGetClassObject(clsid, iid, withOut ? &out : nullptr); });
    // The order of these tests is the order of precedence demanded of the server: class,
    // interface, out pointer, memory. A wrong class with a null out must give
    // CLASS_E_CLASSNOTAVAILABLE, not E_POINTER.
    HRESULT expected = S_OK;
    if (!Same(clsid, CLSID_GlintEffects))
        expected = CLASS_E_CLASSNOTAVAILABLE;
    else if (!Same(iid, IID_IUnknown) && !Same(iid, IID_IClassFactory))
        expected = E_NOINTERFACE;
    else if (!withOut)
        expected = E_POINTER;
    else if (Fails(1))
        expected = E_OUTOFMEMORY;
    ExpectStatus("DllGetClassObject", s, expected);
    if (expected == CLASS_E_CLASSNOTAVAILABLE || expected == E_NOINTERFACE)
        GLINTFX_FUZZ_CHECK(out == untouched, "DllGetClassObject changed *out when refusing");
    if (expected == E_OUTOFMEMORY) GLINTFX_FUZZ_CHECK(out == nullptr, "*out not null");
    if (expected != S_OK) return;
    GLINTFX_FUZZ_CHECK(out != nullptr, "DllGetClassObject gave no factory");
    auto* factory = static_cast<IClassFactory*>(out);
    const int id = nextId_++;
    factories_[id] = FactoryModel{factory, 1};
    references_.push_back({Kind::Factory, factory, id});
}

// Unlike DllGetClassObject, a null out takes precedence over an unknown id here, and a refused id
// must set *out to null. The call may not allocate.
void ServerRun::FactoryQueryInterface(int ref) {
    const char* iidName;
    const GUID iid = ChooseId(&iidName);
    const bool withOut = in_.Byte() < 232;
    const Reference r = references_[size_t(ref)];
    FactoryModel& f = factories_.at(r.owner);
    void* out = reinterpret_cast<void*>(uintptr_t{0x5EED});
    Trace("factory%d->QueryInterface(%s, %s)\n", r.owner, iidName, withOut ? "&out" : "nullptr");
    const HRESULT s = Call(false, "IClassFactory::QueryInterface", [&] {
        return f.pointer->QueryInterface(iid, withOut ? &out : nullptr);
    });
    const bool known = Same(iid, IID_IUnknown) || Same(iid, IID_IClassFactory);
    const HRESULT expected = !withOut ? E_POINTER : known ? S_OK : E_NOINTERFACE;
    ExpectStatus("IClassFactory::QueryInterface", s, expected);
    if (expected == E_NOINTERFACE) GLINTFX_FUZZ_CHECK(out == nullptr, "*out not null");
    if (expected != S_OK) return;
    // Both accepted ids must lead back to the same pointer, so the new reference is a plain copy
    // of the old one.
    GLINTFX_FUZZ_CHECK(out == static_cast<void*>(f.pointer), "the factory answered another object");
    ++f.count;
    references_.push_back(r);
}

// Works for every kind. Through an effect pointer the host's shared count must come back: with one
// host and one palette reference held, AddRef on the palette returns 3.
void ServerRun::AddRef(int ref) {
    const Reference r = references_[size_t(ref)];
    Trace("%s(of %d)->AddRef()\n", KindName(r.kind), r.owner);
    const ULONG c =
        Call(false, "AddRef", [&] { return static_cast<IUnknown*>(r.pointer)->AddRef(); });
    long& count = r.kind == Kind::Factory ? factories_.at(r.owner).count : hosts_.at(r.owner).count;
    ++count;
    Trace("  AddRef -> %u\n", unsigned(c));
    GLINTFX_FUZZ_CHECK(c == static_cast<ULONG>(count), "AddRef returned %u, expected %ld",
                       unsigned(c), count);
    references_.push_back(r);
}

void ServerRun::Release(int ref) {
    // A copy, because the erase below removes the element and the owner id is still needed after
    // the object may be gone.
    const Reference r = references_[size_t(ref)];
    references_.erase(references_.begin() + ref);
    Trace("%s(of %d)->Release()\n", KindName(r.kind), r.owner);
    const ULONG c =
        Call(false, "Release", [&] { return static_cast<IUnknown*>(r.pointer)->Release(); });
    long& count = r.kind == Kind::Factory ? factories_.at(r.owner).count : hosts_.at(r.owner).count;
    --count;
    Trace("  Release -> %u\n", unsigned(c));
    GLINTFX_FUZZ_CHECK(c == static_cast<ULONG>(count), "Release returned %u, expected %ld",
                       unsigned(c), count);
    // `count` refers into the table entry, so the entry may be erased only after its last use
    // above.
    if (count != 0) return;
    if (r.kind == Kind::Factory)
        factories_.erase(r.owner);
    else
        ForgetHost(r.owner);  // the host and every effect object it made are gone
}

void ServerRun::CreateInstance(int ref) {
    const uint8_t outerMode = in_.Byte();  // 0..223 none; else a dummy or a held object
    const char* iidName;
    const GUID iid = ChooseId(&iidName);
    const bool withOut = in_.Byte() < 232;
    const Reference r = references_[size_t(ref)];
    // Stands in for an outer object and records any use of it. CreateInstance must refuse
    // aggregation without touching it, so its count stays 1 and its queries 0.
    test::CountingUnknown dummy;
    IUnknown* outer = nullptr;
    if (outerMode >= 224) {
        // Modes 224..239 pass the dummy, 240..255 a held reference. A stray AddRef or Release on a
        // held object would show in a later count check.
        const int other = outerMode >= 240 ? PickReference(true, true) : -1;
        outer = other >= 0 ? static_cast<IUnknown*>(references_[size_t(other)].pointer) : &dummy;
    }
    void* out = reinterpret_cast<void*>(uintptr_t{0x5EED});
    Trace("factory%d->CreateInstance(%s, %s, %s)\n", r.owner, outer ? "outer" : "nullptr", iidName,
          withOut ? "&out" : "nullptr");
    const HRESULT s = Call(true, "CreateInstance", [&] {
        return factories_.at(r.owner).pointer->CreateInstance(outer, iid, withOut ? &out : nullptr);
    });
    const bool unknown = Same(iid, IID_IUnknown);
    const bool palette = Same(iid, IID_IPaletteNoiseEffect);
    const bool displacement = Same(iid, IID_IDisplacementEffect);
    // The host is allocated before the interface is looked up, so an unknown id with plan 1 gives
    // E_OUTOFMEMORY, not E_NOINTERFACE. Plans 2 and 3 hit the effect's allocations, and for
    // IID_IUnknown they change nothing.
    HRESULT expected = S_OK;
    if (!withOut)
        expected = E_POINTER;
    else if (outer)
        expected = CLASS_E_NOAGGREGATION;
    else if (Fails(1))
        expected = E_OUTOFMEMORY;  // the host
    else if (!unknown && !palette && !displacement)
        expected = E_NOINTERFACE;
    else if (!unknown && (Fails(2) || Fails(3)))
        expected = E_NOINTERFACE;  // the effect object or its lattice
    ExpectStatus("CreateInstance", s, expected);
    GLINTFX_FUZZ_CHECK(dummy.count == 1 && dummy.queries == 0,
                       "CreateInstance used the outer object");
    if (withOut && expected != S_OK) GLINTFX_FUZZ_CHECK(out == nullptr, "*out not null");
    // A refusal adds nothing to the model, even where a host had already been made. CheckModule
    // then fails if that host is still alive.
    if (expected != S_OK) return;
    GLINTFX_FUZZ_CHECK(out != nullptr, "CreateInstance gave no object");
    const int host = nextId_++;
    // One reference, whichever interface was asked for. When an effect came back, the host's own
    // pointer stays unknown until a query for IID_IUnknown.
    hosts_[host].count = 1;
    if (unknown) {
        hosts_[host].pointer = static_cast<IUnknown*>(out);
        references_.push_back({Kind::Host, out, host});
    } else {
        MakeEffect(palette ? Kind::Palette : Kind::Displacement, host, out);
    }
}

// The lock belongs to the module, not to the factory it goes through, so it stays when that
// factory is released.
void ServerRun::LockServer(int ref) {
    const bool lock = in_.Bool();
    const Reference r = references_[size_t(ref)];
    Trace("factory%d->LockServer(%s)\n", r.owner, lock ? "TRUE" : "FALSE");
    const HRESULT s =
        Call(false, "LockServer", [&] { return factories_.at(r.owner).pointer->LockServer(lock); });
    lockCount_ += lock ? 1 : -1;
    ExpectStatus("LockServer", s, S_OK);
}

// The reference may be to a host or to one of its effects; both must answer alike. A query for an
// effect interface makes a new object each time, even through an effect of the same kind.
void ServerRun::HostQueryInterface(int ref) {
    const char* iidName;
    const GUID iid = ChooseId(&iidName);
    const bool withOut = in_.Byte() < 232;
    const Reference r = references_[size_t(ref)];
    void* out = reinterpret_cast<void*>(uintptr_t{0x5EED});
    Trace("%s(of %d)->QueryInterface(%s, %s)\n", KindName(r.kind), r.owner, iidName,
          withOut ? "&out" : "nullptr");
    const HRESULT s = Call(true, "QueryInterface", [&] {
        return static_cast<IUnknown*>(r.pointer)->QueryInterface(iid, withOut ? &out : nullptr);
    });
    const bool unknown = Same(iid, IID_IUnknown);
    const bool palette = Same(iid, IID_IPaletteNoiseEffect);
    const bool displacement = Same(iid, IID_IDisplacementEffect);
    // The host already exists, so the effect object and its lattice are allocations 1 and 2 here,
    // against 2 and 3 in CreateInstance.
    HRESULT expected = S_OK;
    if (!withOut)
        expected = E_POINTER;
    else if (!unknown && !palette && !displacement)
        expected = E_NOINTERFACE;
    else if (!unknown && (Fails(1) || Fails(2)))
        expected = E_NOINTERFACE;  // no memory for the effect object or its lattice
    ExpectStatus("QueryInterface", s, expected);
    if (expected == E_NOINTERFACE) GLINTFX_FUZZ_CHECK(out == nullptr, "*out not null");
    if (expected != S_OK) return;
    HostModel& host = hosts_.at(r.owner);
    ++host.count;
    if (unknown) {
        // Every way to IID_IUnknown leads to the same host.
        if (!host.pointer) host.pointer = static_cast<IUnknown*>(out);
        GLINTFX_FUZZ_CHECK(out == host.pointer, "IID_IUnknown gave another object than the host");
        references_.push_back({Kind::Host, out, r.owner});
    } else {
        MakeEffect(palette ? Kind::Palette : Kind::Displacement, r.owner, out);
    }
}

// Reads the amplitudes before setting new ones, so each call verifies what the previous one on the
// same object stored, or the defaults.
void ServerRun::UseEffect(int ref) {
    const Reference r = references_[size_t(ref)];
    if (r.kind == Kind::Host) return;
    EffectModel& e = effects_.at(r.pointer);
    // Both values are drawn even for a palette effect, which uses only the first. They stay within
    // the accepted 0..32, so S_OK is expected.
    const int32_t a = in_.InRange(0, 32), b = in_.InRange(0, 32);
    if (r.kind == Kind::Palette) {
        auto* fx = static_cast<IPaletteNoiseEffect*>(r.pointer);
        // Outside 0..32, so a getter that returns S_OK without writing is caught.
        int32_t now = -1;
        Trace("palette(of %d)->GetAmplitude(&a); SetAmplitude(%d)\n", r.owner, a);
        ExpectStatus("GetAmplitude",
                     Call(false, "GetAmplitude", [&] { return fx->GetAmplitude(&now); }), S_OK);
        GLINTFX_FUZZ_CHECK(now == e.amplitude[0], "palette amplitude %d, expected %d", now,
                           e.amplitude[0]);
        ExpectStatus("SetAmplitude",
                     Call(false, "SetAmplitude", [&] { return fx->SetAmplitude(a); }), S_OK);
        e.amplitude[0] = a;
    } else {
        auto* fx = static_cast<IDisplacementEffect*>(r.pointer);
        int32_t u = -1, v = -1;
        Trace("displacement(of %d)->GetAmplitude(&u, &v); SetAmplitude(%d, %d)\n", r.owner, a, b);
        ExpectStatus("GetAmplitude",
                     Call(false, "GetAmplitude", [&] { return fx->GetAmplitude(&u, &v); }), S_OK);
        // The two amplitudes are drawn independently, so a server that swaps the axes fails here
        // as soon as they differ.
        GLINTFX_FUZZ_CHECK(u == e.amplitude[0] && v == e.amplitude[1],
                           "displacement amplitudes %d, %d, expected %d, %d", u, v, e.amplitude[0],
                           e.amplitude[1]);
        ExpectStatus("SetAmplitude",
                     Call(false, "SetAmplitude", [&] { return fx->SetAmplitude(a, b); }), S_OK);
        e.amplitude[0] = a;
        e.amplitude[1] = b;
    }
}

void ServerRun::CanUnloadNow() {
    Trace("DllCanUnloadNow()\n");
    const HRESULT s = Call(false, "DllCanUnloadNow", [] { return DllCanUnloadNow(); });
    // Held factories don't keep the module busy: a client with nothing but a factory must get
    // S_OK. A negative lock count does keep it busy.
    const bool busy = lockCount_ != 0 || !hosts_.empty();
    ExpectStatus("DllCanUnloadNow", s, busy ? S_FALSE : S_OK);
}

void ServerRun::Step(uint32_t plan) {
    const int32_t op = in_.InRange(0, 11);
    failPlan_ = plan;
    // Cancelled before a new plan is set, so a failure left from an earlier operation cannot
    // strike this one.
    AllocationGate::CancelFailure();
    if (plan) AllocationGate::FailInNextCall(plan);
    const bool room = references_.size() < kMaxReferences;
    switch (op) {
        case 0:
            if (room) GetClassObject();
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            const int ref = PickReference(true, false);
            // Releasing (3) and LockServer (5) are allowed with a full list because they add no
            // reference.
            if (ref < 0 || (!room && (op == 1 || op == 2 || op == 4))) break;
            if (op == 1) FactoryQueryInterface(ref);
            if (op == 2) AddRef(ref);
            if (op == 3) Release(ref);
            if (op == 4) CreateInstance(ref);
            if (op == 5) LockServer(ref);
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            const int ref = PickReference(false, true);
            // Likewise, Release (8) and UseEffect (9) go on when the list is full.
            if (ref < 0 || (!room && (op == 6 || op == 7))) break;
            if (op == 6) HostQueryInterface(ref);
            if (op == 7) AddRef(ref);
            if (op == 8) Release(ref);
            if (op == 9) UseEffect(ref);
            break;
        }
        case 10:
            CanUnloadNow();
            break;
        default: {
            // The n-th allocation of the next operation fails.
            const uint32_t n = static_cast<uint32_t>(in_.InRange(1, 3));
            Trace("FailAllocationInNextCall(%u);\n", n);
            // The operation it applies to follows at once.
            if (in_.More()) Step(n);
            // The operation may have allocated less than n times or been skipped, which leaves the
            // plan pending. If the nested step drew another plan, that one replaced this.
            AllocationGate::CancelFailure();
            // No CheckModule here: the nested Step has made it, or nothing was called.
            return;
        }
    }
    CheckModule();
}

void ServerRun::ReleaseAll() {
    // The last Step may have left a plan in force, and no release here may meet a failure.
    failPlan_ = 0;
    AllocationGate::CancelFailure();
    while (!references_.empty()) Release(int(references_.size()) - 1);
    // Run before the locks are undone: with no host left, LiveObjectCount must be 0 while
    // ModuleLockCount still equals lockCount_.
    CheckModule();
    // Undo the LockServer calls through a factory of its own.
    if (lockCount_ != 0) {
        // All references are gone by now, so a new factory is needed to reach LockServer.
        void* out = nullptr;
        ExpectStatus("DllGetClassObject",
                     DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &out), S_OK);
        auto* factory = static_cast<IClassFactory*>(out);
        // One of the two loops runs: 3 outstanding locks take three unlocks, and -2 takes two
        // locks.
        for (; lockCount_ > 0; --lockCount_) factory->LockServer(0);
        for (; lockCount_ < 0; ++lockCount_) factory->LockServer(1);
        GLINTFX_FUZZ_CHECK(factory->Release() == 0, "the last factory reference did not free it");
    }
    CheckModule();
    // With no host and no lock left the module must agree to unload, which is also the state the
    // next input starts from.
    ExpectStatus("DllCanUnloadNow", DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace glint::fuzz

// Runs once, before the first input, so that the attach work is done when the exports are called.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader's part: the module is linked in, not loaded.
    DllMain(nullptr, glint::platform::kProcessAttach, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glint::fuzz;
    Decoder in(data, size);
    AllocationGate::CancelFailure();
    ServerRun run(in);
    // Stops after 256 steps or at the end of the data. An operation nested under a failure plan is
    // part of its outer step and not counted separately.
    for (int i = 0; i < kMaxOperations && in.More(); ++i) run.Step();
    run.ReleaseAll();
    return 0;
}
