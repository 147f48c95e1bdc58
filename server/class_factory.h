// The class factory of CLSID_GlintEffects: each CreateInstance makes a new
// EffectHost and queries it for the interface the client asked for. QueryInterface
// and CreateInstance refuse a null out pointer with E_POINTER; otherwise they set
// it to null before anything else.
#pragma once

#include <atomic>
#include <cstdint>

#include "glintfx.h"

namespace glint {

struct ReferenceCountTestPeer;

class EffectClassFactory final : public IClassFactory {
  public:
    EffectClassFactory() = default;
    EffectClassFactory(const EffectClassFactory&) = delete;
    EffectClassFactory& operator=(const EffectClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    friend struct ReferenceCountTestPeer;  // tests reach counts near 2^31 without 2^31 calls
    ~EffectClassFactory() = default;       // only Release frees a factory

    // Starts at 0; the creator's AddRef makes it 1. Taken by no lock, so atomic: a
    // factory may be shared between threads (the class is registered "Both").
    // Unsigned, as COM's counts are: it wraps at 2^32 instead of overflowing.
    std::atomic<ULONG> count{0};
};

}  // namespace glint
