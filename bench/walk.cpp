#include "walk.h"

#include <ApplicationServices/ApplicationServices.h>
#include <sim/coretext.h>

#include <cstdint>
#include <vector>

namespace bench {

namespace {

// What the conversion to host values does with a value, found by its type ID.
enum class Read { Dictionary, String, Data, Date, Wrapper, Image, Boolean, Number, Array, Nothing };
struct TypeRule {
  CFTypeID (*typeID)();
  Read read;
};

// The type IDs the conversion asks for, in its order, until one matches. A value it wraps in
// an object is retained for the object, and released when the object goes with the result.
// No world of the benchmarks holds a URL (Read::Nothing here); the check of the stand-in
// calls would report a floor that falls short.
const TypeRule kTypeRules[] = {
    {CFDictionaryGetTypeID, Read::Dictionary},
    {CFStringGetTypeID, Read::String},
    {CFDataGetTypeID, Read::Data},
    {CFDateGetTypeID, Read::Date},
    {CGColorSpaceGetTypeID, Read::Wrapper},
    {CGColorGetTypeID, Read::Wrapper},
    {CGImageGetTypeID, Read::Image},
    {CGLayerGetTypeID, Read::Wrapper},
    {CGFontGetTypeID, Read::Wrapper},
    {CGDataConsumerGetTypeID, Read::Wrapper},
    {CGDataProviderGetTypeID, Read::Wrapper},
    {CGPSConverterGetTypeID, Read::Wrapper},
    {CGContextGetTypeID, Read::Wrapper},
    {CGEventGetTypeID, Read::Wrapper},
    {CGEventSourceGetTypeID, Read::Wrapper},
    {CFURLGetTypeID, Read::Nothing},
    {CFBooleanGetTypeID, Read::Boolean},
    {CFNumberGetTypeID, Read::Number},
    {CFArrayGetTypeID, Read::Array},
    {CFAttributedStringGetTypeID, Read::Wrapper},
    {CTFontGetTypeID, Read::Wrapper},
    {CTFontCollectionGetTypeID, Read::Wrapper},
    {CTFrameGetTypeID, Read::Wrapper},
    {CTFramesetterGetTypeID, Read::Wrapper},
    {CTGlyphInfoGetTypeID, Read::Wrapper},
    {CTLineGetTypeID, Read::Wrapper},
    {CTParagraphStyleGetTypeID, Read::Wrapper},
    {CTRunGetTypeID, Read::Wrapper},
    {CTRunDelegateGetTypeID, Read::Wrapper},
    {CTTypesetterGetTypeID, Read::Wrapper},
    {CFCharacterSetGetTypeID, Read::Wrapper},
    {CFBundleGetTypeID, Read::Wrapper},
    {CFSetGetTypeID, Read::Wrapper},
    {CFBagGetTypeID, Read::Wrapper},
    {CFUUIDGetTypeID, Read::Wrapper},
    {CFTimeZoneGetTypeID, Read::Wrapper},
    {CFErrorGetTypeID, Read::Wrapper},
};

// Strings shorter than this are read into a buffer of 600 bytes, longer ones into one of six
// bytes per character.
constexpr CFIndex kLongString = 100;

void ReadString(CFStringRef s) {
  CFIndex length = CFStringGetLength(s);
  if (length <= 0) return;
  if (length < kLongString) {
    char buffer[601];
    CFStringGetCString(s, buffer, 600, kCFStringEncodingUTF8);
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(length) * 6);
  CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8);
}

void ReadNumber(CFNumberRef n) {
  double d;
  if (CFNumberIsFloatType(n) && CFNumberGetValue(n, kCFNumberDoubleType, &d)) return;
  int32_t small;
  if (CFNumberGetByteSize(n) <= 4 && CFNumberGetValue(n, kCFNumberLongType, &small)) return;
  int64_t large;
  CFNumberGetValue(n, kCFNumberLongLongType, &large);
}

void Walk(CFTypeRef value, bool inner);

// A collection inside the outermost one is kept (retained) by the conversion until it ends;
// the outermost one is not.
void ReadArray(CFArrayRef array, bool inner) {
  if (inner) CFRetain(array);
  for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) Walk(CFArrayGetValueAtIndex(array, i), true);
  if (inner) CFRelease(array);
}

void ReadDictionary(CFDictionaryRef dictionary, bool inner) {
  if (!dictionary) return;
  if (inner) CFRetain(dictionary);
  CFDictionaryApplyFunction(
      dictionary,
      [](const void* key, const void* value, void*) {
        Walk(value, true);  // the value first, then the key
        Walk(key, true);
      },
      nullptr);
  if (inner) CFRelease(dictionary);
}

void Walk(CFTypeRef value, bool inner) {
  if (!value || value == kCFNull) return;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFNullGetTypeID()) return;
  for (const TypeRule& rule : kTypeRules) {
    if (rule.typeID == nullptr || type != rule.typeID()) continue;
    switch (rule.read) {
      case Read::Dictionary:
        return ReadDictionary(static_cast<CFDictionaryRef>(value), inner);
      case Read::String:
        return ReadString(static_cast<CFStringRef>(value));
      case Read::Data:
        CFDataGetBytePtr(static_cast<CFDataRef>(value));
        CFDataGetLength(static_cast<CFDataRef>(value));
        return;
      case Read::Date: {
        CFAbsoluteTime at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
        if (at - at == 0.0) CFAbsoluteTimeGetGregorianDate(at, nullptr);  // a finite time
        return;
      }
      case Read::Wrapper:
        CFRelease(CFRetain(value));
        return;
      case Read::Image: {
        auto image = static_cast<CGImageRef>(const_cast<void*>(value));
        CGImageRelease(CGImageRetain(image));
        return;
      }
      case Read::Boolean:
        CFBooleanGetValue(static_cast<CFBooleanRef>(value));
        return;
      case Read::Number:
        return ReadNumber(static_cast<CFNumberRef>(value));
      case Read::Array:
        return ReadArray(static_cast<CFArrayRef>(value), inner);
      case Read::Nothing:
        return;
    }
  }
  CFRelease(CFRetain(value));  // any other type is wrapped too
}

}  // namespace

void WalkAsBridge(CFTypeRef value) { Walk(value, false); }
void WalkDictionaryAsBridge(CFDictionaryRef dictionary) { ReadDictionary(dictionary, false); }

namespace {
std::string Text(CFStringRef s) {
  char buffer[1024] = "";
  CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}
}  // namespace

Pairs PairsOf(CFDictionaryRef dictionary) {
  Pairs out;
  CFDictionaryApplyFunction(
      dictionary,
      [](const void* key, const void* value, void* context) {
        if (CFGetTypeID(key) != CFStringGetTypeID()) return;
        Pair p;
        p.key = Text(static_cast<CFStringRef>(key));
        CFTypeID type = CFGetTypeID(value);
        if (type == CFNumberGetTypeID()) {
          auto n = static_cast<CFNumberRef>(value);
          p.kind = CFNumberIsFloatType(n) ? Pair::Real : Pair::Integer;
          CFNumberGetValue(n, kCFNumberDoubleType, &p.number);
        } else if (type == CFBooleanGetTypeID()) {
          p.kind = Pair::Boolean;
          p.number = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
        } else if (type == CFDictionaryGetTypeID()) {
          p.kind = Pair::Dictionary;
          p.nested = PairsOf(static_cast<CFDictionaryRef>(value));
        } else {
          return;
        }
        static_cast<Pairs*>(context)->push_back(std::move(p));
      },
      &out);
  return out;
}

namespace {
CFDictionaryRef Make(const Pairs& pairs, bool inner) {
  // Sized for its entries, as the bridge asks.
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(pairs.size()),
                                &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (const Pair& p : pairs) {
    CFStringRef key =
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(p.key.data()),
                                static_cast<CFIndex>(p.key.size()), kCFStringEncodingUTF8, false);
    CFTypeRef value = nullptr;
    if (p.kind == Pair::Real) {
      value = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &p.number);
    } else if (p.kind == Pair::Integer) {
      int32_t i = static_cast<int32_t>(p.number);
      value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i);
    } else if (p.kind == Pair::Boolean) {
      value = CFRetain(p.number != 0 ? kCFBooleanTrue : kCFBooleanFalse);
    } else {
      value = Make(p.nested, true);
    }
    CFDictionarySetValue(d, key, value);
    CFRelease(key);
    CFRelease(value);
  }
  // The conversion keeps each dictionary it made inside the outermost one until it ends.
  if (inner) {
    CFRetain(d);
    CFRelease(d);
  }
  return d;
}
}  // namespace

CFDictionaryRef MakeAsBridge(const Pairs& pairs) { return Make(pairs, false); }

}  // namespace bench
