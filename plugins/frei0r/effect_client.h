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

}  // namespace glint::f0r
