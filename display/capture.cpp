// Capture of displays, the cursor and the mouse: straight pass-throughs to Quartz. The plug-in
// keeps no capture or cursor state of its own; Quartz alone knows it.
#include "display/display.h"
#include "plugin/booleans.h"

RBBoolean rbCGDisplayIsCaptured(REALobject display) {
  return HostBoolean(CGDisplayIsCaptured(DisplayID(display)));
}

int32_t rbCGDisplayCaptureWithOptions(REALobject display, int32_t options) {
  return CGDisplayCaptureWithOptions(DisplayID(display), static_cast<CGCaptureOptions>(options));
}

int32_t rbCGDisplayCapture(REALobject display) { return CGDisplayCapture(DisplayID(display)); }

int32_t rbCGDisplayRelease(REALobject display) { return CGDisplayRelease(DisplayID(display)); }

int32_t rbCGDisplayHideCursor(REALobject display) { return CGDisplayHideCursor(DisplayID(display)); }

int32_t rbCGDisplayShowCursor(REALobject display) { return CGDisplayShowCursor(DisplayID(display)); }

int32_t rbCGDisplayMoveCursorToPoint(REALobject display, double x, double y) {
  return CGDisplayMoveCursorToPoint(DisplayID(display),
                                    CGPoint{static_cast<CGFloat>(x), static_cast<CGFloat>(y)});
}

// Both outputs are 0 before Quartz is asked, so a Quartz that writes nothing leaves zeros.
void rbCGGetLastMouseDelta(int32_t* deltax, int32_t* deltay) {
  *deltax = 0;
  *deltay = 0;
  int32_t dx = 0, dy = 0;
  CGGetLastMouseDelta(&dx, &dy);
  *deltax = dx;
  *deltay = dy;
}

int32_t rbCGCaptureAllDisplaysWithOptions(int32_t options) {
  return CGCaptureAllDisplaysWithOptions(static_cast<CGCaptureOptions>(options));
}

int32_t rbCGCaptureAllDisplays() { return CGCaptureAllDisplays(); }

int32_t rbCGReleaseAllDisplays() { return CGReleaseAllDisplays(); }

void rbCGDisplayRestoreColorSyncSettings() { CGDisplayRestoreColorSyncSettings(); }
