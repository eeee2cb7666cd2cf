// I/O Kit services: each display's frame buffer is a service port of the world; probes are
// only recorded, for tests to read.
#include <IOKit/graphics/IOGraphicsLib.h>

#include "log.h"

using namespace platform;

namespace {

bool IsService(io_service_t service) {
  if (service == IO_OBJECT_NULL) return false;
  for (auto& d : sim::GetWorld().displays)
    if (d.servicePort == service) return true;
  return false;
}

}  // namespace

extern "C" {

const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

kern_return_t IOServiceRequestProbe(io_service_t service, uint32_t options) {
  return LoggedCode("IOServiceRequestProbe", {Arg(service), Arg(options)}, [&]() -> kern_return_t {
    return IsService(service) ? kIOReturnSuccess : kIOReturnBadArgument;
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
