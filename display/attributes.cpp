// CGDisplayQVJ: attribute readers, screen images, the drawing context and the colour space.
// Each method hands its display ID to Quartz unchecked and Quartz's answer back unchanged:
// 32-bit unsigned results cross as the host's 32-bit integer, bit for bit.

// clang-format off
// The framework umbrella (through display.h) comes before the I/O Kit's graphics types, whose
// own Point would otherwise clash with MacTypes.h's.
#include "display/display.h"
#include <IOKit/IOKitLib.h>
#include <IOKit/graphics/IOGraphicsTypes.h>
// clang-format on

#include "plugin/booleans.h"
#include "plugin/classes.h"
#include "plugin/exceptions.h"
#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/siblings.h"

namespace {

// The frame buffer's set-transform request and where its transform travels in the probe
// options. IOGraphics keeps both in its private header, so they are the plug-in's own here.
constexpr uint32_t kIOFBSetTransform = 0x00000400;
constexpr uint32_t kIOFBTransformShift = 16;

// The probe options per quarter turn: a set-transform request with IOKit's rotation
// transform in the high half-word.
constexpr uint32_t kRotationOptions[4] = {
    kIOFBSetTransform | (kIOScaleRotate0 << kIOFBTransformShift),
    kIOFBSetTransform | (kIOScaleRotate90 << kIOFBTransformShift),
    kIOFBSetTransform | (kIOScaleRotate180 << kIOFBTransformShift),
    kIOFBSetTransform | (kIOScaleRotate270 << kIOFBTransformShift),
};
static_assert(kRotationOptions[1] == 0x00300400 && kRotationOptions[2] == 0x00600400 &&
                  kRotationOptions[3] == 0x00500400,
              "the words IOKit expects");

// The angle reduced to 0..359, right for every 32-bit angle (the most negative included).
uint32_t ReducedAngle(int32_t angle) {
  int64_t r = static_cast<int64_t>(angle) % 360;
  return static_cast<uint32_t>(r < 0 ? r + 360 : r);
}

// Image sizes are taken as Quartz would see them: narrowed first, so 1e-50 is 0.
bool IsPositive(CGFloat size) { return size > 0; }  // NaN is not

// A new CGImageQVJ for an image made under the create rule; the object takes a reference of
// its own, and the create call's is given up on every path.
REALobject ImageObject(CFRef<CGImageRef> image) {
  if (!image) return nullptr;
  return NewCGImageQVJ(image.Get()).Take();
}

}  // namespace

int32_t SetRotation(REALobject display, int32_t angle) {
  uint32_t r = ReducedAngle(angle);
  uint32_t options = r % 90 == 0 ? kRotationOptions[r / 90] : kRotationOptions[0];
  io_service_t service = CGDisplayIOServicePort(DisplayID(display));
  return IOServiceRequestProbe(service, options);
}

int32_t rbCGDisplaySetStereoOperation(REALobject display, RBBoolean stereo, RBBoolean forceBlueLine,
                                      int32_t option) {
  return CGDisplaySetStereoOperation(DisplayID(display), QuartzBoolean(stereo), QuartzBoolean(forceBlueLine),
                                     static_cast<CGConfigureOption>(option));
}

REALobject rbCGDisplayCreateImageForRect(REALobject display, REALobject rect) {
  if (rect == nullptr) {
    RaiseException("NilObjectException", "Rectangle is nil");
    return nullptr;
  }
  // One test for both: the two functions arrived together, with 10.6.
  if (CGDisplayCreateImage == nullptr) {
    RaiseException("PlatformNotSupportedException",
                   "CreateImageForRect function requires Mac OS X 10.6 or newer");
    return nullptr;
  }
  CGRect bounds = ReadCGRectQVJ(rect);
  if (!IsPositive(bounds.size.width) || !IsPositive(bounds.size.height)) return nullptr;
  return ImageObject(CFRef<CGImageRef>::Adopt(CGDisplayCreateImageForRect(DisplayID(display), bounds)));
}

REALobject rbCGDisplayCreateImage(REALobject display) {
  if (CGDisplayCreateImage == nullptr) {
    RaiseException("PlatformNotSupportedException", "CreateImage function requires Mac OS X 10.6 or newer");
    return nullptr;
  }
  return ImageObject(CFRef<CGImageRef>::Adopt(CGDisplayCreateImage(DisplayID(display))));
}

uint32_t rbCGShieldingWindowID(REALobject display) { return CGShieldingWindowID(DisplayID(display)); }

// Quartz owns the context (get rule): the wrapper's CFRetain is the only reference taken.
REALobject rbCGDisplayGetDrawingContext(REALobject display) {
  CGContextRef context = CGDisplayGetDrawingContext(DisplayID(display));
  if (context == nullptr) return nullptr;
  return NewCFWrapper("CGContextQVJ", context).Take();
}

int32_t rbCGDisplayIDToOpenGLDisplayMask(REALobject display) {
  return static_cast<int32_t>(CGDisplayIDToOpenGLDisplayMask(DisplayID(display)));
}

double rbCGDisplayScreenSizeW(REALobject display) { return CGDisplayScreenSize(DisplayID(display)).width; }

double rbCGDisplayScreenSizeH(REALobject display) { return CGDisplayScreenSize(DisplayID(display)).height; }

RBBoolean rbCGDisplayUsesOpenGLAcceleration(REALobject display) {
  return HostBoolean(CGDisplayUsesOpenGLAcceleration(DisplayID(display)));
}

// The wrapper takes a reference of its own; the copy's is given up whatever becomes of it.
REALobject rbCGDisplayCopyColorSpace(REALobject display) {
  CFRef<CGColorSpaceRef> space = CFRef<CGColorSpaceRef>::Adopt(CGDisplayCopyColorSpace(DisplayID(display)));
  if (!space) return nullptr;
  return NewCFWrapper("CGColorSpaceQVJ", space.Get()).Take();
}

double rbCGDisplayRotation(REALobject display) { return CGDisplayRotation(DisplayID(display)); }

int32_t rbCGDisplayUnitNumber(REALobject display) {
  return static_cast<int32_t>(CGDisplayUnitNumber(DisplayID(display)));
}

int32_t rbCGDisplayVendorNumber(REALobject display) {
  return static_cast<int32_t>(CGDisplayVendorNumber(DisplayID(display)));
}

int32_t rbCGDisplayModelNumber(REALobject display) {
  return static_cast<int32_t>(CGDisplayModelNumber(DisplayID(display)));
}

int32_t rbCGDisplaySerialNumber(REALobject display) {
  return static_cast<int32_t>(CGDisplaySerialNumber(DisplayID(display)));
}

RBBoolean rbCGDisplayIsStereo(REALobject display) {
  return HostBoolean(CGDisplayIsStereo(DisplayID(display)));
}

RBBoolean rbCGDisplayIsInHWMirrorSet(REALobject display) {
  return HostBoolean(CGDisplayIsInHWMirrorSet(DisplayID(display)));
}

RBBoolean rbCGDisplayIsAlwaysInMirrorSet(REALobject display) {
  return HostBoolean(CGDisplayIsAlwaysInMirrorSet(DisplayID(display)));
}

RBBoolean rbCGDisplayIsInMirrorSet(REALobject display) {
  return HostBoolean(CGDisplayIsInMirrorSet(DisplayID(display)));
}

RBBoolean rbCGDisplayIsOnline(REALobject display) {
  return HostBoolean(CGDisplayIsOnline(DisplayID(display)));
}

RBBoolean rbCGDisplayIsMain(REALobject display) { return HostBoolean(CGDisplayIsMain(DisplayID(display))); }

RBBoolean rbCGDisplayIsBuiltin(REALobject display) {
  return HostBoolean(CGDisplayIsBuiltin(DisplayID(display)));
}

RBBoolean rbCGDisplayIsAsleep(REALobject display) {
  return HostBoolean(CGDisplayIsAsleep(DisplayID(display)));
}

RBBoolean rbCGDisplayIsActive(REALobject display) {
  return HostBoolean(CGDisplayIsActive(DisplayID(display)));
}

int32_t rbCGDisplayPixelsWide(REALobject display) {
  return static_cast<int32_t>(CGDisplayPixelsWide(DisplayID(display)));
}

int32_t rbCGDisplayPixelsHigh(REALobject display) {
  return static_cast<int32_t>(CGDisplayPixelsHigh(DisplayID(display)));
}

REALobject GetCGDisplayBounds(REALobject display) {
  return NewCGRectQVJ(CGDisplayBounds(DisplayID(display))).Take();
}

// Palettes and beam positions are gone from the systems this runs on: fixed answers, no call.
RBBoolean rbCGDisplayCanSetPalette(REALobject) { return 0; }

int32_t rbCGDisplayWaitForBeamPositionOutsideLines(REALobject, uint32_t, uint32_t) { return kNoCall; }

uint32_t rbCGDisplayBeamPosition(REALobject) { return 0; }

// A port name, neither retained nor released here.
void* rbCGDisplayIOServicePort(REALobject display) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(CGDisplayIOServicePort(DisplayID(display))));
}

int32_t rbCGShieldingWindowLevel() { return CGShieldingWindowLevel(); }
