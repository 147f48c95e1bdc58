// What both effect objects share: their leading fields, the forwarding of the
// three IUnknown operations to the controlling unknown, and the two format getters.
//
// The object's memory belongs to the host that made it (hosted_effect.h): Release
// only forwards, and the host frees the object together with itself. An object
// made outside a host, as a test may make one, belongs to whoever made it.
#pragma once

#include <new>

#include "effects/hosted_effect.h"
#include "glintfx.h"
#include "noise/noise.h"
#include "platform/recursive_lock.h"

namespace glint {

// The interface's vtable pointer comes first (the object is the interface), then
// the shared fields. The one virtual function added here, the destructor, lands
// after the interface's last slot, so the slot order that clients see is intact.
template <class Interface>
class EffectObject : public Interface {
  public:
    explicit EffectObject(IUnknown* outer)
        : controllingUnknown(outer), lattice(new (std::nothrow) NoiseLattice()) {}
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
    // The Release that brings a host's count to 0 frees this object along with the
    // host, so nothing of the object is touched after the call.
    ULONG STDMETHODCALLTYPE Release() override { return controllingUnknown->Release(); }

    HRESULT STDMETHODCALLTYPE GetSourceFormat(int32_t* width, int32_t* height,
                                              int32_t* depth) override {
        const platform::LockGuard hold(objectLock);
        if (width) *width = sourceWidth;
        if (height) *height = sourceHeight;
        if (depth) *depth = sourceDepth;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(int32_t* width, int32_t* height,
                                              int32_t* depth) override {
        const platform::LockGuard hold(objectLock);
        if (width) *width = outputWidth;
        if (height) *height = outputHeight;
        if (depth) *depth = outputDepth;
        return S_OK;
    }

    // Makes an Effect for a host and links it into the host's list: the body of
    // MakePaletteNoiseEffect and MakeDisplacementEffect.
    template <class Effect>
    static IUnknown* MakeHosted(IUnknown* outer, HostedEffectLink*& hosted) {
        Effect* effect = new (std::nothrow) Effect(outer);
        if (!effect) return nullptr;
        if (!effect->Constructed()) {
            delete effect;
            return nullptr;
        }
        EffectObject& base = *effect;
        base.hostedLink.next = hosted;
        hosted = &base.hostedLink;
        return effect;
    }

  protected:
    // SetRect's checks, shared by both effects: 0 <= left <= right <= outputWidth
    // and 0 <= top <= bottom <= outputHeight.
    bool RectFitsOutput(const GlintRect& r) const {
        return r.left >= 0 && r.right <= outputWidth && r.top >= 0 && r.bottom <= outputHeight &&
               r.left <= r.right && r.top <= r.bottom;
    }

    IUnknown* const controllingUnknown;
    NoiseLattice* const lattice;  // zeroed until the first Initialize
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t sourceDepth = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t outputDepth = 0;
    // Serialises every operation of the object but the three IUnknown ones (which
    // go to the host and its module lock): one object may be called from any
    // thread, and calls from two threads at once run one after the other.
    platform::ObjectLock objectLock;

  private:
    static void DestroyHosted(void* object) { delete static_cast<EffectObject*>(object); }
    HostedEffectLink hostedLink{nullptr, this, &DestroyHosted};
};

}  // namespace glint
