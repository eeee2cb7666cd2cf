/* Bags. */
#ifndef __COREFOUNDATION_CFBAG__
#define __COREFOUNDATION_CFBAG__

#include <CoreFoundation/CFBase.h>

/* Declares unordered collections that keep duplicates: a bag made from the same value twice has a
   count of 2, where a set would have 1. The callbacks given at creation govern ownership and
   decide which values count as the same. */
CF_EXTERN_C_BEGIN

typedef const void* (*CFBagRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFBagReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFBagCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFBagEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFBagHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFBagRetainCallBack retain;
  CFBagReleaseCallBack release;
  CFBagCopyDescriptionCallBack copyDescription;
  CFBagEqualCallBack equal;
  /* Two values that the equal callback calls the same must have the same hash, or they may not be
     recognised as duplicates. */
  CFBagHashCallBack hash;
} CFBagCallBacks;

typedef const struct __CFBag* CFBagRef;
typedef struct __CFBag* CFMutableBagRef;

CF_EXPORT const CFBagCallBacks kCFTypeBagCallBacks;
CF_EXPORT CFTypeID CFBagGetTypeID(void);
CF_EXPORT CFBagRef CFBagCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                               const CFBagCallBacks* callBacks);
CF_EXPORT CFIndex CFBagGetCount(CFBagRef theBag);

CF_EXTERN_C_END

#endif
