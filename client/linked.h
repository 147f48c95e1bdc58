// A server linked into the program (the frei0r filters, the playground's module):
// its two exports as the public header's types, and a Server that uses them.
// Include it only where the server is linked in; the program starts the server
// itself (the load hook, or DllMain).
#ifndef GLINTFX_CLIENT_LINKED_H
#define GLINTFX_CLIENT_LINKED_H

#include "client/server.h"
#include "glintfx.h"

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow();

namespace glint::client {

inline void UseLinkedServer(Server& server) {
    server.Linked(DllGetClassObject, DllCanUnloadNow);
}

}  // namespace glint::client

#endif
