// State of the loaded module, from process attach to process detach.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "glintfx.h"
#include "platform/recursive_lock.h"

namespace glint {

// Serialises the operations of every EffectHost and the changes of
// LiveObjectCount. Re-entrant: a host's QueryInterface holds it while the AddRef
// it calls enters it again. DllMain initialises it at process attach and deletes
// it at process detach.
extern platform::RecursiveLock ModuleLock;

// Outstanding references on all hosts: every host AddRef raises it, every host
// Release lowers it, both under ModuleLock. Atomic so that DllCanUnloadNow, which
// takes no lock, reads it without a data race.
extern std::atomic<int32_t> LiveObjectCount;

// LockServer(TRUE) calls minus LockServer(FALSE) calls, with no lower bound.
// Changed without ModuleLock, hence atomic.
extern std::atomic<int32_t> ModuleLockCount;

// Class and interface ids are compared byte for byte.
inline bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace glint
