// The CoreFoundation object runtime: every CF object derives from Object, which carries the
// type identifier and the retain count. Constants are never counted and never freed.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>

namespace platform::cf {

class Object {
 public:
  // Held: kept alive by the stand-in itself (Quartz's own dictionaries), so not counted as
  // the caller's, but retained and released like any other.
  enum class Kind { Counted, Constant, Held };
  explicit Object(CFTypeID type, Kind kind = Kind::Counted);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();
  // Objects are small and made by the hundred thousand in a big conversion: they come from
  // free lists by size instead of the C heap (see object.cpp).
  static void* operator new(size_t bytes);
  static void operator delete(void* p, size_t bytes);

  virtual bool Equal(const Object& other) const { return this == &other; }
  virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }

  CFTypeID type() const { return type_; }
  bool constant() const { return kind_ == Kind::Constant; }
  void Retain() const;
  void Release() const;  // deletes at zero
  CFIndex RetainCount() const;
  void Hold();  // a counted object becomes held

 private:
  static constexpr uint32_t kMagic = 0x51434F42;  // marks a live object, so stray pointers are caught
  uint32_t magic_ = kMagic;
  CFTypeID type_;
  Kind kind_;
  mutable std::atomic<long> refs_{1};
  friend const Object* AsObject(CFTypeRef, const char*);
};

// A hash for a number held as a double: whole values hash as the integer, so that numbers
// equal across storage types hash alike; NaN, the infinities and values beyond 64 bits
// hash to fixed codes instead of going through an undefined conversion.
CFHashCode HashOfReal(double d);

// The stand-in's types. A type's GetTypeID function answers the same number at every call of
// a process, as CoreFoundation's do (no caller may count on the number itself, which changes
// between releases); here the numbers are constants, so that a type check is one comparison,
// with no registration on first use. CFCopyTypeIDDescription names each type.
// clang-format off
#define QVJ_CF_TYPES(X)                                                                         \
  X(CFNull) X(CFBoolean) X(CFString) X(CFNumber) X(CFDictionary) X(CFArray) X(CFData) X(CFDate) \
  X(CFURL) X(CFBundle) X(CFRunLoop) X(CFRunLoopSource) X(CFSet) X(CFBag) X(CFUUID)              \
  X(CFTimeZone) X(CFError) X(CFCharacterSet) X(CFAttributedString) X(CGDisplayMode) X(CGImage)  \
  X(CGColorSpace) X(CGContext) X(CGColor) X(CGDataProvider) X(CGDataConsumer) X(CGLayer)        \
  X(CGFont) X(CGPSConverter) X(CGEvent) X(CGEventSource) X(CTFont) X(CTFontCollection)          \
  X(CTFrame) X(CTFramesetter) X(CTGlyphInfo) X(CTLine) X(CTParagraphStyle) X(CTRun)             \
  X(CTRunDelegate) X(CTTypesetter)
// clang-format on
enum class Type : CFTypeID {
  kNone,  // 0: no type
#define QVJ_CF_TYPE_ENUMERATOR(name) name,
  QVJ_CF_TYPES(QVJ_CF_TYPE_ENUMERATOR)
#undef QVJ_CF_TYPE_ENUMERATOR
};
constexpr CFTypeID IdOf(Type type) { return static_cast<CFTypeID>(type); }
// The type's name ("CFString"), or null for a number beyond the stand-in's types.
const char* TypeName(CFTypeID type);

// Checked views of a reference: a null, freed or foreign pointer, or one of another type,
// stops the process with the caller's name, as the real framework would crash.
const Object* AsObject(CFTypeRef ref, const char* caller);
[[noreturn]] void Fatal(const char* caller, const char* what);

template <class T>
const T* As(CFTypeRef ref, CFTypeID type, const char* caller) {
  const Object* o = AsObject(ref, caller);
  if (o->type() != type) Fatal(caller, "object of the wrong type");
  return static_cast<const T*>(o);
}
template <class T>
T* AsMutable(CFTypeRef ref, CFTypeID type, const char* caller) {
  return const_cast<T*>(As<T>(ref, type, caller));
}

}  // namespace platform::cf
