// The stand-in ApplicationServices framework: exports the functions and constants the
// plug-in finds by name, and forwards them into the platform library.
#include "quartz/quartz.h"

extern "C" {

__attribute__((visibility("default"))) size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode) {
  return PlatformDisplayModeGetPixelWidth(mode);
}

__attribute__((visibility("default"))) size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode) {
  return PlatformDisplayModeGetPixelHeight(mode);
}

// Set when the framework loads, by which time the platform library's constants are made.
__attribute__((visibility("default"))) extern const CFStringRef kCGDisplayShowDuplicateLowResolutionModes;
const CFStringRef kCGDisplayShowDuplicateLowResolutionModes = PlatformDisplayShowDuplicateLowResolutionModes;

}  // extern "C"
