/* Quartz Display Services and the CoreGraphics types it hands out, as on 32-bit Intel
   (CGFloat is float). Compiles as C and as C++17.

   The pixel-size functions of mode objects (10.8) are not declared: a program that runs on
   older systems finds them by name in the ApplicationServices bundle.

   Functions newer than Mac OS X 10.5 are linked weakly on the Mac and tested for presence
   with `if (CGDisplayCreateImage != NULL)`. Here each of them is a function-pointer variable
   of the function's name, which the platform sets to the implementation or to null to match
   the system version being simulated; calls and presence tests read the same on both. */
#ifndef PLATFORM_APPLICATIONSERVICES_H
#define PLATFORM_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <IOKit/IOKitLib.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Gives callers one flat C interface to displays: geometry and scalar types come first, then calls
   keyed by a CGDirectDisplayID, then the reference types those calls hand out. A caller usually
   lists the displays, reads the attributes of one, picks a mode for it and either switches
   directly or records the change in a configuration transaction. Modes come in two forms,
   dictionaries and CGDisplayModeRef objects, with separate functions for each. The header
   CGValueTypes.h, included at the end, builds on the types declared here. */
CF_EXTERN_C_BEGIN

/* ---- Geometry ---- */
typedef float CGFloat;
/* Must agree with the typedef above: code tests it in the preprocessor where the width matters,
   for instance to choose between pow and powf. */
#define CGFLOAT_IS_DOUBLE 0
/* With float fields, whole coordinates are exact only up to 16,777,216 (2 to the 24th); beyond
   that neighbouring integers start to collapse into one value. */
typedef struct CGPoint {
  CGFloat x;
  CGFloat y;
} CGPoint;
typedef struct CGSize {
  CGFloat width;
  CGFloat height;
} CGSize;
/* Holds a corner and an extent, not two corners. The far edge has to be computed: origin.x 1920
   with width 1280 ends at x = 3200. */
typedef struct CGRect {
  CGPoint origin;
  CGSize size;
} CGRect;

/* The three makers are inline and return by value, so they need no symbol from the library and
   nothing has to be freed. Assigning field by field keeps them valid in C and C++17 alike, where
   compound literals would not be. */
CF_INLINE CGPoint CGPointMake(CGFloat x, CGFloat y) {
  CGPoint p;
  p.x = x;
  p.y = y;
  return p;
}
CF_INLINE CGSize CGSizeMake(CGFloat width, CGFloat height) {
  CGSize s;
  s.width = width;
  s.height = height;
  return s;
}
CF_INLINE CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  CGRect r;
  r.origin.x = x;
  r.origin.y = y;
  r.size.width = width;
  r.size.height = height;
  return r;
}
/* These are variables defined in the library. C code therefore can't use them to initialise a
   static object, since their values aren't constant expressions there; assign them at run time
   instead. */
CF_EXPORT const CGPoint CGPointZero;
CF_EXPORT const CGSize CGSizeZero;
CF_EXPORT const CGRect CGRectZero;

/* ---- Scalar types ---- */
typedef int boolean_t;
typedef int32_t CGError;
/* The enumeration is anonymous because CGError is a fixed 32-bit integer, which keeps its size
   independent of the compiler's choice for enums. The values have gaps (1005 and 1009 are absent),
   so they can't index a dense table. */
enum {
  kCGErrorSuccess = 0,
  kCGErrorFailure = 1000,
  kCGErrorIllegalArgument = 1001,
  kCGErrorInvalidConnection = 1002,
  kCGErrorInvalidContext = 1003,
  kCGErrorCannotComplete = 1004,
  kCGErrorNotImplemented = 1006,
  kCGErrorRangeCheck = 1007,
  kCGErrorTypeCheck = 1008,
  kCGErrorInvalidOperation = 1010,
  kCGErrorNoneAvailable = 1011
};
typedef CGError CGDisplayErr;
/* Same value as kCGErrorSuccess, so results typed CGDisplayErr and CGError can be compared with
   either name. */
#define CGDisplayNoErr kCGErrorSuccess

typedef uint32_t CGDirectDisplayID;
typedef uint32_t CGOpenGLDisplayMask;
typedef uint32_t CGDisplayCount;
typedef uint32_t CGTableCount;
typedef float CGGammaValue;
/* Deprecated as a name only. CGSetDisplayTransferByByteTable below spells its parameters uint8_t,
   the same type, and so raises no deprecation warning. */
typedef uint8_t CGByteValue AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_8;
typedef double CGRefreshRate;
typedef uint32_t CGBeamPosition;
typedef uint32_t CGWindowID;
typedef int32_t CGWindowLevel;
/* Zero stands for "no display". Functions that return a display ID use it as their empty answer,
   so compare with it before passing the result on. */
#define kCGNullDirectDisplay ((CGDirectDisplayID)0)

typedef uint32_t CGCaptureOptions;
enum { kCGCaptureNoOptions = 0, kCGCaptureNoFill = 1 };

typedef uint32_t CGConfigureOption;
/* How long a completed change lasts. These are alternatives, not bits: combining session (1) and
   permanent (2) gives 3, which is none of the listed values. */
enum { kCGConfigureForAppOnly = 0, kCGConfigureForSession = 1, kCGConfigurePermanently = 2 };

typedef uint32_t CGDisplayChangeSummaryFlags;
/* Independent bits, so one notification can carry several. A display that moved and changed mode
   reports 2 | 8 = 10; test with & rather than ==. Bits 6 and 7 are unassigned here, and the
   enabled flag starts at 1 << 8 = 256. */
enum {
  kCGDisplayBeginConfigurationFlag = (1 << 0),
  kCGDisplayMovedFlag = (1 << 1),
  kCGDisplaySetMainFlag = (1 << 2),
  kCGDisplaySetModeFlag = (1 << 3),
  kCGDisplayAddFlag = (1 << 4),
  kCGDisplayRemoveFlag = (1 << 5),
  kCGDisplayEnabledFlag = (1 << 8),
  kCGDisplayDisabledFlag = (1 << 9),
  kCGDisplayMirrorFlag = (1 << 10),
  kCGDisplayUnMirrorFlag = (1 << 11),
  kCGDisplayDesktopShapeChangedFlag = (1 << 12)
};
/* Quartz calls this once per display before a change, with the begin flag, and again afterwards
   with the flags that say what happened. Read new bounds or modes in the second call, since the
   first comes while the old layout still stands. userInfo is the pointer given at registration;
   whatever it points to must outlive the registration. */
typedef void (*CGDisplayReconfigurationCallBack)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                 void* userInfo);

/* The structs stay incomplete, so callers can hold and pass these references but not look inside
   or copy the objects. Each has its own struct tag, which lets the compiler reject an image passed
   where a mode is expected. */
typedef struct CGDisplayMode* CGDisplayModeRef;
typedef struct _CGDisplayConfigRef* CGDisplayConfigRef;
typedef struct CGImage* CGImageRef;
typedef struct CGContext* CGContextRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGColor* CGColorRef;

/* ---- Mode dictionary keys (the older, dictionary-based mode interface) ---- */
CF_EXPORT const CFStringRef kCGDisplayWidth;
CF_EXPORT const CFStringRef kCGDisplayHeight;
CF_EXPORT const CFStringRef kCGDisplayMode;
CF_EXPORT const CFStringRef kCGDisplayBitsPerPixel;
CF_EXPORT const CFStringRef kCGDisplayBitsPerSample;
CF_EXPORT const CFStringRef kCGDisplaySamplesPerPixel;
CF_EXPORT const CFStringRef kCGDisplayRefreshRate;
/* The keys are CFStringRef variables for dictionary lookup. CFDictionaryGetValue returns null for
   an absent key, so check a value before converting it to a number or boolean. */
CF_EXPORT const CFStringRef kCGDisplayModeUsableForDesktopGUI;
CF_EXPORT const CFStringRef kCGDisplayIOFlags;
CF_EXPORT const CFStringRef kCGDisplayBytesPerRow;
CF_EXPORT const CFStringRef kCGIODisplayModeID;
CF_EXPORT const CFStringRef kCGDisplayModeIsSafeForHardware;
CF_EXPORT const CFStringRef kCGDisplayModeIsInterlaced;
CF_EXPORT const CFStringRef kCGDisplayModeIsStretched;
CF_EXPORT const CFStringRef kCGDisplayModeIsTelevisionOutput;

/* ---- Display lists and identity ---- */
CF_EXPORT CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                                         uint32_t* displayCount);
/* Online displays include ones that can't be drawn to, such as hardware mirrors, which the active
   list leaves out. The usual pattern is two calls: the first with a maximum of 0 and a null array
   to get the count, the second with an array of that size. */
CF_EXPORT CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays,
                                         uint32_t* displayCount);
/* maxDisplays is the capacity of the caller's array in elements, not bytes. More than one display
   can contain the same point when displays are mirrored. */
CF_EXPORT CGError CGGetDisplaysWithPoint(CGPoint point, uint32_t maxDisplays, CGDirectDisplayID* displays,
                                         uint32_t* matchingDisplayCount);
CF_EXPORT CGError CGGetDisplaysWithRect(CGRect rect, uint32_t maxDisplays, CGDirectDisplayID* displays,
                                        uint32_t* matchingDisplayCount);
CF_EXPORT CGError CGGetDisplaysWithOpenGLDisplayMask(CGOpenGLDisplayMask mask, uint32_t maxDisplays,
                                                     CGDirectDisplayID* displays,
                                                     uint32_t* matchingDisplayCount);
CF_EXPORT CGDirectDisplayID CGMainDisplayID(void);
CF_EXPORT CGDirectDisplayID CGDisplayPrimaryDisplay(CGDirectDisplayID display);
/* Yields the display being mirrored, or kCGNullDirectDisplay if this one isn't mirroring another.
   Zero is thus an ordinary answer here, not a failure. */
CF_EXPORT CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display);

/* ---- Attributes ---- */
CF_EXPORT CGRect CGDisplayBounds(CGDirectDisplayID display);
CF_EXPORT size_t CGDisplayPixelsWide(CGDirectDisplayID display);
CF_EXPORT size_t CGDisplayPixelsHigh(CGDirectDisplayID display);
/* Measured in millimetres, unlike the pixel counts above. A width of 508 mm is 20 inches, so 1920
   pixels across it make 96 per inch. */
CF_EXPORT CGSize CGDisplayScreenSize(CGDirectDisplayID display);
CF_EXPORT double CGDisplayRotation(CGDirectDisplayID display);
CF_EXPORT CGOpenGLDisplayMask CGDisplayIDToOpenGLDisplayMask(CGDirectDisplayID display);
/* Reverse of the function above it, for a mask that denotes a single display. For a mask with
   several bits set, CGGetDisplaysWithOpenGLDisplayMask can return the whole list. */
CF_EXPORT CGDirectDisplayID CGOpenGLDisplayMaskToDisplayID(CGOpenGLDisplayMask mask);
CF_EXPORT uint32_t CGDisplayUnitNumber(CGDirectDisplayID display);
CF_EXPORT uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
CF_EXPORT uint32_t CGDisplayModelNumber(CGDirectDisplayID display);
CF_EXPORT uint32_t CGDisplaySerialNumber(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsActive(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsAsleep(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsOnline(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsMain(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsInMirrorSet(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsAlwaysInMirrorSet(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsInHWMirrorSet(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayIsStereo(CGDirectDisplayID display);
CF_EXPORT boolean_t CGDisplayUsesOpenGLAcceleration(CGDirectDisplayID display);
/* The service port belongs to the graphics system; the caller must not release it with
   IOObjectRelease. */
CF_EXPORT io_service_t CGDisplayIOServicePort(CGDirectDisplayID display);
/* The caller owns the result, as "Copy" signals, and gives it up with CGColorSpaceRelease. */
CF_EXPORT CGColorSpaceRef CGDisplayCopyColorSpace(CGDirectDisplayID display);
CF_EXPORT CGError CGDisplaySetStereoOperation(CGDirectDisplayID display, boolean_t stereo,
                                              boolean_t forceBlueLine, CGConfigureOption option);

/* ---- Display modes (10.6 and later: weak) ---- */
CF_EXPORT CFTypeID (*CGDisplayModeGetTypeID)(void);
/* Test the variable's value, not its address: &CGDisplayCopyAllDisplayModes is never null, and
   calling through a null value would crash. The caller owns the returned array, while the modes in
   it belong to the array, so retain a mode that must outlive it. */
CF_EXPORT CFArrayRef (*CGDisplayCopyAllDisplayModes)(CGDirectDisplayID display, CFDictionaryRef options);
/* Gives the caller a reference to drop with CGDisplayModeRelease, itself one of these pointers. */
CF_EXPORT CGDisplayModeRef (*CGDisplayCopyDisplayMode)(CGDirectDisplayID display);
CF_EXPORT CGError (*CGDisplaySetDisplayMode)(CGDirectDisplayID display, CGDisplayModeRef mode,
                                             CFDictionaryRef options);
/* Width and height are in points. On a high-resolution mode, 1440 points can cover 2880 pixels,
   which is why the pixel sizes need separate functions. */
CF_EXPORT size_t (*CGDisplayModeGetWidth)(CGDisplayModeRef mode);
CF_EXPORT size_t (*CGDisplayModeGetHeight)(CGDisplayModeRef mode);
CF_EXPORT CFStringRef (*CGDisplayModeCopyPixelEncoding)(CGDisplayModeRef mode);
CF_EXPORT double (*CGDisplayModeGetRefreshRate)(CGDisplayModeRef mode);
CF_EXPORT uint32_t (*CGDisplayModeGetIOFlags)(CGDisplayModeRef mode);
CF_EXPORT int32_t (*CGDisplayModeGetIODisplayModeID)(CGDisplayModeRef mode);
/* Returns the one-byte bool, unlike the int-sized boolean_t of the display predicates. A pointer
   type that declared the wrong one could make the caller read meaningless upper bytes. */
CF_EXPORT bool (*CGDisplayModeIsUsableForDesktopGUI)(CGDisplayModeRef mode);
CF_EXPORT CGDisplayModeRef (*CGDisplayModeRetain)(CGDisplayModeRef mode);
CF_EXPORT void (*CGDisplayModeRelease)(CGDisplayModeRef mode);
/* Records a mode change in an open transaction rather than applying it at once;
   CGCompleteDisplayConfiguration makes it take effect. */
CF_EXPORT CGError (*CGConfigureDisplayWithDisplayMode)(CGDisplayConfigRef config, CGDirectDisplayID display,
                                                       CGDisplayModeRef mode, CFDictionaryRef options);

/* ---- Dictionary-based modes ---- */
/* Deprecated in 10.6 in favour of the mode objects, and current before. */
CF_EXPORT CFArrayRef CGDisplayAvailableModes(CGDirectDisplayID display)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;
/* The dictionary isn't owned by the caller, in contrast to the object returned by
   CGDisplayCopyDisplayMode. Releasing it here would be one release too many. */
CF_EXPORT CFDictionaryRef CGDisplayCurrentMode(CGDirectDisplayID display)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;
/* The result is the closest mode, which may differ from the request. Check exactMatch before
   assuming the size: asking for 1000 by 700 can yield another resolution with exactMatch set to 0. */
CF_EXPORT CFDictionaryRef CGDisplayBestModeForParameters(CGDirectDisplayID display, size_t bitsPerPixel,
                                                         size_t width, size_t height, boolean_t* exactMatch)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;
CF_EXPORT CFDictionaryRef CGDisplayBestModeForParametersAndRefreshRate(
    CGDirectDisplayID display, size_t bitsPerPixel, size_t width, size_t height, CGRefreshRate refreshRate,
    boolean_t* exactMatch) AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;
CF_EXPORT CGError CGDisplaySwitchToMode(CGDirectDisplayID display, CFDictionaryRef mode)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;

/* ---- Screen images (10.6 and later: weak) ---- */
CF_EXPORT CGImageRef (*CGDisplayCreateImage)(CGDirectDisplayID displayID);
CF_EXPORT CGImageRef (*CGDisplayCreateImageForRect)(CGDirectDisplayID display, CGRect rect);

/* ---- Capture, cursor, drawing ---- */
CF_EXPORT CGError CGDisplayCapture(CGDirectDisplayID display);
CF_EXPORT CGError CGDisplayCaptureWithOptions(CGDirectDisplayID display, CGCaptureOptions options);
/* Ends a capture; despite the name it drops no reference, since a display ID is a plain integer. */
CF_EXPORT CGError CGDisplayRelease(CGDirectDisplayID display);
CF_EXPORT CGError CGCaptureAllDisplays(void);
CF_EXPORT CGError CGCaptureAllDisplaysWithOptions(CGCaptureOptions options);
CF_EXPORT CGError CGReleaseAllDisplays(void);
CF_EXPORT boolean_t CGDisplayIsCaptured(CGDirectDisplayID display);
CF_EXPORT CGWindowID CGShieldingWindowID(CGDirectDisplayID display);
CF_EXPORT CGWindowLevel CGShieldingWindowLevel(void);
CF_EXPORT CGContextRef CGDisplayGetDrawingContext(CGDirectDisplayID display);
/* Hiding is counted, so each hide needs a matching show: after two hides, one show leaves the
   cursor hidden. */
CF_EXPORT CGError CGDisplayHideCursor(CGDirectDisplayID display);
CF_EXPORT CGError CGDisplayShowCursor(CGDirectDisplayID display);
CF_EXPORT CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point);
CF_EXPORT void CGGetLastMouseDelta(int32_t* deltaX, int32_t* deltaY);

/* ---- Gamma ---- */
CF_EXPORT CGError CGSetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue redMin,
                                                CGGammaValue redMax, CGGammaValue redGamma,
                                                CGGammaValue greenMin, CGGammaValue greenMax,
                                                CGGammaValue greenGamma, CGGammaValue blueMin,
                                                CGGammaValue blueMax, CGGammaValue blueGamma);
/* Pointers follow the setter's order of minimum, maximum and gamma per channel. All nine share one
   type, so the compiler won't notice a swap. Each channel maps v to min + (max - min) * v^gamma:
   with 0, 1 and 2, an input of 0.5 gives 0.25. */
CF_EXPORT CGError CGGetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue* redMin,
                                                CGGammaValue* redMax, CGGammaValue* redGamma,
                                                CGGammaValue* greenMin, CGGammaValue* greenMax,
                                                CGGammaValue* greenGamma, CGGammaValue* blueMin,
                                                CGGammaValue* blueMax, CGGammaValue* blueGamma);
CF_EXPORT CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, uint32_t tableSize,
                                              const CGGammaValue* redTable, const CGGammaValue* greenTable,
                                              const CGGammaValue* blueTable);
/* capacity counts entries per table, so 256 means three arrays of 256 floats, 1024 bytes each.
   sampleCount receives the number filled in, which is the size to pass when setting the tables
   back. */
CF_EXPORT CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, uint32_t capacity,
                                              CGGammaValue* redTable, CGGammaValue* greenTable,
                                              CGGammaValue* blueTable, uint32_t* sampleCount);
/* Entries run from 0 to 255 in place of the 0.0 to 1.0 of the float tables. */
CF_EXPORT CGError CGSetDisplayTransferByByteTable(CGDirectDisplayID display, uint32_t tableSize,
                                                  const uint8_t* redTable, const uint8_t* greenTable,
                                                  const uint8_t* blueTable);
CF_EXPORT void CGDisplayRestoreColorSyncSettings(void);

/* ---- Configuration transactions and reconfiguration callbacks ---- */
CF_EXPORT CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config);
/* The origin is in the global space shared by the displays. To sit directly right of a main
   display 1920 wide, a second one goes at (1920, 0). */
CF_EXPORT CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x,
                                           int32_t y);
CF_EXPORT CGError CGConfigureDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display,
                                         CFDictionaryRef mode)
    AVAILABLE_MAC_OS_X_VERSION_10_0_AND_LATER_BUT_DEPRECATED_IN_MAC_OS_X_VERSION_10_6;
CF_EXPORT CGError CGConfigureDisplayStereoOperation(CGDisplayConfigRef config, CGDirectDisplayID display,
                                                    boolean_t stereo, boolean_t forceBlueLine);
/* Passing kCGNullDirectDisplay as master takes the display out of its mirror set. */
CF_EXPORT CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                                    CGDirectDisplayID master);
/* A transaction ends either here, discarding the recorded changes, or in
   CGCompleteDisplayConfiguration, applying them. The config reference must not be used after
   either. */
CF_EXPORT CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config);
CF_EXPORT CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option);
CF_EXPORT void CGRestorePermanentDisplayConfiguration(void);
CF_EXPORT CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback,
                                                           void* userInfo);
/* Pass the same callback and userInfo as at registration: the pair identifies the entry, so a
   different userInfo doesn't match. */
CF_EXPORT CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback,
                                                         void* userInfo);

/* ---- Images, contexts, colour spaces, colours ---- */
CF_EXPORT CFTypeID CGImageGetTypeID(void);
CF_EXPORT CGImageRef CGImageRetain(CGImageRef image);
CF_EXPORT void CGImageRelease(CGImageRef image);
CF_EXPORT size_t CGImageGetWidth(CGImageRef image);
CF_EXPORT size_t CGImageGetHeight(CGImageRef image);
CF_EXPORT size_t CGImageGetBitsPerPixel(CGImageRef image);
CF_EXPORT CFTypeID CGContextGetTypeID(void);
CF_EXPORT CGContextRef CGContextRetain(CGContextRef c);
CF_EXPORT void CGContextRelease(CGContextRef c);
CF_EXPORT CFTypeID CGColorSpaceGetTypeID(void);
CF_EXPORT CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
CF_EXPORT void CGColorSpaceRelease(CGColorSpaceRef space);
/* The caller owns the new colour space and balances this with CGColorSpaceRelease. */
CF_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CF_EXPORT CFTypeID CGColorGetTypeID(void);
CF_EXPORT void CGColorRelease(CGColorRef color);

/* Closes the C linkage block before the include below, because CGValueTypes.h opens its own. That
   include has to stay after the declarations above, since it uses CGFloat, CGSize, CGColorRef and
   CGContextRef without declaring them. */
CF_EXTERN_C_END

#include <ApplicationServices/CGValueTypes.h>

#endif
