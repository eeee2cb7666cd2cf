// Objects of the types the stand-in only needs to make, tell apart and count: each keeps a
// few references of its own (released with it) and, where a test reads one back, a value.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <initializer_list>
#include <vector>

#include "cf/object.h"

namespace platform::values {

class Opaque : public cf::Object {
 public:
  // `refs` are retained (nulls skipped) and released when the object goes.
  Opaque(CFTypeID type, std::initializer_list<CFTypeRef> refs = {}, double value = 0);
  ~Opaque() override;
  double value() const { return value_; }
  CFTypeRef ref(size_t i) const { return i < refs_.size() ? refs_[i] : nullptr; }

 private:
  std::vector<CFTypeRef> refs_;
  double value_;
};

// Defines `CFTypeID Function()`: the type identifier of `Name` (a cf::Type).
#define QVJ_TYPE(Function, Name) \
  constexpr CFTypeID Function() { return cf::IdOf(cf::Type::Name); }

// A checked view of an Opaque of `type`.
const Opaque* AsOpaque(CFTypeRef ref, CFTypeID type, const char* caller);

}  // namespace platform::values
