// Declarations as the host reads them: the boundary type each names, and the raw storage of
// one argument or result of that type.
#pragma once

#include <ffi.h>
#include <host/host.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace host {

// The kind of a value at the boundary, from a declaration's type name.
enum class T {
  Void,
  Int8,
  Int16,
  Int32,
  UInt8,
  UInt16,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Boolean,
  Color,
  Ptr,
  String,
  Object,
  Variant,
  Array
};
struct TypeSpec {
  T t = T::Void;
  std::string className;  // for T::Object
  std::string element;    // for T::Array: the element type name
  bool byRef = false;
};

TypeSpec TypeOf(const std::string& name, bool isArray, bool byRef = false);
ffi_type* FfiType(const TypeSpec& spec);
// Lower case, no space around punctuation, single spaces elsewhere: two spellings of one
// declaration normalise alike.
std::string NormalizeDeclaration(std::string_view declaration);

// Raw storage of one argument or result.
union Slot {
  int8_t i8;
  int16_t i16;
  int32_t i32;
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  void* p;
  ffi_arg arg;
};

// A slot holding `v` in its leading bytes, the rest zero.
template <typename V>
Slot SlotOf(V v) {
  static_assert(sizeof(V) <= sizeof(Slot));
  Slot s{};
  s.i64 = 0;
  std::memcpy(&s, &v, sizeof v);
  return s;
}

// The value a slot of this type holds; `adopt`: a handle's reference passes to the value.
Value FromSlot(const TypeSpec& spec, const Slot& slot, bool adopt);

}  // namespace host
