// The registry form of a GUID, "{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}", in UTF-16.
#pragma once

#include <cstdint>

#include "glintfx.h"

namespace glint::platform {

// Characters of the registry form including its terminator.
constexpr int kGuidTextUnits = 39;

// Writes the text form of guid (upper-case hexadecimal, braces included) and a
// terminating zero into units, which holds capacity UTF-16 units. Returns the
// number of units written including the terminator, or 0 when capacity is too
// small (then nothing is written). On Windows this is StringFromGUID2.
int GuidToText(const GUID& guid, uint16_t* units, int capacity);

}  // namespace glint::platform
