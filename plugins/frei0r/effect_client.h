// How the filters obtain their effect objects: through the server's class
// factory and an effect host, exactly as any client of the server does.
#pragma once

#include <cstdint>
#include <mutex>

#include "glintfx.h"

namespace glint::f0r {

// DllGetClassObject(CLSID_GlintEffects) -> factory -> CreateInstance (a host) ->
// QueryInterface(iid) on the host. On success *out holds the one reference to a
// new effect object with default settings; the factory and the host's own
// reference are released again (the effect's reference keeps the host alive).
HRESULT CreateEffect(REFIID iid, void** out);

// Initialize reseeds the C library's process-wide generator and draws the
// lattice from it, so two effects seeding at once would interleave their draws
// and get other lattices. Every Initialize of this plugin runs under this lock.
std::mutex& SeedLock();

template <class Effect>
HRESULT InitializeEffect(Effect* effect, uint32_t seed, int32_t effectType) {
    std::lock_guard<std::mutex> guard(SeedLock());
    return effect->Initialize(seed, effectType, 0);
}

}  // namespace glint::f0r
