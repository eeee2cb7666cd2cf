// Values: declared types, defaults, coercion, comparison, and how values are written.
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "class_chain.h"
#include "interpreter.h"

namespace script {

using host::Value;

const TypeRef kInt64Type{"Int64", false}, kDoubleType{"Double", false}, kBooleanType{"Boolean", false};
namespace {
// Their tags are worked out before any script runs, so that no run writes them.
[[maybe_unused]] const bool kTagged =
    (ScalarOf(kInt64Type), ScalarOf(kDoubleType), ScalarOf(kBooleanType), true);
}  // namespace

// Reads as far as the text makes a number and ignores the rest: "12abc" gives 12, "abc" gives 0
// and " &hFF" gives 255. No error is reported, so a caller cannot tell "0" from text without a
// number.
double NumberIn(const std::string& s) {
  size_t p = 0;
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  // Only spaces were skipped, so p is at most the size, which compare still accepts; an empty text
  // simply does not match.
  if (s.compare(p, 2, "&h") == 0 || s.compare(p, 2, "&H") == 0)
    return static_cast<double>(std::strtoull(s.c_str() + p + 2, nullptr, 16));
  return std::strtod(s.c_str() + p, nullptr);
}

bool IsNumberText(const std::string& s) {
  const char* begin = s.c_str();
  char* end = nullptr;
  std::strtod(begin, &end);
  // strtod leaves end at the beginning when it read nothing, as for an empty text.
  if (end == begin) return false;
  while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Both tests are needed: the first refuses "12x", the second a text with a zero byte in the
  // middle, where the C string ends before the std::string does.
  return *end == 0 && end == begin + s.size();
}

std::string FormatNumber(double d) {
  // NaN and the infinities are named here because printf's own spelling of them differs.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  // Seven significant digits, trailing zeros dropped: 0.5 gives "0.5", and 12345678 gives
  // "1.234568e+07", shortened below.
  std::snprintf(buf, sizeof buf, "%.7g", d);
  std::string s = buf;
  // 1.5e+06 -> 1.5e+6, as the host writes exponents.
  size_t e = s.find('e');
  if (e != std::string::npos) {
    // Skips the e and the sign. The loop drops leading zeros but keeps at least one digit, so
    // "1e+07" becomes "1e+7" and "1e+10" stays.
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  return s;
}

std::string Interpreter::Describe(const Val& v) const {
  if (v.IsArray()) {
    std::string s = "Array(" + std::to_string(v.array->items.size()) + " elements)";
    if (!v.array->items.empty()) {
      s += ": ";
      // At most eight elements are written, which keeps the description of a long array short; the
      // count in front still tells the full size. Elements that are arrays are described the same
      // way.
      for (size_t i = 0; i < v.array->items.size() && i < 8; ++i) {
        if (i) s += ", ";
        s += Describe(v.array->items[i]);
      }
      if (v.array->items.size() > 8) s += ", ...";
    }
    return s;
  }
  // An AddressOf value is known by its function pointer, so it must be caught before the switch on
  // the kind.
  if (v.function) return "AddressOf " + v.function->name;
  switch (v.v.kind()) {
    case Kind::Nil:
      return "Nil";
    case Kind::String:
      return "\"" + v.v.AsString() + "\"";
    case Kind::Object: {
      if (v.v.IsNil()) return "Nil";
      // A class and its handle, as a person names one object among others: the Handle the
      // class declares where it has one (a display's ID), else the object's own reference.
      const host::ClassInfo* cls = host_.ClassOf(v.v.object());
      std::string name = cls ? cls->name : std::string("Object");
      Member handle = script::FindMember(host_, cls, "Handle", false);
      // The class must declare Handle as a property before the host is asked for it. A failed
      // read, or a Handle that is not a number, falls through to the object's address.
      if (handle.kind == Member::Kind::Property) {
        host::CallResult r = host_.Get(v.v, "Handle");
        if (r.ok() && IsNumeric(r.value.kind())) return name + " " + std::to_string(r.value.AsInt64());
      }
      return name + " &h" + Hex64(reinterpret_cast<uintptr_t>(v.v.object()));
    }
    case Kind::Boolean:
      return v.v.AsBool() ? "True" : "False";
    case Kind::Single:
    case Kind::Double:
      return FormatNumber(v.v.AsDouble());
    case Kind::Color:
      return "&c" + Hex64(v.v.AsUInt());
    case Kind::Ptr:
      return "&h" + Hex64(reinterpret_cast<uintptr_t>(v.v.AsPtr()));
    default:
      return std::to_string(v.v.AsInt64());
  }
}

// A class that declares Operator_Compare decides = and < for its objects, as in the host's
// language (TextEncoding does: two of one encoding are equal).
std::optional<int> Interpreter::OperatorCompare(const Val& a, const Val& b) {
  const host::ClassInfo* cls = host_.ClassOf(a.v.object());
  // The empty result means that the class has no such method, which callers must keep apart from a
  // 0 meaning equal.
  if (script::FindMember(host_, cls, "Operator_Compare", false).kind != Member::Kind::Method)
    return std::nullopt;
  host::CallResult r = Checked(host_.Call(a.v, "Operator_Compare", {b.v}));
  return r.value.AsInt();
}

bool Interpreter::Equal(const Val& a, const Val& b) {
  // Arrays are equal only when both are the same array, not when their elements match. An array
  // and a plain value differ, since the latter has no array pointer.
  if (a.IsArray() || b.IsArray()) return a.array == b.array;
  Kind ak = a.v.kind(), bk = b.v.kind();
  if (a.v.IsNil() || b.v.IsNil()) {
    // Nil equals Nil, the empty string equals Nil string, an object equals Nil when nil
    if (ak == Kind::String || bk == Kind::String) return ToStr(a).empty() && ToStr(b).empty();
    return a.v.IsNil() && b.v.IsNil();
  }
  if (IsNumeric(ak) && IsNumeric(bk)) {
    // Two integers are compared as integers, because a Double cannot tell apart all values above
    // 2^53. As soon as one side is a float, both are compared as Doubles.
    if (IsIntegral(ak) && IsIntegral(bk)) return a.v.AsInt64() == b.v.AsInt64();
    return a.v.AsDouble() == b.v.AsDouble();
  }
  if (ak == Kind::String && bk == Kind::String) return text::EqualCaseless(a.v.AsString(), b.v.AsString());
  if (ak == Kind::Boolean && bk == Kind::Boolean) return a.v.AsBool() == b.v.AsBool();
  if (ak == Kind::Object && bk == Kind::Object) {
    // The same object is equal to itself without a call to its Operator_Compare.
    if (a.v.object() == b.v.object()) return true;
    // Only the left operand's class is asked. Without the method, two different objects are
    // unequal, and no error is raised.
    if (std::optional<int> c = OperatorCompare(a, b)) return *c == 0;
    return false;
  }
  if (ak == bk) return a.v.AsInt64() == b.v.AsInt64();
  Raise("TypeMismatchException", "cannot compare " + TypeName(a) + " with " + TypeName(b));
}

int Interpreter::Compare(const Val& a, const Val& b) {
  Kind ak = a.v.kind(), bk = b.v.kind();
  if (IsNumeric(ak) && IsNumeric(bk) && !a.IsArray() && !b.IsArray()) {
    // As in Equal, integers stay integers so that large Int64 values are ordered exactly.
    if (IsIntegral(ak) && IsIntegral(bk)) {
      int64_t x = a.v.AsInt64(), y = b.v.AsInt64();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.v.AsDouble(), y = b.v.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ak == Kind::String && bk == Kind::String) {
    return text::CompareCaseless(a.v.AsString(), b.v.AsString());  // the host compares without case
  }
  // Objects have an order only through Operator_Compare, whose result is cut to -1, 0 or 1.
  // Without that method the pair is refused below, whereas Equal would answer False.
  if (ak == Kind::Object && bk == Kind::Object && !a.v.IsNil())
    if (std::optional<int> c = OperatorCompare(a, b)) return *c < 0 ? -1 : *c > 0 ? 1 : 0;
  Raise("TypeMismatchException", "cannot order " + TypeName(a) + " and " + TypeName(b));
}

// ---------------------------------------------------------------------------------------
// Variables and values

Val Interpreter::DefaultOf(const TypeRef& type, const std::vector<ExprPtr>* bounds) {
  if (type.isArray) {
    Val v;
    v.array = std::make_shared<Array>();
    // The element type is kept with the array even when it is empty.
    v.array->element = TypeRef{type.name, false};
    // More than one bound makes an array of several dimensions, which Shape lays out. With no
    // bounds the array stays empty.
    if (bounds && bounds->size() > 1) {
      Shape(*v.array, *bounds);
    } else if (bounds && !bounds->empty()) {
      int64_t ub = ToInt(Eval(*(*bounds)[0]));
      // The bound is the last index, not the count: 3 gives the four elements 0 to 3, and -1 gives
      // an empty array. The upper limit stops a mistaken bound before memory is filled.
      if (ub < -1 || ub > 10'000'000) Raise("OutOfBoundsException", "array bound " + std::to_string(ub));
      for (int64_t i = 0; i <= ub; ++i) v.array->items.push_back(DefaultOf(v.array->element));
    }
    return v;
  }
  switch (ScalarOf(type)) {
    case Scalar::Integer:
      return Val(Value::Int(0));
    case Scalar::Int64:
      return Val(Value::Int64(0));
    case Scalar::UInt32:
      return Val(Value::UInt(0));
    case Scalar::Single:
      return Val(Value::Single(0));
    case Scalar::Double:
      return Val(Value::Double(0));
    case Scalar::Boolean:
      return Val(Value::Bool(false));
    case Scalar::String:
      return Val(Value::Str(""));
    case Scalar::Color:
      return Val(Value::Color(0));
    case Scalar::Ptr:
      return Val(Value::Ptr(nullptr));
    case Scalar::Any:
      return Val();
    case Scalar::Object:
      // An enum's name arrives here as an object type, so it has to be tried before the class
      // look-up, which could take it for an unknown type. Its variables start as the Integer 0.
      if (IsEnumType(type.name)) return Val(Value::Int(0));
      if (!host_.FindClass(type.name) && !ClassOfScript(type.name))
        throw RuntimeError(line_, "unknown type " + type.name);
      // A variable of a class starts as Nil; no object is made.
      return Val();
  }
  return Val();
}

// Into a variable, a parameter or an element of a declared type. The compile step lets a
// value of another type through only where it is a Variant, so what does not match here is
// converted as the host converts a Variant: to a number as Val reads a text, to a String as
// Str writes a number, to a Boolean from a number that is not 0 or the text "True".
Val Interpreter::Coerce(Val v, const TypeRef& type) {
  // A type without a name sets no demands on the value.
  if (type.name.empty()) return v;
  // Called before type.tag is read further down, since ScalarOf is what works the tag out.
  const Scalar want = ScalarOf(type);
  if (want == Scalar::Any && !type.isArray) return v;  // a Variant holds anything (none given: too)
  Kind k = v.v.kind();
  // A value of the very type wanted stays as it is.
  if (!type.isArray && !v.IsArray() && !v.function) {
    switch (want) {
      case Scalar::Integer:
        // Only the full-width Integer may pass unchanged; for a narrower type the value still has
        // to be wrapped below.
        if (k == Kind::Integer && type.tag.bits == 0) return v;
        break;
      case Scalar::Int64:
        if (k == Kind::Int64) return v;
        break;
      case Scalar::Double:
        if (k == Kind::Double) return v;
        break;
      case Scalar::Boolean:
        if (k == Kind::Boolean) return v;
        break;
      case Scalar::String:
        if (k == Kind::String) return v;
        break;
      default:
        break;
    }
  }
  if (type.isArray) {
    // Nil is let through, so an array variable can be emptied of its array. An AddressOf is
    // refused.
    if (v.IsArray() || (v.v.IsNil() && !v.function)) return v;
    Raise("TypeMismatchException", "expected an array of " + type.name + ", got " + TypeName(v));
  }
  if (v.IsArray()) Raise("TypeMismatchException", "expected " + type.name + ", got an array");
  if (v.function) Raise("TypeMismatchException", "expected " + type.name + ", got AddressOf");
  auto mismatch = [&] { Raise("TypeMismatchException", "expected " + type.name + ", got " + TypeName(v)); };
  // What a scalar that is not a number counts as where a number is wanted.
  auto number = [&]() -> Val {
    if (IsNumeric(k) || k == Kind::Color) return v;
    // Text becomes a Double and not an integer, so "12.9" keeps its fraction until the wanted type
    // decides: an Integer gets 12, a Double 12.9.
    if (k == Kind::String) return Val(Value::Double(NumberIn(v.v.AsString())));
    if (k == Kind::Boolean) return Val(Value::Int(v.v.AsBool() ? 1 : 0));
    if (k == Kind::Nil || v.v.IsNil()) return Val(Value::Int(0));
    mismatch();
    return v;
  };
  // A Ptr goes into an integer as its address, as the host's language lets it.
  if (k == Kind::Ptr && (want == Scalar::Integer || want == Scalar::Int64 || want == Scalar::UInt32)) {
    // Rewritten as an Int64, the address takes the same path as other integers, and k has to
    // follow since the lambdas and cases below look at it.
    v = Val(Value::Int64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.v.AsPtr()))));
    k = Kind::Int64;
  }
  switch (want) {
    case Scalar::Integer: {
      // The small integer types wrap at their own width, as in the host's language.
      const uint32_t bits = static_cast<uint32_t>(ToInt(number()));
      int32_t held = static_cast<int32_t>(bits);
      switch (type.tag.bits) {
        case 8:
          held = static_cast<int8_t>(bits);
          break;
        case -8:
          held = static_cast<uint8_t>(bits);
          break;
        case 16:
          held = static_cast<int16_t>(bits);
          break;
        case -16:
          held = static_cast<uint16_t>(bits);
          break;
        default:
          break;
      }
      return Val(Value::Int(held));
    }
    case Scalar::Int64:
      return Val(Value::Int64(ToInt(number())));
    case Scalar::UInt32:
      // Wraps at 32 bits, so -1 becomes 4294967295.
      return Val(Value::UInt(static_cast<uint32_t>(ToInt(number()))));
    case Scalar::Single:
      return Val(Value::Single(static_cast<float>(number().v.AsDouble())));
    case Scalar::Double:
      return Val(Value::Double(number().v.AsDouble()));
    case Scalar::Boolean:
      if (k == Kind::Boolean) return v;
      if (k == Kind::String) {
        std::string t = v.v.AsString();
        // "TRUE" and "2" give True; "0", "yes" and an empty text give False, as NumberIn reads
        // them as 0.
        return Val(Value::Bool(SameWord(t, "true") || NumberIn(t) != 0));
      }
      return Val(Value::Bool(number().v.AsDouble() != 0));
    case Scalar::String:
      if (k == Kind::String) return v;
      // Has to come before ToStr, which raises an exception for Nil.
      if (v.v.IsNil()) return Val(Value::Str(""));
      if (k == Kind::Object || k == Kind::Ptr) mismatch();
      return Val(Value::Str(ToStr(v)));
    case Scalar::Color:
      if (k == Kind::Color) return v;
      // Numbers and Nil are taken, Nil as 0. Text and Booleans are refused here even though
      // number() could convert them.
      if (!IsNumeric(k) && !v.v.IsNil()) mismatch();
      return Val(Value::Color(static_cast<uint32_t>(ToInt(number()))));
    case Scalar::Ptr:
      if (k == Kind::Ptr || v.v.IsNil()) return v;
      if (!IsNumeric(k)) mismatch();
      return Val(Value::Ptr(reinterpret_cast<void*>(static_cast<uintptr_t>(ToInt(v)))));
    case Scalar::Any:
      return v;
    case Scalar::Object:
      // Going through the Integer type gives enum variables the same conversions from text,
      // Booleans and Nil.
      if (IsEnumType(type.name)) return Coerce(std::move(v), TypeRef{"Integer", false});  // an enum's value
      // A nil object of whatever class is stored as plain Nil.
      if (v.v.IsNil()) return Val();
      if (k != Kind::Object) mismatch();
      // IsA is asked only for a class name that the host knows.
      if (host_.FindClass(type.name) && !host_.IsA(v.v.object(), type.name)) mismatch();
      return v;
  }
  return v;
}

size_t Interpreter::IndexOf(const Val& arr, const Val& index) {
  int64_t i = ToInt(index);
  // The negative test comes first, because the cast would turn -1 into a huge unsigned number. For
  // an empty array the message reads "outside 0 to -1".
  if (i < 0 || static_cast<uint64_t>(i) >= arr.array->items.size())
    Raise("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " +
                                      std::to_string(static_cast<int64_t>(arr.array->items.size()) - 1));
  return static_cast<size_t>(i);
}

Val Interpreter::Index(const Val& arr, const std::vector<const Expr*>& args) {
  // Several indexes, or an array with dimensions, need FlatIndex to find the place in the flat
  // list of items. The single index of a plain array goes through IndexOf below.
  if (args.size() != 1 || !arr.array->dims.empty()) return arr.array->items[FlatIndex(arr, args)];
  return arr.array->items[IndexOf(arr, Eval(*args[0]))];
}

int64_t Interpreter::ToIntOf(const Val& v) {
  Kind k = v.v.kind();
  if (v.IsArray()) Raise("TypeMismatchException", "expected a number, got an array");
  if (IsIntegral(k) || k == Kind::Color) return v.v.AsInt64();
  // Coerce hands a number back to ToInt, never the text or Boolean itself, so this does not go
  // round for ever.
  if (k == Kind::String || k == Kind::Boolean) return ToInt(Coerce(v, kInt64Type));
  if (IsFloat(k)) {
    double d = v.v.AsDouble();
    // Written as a negated range so that NaN, for which each comparison is false, is refused too.
    // The limits lie just inside those of Int64, about 9.223e18, beyond which the cast would be
    // undefined.
    if (!(d > -9.2e18 && d < 9.2e18))
      Raise("OutOfBoundsException", "number " + FormatNumber(d) + " is outside the integers");
    // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(d);
  }
  // Nil ends here with an exception, while Coerce makes 0 of it for an Integer variable.
  Raise("TypeMismatchException", "expected a number, got " + TypeName(v));
}

double Interpreter::ToDouble(const Val& v) {
  Kind k = v.v.kind();
  if (!v.IsArray() && IsNumeric(k)) return v.v.AsDouble();
  // Text is read by NumberIn, so text without a number gives 0; True gives 1.
  if (!v.IsArray() && (k == Kind::String || k == Kind::Boolean)) return Coerce(v, kDoubleType).v.AsDouble();
  Raise("TypeMismatchException", "expected a number, got " + TypeName(v));
}

bool Interpreter::ToBool(const Val& v) {
  if (!v.IsArray() && v.v.kind() == Kind::Boolean) return v.v.AsBool();
  // Nil is not accepted as a condition, although Coerce would store it as False in a Boolean
  // variable.
  if (!v.IsArray() && !v.function && (IsNumeric(v.v.kind()) || v.v.kind() == Kind::String))
    return Coerce(v, kBooleanType).v.AsBool();
  Raise("TypeMismatchException", "expected a Boolean, got " + TypeName(v));
}

// Str(): numbers, booleans and strings; anything else does not convert.
std::string Interpreter::ToStr(const Val& v) {
  if (v.IsArray()) Raise("TypeMismatchException", "expected a String, got an array");
  switch (v.v.kind()) {
    case Kind::String:
      return v.v.AsString();
    case Kind::Integer:
    case Kind::Int64:
    case Kind::UInt32:
      return std::to_string(v.v.AsInt64());
    case Kind::Single:
    case Kind::Double:
      return FormatNumber(v.v.AsDouble());
    case Kind::Boolean:
      return v.v.AsBool() ? "True" : "False";
    case Kind::Color:
      // Only the low 24 bits are written, and with &h, where Describe writes &c.
      return "&h" + Hex64(v.v.AsUInt() & 0xFFFFFFu);
    default:
      break;
  }
  // Nil gets an exception of its own, apart from kinds that have no text form.
  if (v.v.IsNil()) Raise("NilObjectException", "Str of Nil");
  Raise("TypeMismatchException", "cannot make a String of " + TypeName(v));
}

// A String keeps its own bytes and encoding, so characters are counted in that encoding. Other
// values are first written by ToStr and count as UTF-8.
text::Text Interpreter::ToText(const Val& v) {
  if (!v.IsArray() && v.v.kind() == Kind::String)
    return text::Text{host_.StringBytes(v.v), host_.StringEncoding(v.v)};
  return text::Text{ToStr(v), text::kUTF8};
}

// Made for use inside error messages, hence "an array" with its article. It raises nothing itself:
// an object whose class the host does not give is called "Object".
std::string Interpreter::TypeName(const Val& v) const {
  if (v.IsArray()) return "an array";
  if (v.function) return "AddressOf " + v.function->name;
  switch (v.v.kind()) {
    case Kind::Nil:
      return "Nil";
    case Kind::Integer:
      return "Integer";
    case Kind::Int64:
      return "Int64";
    case Kind::UInt32:
      return "UInt32";
    case Kind::Single:
      return "Single";
    case Kind::Double:
      return "Double";
    case Kind::Boolean:
      return "Boolean";
    case Kind::Color:
      return "Color";
    case Kind::Ptr:
      return "Ptr";
    case Kind::String:
      return "String";
    case Kind::Object: {
      if (v.v.IsNil()) return "Nil";
      const host::ClassInfo* cls = host_.ClassOf(v.v.object());
      return cls ? cls->name : "Object";
    }
  }
  return "value";
}

}  // namespace script
