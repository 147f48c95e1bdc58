// The module's entry point and its four exports. The exports are the module's
// only way in: glintfx.def (Windows) and libglintfx.map (native) export them by
// these plain names and nothing else.
#pragma once

#include "glintfx.h"
#include "platform/module_entry.h"

// Process attach initialises ModuleLock, process detach deletes it; thread
// attach and detach do nothing. Always TRUE.
extern "C" BOOL GLINTFX_ENTRY_CALL DllMain(glint::platform::ModuleHandle module,
                                           glint::platform::EntryReason reason, void* reserved);

// Writes HKEY_CLASSES_ROOT\CLSID\{class id} ("Orvane Glint Class") and its
// InprocServer32 key (the module's path, ThreadingModel "Both"). S_OK or
// SELFREG_E_CLASS; nothing is rolled back after a failure.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer();

// Deletes the two class keys and the product key
// HKEY_LOCAL_MACHINE\SOFTWARE\ORVANE\Orvane Lumaweave 1.5, which the product's
// installer creates. SELFREG_E_CLASS when any of them could not be deleted (also
// when the product key is absent); the product key is tried in any case.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer();

// A new class factory of CLSID_GlintEffects for IID_IClassFactory or IID_IUnknown;
// every call makes a new one. CLASS_E_CLASSNOTAVAILABLE or E_NOINTERFACE (out
// untouched), E_OUTOFMEMORY (out null), E_POINTER for a null out.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);

// S_OK when no host reference and no LockServer(TRUE) remains, else S_FALSE.
// Class factories do not keep the module loaded.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow();
