/*
 * Passes the loader's and COM's calls on to the module's shared state. Attach and detach bracket
 * the life of ModuleLock, a class request ends in a new factory, and the unload query only reads
 * the two counters, without taking the lock.
 */
#include "server/exports.h"

#include <new>

#include "server/class_factory.h"
#include "server/module.h"
#include "server/registration.h"

extern "C" BOOL GLINTFX_ENTRY_CALL DllMain(glint::platform::ModuleHandle /*module*/,
                                           glint::platform::EntryReason reason,
                                           void* /*reserved*/) {
    if (reason == glint::platform::kProcessAttach)
        glint::ModuleLock.Initialize();
    else if (reason == glint::platform::kProcessDetach)
        glint::ModuleLock.Delete();
    return 1;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return glint::WriteClassRegistration();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return glint::RemoveClassRegistration();
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    using namespace glint;
    // The checks run in this order, so a wrong class id or interface is reported even when out is
    // null.
    if (!SameGuid(clsid, CLSID_GlintEffects)) return CLASS_E_CLASSNOTAVAILABLE;
    if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IClassFactory)) return E_NOINTERFACE;
    if (!out) return E_POINTER;
    EffectClassFactory* factory = new (std::nothrow) EffectClassFactory();
    *out = static_cast<IClassFactory*>(factory);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    using namespace glint;
    // Two separate loads, not one snapshot; a negative lock count also answers S_FALSE.
    const bool locked = ModuleLockCount.load(std::memory_order_acquire) != 0;
    const bool live = LiveObjectCount.load(std::memory_order_acquire) != 0;
    return locked || live ? S_FALSE : S_OK;
}
