// Built-in functions, the members of script arrays, and the members the console gives
// values of a kind. Each script function is one plain function; the tables below them read
// like an index and are the one place argument counts are checked.
#include "builtins.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "values.h"

namespace script {

using host::Value;
using Args = std::vector<Val>;

namespace {

Val StrVal(std::string s) { return Val(Value::Str(s)); }
Val IntVal(int64_t i) { return Val(IntResult(i)); }

// ---- text and numbers

Val Print(Interpreter& in, Args& a) {
  if (a.empty())
    in.out() << "\n";
  else
    in.out() << in.ToStr(a[0]) << "\n";
  in.out().flush();
  return Val();
}
Val DebugLog(Interpreter& in, Args& a) {
  in.log() << in.ToStr(a[0]) << "\n";
  in.log().flush();
  return Val();
}
Val Str(Interpreter& in, Args& a) { return StrVal(in.ToStr(a[0])); }

std::string InBase(Interpreter& in, const Val& v, unsigned base) {
  int64_t i = in.ToInt(v);
  uint64_t u = (v.v.kind() == Kind::Int64 && (i < INT32_MIN || i > INT32_MAX)) ? static_cast<uint64_t>(i)
                                                                               : static_cast<uint32_t>(i);
  if (base == 16) return Hex64(u);
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + u % base));
    u /= base;
  } while (u);
  return s;
}
Val Hex(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 16)); }
Val Oct(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 8)); }
Val Bin(Interpreter& in, Args& a) { return StrVal(InBase(in, a[0], 2)); }

// The number a text begins with (0 when it begins with none), as Val reads it.
double ValueOf(const std::string& s) {
  size_t p = 0;
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  if (s.compare(p, 2, "&h") == 0 || s.compare(p, 2, "&H") == 0)
    return static_cast<double>(std::strtoull(s.c_str() + p + 2, nullptr, 16));
  return std::strtod(s.c_str() + p, nullptr);
}
Val ValFn(Interpreter& in, Args& a) { return Val(Value::Double(ValueOf(in.ToStr(a[0])))); }

Val Len(Interpreter& in, Args& a) { return IntVal(static_cast<int64_t>(in.ToStr(a[0]).size())); }
Val Left(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  int64_t c = std::max<int64_t>(0, std::min<int64_t>(in.ToInt(a[1]), static_cast<int64_t>(s.size())));
  return StrVal(s.substr(0, static_cast<size_t>(c)));
}
Val Right(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  int64_t c = std::max<int64_t>(0, std::min<int64_t>(in.ToInt(a[1]), static_cast<int64_t>(s.size())));
  return StrVal(s.substr(s.size() - static_cast<size_t>(c)));
}
Val Mid(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  int64_t start = in.ToInt(a[1]) - 1;  // 1-based, as in the host
  int64_t count = a.size() == 3 ? in.ToInt(a[2]) : static_cast<int64_t>(s.size());
  if (start < 0) start = 0;
  if (start >= static_cast<int64_t>(s.size()) || count <= 0) return StrVal("");
  return StrVal(s.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}
Val InStr(Interpreter& in, Args& a) {
  size_t from = 0, k = 0;
  if (a.size() == 3) {
    from = static_cast<size_t>(std::max<int64_t>(1, in.ToInt(a[0])) - 1);
    k = 1;
  }
  std::string s = Lower(in.ToStr(a[k])), f = Lower(in.ToStr(a[k + 1]));
  size_t p = s.find(f, from);
  return IntVal(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1);
}
Val Uppercase(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return StrVal(s);
}
Val Lowercase(Interpreter& in, Args& a) { return StrVal(Lower(in.ToStr(a[0]))); }
std::string Trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(" \t\r\n"), last = s.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}
Val Trim(Interpreter& in, Args& a) { return StrVal(Trimmed(in.ToStr(a[0]))); }
Val Chr(Interpreter& in, Args& a) {
  uint32_t cp = static_cast<uint32_t>(in.ToInt(a[0]));
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | ((cp >> 12) & 0x0F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return StrVal(s);
}
Val Asc(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  return Val(Value::Int(s.empty() ? 0 : static_cast<unsigned char>(s[0])));
}
Val Format(Interpreter& in, Args& a) { return StrVal(FormatWithPattern(in.ToDouble(a[0]), in.ToStr(a[1]))); }

// ---- arithmetic

Val Abs(Interpreter& in, Args& a) {
  if (IsIntegral(a[0].v.kind()) && !a[0].IsArray()) {
    int64_t i = a[0].v.AsInt64();
    return IntVal(i < 0 ? Wrap(0 - static_cast<uint64_t>(i)) : i);
  }
  return Val(Value::Double(std::fabs(in.ToDouble(a[0]))));
}
Val Round(Interpreter& in, Args& a) { return Val(Value::Double(std::round(in.ToDouble(a[0])))); }
Val Floor(Interpreter& in, Args& a) { return Val(Value::Double(std::floor(in.ToDouble(a[0])))); }
Val Ceil(Interpreter& in, Args& a) { return Val(Value::Double(std::ceil(in.ToDouble(a[0])))); }
Val Sqrt(Interpreter& in, Args& a) { return Val(Value::Double(std::sqrt(in.ToDouble(a[0])))); }
Val Max(Interpreter& in, Args& a) { return in.Compare(a[0], a[1]) >= 0 ? a[0] : a[1]; }
Val Min(Interpreter& in, Args& a) { return in.Compare(a[0], a[1]) >= 0 ? a[1] : a[0]; }

// ---- arrays and types

Val UboundFn(Interpreter& in, Args& a) {
  if (!a[0].IsArray()) {
    if (a[0].v.IsNil()) in.Raise("NilObjectException", "Ubound of Nil");
    in.Raise("TypeMismatchException", "Ubound needs an array, not " + in.TypeName(a[0]));
  }
  return IntVal(static_cast<int64_t>(a[0].array->items.size()) - 1);
}
Val VarTypeFn(Interpreter& in, Args& a) {
  const Val& v = a[0];
  if (v.IsArray()) return Val(Value::Int(kVarArray | ElementVarType(v.array->element.name)));
  if (v.function) in.Raise("TypeMismatchException", "VarType of AddressOf");
  return Val(Value::Int(in.host().VarType(v.v)));
}
Val ArrayFn(Interpreter& in, Args& a) {
  auto arr = std::make_shared<Array>();
  arr->items = std::move(a);
  if (!arr->items.empty()) arr->element.name = in.TypeName(arr->items[0]);
  if (arr->element.name == "Nil") arr->element.name.clear();
  Val out;
  out.array = std::move(arr);
  return out;
}
Val Join(Interpreter& in, Args& a) {
  if (!a[0].IsArray()) in.Raise("TypeMismatchException", "Join needs an array");
  std::string sep = a.size() == 2 ? in.ToStr(a[1]) : " ";
  std::string s;
  for (size_t i = 0; i < a[0].array->items.size(); ++i) {
    if (i) s += sep;
    s += in.ToStr(a[0].array->items[i]);
  }
  return StrVal(s);
}
Val Split(Interpreter& in, Args& a) {
  std::string s = in.ToStr(a[0]);
  std::string sep = a.size() == 2 ? in.ToStr(a[1]) : " ";
  auto arr = std::make_shared<Array>();
  arr->element.name = "String";
  if (sep.empty()) {
    for (char c : s) arr->items.emplace_back(Value::Str(std::string(1, c)));
  } else {
    for (size_t p = 0;;) {
      size_t q = s.find(sep, p);
      arr->items.emplace_back(Value::Str(s.substr(p, q == std::string::npos ? std::string::npos : q - p)));
      if (q == std::string::npos) break;
      p = q + sep.size();
    }
  }
  Val out;
  out.array = std::move(arr);
  return out;
}

// ---- time

double NowMicroseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
Val Microseconds(Interpreter&, Args&) { return Val(Value::Double(NowMicroseconds())); }
Val Ticks(Interpreter&, Args&) { return IntVal(static_cast<int64_t>(NowMicroseconds() / 1e6 * 60)); }

const BuiltinFunction kBuiltins[] = {
    {"Print", 0, 1, Answer::Nothing, Print, "v"},
    {"System.DebugLog", 1, 1, Answer::Nothing, DebugLog, "v"},
    {"Str", 1, 1, Answer::String, Str, "v"},
    {"CStr", 1, 1, Answer::String, Str, "v"},
    {"Hex", 1, 1, Answer::String, Hex, "n"},
    {"Oct", 1, 1, Answer::String, Oct, "n"},
    {"Bin", 1, 1, Answer::String, Bin, "n"},
    {"Val", 1, 1, Answer::Double, ValFn, "v"},
    {"CDbl", 1, 1, Answer::Double, ValFn, "v"},
    {"Format", 2, 2, Answer::String, Format, "nv"},
    {"Len", 1, 1, Answer::Integer, Len, "v"},
    {"Left", 2, 2, Answer::String, Left, "vn"},
    {"Right", 2, 2, Answer::String, Right, "vn"},
    {"Mid", 2, 3, Answer::String, Mid, "vn"},
    {"InStr", 2, 3, Answer::Integer, InStr},
    {"Uppercase", 1, 1, Answer::String, Uppercase, "v"},
    {"Lowercase", 1, 1, Answer::String, Lowercase, "v"},
    {"Trim", 1, 1, Answer::String, Trim, "v"},
    {"Chr", 1, 1, Answer::String, Chr, "n"},
    {"Asc", 1, 1, Answer::Integer, Asc, "v"},
    {"Abs", 1, 1, Answer::Any, Abs, "n"},
    {"Round", 1, 1, Answer::Double, Round, "n"},
    {"Floor", 1, 1, Answer::Double, Floor, "n"},
    {"Ceil", 1, 1, Answer::Double, Ceil, "n"},
    {"Ceiling", 1, 1, Answer::Double, Ceil, "n"},
    {"Sqrt", 1, 1, Answer::Double, Sqrt, "n"},
    {"Max", 2, 2, Answer::Any, Max},
    {"Min", 2, 2, Answer::Any, Min},
    {"Ubound", 1, 1, Answer::Integer, UboundFn, "a"},
    {"VarType", 1, 1, Answer::Integer, VarTypeFn},
    {"Array", 0, -1, Answer::AnyArray, ArrayFn},
    {"Join", 1, 2, Answer::String, Join, "av"},
    {"Split", 1, 2, Answer::StringArray, Split, "v"},
    {"Microseconds", 0, 0, Answer::Double, Microseconds},
    {"System.Microseconds", 0, 0, Answer::Double, Microseconds},
    {"Ticks", 0, 0, Answer::Integer, Ticks},
    {"System.Ticks", 0, 0, Answer::Integer, Ticks},
};

// ---- members of script arrays

int64_t Size(const Array& a) { return static_cast<int64_t>(a.items.size()); }

Val LastIndex(Interpreter&, Array& a, Args&) { return IntVal(Size(a) - 1); }
Val Count(Interpreter&, Array& a, Args&) { return IntVal(Size(a)); }
Val Append(Interpreter& in, Array& a, Args& x) {
  in.RoomForElement(a.items.size());
  a.items.push_back(in.Coerce(std::move(x[0]), a.element));
  return Val();
}
Val Insert(Interpreter& in, Array& a, Args& x) {
  int64_t i = in.ToInt(x[0]);
  if (i < 0 || i > Size(a)) in.Raise("OutOfBoundsException", "index " + std::to_string(i));
  in.RoomForElement(a.items.size());
  Val v = in.Coerce(std::move(x[1]), a.element);
  a.items.insert(a.items.begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
  return Val();
}
Val RemoveAt(Interpreter& in, Array& a, Args& x) {
  int64_t i = in.ToInt(x[0]);
  if (i < 0 || i >= Size(a))
    in.Raise("OutOfBoundsException",
             "index " + std::to_string(i) + " is outside 0 to " + std::to_string(Size(a) - 1));
  a.items.erase(a.items.begin() + static_cast<std::ptrdiff_t>(i));
  return Val();
}
Val RemoveAll(Interpreter&, Array& a, Args&) {
  a.items.clear();
  return Val();
}
Val Pop(Interpreter& in, Array& a, Args&) {
  if (a.items.empty()) in.Raise("OutOfBoundsException", "Pop of an empty array");
  Val v = std::move(a.items.back());
  a.items.pop_back();
  return v;
}
Val IndexOfFn(Interpreter& in, Array& a, Args& x) {
  size_t from = x.size() == 2 ? static_cast<size_t>(std::max<int64_t>(0, in.ToInt(x[1]))) : 0;
  for (size_t i = from; i < a.items.size(); ++i)
    if (in.Equal(a.items[i], x[0])) return IntVal(static_cast<int64_t>(i));
  return Val(Value::Int(-1));
}
Val Sort(Interpreter& in, Array& a, Args&) {
  // Compare raises for values that have no order (objects, Nil); the array is left as it
  // was then, since the sort works on a copy.
  std::vector<Val> sorted = a.items;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const Val& x, const Val& y) { return in.Compare(x, y) < 0; });
  a.items = std::move(sorted);
  return Val();
}

const ArrayMethod kArrayMethods[] = {
    {"Ubound", 0, 0, Answer::Integer, LastIndex},
    {"LastIndex", 0, 0, Answer::Integer, LastIndex},
    {"LastRowIndex", 0, 0, Answer::Integer, LastIndex},
    {"Count", 0, 0, Answer::Integer, Count},
    {"Append", 1, 1, Answer::Nothing, Append},
    {"Add", 1, 1, Answer::Nothing, Append},
    {"AddRow", 1, 1, Answer::Nothing, Append},
    {"Insert", 2, 2, Answer::Nothing, Insert},
    {"AddAt", 2, 2, Answer::Nothing, Insert},
    {"AddRowAt", 2, 2, Answer::Nothing, Insert},
    {"Remove", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveAt", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveRowAt", 1, 1, Answer::Nothing, RemoveAt},
    {"RemoveAll", 0, 0, Answer::Nothing, RemoveAll},
    {"RemoveAllRows", 0, 0, Answer::Nothing, RemoveAll},
    {"Pop", 0, 0, Answer::Element, Pop},
    {"IndexOf", 1, 2, Answer::Integer, IndexOfFn},
    {"Sort", 0, 0, Answer::Nothing, Sort},
};

// ---- members of values

Val ToStringFn(Interpreter& in, const Val& self, Args&) { return StrVal(in.ToStr(self)); }
Val LengthFn(Interpreter& in, const Val& self, Args&) {
  return IntVal(static_cast<int64_t>(in.ToStr(self).size()));
}
Val ValMember(Interpreter& in, const Val& self, Args&) { return Val(Value::Double(ValueOf(in.ToStr(self)))); }

// A Dictionary's keys or values in its own order, through the methods it registered.
Val Entries(Interpreter& in, const Val& self, bool values) {
  auto arr = std::make_shared<Array>();
  arr->element.name = "Variant";
  host::CallResult count = in.Checked(in.host().Get(self.v, "Count"));
  for (int32_t i = 0; i < count.value.AsInt(); ++i) {
    host::CallResult key = in.Checked(in.host().Call(self.v, "Key", {Value::Int(i)}));
    if (!values) {
      arr->items.push_back(in.FromHost(std::move(key.value), false));
      continue;
    }
    host::CallResult value = in.Checked(in.host().Call(self.v, "Value", {key.value}));
    arr->items.push_back(in.FromHost(std::move(value.value), false));
  }
  Val out;
  out.array = std::move(arr);
  return out;
}
Val Keys(Interpreter& in, const Val& self, Args&) { return Entries(in, self, false); }
Val Values(Interpreter& in, const Val& self, Args&) { return Entries(in, self, true); }

// s.Left(3) is Left(s, 3): the text goes first.
template <Val (*Function)(Interpreter&, Args&)>
Val OnText(Interpreter& in, const Val& self, Args& a) {
  Args all;
  all.push_back(self);
  for (Val& v : a) all.push_back(std::move(v));
  return Function(in, all);
}
Val TextIndexOf(Interpreter& in, const Val& self, Args& a) {  // 0-based, -1 when absent
  std::string s = Lower(in.ToStr(self)), f = Lower(in.ToStr(a[0]));
  size_t p = s.find(f);
  return IntVal(p == std::string::npos ? -1 : static_cast<int64_t>(p));
}
Val ToInteger(Interpreter& in, const Val& self, Args&) {
  return IntVal(static_cast<int64_t>(std::strtoll(Trimmed(in.ToStr(self)).c_str(), nullptr, 10)));
}

const ValueMethod kValueMethods[] = {
    {"number", "ToString", 0, 0, Answer::String, ToStringFn},
    {"boolean", "ToString", 0, 0, Answer::String, ToStringFn},
    {"string", "Len", 0, 0, Answer::Integer, LengthFn},
    {"string", "Length", 0, 0, Answer::Integer, LengthFn},
    {"string", "Val", 0, 0, Answer::Double, ValMember},
    {"string", "ToDouble", 0, 0, Answer::Double, ValMember},
    {"string", "ToInteger", 0, 0, Answer::Integer, ToInteger},
    {"string", "Left", 1, 1, Answer::String, OnText<Left>},
    {"string", "Right", 1, 1, Answer::String, OnText<Right>},
    {"string", "Trim", 0, 0, Answer::String, OnText<Trim>},
    {"string", "Uppercase", 0, 0, Answer::String, OnText<Uppercase>},
    {"string", "Lowercase", 0, 0, Answer::String, OnText<Lowercase>},
    {"string", "IndexOf", 1, 1, Answer::Integer, TextIndexOf},
    {"Dictionary", "Keys", 0, 0, Answer::AnyArray, Keys},
    {"Dictionary", "Values", 0, 0, Answer::AnyArray, Values},
};

template <typename Entry, size_t N>
const Entry* Find(const Entry (&table)[N], std::string_view name) {
  for (const Entry& e : table)
    if (SameWord(e.name, name)) return &e;
  return nullptr;
}

}  // namespace

const BuiltinFunction* FindBuiltin(std::string_view name) { return Find(kBuiltins, name); }
const ArrayMethod* FindArrayMethod(std::string_view name) { return Find(kArrayMethods, name); }
const ValueMethod* FindValueMethod(std::string_view kind, std::string_view name) {
  for (const ValueMethod& m : kValueMethods)
    if (SameWord(m.kind, kind) && SameWord(m.name, name)) return &m;
  return nullptr;
}

std::vector<std::string> BuiltinNames() {
  std::vector<std::string> names;
  for (const BuiltinFunction& b : kBuiltins) names.push_back(b.name);
  return names;
}
std::vector<std::string> ArrayMethodNames() {
  std::vector<std::string> names;
  for (const ArrayMethod& m : kArrayMethods) names.push_back(m.name);
  return names;
}
std::vector<std::string> ValueMethodNames(std::string_view kind) {
  std::vector<std::string> names;
  for (const ValueMethod& m : kValueMethods)
    if (SameWord(m.kind, kind)) names.push_back(m.name);
  return names;
}

bool ArityFits(int minArgs, int maxArgs, size_t count) {
  return static_cast<int>(count) >= minArgs && (maxArgs < 0 || static_cast<int>(count) <= maxArgs);
}

std::string ArityText(int minArgs, int maxArgs) {
  if (maxArgs < 0) return "takes any number of arguments";
  std::string n = minArgs == maxArgs ? std::to_string(minArgs)
                                     : std::to_string(minArgs) + " to " + std::to_string(maxArgs);
  return "takes " + n + (maxArgs == 1 ? " argument" : " arguments");
}

// ---- the interpreter's side: arguments are evaluated only after their count is right

bool Interpreter::Builtin(const std::string& name, const std::vector<const Expr*>& args, Val* result) {
  const BuiltinFunction* b = FindBuiltin(name);
  if (!b) return false;
  if (!ArityFits(b->minArgs, b->maxArgs, args.size()))
    throw RuntimeError(line_, std::string(b->name) + " " + ArityText(b->minArgs, b->maxArgs) + ", not " +
                                  std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  *result = b->function(*this, values);
  return true;
}

Val Interpreter::ArrayMember(const Val& arr, const std::string& name, const std::vector<const Expr*>& args,
                             bool* handled) {
  const ArrayMethod* m = FindArrayMethod(name);
  *handled = m != nullptr;
  if (!m) return Val();
  if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
    throw RuntimeError(line_, "array ." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) +
                                  ", not " + std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  std::shared_ptr<Array> keep = arr.array;  // the array lives through the call
  return m->function(*this, *keep, values);
}

bool Interpreter::ValueMember(const Val& self, std::string_view kind, const std::string& name,
                              const std::vector<const Expr*>& args, Val* result) {
  const ValueMethod* m = FindValueMethod(kind, name);
  if (!m) return false;
  if (m->maxArgs == 0 && !args.empty() &&
      (m->answer == Answer::AnyArray || m->answer == Answer::StringArray)) {
    std::vector<Val> none;
    *result = Index(m->function(*this, self, none), args);  // d.Keys(0): an element of the answer
    return true;
  }
  if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
    throw RuntimeError(line_, "." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) +
                                  ", not " + std::to_string(args.size()));
  Args values;
  for (const Expr* a : args) values.push_back(Eval(*a));
  *result = m->function(*this, self, values);
  return true;
}

// ---- Format

namespace {

struct Pattern {
  std::string prefix, suffix;  // literal text around the number
  int minInt = 0;              // '0's before the point
  int minFrac = 0, maxFrac = 0;
  bool thousands = false, percent = false, point = false;
  bool exponent = false, exponentSign = false;
  int exponentDigits = 0;
  bool plus = false, minus = false;  // a sign placeholder was written
};

Pattern ReadPattern(std::string_view s) {
  Pattern p;
  bool inNumber = false, afterNumber = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    std::string& literal = inNumber || afterNumber ? p.suffix : p.prefix;
    if (c == '\\' && i + 1 < s.size()) {
      if (inNumber) afterNumber = true, inNumber = false;
      (afterNumber ? p.suffix : p.prefix) += s[++i];
      continue;
    }
    bool digit = c == '#' || c == '0';
    if (!afterNumber && (digit || (inNumber && (c == '.' || c == ',')) ||
                         (c == '.' && i + 1 < s.size() && (s[i + 1] == '#' || s[i + 1] == '0')))) {
      inNumber = true;
      if (c == '.')
        p.point = true;
      else if (c == ',')
        p.thousands = true;
      else if (p.point) {
        ++p.maxFrac;
        if (c == '0') p.minFrac = p.maxFrac;
      } else if (c == '0') {
        ++p.minInt;
      }
      continue;
    }
    if (inNumber && (c == 'e' || c == 'E')) {
      p.exponent = true;
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) p.exponentSign = s[j++] == '+';
      while (j < s.size() && s[j] == '0') ++p.exponentDigits, ++j;
      i = j - 1;
      inNumber = false;
      afterNumber = true;
      continue;
    }
    if (inNumber) inNumber = false, afterNumber = true;
    if (c == '%') p.percent = true;
    if (c == '+') p.plus = true;
    if (c == '-') p.minus = true;
    (afterNumber ? p.suffix : literal) += c;
  }
  return p;
}

std::string Digits(double value, const Pattern& p) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", p.maxFrac, value);
  std::string text = buf;
  std::string whole = text, frac;
  if (size_t dot = text.find('.'); dot != std::string::npos) {
    whole = text.substr(0, dot);
    frac = text.substr(dot + 1);
  }
  while (static_cast<int>(frac.size()) > p.minFrac && !frac.empty() && frac.back() == '0') frac.pop_back();
  if (whole == "0" && p.minInt == 0) whole.clear();
  while (static_cast<int>(whole.size()) < p.minInt) whole.insert(whole.begin(), '0');
  if (p.thousands)
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

std::string FormatWithPattern(double value, std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size() && pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (i == pattern.size() || pattern[i] == ';') {
      sections.push_back(pattern.substr(start, std::min(i, pattern.size()) - start));
      start = i + 1;
    }
  }
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  bool negative = value < 0;
  std::string_view section = sections[0];
  bool ownSign = false;  // the chosen section shows the sign itself
  if (negative && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    ownSign = true;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  }
  Pattern p = ReadPattern(section);
  double magnitude = std::fabs(value) * (p.percent ? 100 : 1);
  std::string number;
  if (p.exponent) {
    int exp = magnitude == 0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude)));
    double mantissa = magnitude == 0 ? 0 : magnitude / std::pow(10.0, exp);
    if (std::round(mantissa * std::pow(10.0, p.maxFrac)) >= 10 * std::pow(10.0, p.maxFrac)) {
      mantissa /= 10;
      ++exp;
    }
    Pattern m = p;
    if (m.minInt == 0) m.minInt = 1;
    std::string e = std::to_string(std::abs(exp));
    while (static_cast<int>(e.size()) < p.exponentDigits) e.insert(e.begin(), '0');
    number = Digits(mantissa, m) + "e" + (exp < 0 ? "-" : p.exponentSign ? "+" : "") + e;
  } else {
    number = Digits(magnitude, p);
  }
  std::string prefix = p.prefix, suffix = p.suffix;
  // Sign placeholders: '+' shows either sign, '-' shows only a minus.
  auto placeSign = [&](std::string& text) {
    for (char& c : text) {
      if (c == '+')
        c = negative ? '-' : '+';
      else if (c == '-' && !negative)
        c = '\x01';
    }
    text.erase(std::remove(text.begin(), text.end(), '\x01'), text.end());
  };
  if (!ownSign) {
    placeSign(prefix);
    placeSign(suffix);
    bool magnitudeShows = number.find_first_not_of("0.,e+-") != std::string::npos;
    if (negative && !p.plus && !p.minus && magnitudeShows) prefix = "-" + prefix;
  }
  return prefix + number + suffix;
}

}  // namespace script
