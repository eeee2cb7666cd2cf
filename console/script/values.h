// What the interpreter's parts share about values: kinds, the scalar types a declaration
// names, and the small conversions every part needs.
#pragma once

#include <host/host.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ast.h"
#include "lexer.h"

namespace script {

using Kind = host::Value::Kind;

inline bool IsIntegral(Kind k) { return k == Kind::Integer || k == Kind::Int64 || k == Kind::UInt32; }
inline bool IsFloat(Kind k) { return k == Kind::Single || k == Kind::Double; }
inline bool IsNumeric(Kind k) { return IsIntegral(k) || IsFloat(k); }

// Integer results keep the host's 32-bit Integer when they fit, 64-bit otherwise.
inline host::Value IntResult(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return host::Value::Int(static_cast<int32_t>(v));
  return host::Value::Int64(v);
}

inline int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

inline std::string Hex64(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// The number a text begins with (0 when it begins with none), as Val reads it.
double NumberIn(const std::string& s);
// Whether the whole text (spaces aside) is a number, as a Variant's IsNumeric answers.
bool IsNumberText(const std::string& s);

// The scalar a type name stands for; Object for a class name (known or not).
enum class Scalar { Integer, Int64, UInt32, Single, Double, Boolean, String, Color, Ptr, Any, Object };

inline Scalar ScalarOf(const std::string& typeName) {
  std::string t = Lower(typeName);
  if (t == "integer" || t == "int32" || t == "int16" || t == "int8" || t == "uint8" || t == "uint16" ||
      t == "byte" || t == "short")
    return Scalar::Integer;
  if (t == "int64") return Scalar::Int64;
  if (t == "uint32" || t == "uinteger" || t == "uint64") return Scalar::UInt32;
  if (t == "single") return Scalar::Single;
  if (t == "double" || t == "currency") return Scalar::Double;
  if (t == "boolean") return Scalar::Boolean;
  if (t == "string" || t == "text" || t == "cstring" || t == "wstring") return Scalar::String;
  if (t == "color") return Scalar::Color;
  if (t == "ptr") return Scalar::Ptr;
  if (t == "variant" || t == "auto" || t == "object" || t.empty()) return Scalar::Any;
  return Scalar::Object;
}

// Types the conversions name.
extern const TypeRef kInt64Type, kDoubleType, kBooleanType;

// The scalar of a declared type, read from its tag (worked out from the name the first time),
// and for the narrow integers their width: 8 or 16, negative when unsigned, 0 otherwise.
inline Scalar ScalarOf(const TypeRef& type) {
  if (type.tag.scalar < 0) {
    Scalar s = ScalarOf(type.name);
    int8_t bits = 0;
    if (s == Scalar::Integer) {
      std::string t = Lower(type.name);
      bits = t == "int8"                    ? 8
             : t == "uint8" || t == "byte"  ? -8
             : t == "int16" || t == "short" ? 16
             : t == "uint16"                ? -16
                                            : 0;
    }
    type.tag.bits = bits;
    type.tag.scalar = static_cast<int8_t>(s);
  }
  return static_cast<Scalar>(type.tag.scalar);
}
inline int NarrowBits(const TypeRef& type) {
  ScalarOf(type);
  return type.tag.bits;
}

inline bool IsIntegerScalar(Scalar s) {
  return s == Scalar::Integer || s == Scalar::Int64 || s == Scalar::UInt32;
}
inline bool IsNumericScalar(Scalar s) {
  return IsIntegerScalar(s) || s == Scalar::Single || s == Scalar::Double;
}

// The element type of a host array, by the Variant code of its elements ("": any).
inline std::string ElementTypeName(int32_t code) {
  switch (code) {
    case kVarInt32:
      return "Integer";
    case kVarInt64:
      return "Int64";
    case kVarSingle:
      return "Single";
    case kVarDouble:
      return "Double";
    case kVarString:
      return "String";
    case kVarBoolean:
      return "Boolean";
    case kVarDate:
      return "Date";
    default:
      return "";
  }
}

// The Variant type code of an array's elements, by their declared type.
inline int32_t ElementVarType(const std::string& typeName) {
  switch (ScalarOf(typeName)) {
    case Scalar::Integer:
      return kVarInt32;
    case Scalar::Int64:
    case Scalar::UInt32:
      return kVarInt64;
    case Scalar::Single:
      return kVarSingle;
    case Scalar::Double:
      return kVarDouble;
    case Scalar::Boolean:
      return kVarBoolean;
    case Scalar::String:
      return kVarString;
    case Scalar::Color:
      return kVarColor;
    case Scalar::Ptr:
      return kVarPtr;
    case Scalar::Any:
      return 12;  // Variant
    case Scalar::Object:
      return Lower(typeName) == "date" ? kVarDate : kVarObject;
  }
  return kVarObject;
}

}  // namespace script
