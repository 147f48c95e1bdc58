/*
 * Obtains an effect interface through COM: the server's class factory makes a host object, and the
 * host is queried for the requested interface.
 */
#include "plugins/frei0r/effect_client.h"

#include "server/exports.h"

namespace glint::f0r {

HRESULT CreateEffect(REFIID iid, void** out) {
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IUnknown* host = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host));
    factory->Release();
    if (FAILED(hr)) return hr;
    hr = host->QueryInterface(iid, out);
    // Released whether or not the query succeeded; on success the caller's reference in *out
    // remains.
    host->Release();
    return hr;
}

}  // namespace glint::f0r
