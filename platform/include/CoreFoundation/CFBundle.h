/* Bundles: made from a folder's URL, their executable loaded with the system's loader. */
#ifndef __COREFOUNDATION_CFBUNDLE__
#define __COREFOUNDATION_CFBUNDLE__

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

/* Opens a bundle by its folder's URL and finds functions and data in its executable by name. The
   usual order is to create the bundle, load it, check the Boolean result and then look names up.
   Pointers found this way are good while the executable stays loaded. */
CF_EXTERN_C_BEGIN

typedef struct __CFBundle* CFBundleRef;
CF_EXPORT CFTypeID CFBundleGetTypeID(void);
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CF_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
CF_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
CF_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
/* Gives the address of the variable, not its value: for an exported CFStringRef constant, the
   result points to a CFStringRef and must be read through once more. */
CF_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);
CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);

CF_EXTERN_C_END

#endif
