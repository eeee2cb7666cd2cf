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

// Type identifiers, handed out in registration order; each type registers once.
CFTypeID RegisterType(const char* name);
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
