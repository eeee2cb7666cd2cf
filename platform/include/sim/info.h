// Control of the I/O Kit stand-in's display information, for tests that need a dictionary
// of a particular shape to come out of IODisplayCreateInfoDictionary.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

namespace sim {

// From now on the display's information dictionary carries these entries too, over its own
// (the dictionary is retained; null takes them away). sim::Reset takes every one away.
void SetInfoExtras(uint32_t display, CFDictionaryRef extras);
void ClearInfoExtras();

}  // namespace sim
