/* Strings: UTF-16 inside, the encodings the plug-in meets outside, Unicode normalisation. */
#ifndef __COREFOUNDATION_CFSTRING__
#define __COREFOUNDATION_CFSTRING__

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFCharacterSet.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFLocale.h>

/* Declares strings, immutable or mutable, and their conversion to and from bytes in a named
   encoding. Text comes in through the Create functions, is measured and indexed in UTF-16 units,
   and goes out as characters or as a C string. Functions that edit, such as appending and
   normalising, need a mutable string, so an immutable one is first copied with
   CFStringCreateMutableCopy. */
CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;
/* The UTF forms share the low 16 bits 0x0100 and differ in the high ones: 0x08000100 is UTF-8 and
   0x14000100 is little-endian UTF-16. kCFStringEncodingUnicode and kCFStringEncodingUTF16 are the
   same value, so a switch cannot have a case for both. */
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingNextStepLatin = 0x0B01,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingNonLossyASCII = 0x0BFF,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100
};
#define kCFStringEncodingInvalidId (0xffffffffU)

typedef CFOptionFlags CFStringCompareFlags;
enum { kCFCompareCaseInsensitive = 1 };

CF_EXPORT CFTypeID CFStringGetTypeID(void);
/* The string behind CFSTR: interned, never freed, not counted as a live object. */
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
/* The empty literals on either side join with the argument at compile time, so anything but a
   string literal fails to compile. */
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                                   CFIndex numChars);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                                       CFStringRef theString);
/* Counts UTF-16 units, not visible characters: one outside the Basic Multilingual Plane, such as
   U+1F600, counts as 2. */
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
/* The buffer must hold range.length units; no terminating zero is added. */
CF_EXPORT void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
/* bufferSize includes the terminating zero, so "abc" in ASCII needs 4. Answers false when the text
   does not fit or the encoding cannot express it. */
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
/* May answer null even for a valid string, when no suitable bytes are stored ready; callers then
   fall back to CFStringGetCString. */
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
/* A worst case for length UTF-16 units, without the terminating zero, so add 1 when sizing a
   buffer for CFStringGetCString. */
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                             CFStringCompareFlags compareOptions);
CF_EXPORT void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef theString, const char* cStr,
                                     CFStringEncoding encoding);

enum {
  kCFStringNormalizationFormD = 0,
  kCFStringNormalizationFormKD = 1,
  kCFStringNormalizationFormC = 2,
  kCFStringNormalizationFormKC = 3
};
typedef CFIndex CFStringNormalizationForm;
/* Changes the string in place, and its length may change too: U+00E9 is one unit in form C and two
   in form D, the letter e and a combining accent. */
CF_EXPORT void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm);

CF_EXTERN_C_END

#endif
