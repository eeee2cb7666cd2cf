/*
 * Publishes the display mode and display image functions as writable function pointers, so that
 * one build can act as systems with and without them. UpdateWeakImports reads the simulated
 * version and points each one at its implementation or at null, which is what a caller tests
 * before calling. It has to run again after each change of that version, or the pointers go on
 * describing the previous system. FirstMinorVersionOf answers the same question for look-ups by
 * name from a table of its own, so the table and the pointer updates must agree.
 */
#include <cstring>

#include "quartz/quartz.h"

using namespace platform::quartz;

extern "C" {
// Constant-initialised to the newest system, so they are right before any code runs.
CFTypeID (*CGDisplayModeGetTypeID)(void) = DisplayModeGetTypeID;
CFArrayRef (*CGDisplayCopyAllDisplayModes)(CGDirectDisplayID, CFDictionaryRef) = DisplayCopyAllDisplayModes;
CGDisplayModeRef (*CGDisplayCopyDisplayMode)(CGDirectDisplayID) = DisplayCopyDisplayMode;
CGError (*CGDisplaySetDisplayMode)(CGDirectDisplayID, CGDisplayModeRef,
                                   CFDictionaryRef) = DisplaySetDisplayMode;
size_t (*CGDisplayModeGetWidth)(CGDisplayModeRef) = DisplayModeGetWidth;
size_t (*CGDisplayModeGetHeight)(CGDisplayModeRef) = DisplayModeGetHeight;
CFStringRef (*CGDisplayModeCopyPixelEncoding)(CGDisplayModeRef) = DisplayModeCopyPixelEncoding;
double (*CGDisplayModeGetRefreshRate)(CGDisplayModeRef) = DisplayModeGetRefreshRate;
uint32_t (*CGDisplayModeGetIOFlags)(CGDisplayModeRef) = DisplayModeGetIOFlags;
int32_t (*CGDisplayModeGetIODisplayModeID)(CGDisplayModeRef) = DisplayModeGetIODisplayModeID;
bool (*CGDisplayModeIsUsableForDesktopGUI)(CGDisplayModeRef) = DisplayModeIsUsableForDesktopGUI;
CGDisplayModeRef (*CGDisplayModeRetain)(CGDisplayModeRef) = DisplayModeRetain;
void (*CGDisplayModeRelease)(CGDisplayModeRef) = DisplayModeRelease;
CGError (*CGConfigureDisplayWithDisplayMode)(CGDisplayConfigRef, CGDirectDisplayID, CGDisplayModeRef,
                                             CFDictionaryRef) = ConfigureDisplayWithDisplayMode;
CGImageRef (*CGDisplayCreateImage)(CGDirectDisplayID) = DisplayCreateImage;
CGImageRef (*CGDisplayCreateImageForRect)(CGDirectDisplayID, CGRect) = DisplayCreateImageForRect;
}

namespace platform::quartz {
namespace {

// F is deduced from both arguments, so a pointer paired with an implementation of another
// signature does not compile. The pointer is taken by reference because the global itself must
// change.
template <class F>
void Set(F*& pointer, F* implementation, bool present) {
  pointer = present ? implementation : nullptr;
}

struct Introduced {
  const char* symbol;
  int minor;
};
// The rows with 6 match the pointers above. The two pixel-size functions came with 10.8 and have
// no pointer here, so this table alone tells their version.
constexpr Introduced kIntroduced[] = {
    {"CGDisplayModeGetTypeID", 6},
    {"CGDisplayCopyAllDisplayModes", 6},
    {"CGDisplayCopyDisplayMode", 6},
    {"CGDisplaySetDisplayMode", 6},
    {"CGDisplayModeGetWidth", 6},
    {"CGDisplayModeGetHeight", 6},
    {"CGDisplayModeCopyPixelEncoding", 6},
    {"CGDisplayModeGetRefreshRate", 6},
    {"CGDisplayModeGetIOFlags", 6},
    {"CGDisplayModeGetIODisplayModeID", 6},
    {"CGDisplayModeIsUsableForDesktopGUI", 6},
    {"CGDisplayModeRetain", 6},
    {"CGDisplayModeRelease", 6},
    {"CGConfigureDisplayWithDisplayMode", 6},
    {"CGDisplayCreateImage", 6},
    {"CGDisplayCreateImageForRect", 6},
    {"CGDisplayModeGetPixelWidth", 8},
    {"CGDisplayModeGetPixelHeight", 8},
};

}  // namespace

// The match is exact and case-sensitive, and `symbol` must not be null.
// "CGDisplayModeGetPixelWidth" gives 8, "CGMainDisplayID" gives 0.
int FirstMinorVersionOf(const char* symbol) {
  for (auto& i : kIntroduced)
    if (std::strcmp(i.symbol, symbol) == 0) return i.minor;
  // 0 lies below every minor version listed, so a test for "at least this version" passes for
  // unlisted names.
  return 0;
}

// The pointers are plain globals written without a lock, so no other thread should be calling
// through them meanwhile.
void UpdateWeakImports() {
  // One flag serves all the pointers because they arrived together: 10.5 clears them, 10.6 and
  // 10.8 both set them.
  const bool v6 = sim::SystemVersion().second >= 6;
  // Each call writes the pointer either way, so going from 10.5 back to 10.6 restores it. A
  // pointer left out of this list would keep its initial value on every simulated system.
  Set(CGDisplayModeGetTypeID, DisplayModeGetTypeID, v6);
  Set(CGDisplayCopyAllDisplayModes, DisplayCopyAllDisplayModes, v6);
  Set(CGDisplayCopyDisplayMode, DisplayCopyDisplayMode, v6);
  Set(CGDisplaySetDisplayMode, DisplaySetDisplayMode, v6);
  Set(CGDisplayModeGetWidth, DisplayModeGetWidth, v6);
  Set(CGDisplayModeGetHeight, DisplayModeGetHeight, v6);
  Set(CGDisplayModeCopyPixelEncoding, DisplayModeCopyPixelEncoding, v6);
  Set(CGDisplayModeGetRefreshRate, DisplayModeGetRefreshRate, v6);
  Set(CGDisplayModeGetIOFlags, DisplayModeGetIOFlags, v6);
  Set(CGDisplayModeGetIODisplayModeID, DisplayModeGetIODisplayModeID, v6);
  Set(CGDisplayModeIsUsableForDesktopGUI, DisplayModeIsUsableForDesktopGUI, v6);
  Set(CGDisplayModeRetain, DisplayModeRetain, v6);
  Set(CGDisplayModeRelease, DisplayModeRelease, v6);
  Set(CGConfigureDisplayWithDisplayMode, ConfigureDisplayWithDisplayMode, v6);
  Set(CGDisplayCreateImage, DisplayCreateImage, v6);
  Set(CGDisplayCreateImageForRect, DisplayCreateImageForRect, v6);
}

}  // namespace platform::quartz
