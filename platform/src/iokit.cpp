// I/O Kit services: each display's frame buffer is a service port of the world; probes are
// recorded, for tests to read, and a rotation request turns the display.
#include <IOKit/graphics/IOGraphicsLib.h>

#include "log.h"
#include "quartz/reconfigure.h"

using namespace platform;

namespace {

// The frame buffer's set-transform request, with its transform from bit 16 on: IOGraphics'
// private header has them, not the public one.
constexpr uint32_t kIOFBSetTransform = 0x00000400;
constexpr uint32_t kIOFBTransformShift = 16;

bool IsService(io_service_t service) {
  if (service == IO_OBJECT_NULL) return false;
  for (auto& d : sim::GetWorld().displays)
    if (d.servicePort == service) return true;
  return false;
}

sim::Display* DisplayWithService(io_service_t service) {
  if (service == IO_OBJECT_NULL) return nullptr;
  for (auto& d : sim::GetWorld().displays)
    if (d.servicePort == service) return &d;
  return nullptr;
}

// The rotation in degrees of one of the four rotation transforms; -1 for any other.
double DegreesOf(uint32_t transform) {
  switch (transform) {
    case kIOScaleRotate0:
      return 0;
    case kIOScaleRotate90:
      return 90;
    case kIOScaleRotate180:
      return 180;
    case kIOScaleRotate270:
      return 270;
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

// A probe's options stay on the display as its last ones; a set-transform request with a
// rotation transform turns the display.
kern_return_t IOServiceRequestProbe(io_service_t service, uint32_t options) {
  return LoggedCode("IOServiceRequestProbe", {Arg(service), Arg(options)}, [&]() -> kern_return_t {
    sim::Display* d = DisplayWithService(service);
    if (d == nullptr) return kIOReturnBadArgument;
    d->probeOptions = options;
    if ((options & 0xFFFF) == kIOFBSetTransform) {
      double degrees = DegreesOf(options >> kIOFBTransformShift);
      if (degrees >= 0)
        platform::quartz::ReconfigureDisplay(d->id,
                                             [degrees](sim::Display& turned) { turned.rotation = degrees; });
    }
    return kIOReturnSuccess;
  });
}

kern_return_t IOObjectRetain(io_object_t object) {
  return LoggedCode("IOObjectRetain", {Arg(object)}, [&]() -> kern_return_t {
    return IsService(object) ? kIOReturnSuccess : kIOReturnBadArgument;
  });
}

kern_return_t IOObjectRelease(io_object_t object) {
  return LoggedCode("IOObjectRelease", {Arg(object)}, [&]() -> kern_return_t {
    return IsService(object) ? kIOReturnSuccess : kIOReturnBadArgument;
  });
}

}  // extern "C"
