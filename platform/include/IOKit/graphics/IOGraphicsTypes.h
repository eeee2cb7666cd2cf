/* Frame-buffer and display-mode types and constants of the I/O Kit's graphics family: the
   public ones only.

   Like the Mac's header, this one names its own point and bounds types Point and Bounds
   unless MacTypes.h was included first. A source that includes this before MacTypes.h (or
   an umbrella header that brings it in) and then MacTypes.h gets two conflicting Points. */
#ifndef PLATFORM_IOGRAPHICSTYPES_H
#define PLATFORM_IOGRAPHICSTYPES_H

#include <IOKit/IOTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt32 IODisplayModeID;

struct IOGPoint {
  SInt16 x;
  SInt16 y;
};
typedef struct IOGPoint IOGPoint;

struct IOGSize {
  SInt16 width;
  SInt16 height;
};
typedef struct IOGSize IOGSize;

struct IOGBounds {
  SInt16 minx;
  SInt16 maxx;
  SInt16 miny;
  SInt16 maxy;
};
typedef struct IOGBounds IOGBounds;

#if !defined(__Point__) && !defined(__MACTYPES__)
#define __Point__
typedef IOGPoint Point;
#endif

#if !defined(__Bounds__) && !defined(__MACTYPES__)
#define __Bounds__
typedef IOGBounds Bounds;
#endif

enum {
  kDisplayModeValidFlag = 0x00000001,
  kDisplayModeSafeFlag = 0x00000002,
  kDisplayModeDefaultFlag = 0x00000004,
  kDisplayModeAlwaysShowFlag = 0x00000008,
  kDisplayModeNotResizeFlag = 0x00000010,
  kDisplayModeRequiresPanFlag = 0x00000020,
  kDisplayModeInterlacedFlag = 0x00000040,
  kDisplayModeNeverShowFlag = 0x00000080,
  kDisplayModeSimulscanFlag = 0x00000100,
  kDisplayModeNotPresetFlag = 0x00000200,
  kDisplayModeBuiltInFlag = 0x00000400,
  kDisplayModeStretchedFlag = 0x00000800,
  kDisplayModeNotGraphicsQualityFlag = 0x00001000,
  kDisplayModeValidateAgainstDisplay = 0x00002000,
  kDisplayModeTelevisionFlag = 0x00100000,
  kDisplayModeValidForMirroringFlag = 0x00200000,
  kDisplayModeAcceleratorBackedFlag = 0x00400000,
  kDisplayModeValidForHiResFlag = 0x00800000,
  kDisplayModeValidForAirPlayFlag = 0x01000000
};

/* Probe options. */
enum { kIOFBUserRequestProbe = 0x00000001 };

/* Scaler flags, among them the rotation transforms. */
enum {
  kIOScaleRotateFlags = 0x000000F0,
  kIOScaleSwapAxes = 0x00000010,
  kIOScaleInvertX = 0x00000020,
  kIOScaleInvertY = 0x00000040,
  kIOScaleRotate0 = 0x00000000,
  kIOScaleRotate90 = kIOScaleSwapAxes | kIOScaleInvertX,
  kIOScaleRotate180 = kIOScaleInvertX | kIOScaleInvertY,
  kIOScaleRotate270 = kIOScaleSwapAxes | kIOScaleInvertY
};

#ifdef __cplusplus
}
#endif

#endif
