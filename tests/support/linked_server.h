// The server linked into a test program, started and stopped the way a program
// that links it statically does (DllMain's process attach and detach), and its
// exports for the client core's Server::Linked.
#pragma once

#include "glintfx.h"

namespace glint::test {

void StartLinkedServer();
void StopLinkedServer();
GlintDllGetClassObjectFn LinkedGetClassObject();
GlintDllCanUnloadNowFn LinkedCanUnloadNow();

}  // namespace glint::test
