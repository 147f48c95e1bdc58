// What the concurrency suites share: a host made through the exports, as a
// client makes one, and a hash that stands for a whole frame.
#pragma once

#include <cstdint>
#include <vector>

#include "server/exports.h"
#include "server/module.h"

namespace glint::test {

// FNV-1a over the frame's words.
inline uint64_t Hash(const std::vector<uint32_t>& words) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t w : words) {
        h ^= w;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A new host from the class factory, or null.
inline IUnknown* NewHost() {
    void* factory = nullptr;
    if (DllGetClassObject(CLSID_GlintEffects, IID_IClassFactory, &factory) != S_OK) return nullptr;
    auto* f = static_cast<IClassFactory*>(factory);
    void* host = nullptr;
    const HRESULT status = f->CreateInstance(nullptr, IID_IUnknown, &host);
    f->Release();
    return status == S_OK ? static_cast<IUnknown*>(host) : nullptr;
}

}  // namespace glint::test
