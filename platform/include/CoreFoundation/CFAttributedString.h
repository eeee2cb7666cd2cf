/* Attributed strings. */
#ifndef __COREFOUNDATION_CFATTRIBUTEDSTRING__
#define __COREFOUNDATION_CFATTRIBUTEDSTRING__

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

/* Pairs a string with a dictionary of attributes that applies to the whole of it. CoreText's
   lines, framesetters and typesetters are made from the result. The string read back is lent, not
   owned. */
CF_EXTERN_C_BEGIN

typedef const struct __CFAttributedString* CFAttributedStringRef;
CF_EXPORT CFTypeID CFAttributedStringGetTypeID(void);
CF_EXPORT CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef alloc, CFStringRef str,
                                                         CFDictionaryRef attributes);
CF_EXPORT CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);

CF_EXTERN_C_END

#endif
