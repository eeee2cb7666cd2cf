/* The CoreGraphics and CoreText types the value bridge tells apart, each with its type
   identifier and at least one way to make one; and generic RGB colours whose components can
   be read back. Included by ApplicationServices.h; compiles as C and as C++17. Run delegates
   are not declared: no Mac SDK of the plug-in's era declares them for the Mac. */
#ifndef PLATFORM_CGVALUETYPES_H
#define PLATFORM_CGVALUETYPES_H

/* Declares handle types for colours, data providers and consumers, layers, fonts, events and
   CoreText objects, with functions that give their type identifiers, make them and read some
   values back. A caller holding an unknown object compares CFGetTypeID of it with the identifier
   from the matching GetTypeID function, and casts on a match. By CoreFoundation's naming rule, a
   function with Create or Retain in its name gives a reference to release, while one with Get
   lends what it returns. The header includes nothing itself, so CFTypeID, CGFloat, CGSize,
   CGColorRef and CGContextRef must be declared before it. */
CF_EXTERN_C_BEGIN

/* ---- Colours ---- */
CF_EXPORT CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CF_EXPORT CGColorRef CGColorRetain(CGColorRef color);
CF_EXPORT size_t CGColorGetNumberOfComponents(CGColorRef color);
/* The array belongs to the colour, so it must not be freed, nor read after the colour is released.
   CGColorGetNumberOfComponents gives its length and counts alpha: a generic RGB colour has four,
   with alpha at index 3. */
CF_EXPORT const CGFloat* CGColorGetComponents(CGColorRef color); /* red, green, blue, alpha */
CF_EXPORT CGFloat CGColorGetAlpha(CGColorRef color);
CF_EXPORT CGColorSpaceRef CGColorGetColorSpace(CGColorRef color); /* not owned */

/* ---- Data providers and consumers ---- */
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGDataConsumer* CGDataConsumerRef;
CF_EXPORT CFTypeID CGDataProviderGetTypeID(void);
CF_EXPORT CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
CF_EXPORT CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
CF_EXPORT void CGDataProviderRelease(CGDataProviderRef provider);
CF_EXPORT CFTypeID CGDataConsumerGetTypeID(void);
/* Takes mutable data because the bytes written to the consumer are appended to it; a provider just
   reads, so a plain CFDataRef is enough there. */
CF_EXPORT CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data);
CF_EXPORT CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
CF_EXPORT void CGDataConsumerRelease(CGDataConsumerRef consumer);

/* ---- Layers, fonts, PostScript converters ---- */
typedef struct CGLayer* CGLayerRef;
typedef struct CGFont* CGFontRef;
typedef struct CGPSConverter* CGPSConverterRef;
CF_EXPORT CFTypeID CGLayerGetTypeID(void);
CF_EXPORT CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size,
                                              CFDictionaryRef auxiliaryInfo);
CF_EXPORT CGSize CGLayerGetSize(CGLayerRef layer);
CF_EXPORT CFTypeID CGFontGetTypeID(void);
CF_EXPORT CGFontRef CGFontCreateWithFontName(CFStringRef name);
CF_EXPORT CFTypeID CGPSConverterGetTypeID(void);
/* The layout matters here, not the slot types: one version number, then eight pointers in a fixed
   order. With 8-byte pointers, four bytes of padding follow the version, so the slots start at
   offset 8 and the struct takes 72 bytes. */
typedef struct CGPSConverterCallbacks {
  unsigned int version;
  void* callbacks[8]; /* begin/end document and page, progress, message, abort, release info */
} CGPSConverterCallbacks;
CF_EXPORT CGPSConverterRef CGPSConverterCreate(void* info, const CGPSConverterCallbacks* callbacks,
                                               CFDictionaryRef options);

/* ---- Events ---- */
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;
/* A fixed 32-bit integer rather than the enum itself, since C leaves an enum's size to the
   compiler. It is signed because the private state is -1. */
typedef int32_t CGEventSourceStateID;
enum {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1
};
CF_EXPORT CFTypeID CGEventGetTypeID(void);
CF_EXPORT CGEventRef CGEventCreate(CGEventSourceRef source);
CF_EXPORT CFTypeID CGEventSourceGetTypeID(void);
CF_EXPORT CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);

/* ---- CoreText ---- */
typedef const struct __CTFont* CTFontRef;
typedef const struct __CTFontCollection* CTFontCollectionRef;
typedef const struct __CTFrame* CTFrameRef;
typedef const struct __CTFramesetter* CTFramesetterRef;
typedef const struct __CTGlyphInfo* CTGlyphInfoRef;
typedef const struct __CTLine* CTLineRef;
typedef const struct __CTParagraphStyle* CTParagraphStyleRef;
typedef const struct __CTRun* CTRunRef;
typedef const struct __CTTypesetter* CTTypesetterRef;
/* Needed by CTFramesetterCreateFrame, which lays text out inside the path. */
typedef const struct CGPath* CGPathRef;
/* Maps a point to x' = a*x + c*y + tx and y' = b*x + d*y + ty. The identity is 1, 0, 0, 1, 0, 0;
   with tx 10 and ty 5 instead, it moves (2, 3) to (12, 8). */
typedef struct CGAffineTransform {
  CGFloat a, b, c, d, tx, ty;
} CGAffineTransform;
/* The value is passed by address, and valueSize must be the size of what the pointer leads to: 8
   for a CGFloat on a 64-bit build. */
typedef struct CTParagraphStyleSetting {
  uint32_t spec;
  size_t valueSize;
  const void* value;
} CTParagraphStyleSetting;

CF_EXPORT CFTypeID CTFontGetTypeID(void);
CF_EXPORT CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform* matrix);
CF_EXPORT CGFloat CTFontGetSize(CTFontRef font);
CF_EXPORT CFTypeID CTFontCollectionGetTypeID(void);
CF_EXPORT CTFontCollectionRef CTFontCollectionCreateFromAvailableFonts(CFDictionaryRef options);
CF_EXPORT CFTypeID CTFramesetterGetTypeID(void);
CF_EXPORT CTFramesetterRef CTFramesetterCreateWithAttributedString(CFAttributedStringRef string);
CF_EXPORT CFTypeID CTFrameGetTypeID(void);
/* Second of two steps: the framesetter already holds the attributed string, and stringRange picks
   the part of it to lay out. */
CF_EXPORT CTFrameRef CTFramesetterCreateFrame(CTFramesetterRef framesetter, CFRange stringRange,
                                              CGPathRef path, CFDictionaryRef frameAttributes);
CF_EXPORT CFTypeID CTGlyphInfoGetTypeID(void);
CF_EXPORT CTGlyphInfoRef CTGlyphInfoCreateWithGlyphName(CFStringRef glyphName, CTFontRef font,
                                                        CFStringRef baseString);
CF_EXPORT CFTypeID CTLineGetTypeID(void);
CF_EXPORT CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string);
/* The way to reach a CTRunRef here: make a line, then read its runs. A run kept after the line is
   released must be retained first. */
CF_EXPORT CFArrayRef CTLineGetGlyphRuns(CTLineRef line); /* not owned: the line keeps it */
CF_EXPORT CFTypeID CTParagraphStyleGetTypeID(void);
CF_EXPORT CTParagraphStyleRef CTParagraphStyleCreate(const CTParagraphStyleSetting* settings,
                                                     size_t settingCount);
CF_EXPORT CFTypeID CTRunGetTypeID(void);
CF_EXPORT CFTypeID CTTypesetterGetTypeID(void);
CF_EXPORT CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string);

CF_EXTERN_C_END

#endif
