// A small controlling unknown for effect objects made outside a host: it counts
// AddRef and Release and records the last query, so that the forwarding of the
// effects' IUnknown operations can be observed.
#pragma once

#include <cstring>

#include "glintfx.h"

namespace glint::test {

class CountingUnknown : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        ++queries;
        lastIid = iid;
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }

    long count = 1;  // the reference that the test's effect object stands for
    int queries = 0;
    IID lastIid{};
};

}  // namespace glint::test
