// CGDisplayQVJ: the display's information dictionary and the dictionary-based modes.
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsLib.h>

#include "bridge/values.h"
#include "display/display.h"
#include "plugin/arrays.h"
#include "plugin/booleans.h"
#include "plugin/classes.h"
#include "plugin/deprecated.h"
#include "plugin/owned.h"

// Goes from display ID to I/O Kit service port to dictionary. The dictionary comes under the
// create rule, hence Adopt: CFRef gives the reference up on both returns, and only after
// NewHostDictionary has read it.
REALobject GetInfo(REALobject display) {
  CFRef<CFDictionaryRef> info = CFRef<CFDictionaryRef>::Adopt(
      IODisplayCreateInfoDictionary(CGDisplayIOServicePort(DisplayID(display)), 0));
  if (!info) return nullptr;
  return NewHostDictionary(info.Get()).Take();
}

// Quartz keeps the array and its dictionaries.
REALarray rbCGDisplayAvailableModes(REALobject display) {
  // The two failures differ for a script: nil when the host makes no array, an empty array when
  // Quartz has no list.
  ObjectArray array;
  if (!array) return nullptr;
  QVJ_DEPRECATED_USE_BEGIN
  CFArrayRef modes = CGDisplayAvailableModes(DisplayID(display));
  QVJ_DEPRECATED_USE_END
  if (modes == nullptr) return array.Take();
  for (CFIndex i = 0; i < CFArrayGetCount(modes); ++i) {
    // A null entry is skipped, so the script's array can be shorter than Quartz's and its indexes
    // need not match.
    auto mode = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, i));
    if (mode != nullptr) array.Append(NewHostDictionary(mode));
  }
  return array.Take();
}

REALobject rbCGDisplayCurrentMode(REALobject display) {
  QVJ_DEPRECATED_USE_BEGIN
  return NewHostDictionary(CGDisplayCurrentMode(DisplayID(display))).Take();
  QVJ_DEPRECATED_USE_END
}

namespace {

// Quartz writes a 32-bit flag. It goes back before the result is looked at, so it is there
// whatever Quartz answered. Quartz keeps the mode.
template <typename Query>
REALobject BestMode(RBBoolean* exactMatch, Query query) {
  // Starts from the caller's value, so a query that writes nothing hands the same truth value
  // back.
  boolean_t exact = QuartzBoolean(*exactMatch);
  CFDictionaryRef mode = query(&exact);
  *exactMatch = HostBoolean(exact);
  return NewHostDictionary(mode).Take();
}

}  // namespace

REALobject rbCGDisplayBestModeForParameters(REALobject display, int32_t bitsPerPixel, int32_t width,
                                            int32_t height, RBBoolean* exactMatch) {
  // Capturing by reference is sound because BestMode runs the query before it returns and does not
  // store it.
  return BestMode(exactMatch, [&](boolean_t* exact) {
    QVJ_DEPRECATED_USE_BEGIN
    return CGDisplayBestModeForParameters(DisplayID(display), static_cast<size_t>(bitsPerPixel),
                                          static_cast<size_t>(width), static_cast<size_t>(height), exact);
    QVJ_DEPRECATED_USE_END
  });
}

// The rate arrives as an integer and is widened to Quartz's floating-point type, so a script can
// ask for 59 or 60 but not 59.94.
REALobject rbCGDisplayBestModeForParametersAndRefreshRate(REALobject display, int32_t bitsPerPixel,
                                                          int32_t width, int32_t height, int32_t refreshRate,
                                                          RBBoolean* exactMatch) {
  return BestMode(exactMatch, [&](boolean_t* exact) {
    QVJ_DEPRECATED_USE_BEGIN
    return CGDisplayBestModeForParametersAndRefreshRate(
        DisplayID(display), static_cast<size_t>(bitsPerPixel), static_cast<size_t>(width),
        static_cast<size_t>(height), static_cast<CGRefreshRate>(refreshRate), exact);
    QVJ_DEPRECATED_USE_END
  });
}

// No search honours a property name: the method answers nil and reads no argument.
REALobject rbCGDisplayBestModeForParametersAndRefreshRateWithProperty(REALobject, int32_t, int32_t, int32_t,
                                                                      int32_t, REALstring, RBBoolean*) {
  return nullptr;
}

// Builds a Core Foundation dictionary from the script's one and holds it until Quartz has
// answered. When none can be built, kNoCall comes back and Quartz is not asked, so the display
// keeps its mode.
int32_t rbCGDisplaySwitchToMode(REALobject display, REALobject mode) {
  CFRef<CFMutableDictionaryRef> dictionary = NewCFDictionary(mode);
  if (!dictionary) return kNoCall;
  QVJ_DEPRECATED_USE_BEGIN
  return CGDisplaySwitchToMode(DisplayID(display), dictionary.Get());
  QVJ_DEPRECATED_USE_END
}
