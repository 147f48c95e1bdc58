// How the filters obtain their effect objects: through the client core, from the
// server linked into the plugin, exactly as any client of the server does.
#pragma once

#include <cstdint>

#include "client/com_ptr.h"
#include "client/linked.h"
#include "glintfx.h"

namespace glint::f0r {

// DllGetClassObject(CLSID_GlintEffects) -> factory -> CreateInstance (a host) ->
// QueryInterface on the host. On success *out holds the one reference to a new
// effect object with default settings (the effect's reference keeps the host).
template <class Interface>
bool CreateEffect(client::ComPtr<Interface>* out) {
    client::Server server;
    client::UseLinkedServer(server);
    return server.CreateEffect(out).empty();
}

// Seeds the effect. The native library draws each lattice from a generator of
// that call's own and leaves the process's rand() alone, so instances (of this
// plugin or any other) may seed on several threads at once without a lock.
template <class Effect>
HRESULT InitializeEffect(Effect* effect, uint32_t seed, int32_t effectType) {
    return effect->Initialize(seed, effectType, 0);
}

}  // namespace glint::f0r
