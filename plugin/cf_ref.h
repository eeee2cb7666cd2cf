// CoreFoundation and CoreGraphics references the plug-in owns. An owner holds one reference
// and gives it up on every way out, unless it is handed on with Take(). Owners move but are
// not copied. How the reference was come by is named where the owner is made: Adopt for one
// made under the create rule (a Create or Copy function: the caller's already), Retain for
// one met under the get rule (borrowed, so a reference of its own is taken).
//
// Both bundles use this header; it needs nothing of the host.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

namespace owned {

// What a plain owner does with its reference on the way out, through `Rules::GiveUp`.
template <typename Ref, typename Rules>
class Owner {
 public:
  Owner(Owner&& other) : ref_(other.Take()) {}
  Owner& operator=(Owner&& other) {
    Ref ref = other.Take();
    if (ref_ != nullptr) Rules::GiveUp(ref_);
    ref_ = ref;
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() {
    if (ref_ != nullptr) Rules::GiveUp(ref_);
  }

  explicit operator bool() const { return ref_ != nullptr; }
  Ref Get() const { return ref_; }
  // Hands the reference on: from now on it is the caller's, and this owner is empty.
  Ref Take() {
    Ref ref = ref_;
    ref_ = nullptr;
    return ref;
  }

 protected:
  Owner() = default;
  explicit Owner(Ref ref) : ref_(ref) {}

 private:
  Ref ref_ = nullptr;
};

// The reference types a CFRef may hold, each with the call that gives its reference up. A
// type not listed here (a host object, any other pointer) has no CFKind, and a CFRef of it
// does not compile.
template <typename Ref>
struct CFKind;

#define QVJ_CF_KIND(Ref)                                                                      \
  template <>                                                                                 \
  struct CFKind<Ref> {                                                                        \
    static void GiveUp(Ref ref) { CFRelease(ref); }                                           \
    static Ref Retain(Ref ref) { return static_cast<Ref>(const_cast<void*>(CFRetain(ref))); } \
  };
QVJ_CF_KIND(CFTypeRef)
QVJ_CF_KIND(CFStringRef)
QVJ_CF_KIND(CFMutableStringRef)
QVJ_CF_KIND(CFArrayRef)
QVJ_CF_KIND(CFMutableArrayRef)
QVJ_CF_KIND(CFDictionaryRef)
QVJ_CF_KIND(CFMutableDictionaryRef)
QVJ_CF_KIND(CFDataRef)
QVJ_CF_KIND(CFDateRef)
QVJ_CF_KIND(CFNumberRef)
QVJ_CF_KIND(CFURLRef)
QVJ_CF_KIND(CFUUIDRef)
QVJ_CF_KIND(CFBundleRef)
QVJ_CF_KIND(CFRunLoopSourceRef)
#undef QVJ_CF_KIND

// CoreGraphics types are given up through their own release functions.
template <>
struct CFKind<CGImageRef> {
  static void GiveUp(CGImageRef ref) { CGImageRelease(ref); }
  static CGImageRef Retain(CGImageRef ref) { return CGImageRetain(ref); }
};
template <>
struct CFKind<CGColorSpaceRef> {
  static void GiveUp(CGColorSpaceRef ref) { CGColorSpaceRelease(ref); }
  static CGColorSpaceRef Retain(CGColorSpaceRef ref) { return CGColorSpaceRetain(ref); }
};
// Mode functions are newer than 10.5 and imported weakly. A mode met on one system version
// can outlive it (the tests switch versions under it): its reference is still owed, and a
// mode is a CoreFoundation object.
template <>
struct CFKind<CGDisplayModeRef> {
  static void GiveUp(CGDisplayModeRef ref) {
    if (CGDisplayModeRelease != nullptr)
      CGDisplayModeRelease(ref);
    else
      CFRelease(ref);
  }
  static CGDisplayModeRef Retain(CGDisplayModeRef ref) {
    return CGDisplayModeRetain != nullptr ? CGDisplayModeRetain(ref)
                                          : static_cast<CGDisplayModeRef>(const_cast<void*>(CFRetain(ref)));
  }
};

template <typename Ref>
struct CFRules {
  static void GiveUp(Ref ref) { CFKind<Ref>::GiveUp(ref); }
};

}  // namespace owned

template <typename Ref>
class CFRef : public owned::Owner<Ref, owned::CFRules<Ref>> {
  using Base = owned::Owner<Ref, owned::CFRules<Ref>>;

 public:
  CFRef() = default;
  // An owner of a more particular type hands its reference on, as the general type.
  template <typename From>
  CFRef(CFRef<From>&& other) : Base(other.Take()) {}
  // Create rule: the reference is the caller's already, and this owner takes it over.
  static CFRef Adopt(Ref ref) { return CFRef(ref); }
  // Get rule: the reference is borrowed, and this owner takes a reference of its own.
  static CFRef Retain(Ref ref) { return CFRef(ref != nullptr ? owned::CFKind<Ref>::Retain(ref) : nullptr); }

 private:
  explicit CFRef(Ref ref) : Base(ref) {}
};
