// The class factory of CLSID_GlintEffects: each CreateInstance makes a new
// EffectHost and queries it for the interface the client asked for. QueryInterface
// and CreateInstance refuse a null out pointer with E_POINTER; otherwise they set
// it to null before anything else.
#pragma once

#include <atomic>
#include <cstdint>

#include "glintfx.h"

namespace glint {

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
    ~EffectClassFactory() = default;  // only Release frees a factory

    // Starts at 0; the creator's AddRef makes it 1. Taken by no lock, so atomic: a
    // factory may be shared between threads (the class is registered "Both").
    std::atomic<int32_t> count{0};
};

}  // namespace glint
