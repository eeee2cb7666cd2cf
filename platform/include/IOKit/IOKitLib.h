/* The part of the I/O Kit user library the plug-in reaches: service ports and probes. */
#ifndef PLATFORM_IOKITLIB_H
#define PLATFORM_IOKITLIB_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef unsigned int natural_t;
typedef natural_t mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_registry_entry_t;
typedef int kern_return_t;
typedef kern_return_t IOReturn;
typedef UInt32 IOOptionBits;

#define KERN_SUCCESS 0
#define MACH_PORT_NULL ((mach_port_t)0)
#define IO_OBJECT_NULL ((io_object_t)0)
#define kIOReturnSuccess KERN_SUCCESS
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnNotFound ((IOReturn)0xe00002f0)

CF_EXPORT const mach_port_t kIOMasterPortDefault;

CF_EXPORT kern_return_t IOServiceRequestProbe(io_service_t service, uint32_t options);
CF_EXPORT kern_return_t IOObjectRetain(io_object_t object);
CF_EXPORT kern_return_t IOObjectRelease(io_object_t object);

CF_EXTERN_C_END

#endif
