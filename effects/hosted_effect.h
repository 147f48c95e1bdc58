// How a host makes the effect objects and keeps them: the one thing of the
// effects that the server sees.
//
// An effect object keeps no reference count of its own. Every reference a client
// holds on it is a count on the host that made it, and the host frees every effect
// object it made when its own count reaches 0, whichever interface the last
// Release came through. So an effect object stays valid while any reference to it
// or to its host remains, and none outlives its host.
#pragma once

#include "glintfx.h"

namespace glint {

// The entry by which a host keeps the effect objects that it made: a singly linked
// list, changed only under ModuleLock, walked by the host's destructor.
struct HostedEffectLink {
    HostedEffectLink* next;
    void* object;
    void (*destroy)(void* object);
};

// Each makes a new effect object with its default settings for a host, whose
// controlling unknown receives the object's IUnknown operations, and puts it at
// the front of the host's list `hosted`. Null, with the list unchanged, when the object or what it
// owns could not be allocated. The object is returned without a reference.
IUnknown* MakePaletteNoiseEffect(IUnknown* controllingUnknown, HostedEffectLink*& hosted);
IUnknown* MakeDisplacementEffect(IUnknown* controllingUnknown, HostedEffectLink*& hosted);

}  // namespace glint
