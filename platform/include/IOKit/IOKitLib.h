/* The part of the I/O Kit user library the plug-in reaches: service ports and probes. */
#ifndef PLATFORM_IOKITLIB_H
#define PLATFORM_IOKITLIB_H

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOTypes.h>

CF_EXTERN_C_BEGIN

CF_EXPORT const mach_port_t kIOMasterPortDefault;

CF_EXPORT kern_return_t IOServiceRequestProbe(io_service_t service, uint32_t options);
CF_EXPORT kern_return_t IOObjectRetain(io_object_t object);
CF_EXPORT kern_return_t IOObjectRelease(io_object_t object);

CF_EXTERN_C_END

#endif
