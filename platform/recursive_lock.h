// A lock that its owner may enter again: the effect host's QueryInterface holds
// the module lock while it calls AddRef, which enters it once more.
//
// It has no constructor or destructor of its own: the module's entry point
// initialises it when the module is loaded and deletes it when it is unloaded, so
// its lifetime is the module's and not that of the C++ static objects.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace glint::platform {

class RecursiveLock {
  public:
    void Initialize();
    void Delete();
    void Enter();
    void Leave();

  private:
#ifdef _WIN32
    CRITICAL_SECTION section;
#else
    std::recursive_mutex& Mutex();
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
#endif
};

// A RecursiveLock that lives as long as the object that holds it: each effect
// object's own lock. Re-entrant because an effect's SetOutputFormat calls its
// SetRect through the interface, as a client would.
class ObjectLock : public RecursiveLock {
  public:
    ObjectLock() { Initialize(); }
    ~ObjectLock() { Delete(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
};

// Holds a RecursiveLock for one scope.
class LockGuard {
  public:
    explicit LockGuard(RecursiveLock& held) : lock(held) { lock.Enter(); }
    ~LockGuard() { lock.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    RecursiveLock& lock;
};

}  // namespace glint::platform
