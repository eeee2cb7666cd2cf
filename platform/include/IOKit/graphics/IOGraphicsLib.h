/* The display information dictionary of the I/O Kit's graphics library. */
#ifndef PLATFORM_IOGRAPHICSLIB_H
#define PLATFORM_IOGRAPHICSLIB_H

#include <IOKit/IOKitLib.h>
#include <IOKit/graphics/IOGraphicsTypes.h>

/* Asks the I/O Kit for a dictionary describing the display behind a framebuffer service, and names
   its keys. */
CF_EXTERN_C_BEGIN

enum {
  kIODisplayMatchingInfo = 0x00000100,
  kIODisplayOnlyPreferredName = 0x00000200,
  kIODisplayNoProductName = 0x00000400
};

/* The keys are plain C literals, so a lookup wraps them, as in CFSTR(kDisplayVendorID). */
#define kDisplayVendorID "DisplayVendorID"
#define kDisplayProductID "DisplayProductID"
#define kDisplaySerialNumber "DisplaySerialNumber"
#define kDisplayProductName "DisplayProductName"
#define kDisplaySerialString "DisplaySerialString"
#define kDisplayHorizontalImageSize "DisplayHorizontalImageSize"
#define kDisplayVerticalImageSize "DisplayVerticalImageSize"
#define kIODisplayLocationKey "IODisplayLocation"

/* The caller owns the dictionary and releases it; options combines the flags above. */
CF_EXPORT CFDictionaryRef IODisplayCreateInfoDictionary(io_service_t framebuffer, IOOptionBits options);

CF_EXTERN_C_END

#endif
