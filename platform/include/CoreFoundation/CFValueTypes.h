/* CoreFoundation types the value bridge meets besides the property-list core: data, and at
   least one way to make each of the other types it tells apart. Included by
   CoreFoundation.h; compiles as C and as C++17. */
#ifndef PLATFORM_CFVALUETYPES_H
#define PLATFORM_CFVALUETYPES_H

/* Declares creators, type identifiers and a few accessors for data, sets, bags, UUIDs, time zones,
   errors, character sets and attributed strings. Base types such as CFDataRef and CFTypeID come
   from CoreFoundation.h, which includes this header after its own declarations; nothing is
   included here. A caller owns what a Create function returns and balances it with CFRelease. */
CF_EXTERN_C_BEGIN

/* ---- Data ---- */
CF_EXPORT CFTypeID CFDataGetTypeID(void);
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
/* A capacity of 0 sets no limit; the new object is empty and grows through CFDataAppendBytes. */
CF_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CF_EXPORT CFIndex CFDataGetLength(CFDataRef theData);
/* Points into the object's own storage: use it only while the data lives, and fetch it again after
   an append, which can move the bytes. */
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef theData);
CF_EXPORT void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length);

/* ---- Set, bag ---- */
typedef const void* (*CFSetRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFSetReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFSetCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFSetEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFSetHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFSetRetainCallBack retain;
  CFSetReleaseCallBack release;
  CFSetCopyDescriptionCallBack copyDescription;
  CFSetEqualCallBack equal;
  CFSetHashCallBack hash;
} CFSetCallBacks;
/* The same struct as for sets, so one set of callback functions can serve both. */
typedef CFSetCallBacks CFBagCallBacks;
CF_EXPORT const CFSetCallBacks kCFTypeSetCallBacks;
CF_EXPORT const CFBagCallBacks kCFTypeBagCallBacks;
CF_EXPORT CFTypeID CFSetGetTypeID(void);
CF_EXPORT CFSetRef CFSetCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                               const CFSetCallBacks* callBacks);
CF_EXPORT CFIndex CFSetGetCount(CFSetRef theSet);
CF_EXPORT CFTypeID CFBagGetTypeID(void);
CF_EXPORT CFBagRef CFBagCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                               const CFBagCallBacks* callBacks);
/* Duplicates count here, unlike in a set: made from A, A, B with callbacks that find the two As
   equal, a bag counts 3 and a set 2. */
CF_EXPORT CFIndex CFBagGetCount(CFBagRef theBag);

/* ---- UUID, time zone, error, character set, attributed string ---- */
CF_EXPORT CFTypeID CFUUIDGetTypeID(void);
CF_EXPORT CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc);
CF_EXPORT CFTypeID CFTimeZoneGetTypeID(void);
/* ti is an offset in seconds, positive east of GMT: 3600 is one hour ahead. */
CF_EXPORT CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator, CFTimeInterval ti);
typedef CFStringRef CFErrorDomain;
CF_EXPORT const CFStringRef kCFErrorDomainPOSIX;
CF_EXPORT const CFStringRef kCFErrorDomainOSStatus;
CF_EXPORT CFTypeID CFErrorGetTypeID(void);
CF_EXPORT CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFErrorDomain domain, CFIndex code,
                                   CFDictionaryRef userInfo);
CF_EXPORT CFIndex CFErrorGetCode(CFErrorRef err);
CF_EXPORT CFTypeID CFCharacterSetGetTypeID(void);
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef alloc,
                                                                       CFStringRef theString);
CF_EXPORT CFTypeID CFAttributedStringGetTypeID(void);
CF_EXPORT CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef alloc, CFStringRef str,
                                                         CFDictionaryRef attributes);
/* Borrowed from the attributed string; retain it to keep it longer. */
CF_EXPORT CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);

CF_EXTERN_C_END

#endif
