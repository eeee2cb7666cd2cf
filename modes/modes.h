// CGDisplayModeQVJ as the other areas meet it.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <REALplugin.h>
#include <stdint.h>

#include "plugin/host.h"

// The mode a CGDisplayModeQVJ holds, borrowed for as long as the object lives; a nil object,
// or one without a mode, gives null.
inline CGDisplayModeRef ModeOf(REALobject object) {
  return object != nullptr ? reinterpret_cast<CGDisplayModeRef>(static_cast<uintptr_t>(InstanceWord(object)))
                           : nullptr;
}
