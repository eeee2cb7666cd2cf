/* Frame-buffer and display-mode constants of the I/O Kit's graphics family. */
#ifndef PLATFORM_IOGRAPHICSTYPES_H
#define PLATFORM_IOGRAPHICSTYPES_H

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

/* Probe options: request a transform, and the rotation transforms that go with it, which
   travel in the options' high half-word (shifted by kIOFBTransformShift). */
enum {
  kIOFBSetTransform = 0x00000400,
  kIOScaleRotateFlags = 0x00000070,
  kIOScaleSwapAxes = 0x00000010,
  kIOScaleInvertX = 0x00000020,
  kIOScaleInvertY = 0x00000040,
  kIOScaleRotate0 = 0x00000000,
  kIOScaleRotate90 = kIOScaleSwapAxes | kIOScaleInvertX,
  kIOScaleRotate180 = kIOScaleInvertX | kIOScaleInvertY,
  kIOScaleRotate270 = kIOScaleSwapAxes | kIOScaleInvertY
};
#define kIOFBTransformShift 16

#endif
