// CoreText objects, as far as the value bridge needs them: each type can be made, retained,
// told apart by its type identifier and released.
#include <sim/coretext.h>

#include "quartz/quartz.h"
#include "values/opaque.h"

using namespace platform;
using namespace platform::values;

namespace {

// Builds CoreText objects as bare Opaque holders: the creation functions check the inputs they
// require, then Make stores references and at most one number under the type's identifier. No text
// is laid out and no font is looked up. What can be read back is a font's size and a line's runs,
// through AsOpaque and, for the runs, the position they were stored at.
QVJ_TYPE(FontType, CTFont)
QVJ_TYPE(FontCollectionType, CTFontCollection)
QVJ_TYPE(FrameType, CTFrame)
QVJ_TYPE(FramesetterType, CTFramesetter)
QVJ_TYPE(GlyphInfoType, CTGlyphInfo)
QVJ_TYPE(LineType, CTLine)
QVJ_TYPE(ParagraphStyleType, CTParagraphStyle)
QVJ_TYPE(RunType, CTRun)
QVJ_TYPE(RunDelegateType, CTRunDelegate)
QVJ_TYPE(TypesetterType, CTTypesetter)
#undef QVJ_TYPE

template <class Ref>
Ref Make(CFTypeID type, std::initializer_list<CFTypeRef> refs = {}, double value = 0) {
  return reinterpret_cast<Ref>(new Opaque(type, refs, value));
}

}  // namespace

extern "C" {

CFTypeID CTFontGetTypeID(void) { return FontType(); }
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform*) {
  // A size of zero or less becomes 12, so 0 gives 12 while 9.5 stays 9.5; the matrix is ignored.
  return name ? Make<CTFontRef>(FontType(), {name}, size > 0 ? size : 12.0) : nullptr;
}
CGFloat CTFontGetSize(CTFontRef font) {
  return font ? static_cast<CGFloat>(AsOpaque(font, FontType(), "CTFontGetSize")->value()) : 0;
}

CFTypeID CTFontCollectionGetTypeID(void) { return FontCollectionType(); }
CTFontCollectionRef CTFontCollectionCreateFromAvailableFonts(CFDictionaryRef options) {
  return Make<CTFontCollectionRef>(FontCollectionType(), {options});
}

CFTypeID CTFramesetterGetTypeID(void) { return FramesetterType(); }
CTFramesetterRef CTFramesetterCreateWithAttributedString(CFAttributedStringRef string) {
  return string ? Make<CTFramesetterRef>(FramesetterType(), {string}) : nullptr;
}

CFTypeID CTFrameGetTypeID(void) { return FrameType(); }
CTFrameRef CTFramesetterCreateFrame(CTFramesetterRef framesetter, CFRange, CGPathRef,
                                    CFDictionaryRef attributes) {
  // The range and path are ignored. The frame retains its framesetter, which retains the string,
  // so both outlive the caller's own references.
  return framesetter ? Make<CTFrameRef>(FrameType(), {framesetter, attributes}) : nullptr;
}

CFTypeID CTGlyphInfoGetTypeID(void) { return GlyphInfoType(); }
CTGlyphInfoRef CTGlyphInfoCreateWithGlyphName(CFStringRef glyphName, CTFontRef font, CFStringRef baseString) {
  if (!glyphName || !font || !baseString) return nullptr;
  return Make<CTGlyphInfoRef>(GlyphInfoType(), {glyphName, font, baseString});
}

// A line holds its runs: one run per line here.
CFTypeID CTLineGetTypeID(void) { return LineType(); }
CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string) {
  if (!string) return nullptr;
  // Typed as CFTypeRef so that its address can serve as the one-element values array below.
  CFTypeRef run = Make<CFTypeRef>(RunType(), {string});
  CFArrayRef runs = CFArrayCreate(nullptr, &run, 1, &kCFTypeArrayCallBacks);
  // The array retained the run through kCFTypeArrayCallBacks, so this gives up only the creation
  // reference; runs is handed over to the line the same way.
  CFRelease(run);
  auto line = Make<CTLineRef>(LineType(), {string, runs});
  CFRelease(runs);
  return line;
}
CFArrayRef CTLineGetGlyphRuns(CTLineRef line) {
  // Position 1 holds the runs because a null string, which would have shifted them to 0, is
  // refused at creation.
  return line ? static_cast<CFArrayRef>(AsOpaque(line, LineType(), "CTLineGetGlyphRuns")->ref(1)) : nullptr;
}

CFTypeID CTParagraphStyleGetTypeID(void) { return ParagraphStyleType(); }
CTParagraphStyleRef CTParagraphStyleCreate(const CTParagraphStyleSetting*, size_t settingCount) {
  // Only the count is kept, so three settings store 3.0; the settings themselves are not read.
  return Make<CTParagraphStyleRef>(ParagraphStyleType(), {}, static_cast<double>(settingCount));
}

CFTypeID CTRunGetTypeID(void) { return RunType(); }

// CTRunDelegateGetTypeID itself is bound by the system version (quartz/weak.cpp).
CFTypeID PlatformRunDelegateGetTypeID(void) { return RunDelegateType(); }
CTRunDelegateRef CTRunDelegateCreate(const CTRunDelegateCallbacks* callbacks, void*) {
  // The callbacks are only tested for null; neither they nor the context pointer is kept, so the
  // delegate cannot call them later.
  return callbacks ? Make<CTRunDelegateRef>(RunDelegateType()) : nullptr;
}

CFTypeID CTTypesetterGetTypeID(void) { return TypesetterType(); }
CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string) {
  return string ? Make<CTTypesetterRef>(TypesetterType(), {string}) : nullptr;
}

}  // extern "C"
