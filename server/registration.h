// Self-registration of CLSID_GlintEffects in the registry (platform/registry.h).
#pragma once

#include "glintfx.h"

namespace glint {

// Writes the class key and its server key; S_OK or SELFREG_E_CLASS.
HRESULT WriteClassRegistration();

// Deletes the server key, the class key and the product key; S_OK or
// SELFREG_E_CLASS.
HRESULT RemoveClassRegistration();

// The registry form of CLSID_GlintEffects as 8-bit text with its terminator,
// "{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}", into a buffer of kClassIdTextBytes.
// False when the system gives no text form.
constexpr int kClassIdTextBytes = 80;
bool ClassIdText(char (&text)[kClassIdTextBytes]);

}  // namespace glint
