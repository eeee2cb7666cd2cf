// CGDisplayQVJ: one object per display, its Quartz display ID in instance data word 0.
// The class definition and its method tables stand in display.cpp; each area's methods
// are declared here and defined in the source of that area.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <REALplugin.h>

#include "plugin/owned.h"

// The display ID an object stands for; a nil object stands for display 0.
CGDirectDisplayID DisplayID(REALobject display);
// A new CGDisplayQVJ for `id`; nil when none can be made.
HostObject NewDisplayObject(CGDirectDisplayID id);

// ---- Attributes, images and the drawing context (attributes.cpp) ----
int32_t SetRotation(REALobject display, int32_t angle);
int32_t rbCGDisplaySetStereoOperation(REALobject display, RBBoolean stereo, RBBoolean forceBlueLine,
                                      int32_t option);
REALobject rbCGDisplayCreateImageForRect(REALobject display, REALobject rect);
REALobject rbCGDisplayCreateImage(REALobject display);
uint32_t rbCGShieldingWindowID(REALobject display);
REALobject rbCGDisplayGetDrawingContext(REALobject display);
int32_t rbCGDisplayIDToOpenGLDisplayMask(REALobject display);
double rbCGDisplayScreenSizeW(REALobject display);
double rbCGDisplayScreenSizeH(REALobject display);
RBBoolean rbCGDisplayUsesOpenGLAcceleration(REALobject display);
REALobject rbCGDisplayCopyColorSpace(REALobject display);
double rbCGDisplayRotation(REALobject display);
int32_t rbCGDisplayUnitNumber(REALobject display);
int32_t rbCGDisplayVendorNumber(REALobject display);
int32_t rbCGDisplayModelNumber(REALobject display);
int32_t rbCGDisplaySerialNumber(REALobject display);
RBBoolean rbCGDisplayIsStereo(REALobject display);
RBBoolean rbCGDisplayIsInHWMirrorSet(REALobject display);
RBBoolean rbCGDisplayIsAlwaysInMirrorSet(REALobject display);
RBBoolean rbCGDisplayIsInMirrorSet(REALobject display);
RBBoolean rbCGDisplayIsOnline(REALobject display);
RBBoolean rbCGDisplayIsMain(REALobject display);
RBBoolean rbCGDisplayIsBuiltin(REALobject display);
RBBoolean rbCGDisplayIsAsleep(REALobject display);
RBBoolean rbCGDisplayIsActive(REALobject display);
int32_t rbCGDisplayPixelsWide(REALobject display);
int32_t rbCGDisplayPixelsHigh(REALobject display);
REALobject GetCGDisplayBounds(REALobject display);
RBBoolean rbCGDisplayCanSetPalette(REALobject display);
int32_t rbCGDisplayWaitForBeamPositionOutsideLines(REALobject display, uint32_t upperScanLine,
                                                   uint32_t lowerScanLine);
uint32_t rbCGDisplayBeamPosition(REALobject display);
void* rbCGDisplayIOServicePort(REALobject display);
int32_t rbCGShieldingWindowLevel();

// ---- Gamma (gamma.cpp) ----
int32_t rbCGSetDisplayTransferByFormula(REALobject display, REALobject formula);
// On entry *formula must be nil or a reference the caller owns, because that reference is given up
// and the variable set to nil before Quartz is asked. The nine values come back in the order red,
// green, blue, each as min, max, gamma. When no new formula object can be made, *formula stays nil
// while the result is still Quartz's own code, so a success code alone does not prove there is a
// formula to read.
int32_t rbCGGetDisplayTransferByFormula(REALobject display, REALobject* formula);
// The count is in entries for each channel, not bytes. An entry is a CGGammaValue, a 4-byte float,
// so a count of 256 needs at least 1024 bytes in each of the three blocks. A nil block, or one
// without bytes, raises NilObjectException; a negative count or a short block raises nothing and
// shows only as kNoCall. A count of 0 passes the size check and still reaches Quartz.
int32_t rbCGSetDisplayTransferByTable(REALobject display, int32_t count, REALobject red, REALobject green,
                                      REALobject blue);
// Quartz writes straight into the blocks, so each must already hold capacity * 4 bytes; none is
// grown here. *samplecount is set to 0 only after all three blocks prove non-nil, so a nil block
// leaves the caller's old number there. Once Quartz has been called it holds the entries filled,
// and entries past it are not samples from this call.
int32_t rbCGGetDisplayTransferByTable(REALobject display, int32_t capacity, REALobject red, REALobject green,
                                      REALobject blue, int32_t* samplecount);
// Takes the same path and checks as the float version through SetByTable, but an entry is one
// byte: a count of 256 needs 256 bytes in each block, not 1024.
int32_t rbCGSetDisplayTransferByByteTable(REALobject display, int32_t count, REALobject red, REALobject green,
                                          REALobject blue);

// ---- Capture, cursor and all displays (capture.cpp) ----
RBBoolean rbCGDisplayIsCaptured(REALobject display);
int32_t rbCGDisplayCaptureWithOptions(REALobject display, int32_t options);
int32_t rbCGDisplayCapture(REALobject display);
int32_t rbCGDisplayRelease(REALobject display);
int32_t rbCGDisplayHideCursor(REALobject display);
int32_t rbCGDisplayShowCursor(REALobject display);
int32_t rbCGDisplayMoveCursorToPoint(REALobject display, double x, double y);
void rbCGGetLastMouseDelta(int32_t* deltax, int32_t* deltay);
int32_t rbCGCaptureAllDisplaysWithOptions(int32_t options);
int32_t rbCGCaptureAllDisplays();
int32_t rbCGReleaseAllDisplays();
void rbCGDisplayRestoreColorSyncSettings();

// ---- Display mode objects (modes/modes.cpp) ----
REALarray rbCGDisplayCopyAllDisplayModes(REALobject display);
REALarray rbCGDisplayCopyAllDisplayModesIncludingDuplicates(REALobject display,
                                                            RBBoolean includeDuplicateLowResolution);
REALobject rbCGDisplayCopyDisplayMode(REALobject display);
int32_t rbCGDisplaySetDisplayMode(REALobject display, REALobject mode);

// ---- The display's lasting identity (identity.cpp) ----
REALstring rbCGDisplayCreateUUIDFromDisplayID(REALobject display);
// The text must be exactly 36 characters, 32 hexadecimal digits of either case with hyphens at
// indexes 8, 13, 18 and 23, so surrounding braces or spaces give nil. An ID of
// kCGNullDirectDisplay also gives nil. Test the result before passing it on, since DisplayID reads
// a nil object as display 0. The caller receives the new object's reference.
REALobject rbCGDisplayGetDisplayIDFromUUID(REALstring uuid);

// The information dictionary and the dictionary-based modes (display/dictionaries.cpp).
REALobject GetInfo(REALobject display);
REALarray rbCGDisplayAvailableModes(REALobject display);
REALobject rbCGDisplayCurrentMode(REALobject display);
REALobject rbCGDisplayBestModeForParameters(REALobject display, int32_t bitsPerPixel, int32_t width,
                                            int32_t height, RBBoolean* exactMatch);
REALobject rbCGDisplayBestModeForParametersAndRefreshRate(REALobject display, int32_t bitsPerPixel,
                                                          int32_t width, int32_t height, int32_t refreshRate,
                                                          RBBoolean* exactMatch);
REALobject rbCGDisplayBestModeForParametersAndRefreshRateWithProperty(REALobject display,
                                                                      int32_t bitsPerPixel, int32_t width,
                                                                      int32_t height, int32_t refreshRate,
                                                                      REALstring propertyName,
                                                                      RBBoolean* exactMatch);
// Modes here and in rbCGDisplaySetDisplayMode are both plain REALobject, so the compiler cannot
// catch a dictionary-based mode passed where a display mode object belongs.
int32_t rbCGDisplaySwitchToMode(REALobject display, REALobject mode);
