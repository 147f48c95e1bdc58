#include "server/effect_host.h"

#include <new>

#include "effects/hosted_effect.h"
#include "server/module.h"

namespace glint {

EffectHost::EffectHost() : controllingUnknown(this) {}

EffectHost::~EffectHost() {
    // The count is 0: no client can reach any of these objects any more.
    HostedEffectLink* link = effects;
    while (link) {
        HostedEffectLink* const next = link->next;
        link->destroy(link->object);
        link = next;
    }
}

HRESULT STDMETHODCALLTYPE EffectHost::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    platform::LockGuard hold(ModuleLock);
    IUnknown* found = nullptr;
    if (SameGuid(iid, IID_IUnknown))
        found = this;
    else if (SameGuid(iid, IID_IPaletteNoiseEffect))
        found = MakePaletteNoiseEffect(controllingUnknown, effects);
    else if (SameGuid(iid, IID_IDisplacementEffect))
        found = MakeDisplacementEffect(controllingUnknown, effects);
    if (!found) return E_NOINTERFACE;  // also when an effect object could not be made
    // The forwarding AddRef of a new effect object reaches the host's AddRef,
    // which enters ModuleLock again.
    found->AddRef();
    *out = found;
    return S_OK;
}

ULONG STDMETHODCALLTYPE EffectHost::AddRef() {
    ULONG now;
    {
        platform::LockGuard hold(ModuleLock);
        LiveObjectCount.fetch_add(1, std::memory_order_relaxed);
        now = ++count;
    }
    return now;
}

ULONG STDMETHODCALLTYPE EffectHost::Release() {
    // The count is taken while the lock is held: once it is left another thread
    // may release the last reference and free the host.
    ULONG remaining;
    {
        platform::LockGuard hold(ModuleLock);
        LiveObjectCount.fetch_sub(1, std::memory_order_relaxed);
        remaining = --count;
    }
    if (remaining == 0) delete this;
    return remaining;
}

}  // namespace glint
