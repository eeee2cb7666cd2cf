/*
 * Holds the null object and the two boolean objects as shared constants, and reads a boolean's
 * value back from its reference.
 */
#include "cf/object.h"

using namespace platform::cf;

namespace {

constexpr CFTypeID NullType() { return IdOf(Type::CFNull); }
constexpr CFTypeID BooleanType() { return IdOf(Type::CFBoolean); }

}  // namespace

struct __CFNull final : Object {
  // Kind::Constant keeps the object out of the live count.
  __CFNull() : Object(NullType(), Kind::Constant) {}
};

struct __CFBoolean final : Object {
  explicit __CFBoolean(bool v) : Object(BooleanType(), Kind::Constant), value(v) {}
  CFHashCode Hash() const override { return value; }
  bool value;
};

extern "C" {

// Singletons made on first use and never freed.
const CFNullRef kCFNull = new __CFNull;
// Filled in by dynamic initialisation, so an initialiser in another source file that runs earlier
// reads null.
const CFBooleanRef kCFBooleanTrue = new __CFBoolean(true);
const CFBooleanRef kCFBooleanFalse = new __CFBoolean(false);

CFTypeID CFNullGetTypeID(void) { return NullType(); }
CFTypeID CFBooleanGetTypeID(void) { return BooleanType(); }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return As<__CFBoolean>(boolean, BooleanType(), "CFBooleanGetValue")->value;
}

}  // extern "C"
