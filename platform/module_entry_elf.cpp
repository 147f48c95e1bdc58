// The native shared library's load and unload hooks: the dynamic linker runs them
// where the Windows loader would call DllMain, so the module starts and stops
// through the same entry point on both systems. Linked into every module that
// carries the server (libglintfx.so, the frei0r filters, the playground's modules);
// programs that link the server statically call DllMain themselves.
#include "glintfx.h"
#include "platform/module_entry.h"

extern "C" BOOL GLINTFX_ENTRY_CALL DllMain(glint::platform::ModuleHandle module,
                                           glint::platform::EntryReason reason, void* reserved);

namespace {

__attribute__((constructor)) void ModuleLoaded() {
    DllMain(nullptr, glint::platform::kProcessAttach, nullptr);
}
__attribute__((destructor)) void ModuleUnloaded() {
    DllMain(nullptr, glint::platform::kProcessDetach, nullptr);
}

}  // namespace
