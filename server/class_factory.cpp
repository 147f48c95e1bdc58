/*
 * Creates EffectHost objects for COM clients and manages the factory's own lifetime. Release
 * deletes the factory when its count reaches 0, so it must be allocated with new and referenced
 * before use. LockServer changes only the module's lock count, not the factory's.
 */
#include "server/class_factory.h"

#include <new>

#include "server/effect_host.h"
#include "server/module.h"

namespace glint {

HRESULT STDMETHODCALLTYPE EffectClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE EffectClassFactory::AddRef() {
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE EffectClassFactory::Release() {
    // fetch_sub returns the old count, hence the - 1. Acquire-release order makes other threads'
    // earlier work on the factory visible before the delete.
    const ULONG remaining = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT STDMETHODCALLTYPE EffectClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                             void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    EffectHost* host = new (std::nothrow) EffectHost();
    if (!host) return E_OUTOFMEMORY;
    // On success this call's AddRef is the client's reference, so none is added here.
    const HRESULT status = host->QueryInterface(iid, out);
    if (status != S_OK) {
        // Nothing counts on the host yet (no AddRef happened), so it is freed
        // directly and LiveObjectCount is untouched.
        *out = nullptr;
        delete host;
        return status;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EffectClassFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleLockCount.fetch_add(1, std::memory_order_relaxed);
    else
        ModuleLockCount.fetch_sub(1, std::memory_order_relaxed);
    return S_OK;
}

}  // namespace glint
