#include "walk.h"

#include <cstdint>

namespace bench {

void WalkAsBridge(CFTypeRef value) {
  if (!value) return;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFDictionaryGetTypeID()) {
    CFDictionaryApplyFunction(
        static_cast<CFDictionaryRef>(value),
        [](const void* key, const void* v, void*) {
          WalkAsBridge(key);
          WalkAsBridge(v);
        },
        nullptr);
  } else if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i)
      WalkAsBridge(CFArrayGetValueAtIndex(array, i));
  } else if (type == CFStringGetTypeID()) {
    auto s = static_cast<CFStringRef>(value);
    char buffer[1024];
    if (CFStringGetLength(s) > 0) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  } else if (type == CFNumberGetTypeID()) {
    auto n = static_cast<CFNumberRef>(value);
    double d;
    int32_t i;
    if (CFNumberIsFloatType(n))
      CFNumberGetValue(n, kCFNumberDoubleType, &d);
    else if (CFNumberGetByteSize(n) <= 4)
      CFNumberGetValue(n, kCFNumberLongType, &i);
  } else if (type == CFBooleanGetTypeID()) {
    CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  }
}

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

CFDictionaryRef MakeAsBridge(const Pairs& pairs) {
  // Sized for its entries, as the bridge asks.
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(pairs.size()),
                                &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (const Pair& p : pairs) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, p.key.c_str(), kCFStringEncodingUTF8);
    CFTypeRef value = nullptr;
    if (p.kind == Pair::Real) {
      value = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &p.number);
    } else if (p.kind == Pair::Integer) {
      int32_t i = static_cast<int32_t>(p.number);
      value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &i);
    } else if (p.kind == Pair::Boolean) {
      value = CFRetain(p.number != 0 ? kCFBooleanTrue : kCFBooleanFalse);
    } else {
      value = MakeAsBridge(p.nested);
    }
    CFDictionarySetValue(d, key, value);
    CFRelease(key);
    CFRelease(value);
  }
  return d;
}

}  // namespace bench
