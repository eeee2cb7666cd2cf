/* Unicode normalisation of mutable strings. */
#ifndef PLATFORM_CFSTRINGNORMALIZE_H
#define PLATFORM_CFSTRINGNORMALIZE_H

#include <CoreFoundation/CoreFoundation.h>

/* Normalises a mutable string in place to one Unicode form, so its length can change. */
CF_EXTERN_C_BEGIN

CF_EXPORT void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm);

CF_EXTERN_C_END

#endif
