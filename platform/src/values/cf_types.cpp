// The CoreFoundation types beyond the property-list core: sets, bags, time zones,
// errors, character sets and attributed strings.
#include <vector>

#include "cf/object.h"
#include "values/opaque.h"

using namespace platform;
using namespace platform::values;

namespace platform::values {

// Backs several CoreFoundation types with two small object classes. Time zones, errors, character
// sets and attributed strings are Opaque objects, a list of retained references plus one double,
// told apart by type identifier; sets and bags share Collection, which runs the caller's callbacks
// on its members. The C functions at the end build one of these and cast it to the CF reference
// type, and the getters go back through a cast checked against the same identifier.
Opaque::Opaque(CFTypeID type, std::initializer_list<CFTypeRef> refs, double value)
    : Object(type), value_(value) {
  // Null references are skipped, so later ones move down: an error made with a domain and no
  // userInfo holds one reference, not two. A position is dependable only when nothing before it
  // can be null.
  for (CFTypeRef r : refs)
    if (r) refs_.push_back(CFRetain(r));
}

// No null was stored, so CFRelease, which crashes on null, is never given one.
Opaque::~Opaque() {
  for (CFTypeRef r : refs_) CFRelease(r);
}

const Opaque* AsOpaque(CFTypeRef ref, CFTypeID type, const char* caller) {
  return cf::As<Opaque>(ref, type, caller);
}

}  // namespace platform::values

namespace {

QVJ_TYPE(SetType, CFSet)
QVJ_TYPE(BagType, CFBag)
QVJ_TYPE(TimeZoneType, CFTimeZone)
QVJ_TYPE(ErrorType, CFError)
QVJ_TYPE(CharacterSetType, CFCharacterSet)
QVJ_TYPE(AttributedStringType, CFAttributedString)
#undef QVJ_TYPE

const void* RetainType(CFAllocatorRef, const void* v) { return CFRetain(v); }
void ReleaseType(CFAllocatorRef, const void* v) { CFRelease(v); }
Boolean EqualType(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode HashType(const void* v) { return CFHash(v); }

// Sets and bags keep their members in order; a set keeps one of each equal group.
struct Collection final : cf::Object {
  // A null cb gives all-null callbacks: members are then neither retained nor released and compare
  // by pointer alone. The struct is copied, so the caller's may go away.
  Collection(CFTypeID type, const CFSetCallBacks* cb)
      : Object(type), callbacks(cb ? *cb : CFSetCallBacks{}) {}
  ~Collection() override {
    if (callbacks.release)
      for (const void* v : values) callbacks.release(nullptr, v);
  }
  bool Contains(const void* v) const {
    // A linear search that tries identity first; the hash callback is not consulted.
    for (const void* w : values)
      if (w == v || (callbacks.equal && callbacks.equal(w, v))) return true;
    return false;
  }
  void Add(const void* v, bool unique) {
    // A duplicate is dropped before the retain, so the destructor's one release per stored member
    // stays balanced. Given A, B, A, a set keeps two and a bag three.
    if (unique && Contains(v)) return;
    values.push_back(callbacks.retain ? callbacks.retain(nullptr, v) : v);
  }
  CFSetCallBacks callbacks;
  std::vector<const void*> values;
};

Collection* MakeCollection(CFTypeID type, const void** values, CFIndex n, const CFSetCallBacks* cb,
                           bool unique) {
  // A null values pointer is accepted with a count of zero, which makes an empty collection.
  if (n < 0 || (n > 0 && !values)) return nullptr;
  auto* c = new Collection(type, cb);
  for (CFIndex i = 0; i < n; ++i) c->Add(values[i], unique);
  return c;
}

}  // namespace

extern "C" {

const CFSetCallBacks kCFTypeSetCallBacks = {0, RetainType, ReleaseType, nullptr, EqualType, HashType};
const CFBagCallBacks kCFTypeBagCallBacks = {0, RetainType, ReleaseType, nullptr, EqualType, HashType};
const CFStringRef kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFStringRef kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");

CFTypeID CFSetGetTypeID(void) { return SetType(); }
CFSetRef CFSetCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                     const CFSetCallBacks* callBacks) {
  return reinterpret_cast<CFSetRef>(MakeCollection(SetType(), values, numValues, callBacks, true));
}
CFIndex CFSetGetCount(CFSetRef theSet) {
  return static_cast<CFIndex>(cf::As<Collection>(theSet, SetType(), "CFSetGetCount")->values.size());
}

CFTypeID CFBagGetTypeID(void) { return BagType(); }
CFBagRef CFBagCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                     const CFBagCallBacks* callBacks) {
  // A bag's callbacks are a set's, field for field.
  static_assert(sizeof(CFBagCallBacks) == sizeof(CFSetCallBacks));
  return reinterpret_cast<CFBagRef>(MakeCollection(
      BagType(), values, numValues, reinterpret_cast<const CFSetCallBacks*>(callBacks), false));
}
CFIndex CFBagGetCount(CFBagRef theBag) {
  return static_cast<CFIndex>(cf::As<Collection>(theBag, BagType(), "CFBagGetCount")->values.size());
}

CFTypeID CFTimeZoneGetTypeID(void) { return TimeZoneType(); }
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval ti) {
  return reinterpret_cast<CFTimeZoneRef>(new Opaque(TimeZoneType(), {}, ti));
}

CFTypeID CFErrorGetTypeID(void) { return ErrorType(); }
CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo) {
  if (!domain) return nullptr;
  // The code is kept as a double, exact for integers up to 2^53 in magnitude, so -50 reads back as
  // -50.
  return reinterpret_cast<CFErrorRef>(new Opaque(ErrorType(), {domain, userInfo}, static_cast<double>(code)));
}
CFIndex CFErrorGetCode(CFErrorRef err) {
  return static_cast<CFIndex>(AsOpaque(err, ErrorType(), "CFErrorGetCode")->value());
}

CFTypeID CFCharacterSetGetTypeID(void) { return CharacterSetType(); }
CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef, CFStringRef theString) {
  if (!theString) return nullptr;
  return reinterpret_cast<CFCharacterSetRef>(new Opaque(CharacterSetType(), {theString}));
}

CFTypeID CFAttributedStringGetTypeID(void) { return AttributedStringType(); }
CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef, CFStringRef str, CFDictionaryRef attributes) {
  if (!str) return nullptr;
  return reinterpret_cast<CFAttributedStringRef>(new Opaque(AttributedStringType(), {str, attributes}));
}
CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr) {
  // The string is at position 0 because creation refuses a null one; the attributes come after it
  // and may be missing.
  return static_cast<CFStringRef>(
      AsOpaque(aStr, AttributedStringType(), "CFAttributedStringGetString")->ref(0));
}

}  // extern "C"
