// How the filters obtain their effect objects: through the server's class
// factory and an effect host, exactly as any client of the server does.
#pragma once

#include <cstdint>

#include "glintfx.h"

namespace glint::f0r {

// DllGetClassObject(CLSID_GlintEffects) -> factory -> CreateInstance (a host) ->
// QueryInterface(iid) on the host. On success *out holds the one reference to a
// new effect object with default settings; the factory and the host's own
// reference are released again (the effect's reference keeps the host alive).
HRESULT CreateEffect(REFIID iid, void** out);

// Seeds the effect. The native library draws each lattice from a generator of
// that call's own and leaves the process's rand() alone, so instances (of this
// plugin or any other) may seed on several threads at once without a lock.
template <class Effect>
HRESULT InitializeEffect(Effect* effect, uint32_t seed, int32_t effectType) {
    return effect->Initialize(seed, effectType, 0);
}

}  // namespace glint::f0r
