// What both effect objects share: their leading fields, the forwarding of the
// three IUnknown operations to the controlling unknown, and the two format getters.
//
// An effect object keeps no reference count of its own. Every reference a client
// holds on it is a count on the host that made it, and the host frees every effect
// object it made when its own count reaches 0, whichever interface the last
// Release came through. So an effect object stays valid while any reference to it
// or to its host remains, and none outlives its host. An object made outside a
// host (host null, as in tests) frees itself when its controlling unknown's count
// reaches 0.
#pragma once

#include <new>

#include "glintfx.h"
#include "noise/noise.h"

namespace glint {

class EffectHost;

// The entry by which a host keeps the effect objects that it made: a singly linked
// list, changed only under ModuleLock, walked by the host's destructor.
struct HostedEffectLink {
    HostedEffectLink* next;
    void* object;
    void (*destroy)(void* object);
};

// The interface's vtable pointer comes first (the object is the interface), then
// the shared fields. The one virtual function added here, the destructor, lands
// after the interface's last slot, so the slot order that clients see is intact.
template <class Interface>
class EffectObject : public Interface {
  public:
    EffectObject(EffectHost* owner, IUnknown* outer)
        : host(owner), controllingUnknown(outer), lattice(new (std::nothrow) NoiseLattice()) {}
    virtual ~EffectObject() { delete lattice; }

    EffectObject(const EffectObject&) = delete;
    EffectObject& operator=(const EffectObject&) = delete;

    // False when the constructor could not allocate what the object owns; the host
    // then discards the object and reports the allocation failure.
    bool Constructed() const { return lattice != nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return controllingUnknown->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return controllingUnknown->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
        // Read before the call: the Release that brings a host's count to 0 frees
        // this object along with the host, so no member may be touched after it.
        const bool hosted = host != nullptr;
        const ULONG count = controllingUnknown->Release();
        if (count == 0 && !hosted) delete this;  // not owned by a host: free it here
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t* width, int32_t* height,
                                              int32_t* depth) override {
        if (width) *width = sourceWidth;
        if (height) *height = sourceHeight;
        if (depth) *depth = sourceDepth;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t* width, int32_t* height,
                                              int32_t* depth) override {
        if (width) *width = outputWidth;
        if (height) *height = outputHeight;
        if (depth) *depth = outputDepth;
        return S_OK;
    }

    // The host that made the object (null for an object made outside a host).
    EffectHost* Host() const { return host; }

  protected:
    // SetRect's checks, shared by both effects: 0 <= left <= right <= outputWidth
    // and 0 <= top <= bottom <= outputHeight.
    bool RectFitsOutput(const GlintRect& r) const {
        return r.left >= 0 && r.right <= outputWidth && r.top >= 0 && r.bottom <= outputHeight &&
               r.left <= r.right && r.top <= r.bottom;
    }

  protected:
    EffectHost* const host;
    IUnknown* const controllingUnknown;
    NoiseLattice* const lattice;  // zeroed until the first Initialize
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t sourceDepth = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t outputDepth = 0;

  private:
    friend class EffectHost;
    static void DestroyHosted(void* object) { delete static_cast<EffectObject*>(object); }
    HostedEffectLink hostedLink{nullptr, this, &DestroyHosted};
};

}  // namespace glint
