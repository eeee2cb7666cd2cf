/* The I/O Kit's basic types: Mach ports as service handles, result codes and option words.
   Like the Mac's, this does not bring in MacTypes.h: its few Mac types are declared here
   unless MacTypes.h came first. */
#ifndef PLATFORM_IOTYPES_H
#define PLATFORM_IOTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef __MACTYPES__
typedef unsigned char UInt8;
typedef signed short SInt16;
typedef unsigned short UInt16;
typedef unsigned long UInt32;
typedef signed long SInt32;
#endif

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

#ifdef __cplusplus
}
#endif

#endif
