// CoreGraphics objects the value bridge meets: generic RGB colours, data providers and
// consumers, layers, fonts, PostScript converters, events and event sources.
#include "log.h"
#include "values/opaque.h"

using namespace platform;
using namespace platform::values;

namespace {

QVJ_TYPE(DataProviderType, CGDataProvider)
QVJ_TYPE(DataConsumerType, CGDataConsumer)
QVJ_TYPE(LayerType, CGLayer)
QVJ_TYPE(FontType, CGFont)
QVJ_TYPE(PSConverterType, CGPSConverter)
QVJ_TYPE(EventType, CGEvent)
QVJ_TYPE(EventSourceType, CGEventSource)
#undef QVJ_TYPE

template <class Ref>
Ref Make(CFTypeID type, std::initializer_list<CFTypeRef> refs = {}, double value = 0) {
  // Nothing ties Ref to `type`, so each caller must pass the pair that belongs together. The
  // object retains the non-null references given.
  return reinterpret_cast<Ref>(new Opaque(type, refs, value));
}

// CFRetain does not accept null, so null is passed through untouched. Handing back the same
// reference lets the public retain functions be one line.
template <class Ref>
Ref RetainIf(Ref r) {
  if (r) CFRetain(r);
  return r;
}

}  // namespace

// A colour keeps its four components, alpha last, and its colour space.
struct CGColor final : cf::Object {
  // Each colour obtains its own reference to the colour space, and its destructor gives that up.
  CGColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : Object(CGColorGetTypeID()), components{r, g, b, a} {
    space = CGColorSpaceCreateDeviceRGB();
  }
  ~CGColor() override { CGColorSpaceRelease(space); }
  // The components are compared exactly, without tolerance. The space is left out because the
  // constructor gives every colour the same kind.
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const CGColor&>(other);
    for (int i = 0; i < 4; ++i)
      if (components[i] != o.components[i]) return false;
    return true;
  }
  CGFloat components[4];
  CGColorSpaceRef space;
};

namespace {

// The public functions test for null before coming here.
const CGColor* Color(CGColorRef c, const char* caller) {
  return cf::As<CGColor>(c, CGColorGetTypeID(), caller);
}

}  // namespace

extern "C" {

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return Logged<CGColorRef>("CGColorCreateGenericRGB", {Arg(red), Arg(green), Arg(blue), Arg(alpha)}, [&] {
    return reinterpret_cast<CGColorRef>(new CGColor(red, green, blue, alpha));
  });
}
CGColorRef CGColorRetain(CGColorRef color) { return RetainIf(color); }
// Red, green, blue and alpha make 4, which must match the length of the components array, as
// callers use it to bound their reading.
size_t CGColorGetNumberOfComponents(CGColorRef color) { return color ? 4 : 0; }
const CGFloat* CGColorGetComponents(CGColorRef color) {
  // Points into the colour itself, so it must not be used after the colour's last release.
  return color ? Color(color, "CGColorGetComponents")->components : nullptr;
}
CGFloat CGColorGetAlpha(CGColorRef color) {
  return color ? Color(color, "CGColorGetAlpha")->components[3] : 0;
}
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) {
  // Borrowed, not retained: the colour releases its space when it is destroyed, and a caller who
  // needs it longer must retain it.
  return color ? Color(color, "CGColorGetColorSpace")->space : nullptr;
}

CFTypeID CGDataProviderGetTypeID(void) { return DataProviderType(); }
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  // The provider retains the data, so the caller may release its own reference at once.
  return data ? Make<CGDataProviderRef>(DataProviderType(), {data}) : nullptr;
}
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) { return RetainIf(provider); }
void CGDataProviderRelease(CGDataProviderRef provider) {
  if (provider) CFRelease(provider);
}

CFTypeID CGDataConsumerGetTypeID(void) { return DataConsumerType(); }
CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data) {
  // Holds the caller's own mutable data object, not a copy of it.
  return data ? Make<CGDataConsumerRef>(DataConsumerType(), {data}) : nullptr;
}
CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) { return RetainIf(consumer); }
void CGDataConsumerRelease(CGDataConsumerRef consumer) {
  if (consumer) CFRelease(consumer);
}

CFTypeID CGLayerGetTypeID(void) { return LayerType(); }
// Layers need a context; the size is kept as width * 65536 + height.
CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size, CFDictionaryRef) {
  if (!context) return nullptr;
  // 300 x 200 becomes 300 * 65536 + 200 = 19661000. To come back intact, the width must be whole
  // and the height at least 0 and below 65536.
  return Make<CGLayerRef>(LayerType(), {context}, static_cast<double>(size.width) * 65536 + size.height);
}
CGSize CGLayerGetSize(CGLayerRef layer) {
  if (!layer) return CGSizeZero;
  double v = AsOpaque(layer, LayerType(), "CGLayerGetSize")->value();
  // Cutting off the fraction recovers the width: 19661000 / 65536 is a little over 300, so w is
  // 300 and the remainder, 200, is the height.
  double w = static_cast<double>(static_cast<long long>(v / 65536));
  return CGSizeMake(static_cast<CGFloat>(w), static_cast<CGFloat>(v - w * 65536));
}

CFTypeID CGFontGetTypeID(void) { return FontType(); }
CGFontRef CGFontCreateWithFontName(CFStringRef name) {
  return name ? Make<CGFontRef>(FontType(), {name}) : nullptr;
}

CFTypeID CGPSConverterGetTypeID(void) { return PSConverterType(); }
CGPSConverterRef CGPSConverterCreate(void*, const CGPSConverterCallbacks* callbacks,
                                     CFDictionaryRef options) {
  // The callbacks are required but only tested, not kept. Options may be null, and then the
  // converter holds no reference.
  return callbacks ? Make<CGPSConverterRef>(PSConverterType(), {options}) : nullptr;
}

CFTypeID CGEventGetTypeID(void) { return EventType(); }
// A null source is accepted, as in Quartz; the event then holds nothing.
CGEventRef CGEventCreate(CGEventSourceRef source) { return Make<CGEventRef>(EventType(), {source}); }

CFTypeID CGEventSourceGetTypeID(void) { return EventSourceType(); }
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  // The state ID is kept as the object's number, with no references.
  return Make<CGEventSourceRef>(EventSourceType(), {}, stateID);
}

}  // extern "C"
