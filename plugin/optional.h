// System functions that some Mac the plug-in loads on lacks, and that some SDK of its era
// does not declare, so the plug-in declares them itself. Each is imported weakly: where the
// running system lacks one, its address is null, and every use tests it first. The build
// reads this file for their names (one declaration a line, each ending in QVJ_WEAK_IMPORT),
// so that the Mac linker lets them be missing from an older SDK's libraries and the bundle's
// checks can see that each is imported weakly.
#ifndef PLUGIN_OPTIONAL_H
#define PLUGIN_OPTIONAL_H

#include <CoreFoundation/CoreFoundation.h>

#if defined(__APPLE__)
#define QVJ_WEAK_IMPORT __attribute__((weak_import))
#else
#define QVJ_WEAK_IMPORT __attribute__((weak))
#endif

extern "C" {

// CoreText's run-delegate type. No SDK of the era declares it for the Mac (10.6's CoreText
// has no CTRunDelegate.h, 10.8's includes it only for iPhone targets), and 10.6's CoreText
// exports CTRunDelegateCreate but not this function.
CFTypeID CTRunDelegateGetTypeID(void) QVJ_WEAK_IMPORT;

// ColorSync's display UUIDs, in ApplicationServices: absent on 10.5 and 10.6, and not in the
// 10.6 SDK. Declared with ColorSync's own types (a display ID is a uint32_t there).
CFUUIDRef CGDisplayCreateUUIDFromDisplayID(uint32_t display) QVJ_WEAK_IMPORT;
uint32_t CGDisplayGetDisplayIDFromUUID(CFUUIDRef uuid) QVJ_WEAK_IMPORT;

}  // extern "C"

#endif
