// The object of class CLSID_GlintEffects. It implements only IUnknown; each query
// for an effect interface makes a new effect object with default settings, and
// every reference to the host or to any effect object it made is one count on the
// host. QueryInterface refuses a null out pointer with E_POINTER. AddRef and
// Release return the count as it stood when they changed it, taken under
// ModuleLock: read afterwards, it could belong to a host that another thread has
// freed in between.
//
// Reclaiming: the effect objects keep no count of their own, so an effect object
// whose references were all released cannot be told apart from one still in use
// while the host lives. The host therefore keeps every effect object it made in a
// list and frees them all when its own count reaches 0, whichever interface the
// last Release came through. Until then none of them is freed, so every pointer a
// client still holds stays valid; a client that keeps one host and queries it
// again and again accumulates effect objects until it releases the host.
#pragma once

#include <cstdint>

#include "glintfx.h"
#include "effects/hosted_effect.h"

namespace glint {

class EffectClassFactory;
struct ReferenceCountTestPeer;

class EffectHost final : public IUnknown {
  public:
    EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

  private:
    friend class EffectClassFactory;       // frees a host that no reference ever counted on
    friend struct ReferenceCountTestPeer;  // tests reach counts near 2^31 without 2^31 calls
    ~EffectHost();

    // Unsigned 32-bit, as COM's ULONG: past 2^31 references it goes on counting.
    ULONG count = 0;                      // under ModuleLock
    IUnknown* const controllingUnknown;   // always the host: aggregation is refused
    HostedEffectLink* effects = nullptr;  // made by this host; under ModuleLock
};

}  // namespace glint
