/*
 * Defines the module-wide lock and two counters, both starting at zero.
 */
#include "server/module.h"

namespace glint {

platform::RecursiveLock ModuleLock;
std::atomic<int32_t> LiveObjectCount{0};
std::atomic<int32_t> ModuleLockCount{0};

}  // namespace glint
