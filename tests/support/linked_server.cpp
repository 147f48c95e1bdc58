/*
 * Stands in for the loader when the server is linked statically: attach and detach reach DllMain
 * as plain calls, exports as plain function addresses.
 */
#include "tests/support/linked_server.h"

#include "server/exports.h"

namespace glint::test {

void StartLinkedServer() {
    DllMain(nullptr, platform::kProcessAttach, nullptr);
}
void StopLinkedServer() {
    DllMain(nullptr, platform::kProcessDetach, nullptr);
}
GlintDllGetClassObjectFn LinkedGetClassObject() {
    return DllGetClassObject;
}
GlintDllCanUnloadNowFn LinkedCanUnloadNow() {
    return DllCanUnloadNow;
}

}  // namespace glint::test
