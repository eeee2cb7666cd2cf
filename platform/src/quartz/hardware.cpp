// Requests that reach the display hardware: I/O Kit probes (a rotation transform is applied)
// and the stereo operation.
#include <IOKit/graphics/IOGraphicsTypes.h>

#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace {

sim::Display* DisplayWithService(io_service_t service) {
  if (service == IO_OBJECT_NULL) return nullptr;
  for (sim::Display& d : sim::GetWorld().displays)
    if (d.servicePort == service) return &d;
  return nullptr;
}

// The rotation in degrees of one of the four rotation transforms; -1 for any other.
double DegreesOf(uint32_t transform) {
  switch (transform) {
    case kIOScaleRotate0: return 0;
    case kIOScaleRotate90: return 90;
    case kIOScaleRotate180: return 180;
    case kIOScaleRotate270: return 270;
    default: return -1;
  }
}

}  // namespace

extern "C" {

// Every probe is kept on the display as its last options; a set-transform request with a
// rotation transform turns the display.
kern_return_t IOServiceRequestProbe(io_service_t service, uint32_t options) {
  return LoggedCode("IOServiceRequestProbe", {Arg(service), Arg(options)}, [&]() -> kern_return_t {
    sim::Display* d = DisplayWithService(service);
    if (d == nullptr) return kIOReturnBadArgument;
    d->probeOptions = options;
    if ((options & 0xFFFF) == kIOFBSetTransform) {
      double degrees = DegreesOf(options >> kIOFBTransformShift);
      if (degrees >= 0) d->rotation = degrees;
    }
    return kIOReturnSuccess;
  });
}

CGError CGDisplaySetStereoOperation(CGDirectDisplayID display, boolean_t stereo, boolean_t forceBlueLine,
                                    CGConfigureOption option) {
  return LoggedCode("CGDisplaySetStereoOperation", {Arg(display), Arg(stereo), Arg(forceBlueLine), Arg(option)},
                    [&] {
                      sim::Display* d = FindDisplay(display);
                      if (d == nullptr || option > kCGConfigurePermanently) return kCGErrorIllegalArgument;
                      d->stereo = stereo != 0;
                      return kCGErrorSuccess;
                    });
}

}  // extern "C"
