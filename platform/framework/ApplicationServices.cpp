// The stand-in ApplicationServices framework: exports the functions the plug-in finds by
// name, and forwards them into the platform library.
#include "quartz/quartz.h"

extern "C" {

__attribute__((visibility("default"))) size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode) {
  return PlatformDisplayModeGetPixelWidth(mode);
}

__attribute__((visibility("default"))) size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode) {
  return PlatformDisplayModeGetPixelHeight(mode);
}

}  // extern "C"
