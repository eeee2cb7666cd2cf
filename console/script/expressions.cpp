// Expressions and assignment.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "builtins.h"
#include "class_chain.h"
#include "interpreter.h"
#include "values.h"

namespace script {

using host::Value;

// ---------------------------------------------------------------------------------------
// Expressions

Val Interpreter::Eval(const Expr& e) {
  // Literals are answered here, and names, members, calls, New and operators go on to their own
  // methods. line_ is what errors report, so nested evaluation throws with the interpreter's
  // current line, not the node's.
  switch (e.kind) {
    case Expr::Kind::Integer:
      if (e.colorLiteral) return Val(Value::Color(static_cast<uint32_t>(e.integer)));
      // A hex literal above INT32_MAX that still fits 32 bits stays unsigned: 0x80000000 is
      // 2147483648 and becomes a UInt. The same number written in decimal goes through IntResult
      // instead.
      if (e.hexLiteral && e.integer > INT32_MAX && e.integer <= UINT32_MAX)
        return Val(Value::UInt(static_cast<uint32_t>(e.integer)));
      return Val(IntResult(e.integer));
    case Expr::Kind::Double:
      return Val(Value::Double(e.number));
    case Expr::Kind::String:
      return Val(Value::Str(e.text));
    case Expr::Kind::Boolean:
      return Val(Value::Bool(e.integer != 0));
    case Expr::Kind::Nil:
      return Val();
    case Expr::Kind::Name:
      return EvalName(e);
    case Expr::Kind::Member:
      return EvalMember(e);
    case Expr::Kind::Call:
      return EvalCall(*e.base, e.ArgList());
    case Expr::Kind::New:
      return EvalNew(e.text, e.args, e.line);
    case Expr::Kind::AddressOf: {
      // The resulting Val carries only the function pointer and leaves its host value unset.
      // ToHost refuses such a Val, so it can be passed around in script code but not handed to a
      // host call.
      const Function* fn = FindFunction(e.text);
      if (!fn) throw RuntimeError(line_, "no method named " + e.text + " for AddressOf");
      Val v;
      v.function = fn;
      return v;
    }
    case Expr::Kind::Unary:
      return EvalUnary(e);
    case Expr::Kind::Binary:
      return EvalBinary(e);
    case Expr::Kind::Choose:
      // Only the chosen branch is evaluated, so a call in the other one has no effect.
      return ToBool(Eval(*e.args[0])) ? Eval(*e.args[1]) : Eval(*e.args[2]);
    case Expr::Kind::IsA: {
      Val v = Eval(*e.base);
      // Script classes answer first, and an empty optional leaves the question to the host. The
      // class name is checked before the value, so an unknown class is an error even when the
      // value is Nil, while Nil tested against a known host class is False.
      if (std::optional<bool> a = ScriptIsA(v, e.text)) return Val(Value::Bool(*a));
      if (!host_.FindClass(e.text)) throw RuntimeError(line_, "unknown class " + e.text);
      if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil()) return Val(Value::Bool(false));
      return Val(Value::Bool(host_.IsA(v.v.object(), e.text)));
    }
  }
  return Val();
}

// The order of the tests is the order of precedence: a variable hides Me and Self, a function
// hides a builtin of the same name, and members of the current object come last. Moving a test
// changes what existing scripts mean.
Val Interpreter::EvalName(const Expr& e) {
  if (Variable* var = Lookup(e.text, e.ref)) return var->value;
  if (SameWord(e.text, "me") || SameWord(e.text, "self")) return frames_.back()->self;
  std::vector<const Expr*> none;
  if (const Function* fn = FindFunction(e.text, e.ref)) return Invoke(*fn, none);
  Val result;
  if (Builtin(Lower(e.text), none, &result)) return result;
  if (MemberOfMe(e, none, nullptr, &result)) return result;
  if (host_.FindClass(e.text))
    throw RuntimeError(line_, e.text + " is a class; use New " + e.text + " or one of its shared members");
  throw RuntimeError(line_, "unknown name " + e.text);
}

// A local or global variable hides a class of the same name, so the result is null and the caller
// evaluates the name as an ordinary value. Variable tables are keyed in lower case, hence the
// lowered key.
const host::ClassInfo* Interpreter::ClassNamed(const Expr& e) const {
  if (e.kind != Expr::Kind::Name) return nullptr;
  std::string key = Lower(e.text);
  if (IsLocal(key) || globals_.vars.count(key)) return nullptr;
  return host_.FindClass(e.text);
}

// System is special only while nothing else claims the name: a variable or a registered host class
// called System takes precedence.
bool Interpreter::IsSystemModule(const Expr& e) const {
  if (e.kind != Expr::Kind::Name || !SameWord(e.text, "System")) return false;
  std::string key = Lower(e.text);
  return !IsLocal(key) && !globals_.vars.count(key) && !host_.FindClass(e.text);
}

// A plain member read is a call without arguments. The member node itself is passed as the callee,
// so properties and methods share one look-up path.
Val Interpreter::EvalMember(const Expr& e) {
  std::vector<const Expr*> none;
  return EvalCall(e, none);
}

// base(args), or a member used with or without arguments.
Val Interpreter::EvalCall(const Expr& callee, const std::vector<const Expr*>& args) {
  // This follows the precedence of EvalName, with casts added after the builtins and after the
  // members of Me. A function or builtin with a class's name therefore wins over the cast.
  if (callee.kind == Expr::Kind::Name) {
    if (Variable* var = Lookup(callee.text, callee.ref)) {
      // Empty parentheses after a variable give the whole value, so an array variable written with
      // () passes the array itself rather than an element.
      if (args.empty()) return var->value;
      if (!var->value.IsArray()) throw RuntimeError(line_, callee.text + " is not an array or a method");
      return Index(var->value, args);
    }
    if (args.empty() && (SameWord(callee.text, "me") || SameWord(callee.text, "self")))
      return frames_.back()->self;
    if (const Function* fn = FindFunction(callee.text, callee.ref)) return Invoke(*fn, args);
    Val result;
    if (Builtin(Lower(callee.text), args, &result)) return result;
    if (ScalarCast(callee, args, &result)) return result;
    if (MemberOfMe(callee, args, nullptr, &result)) return result;
    // One argument after a script class name is a cast. The value comes back unchanged, and Nil
    // passes. With any other number of arguments the name goes on to the host class test below.
    if (RuntimeClass* sc = ClassOfScript(callee.text); sc && args.size() == 1) {
      Val v = Eval(*args[0]);
      std::optional<bool> fits = ScriptIsA(v, sc->decl->name);
      if (!v.v.IsNil() && !*fits) Raise("IllegalCastException", TypeName(v) + " is not a " + sc->decl->name);
      return v;
    }
    if (const host::ClassInfo* cls = host_.FindClass(callee.text)) {
      // Cls(x): a cast, checked as the host checks it.
      if (args.size() != 1) throw RuntimeError(line_, "a cast to " + cls->name + " takes one value");
      Val v = Eval(*args[0]);
      if (v.v.kind() == Kind::Object && !v.v.IsNil() && !host_.IsA(v.v.object(), cls->name))
        Raise("IllegalCastException", TypeName(v) + " is not a " + cls->name);
      return v;
    }
    throw RuntimeError(line_, "unknown name " + callee.text);
  }
  if (callee.kind == Expr::Kind::Member) {
    const std::string& name = callee.text;
    if (IsSystemModule(*callee.base)) {
      Val result;
      if (Builtin("System." + name, args, &result)) return result;
      throw RuntimeError(line_, "System has no member named " + name);
    }
    Val found;
    // Enum values, super, script classes, modules and host classes are tried before the base is
    // evaluated, because those bases are names rather than values and Eval would reject them.
    if (EnumValue(callee, &found)) return found;
    // A variable named super takes the word over, and then the base is evaluated like any other
    // name.
    if (callee.base->kind == Expr::Kind::Name && SameWord(callee.base->text, "super") && !Lookup("super"))
      return SuperMember(name, args, nullptr);
    if (RuntimeClass* sc = ScriptClassNamed(*callee.base)) {
      if (SharedMember(*sc, name, args, nullptr, &found)) return found;
      throw RuntimeError(line_, sc->decl->name + " has no shared member named " + name);
    }
    if (const std::string* module = ModuleNamed(*callee.base)) {
      // Module members are found under a dotted name, so member Size of module Shapes is evaluated
      // as the name Shapes.Size. Assign builds the same name, and both must keep the same form.
      Expr member;
      member.kind = Expr::Kind::Name;
      member.text = *module + "." + name;
      return EvalCall(member, args);
    }
    if (const host::ClassInfo* cls = ClassNamed(*callee.base)) {
      const Member& m = MemberOf(cls, name, true);
      if (m.kind == Member::Kind::Constant) {
        // A constant for which the host returns no value falls through to the error below.
        if (std::optional<Value> v = host_.Constant(m.owner->name, name)) return Val(*v);
      }
      if (m.kind == Member::Kind::Method) return CallHostMethod(nullptr, cls, name, args, nullptr);
      throw RuntimeError(line_, cls->name + " has no shared member named " + name);
    }
    // The base is evaluated once here, and the steps below reuse the value, so a call in the base
    // runs a single time on this path.
    Val base = Eval(*callee.base);
    // Extension functions come before the value's own members. The base becomes the first
    // argument: x.Scale(3) calls the function with x and 3.
    if (const Function* ext = ExtendsFunction(base, name)) {
      std::vector<Val> values{base};
      for (const Expr* a : args) values.push_back(Eval(*a));
      return InvokeWith(*ext, std::move(values));
    }
    // The variant flag belongs to the expression, not to the value it currently holds. A name that
    // is not a Variant member goes on to be looked up on the held value.
    if (callee.base->variant) {
      if (const VariantMember* m = FindVariantMember(name)) return m->function(*this, base);
    }
    if (base.IsArray()) {
      bool handled = false;
      Val r = ArrayMember(base, name, args, &handled);
      if (handled) return r;
      throw RuntimeError(line_, "arrays have no member named " + name);
    }
    if (base.v.kind() != Kind::Object && !base.function) {
      // The kind's name selects the table of added members. A kind without one, such as Nil,
      // leaves the pointer null and goes on to the errors below.
      const char* kind = base.v.kind() == Kind::String    ? "string"
                         : base.v.kind() == Kind::Boolean ? "boolean"
                         : IsNumeric(base.v.kind())       ? "number"
                                                          : nullptr;
      Val result;
      if (kind && ValueMember(base, kind, name, args, &result)) return result;
    }
    if (base.v.kind() != Kind::Object) {
      if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (reading ." + name + ")");
      throw RuntimeError(line_, TypeName(base) + " has no member named " + name);
    }
    // Nil comes in two forms: a value whose kind is not Object, caught above, and an Object that
    // is Nil, caught here. Both must raise NilObjectException before the class is looked up.
    if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (reading ." + name + ")");
    // Members declared by script classes are tried before the host's, so a script class can answer
    // for a name its host superclass also declares.
    if (ScriptMember(base, name, args, nullptr, &found)) return found;
    const host::ClassInfo* cls = ClassOfValue(base);
    switch (FindMember(cls, name, false)) {
      // Arguments after a property index the array it yields: o.Items(2) reads Items first and
      // then takes element 2.
      case MemberKind::Property: {
        Val v = GetProperty(base, cls, name);
        if (args.empty()) return v;
        if (v.IsArray()) return Index(v, args);
        throw RuntimeError(line_, name + " is a property, not a method");
      }
      case MemberKind::Method:
        return CallHostMethod(&base, cls, name, args, nullptr);
      case MemberKind::Constant: {
        const Member& m = MemberOf(cls, name, false);
        if (std::optional<Value> v = host_.Constant(m.owner->name, name)) return Val(*v);
        break;
      }
      // Events and undeclared names arrive here. The chain runs from the nearest class upwards, so
      // an addition for a subclass is found before one for its superclass.
      default:
        // What the console adds to a host class that lacks it (Dictionary.Keys).
        for (const host::ClassInfo* c : ClassChain(host_, cls)) {
          Val result;
          if (ValueMember(base, c->name, name, args, &result)) return result;
        }
        break;
    }
    throw RuntimeError(line_, (cls ? cls->name : std::string("the object")) + " has no member named " + name);
  }
  // The callee is neither a name nor a member, as in f(1)(2): the inner call is evaluated first
  // and its array is then indexed by 2.
  Val base = Eval(callee);
  if (args.empty()) return base;
  if (base.IsArray()) return Index(base, args);
  throw RuntimeError(line_, "only arrays and methods take arguments in parentheses");
}

Val Interpreter::EvalNew(const std::string& className, const std::vector<ExprPtr>& args, int line) {
  // A script class hides a host class of the same name. Its arguments are passed on as
  // expressions, still unevaluated, whereas the host path evaluates them from left to right.
  if (RuntimeClass* sc = ClassOfScript(className)) return NewScriptObject(*sc, args, line);
  const host::ClassInfo* cls = host_.FindClass(className);
  if (!cls) throw RuntimeError(line, "unknown class " + className);
  std::vector<host::Arg> hostArgs;
  for (const auto& a : args) {
    hostArgs.emplace_back(ToHost(Eval(*a)));
  }
  host::CallResult r = Checked(host_.New(cls->name, std::move(hostArgs)));
  // The host's class starts at all zero; the language's New Date is the current local time.
  if (args.empty() && SameWord(cls->name, "Date")) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The tm structure counts years from 1900 and months from 0, so June 2024 is held as 124 and 5
    // and becomes 2024 and 6.
    const std::pair<const char*, int> fields[] = {{"Year", local.tm_year + 1900}, {"Month", local.tm_mon + 1},
                                                  {"Day", local.tm_mday},         {"Hour", local.tm_hour},
                                                  {"Minute", local.tm_min},       {"Second", local.tm_sec}};
    for (const auto& [field, value] : fields) Checked(host_.Set(r.value, field, Value::Int(value)));
  }
  return Val(std::move(r.value));
}

Val Interpreter::EvalUnary(const Expr& e) {
  // The operator is worked out from its text on the first evaluation and stored in the node, so a
  // loop body does not repeat the text look-up.
  const Op op = e.op != Op::Unknown ? e.op : (e.op = OpOf(e.text, true));
  Val v = Eval(*e.base);
  // A Variant holding the text "5" is read as a number, so its negation is the Double -5. Not is
  // left out because it must see whether the value is a Boolean or an integer.
  if (e.base->variant && op != Op::Not && !v.IsArray() && !IsNumeric(v.v.kind()))
    v = Coerce(std::move(v), kDoubleType);
  Kind k = v.v.kind();
  if (op == Op::Not) {
    if (k == Kind::Boolean) return Val(Value::Bool(!v.v.AsBool()));
    // A UInt32 is inverted within 32 bits, so 0 gives 4294967295. Other integers are inverted as
    // signed 64-bit numbers, so 5 gives -6.
    if (IsIntegral(k)) return Val(k == Kind::UInt32 ? Value::UInt(~v.v.AsUInt()) : IntResult(~v.v.AsInt64()));
    Raise("TypeMismatchException", "Not needs a Boolean or an integer, not " + TypeName(v));
  }
  if (!IsNumeric(k))
    Raise("TypeMismatchException", "unary " + e.text + " needs a number, not " + TypeName(v));
  if (op == Op::Plus) return v;
  // Subtracting in unsigned arithmetic is defined for INT64_MIN too, whose plain signed negation
  // would overflow. For 5 it yields the bit pattern of -5.
  if (IsIntegral(k)) return Val(IntResult(Wrap(0 - static_cast<uint64_t>(v.v.AsInt64()))));
  return Val(Value::Double(-v.v.AsDouble()));
}

namespace {

// Applies an ordering operator to a three-way result that is negative, zero or positive. The
// default stands for GreaterEqual, so callers must pass only the four ordering operators.
bool Ordered(Op op, int c) {
  switch (op) {
    case Op::Less:
      return c < 0;
    case Op::Greater:
      return c > 0;
    case Op::LessEqual:
      return c <= 0;
    default:
      return c >= 0;
  }
}

// Two whole numbers: the arithmetic and comparisons, as the general path below would
// answer them. False for what it leaves to that path.
bool WholeNumbers(Op op, int64_t a, int64_t b, Value* out) {
  // Sums, differences and products are formed unsigned because signed overflow is undefined in
  // C++. INT64_MAX plus 1 thus gives the bit pattern of INT64_MIN before Wrap and IntResult take
  // it.
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case Op::Add:
      *out = IntResult(Wrap(ua + ub));
      return true;
    case Op::Subtract:
      *out = IntResult(Wrap(ua - ub));
      return true;
    case Op::Multiply:
      *out = IntResult(Wrap(ua * ub));
      return true;
    case Op::Equal:
      *out = Value::Bool(a == b);
      return true;
    case Op::NotEqual:
      *out = Value::Bool(a != b);
      return true;
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual:
      *out = Value::Bool(Ordered(op, a < b ? -1 : a > b ? 1 : 0));
      return true;
    // Divide and Power must give a Double, and IntegerDivide and Mod need a zero test, so they are
    // left to EvalBinary. And and Or are answered there before this is called.
    default:
      return false;
  }
}

}  // namespace

Val Interpreter::EvalBinary(const Expr& e) {
  const Op op = e.op != Op::Unknown ? e.op : (e.op = OpOf(e.text));
  // And and Or come before the common evaluation of both sides because a Boolean on the left can
  // settle the answer without running the right side.
  if (op == Op::And || op == Op::Or) {
    Val l = Eval(*e.base);
    if (l.v.kind() == Kind::Boolean) {  // booleans short-circuit
      bool lb = l.v.AsBool();
      if (op == Op::And && !lb) return Val(Value::Bool(false));
      if (op == Op::Or && lb) return Val(Value::Bool(true));
      // The right side is needed now, and it must be a Boolean as well: True And 1 raises a
      // TypeMismatchException.
      Val r = Eval(*e.rhs);
      if (r.v.kind() != Kind::Boolean)
        Raise("TypeMismatchException", e.text + " of Boolean and " + TypeName(r));
      return Val(Value::Bool(r.v.AsBool()));
    }
    Val r = Eval(*e.rhs);
    if (!IsIntegral(l.v.kind()) || !IsIntegral(r.v.kind()))
      Raise("TypeMismatchException",
            e.text + " needs Booleans or integers, not " + TypeName(l) + " and " + TypeName(r));
    // Integers combine bit by bit, and both sides have been evaluated: 12 And 10 is 8, 12 Or 10 is
    // 14.
    int64_t a = l.v.AsInt64(), b = r.v.AsInt64();
    return Val(IntResult(op == Op::And ? (a & b) : (a | b)));
  }
  // The left side runs before the right, an order that scripts can observe when both call
  // functions.
  Val l = Eval(*e.base);
  Val r = Eval(*e.rhs);
  const bool variants = e.base->variant || e.rhs->variant;
  Kind lk = l.v.kind(), rk = r.v.kind();
  // A shortcut for plain integers. Variants are kept out because their conversion rules must be
  // applied first, and operators WholeNumbers declines continue below with the operands untouched.
  if (!variants && IsIntegral(lk) && IsIntegral(rk)) {
    Value out;
    if (WholeNumbers(op, l.v.AsInt64(), r.v.AsInt64(), &out)) return Val(std::move(out));
  }
  // Is compares identity, which a conversion would destroy, so its operands stay as they are. The
  // kinds are read again because conversion may have changed them.
  if (variants && op != Op::Is) {
    VariantOperands(e.text, e.base->variant, l, e.rhs->variant, r);
    lk = l.v.kind();
    rk = r.v.kind();
  }
  switch (op) {
    case Op::Xor:
      if (lk == Kind::Boolean && rk == Kind::Boolean) return Val(Value::Bool(l.v.AsBool() != r.v.AsBool()));
      if (IsIntegral(lk) && IsIntegral(rk)) return Val(IntResult(l.v.AsInt64() ^ r.v.AsInt64()));
      // Raise does not return, so control cannot run on into the next case.
      Raise("TypeMismatchException", "Xor needs Booleans or integers");
    case Op::Is: {
      bool same = (l.v.IsNil() && r.v.IsNil()) ||
                  (lk == Kind::Object && rk == Kind::Object && l.v.object() == r.v.object()) ||
                  (l.IsArray() && r.IsArray() && l.array == r.array);
      return Val(Value::Bool(same));
    }
    case Op::Equal:
    case Op::NotEqual: {
      bool eq = Equal(l, r);
      return Val(Value::Bool(op == Op::Equal ? eq : !eq));
    }
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual:
      return Val(Value::Bool(Ordered(op, Compare(l, r))));
    default:
      break;
  }
  // Concat accepts operands of different kinds and turns them to text, while Add joins only two
  // strings. A Variant operand may already have become a String: a Variant holding 5 added to "a"
  // gives "5a".
  if (op == Op::Concat || (op == Op::Add && lk == Kind::String && rk == Kind::String)) {
    text::Text left = ToText(l), right = ToText(r);
    // The limit is tested by subtraction, so the sum of the two sizes cannot overflow. The first
    // test must come first, since it keeps the subtraction from going below zero.
    if (left.bytes.size() > kLongestText || right.bytes.size() > kLongestText - left.bytes.size())
      Raise("OutOfMemoryException", "a string longer than 64 MB");
    text::Text t = text::Concat(left, right);
    Value joined = Value::Bytes(t.bytes, t.encoding);
    if (joined.IsNil())
      Raise("OutOfMemoryException", "no memory for a string of " + std::to_string(t.bytes.size()) + " bytes");
    return Val(joined);
  }
  if (!IsNumeric(lk) || !IsNumeric(rk) || l.IsArray() || r.IsArray())
    Raise("TypeMismatchException", "cannot use " + e.text + " on " + TypeName(l) + " and " + TypeName(r));
  bool ints = IsIntegral(lk) && IsIntegral(rk);
  switch (op) {
    case Op::Power:
      return Val(Value::Double(std::pow(l.v.AsDouble(), r.v.AsDouble())));
    case Op::Divide:
      // Division works in doubles even for two integers, so 7 / 2 is 3.5. A zero divisor raises
      // nothing here, unlike the integer case below.
      return Val(Value::Double(l.v.AsDouble() / r.v.AsDouble()));
    case Op::IntegerDivide:
    case Op::Mod: {
      // Doubles lose their fraction before an IntegerDivide: 7.9 by 2.0 becomes 7 by 2 and gives
      // 3. Mod on doubles uses fmod instead and keeps the fraction, so 7.5 Mod 2 is 1.5.
      int64_t a = ints ? l.v.AsInt64() : static_cast<int64_t>(l.v.AsDouble());
      int64_t b = ints ? r.v.AsInt64() : static_cast<int64_t>(r.v.AsDouble());
      if (!ints && op == Op::Mod) return Val(Value::Double(std::fmod(l.v.AsDouble(), r.v.AsDouble())));
      if (b == 0) Raise("RuntimeException", "division by zero");
      // The true quotient, 2 to the power 63, does not fit a signed 64-bit integer, and the
      // machine division may trap. The answer is therefore given directly: the quotient wraps to
      // INT64_MIN and the remainder is 0.
      if (a == INT64_MIN && b == -1) return Val(IntResult(op == Op::Mod ? 0 : a));
      // C++ truncates towards zero, so -7 by 2 gives the quotient -3 and the remainder -1.
      return Val(IntResult(op == Op::Mod ? a % b : a / b));
    }
    default:
      break;
  }
  // Integers that came through a Variant are answered here, since the shortcut above passed them
  // over.
  if (ints) {
    Value out;
    if (WholeNumbers(op, l.v.AsInt64(), r.v.AsInt64(), &out)) return Val(std::move(out));
  }
  double a = l.v.AsDouble(), b = r.v.AsDouble();
  switch (op) {
    case Op::Add:
      return Val(Value::Double(a + b));
    case Op::Subtract:
      return Val(Value::Double(a - b));
    case Op::Multiply:
      return Val(Value::Double(a * b));
    default:
      break;
  }
  throw RuntimeError(line_, "unknown operator " + e.text);
}

// The host's rules for a Variant beside another operand: it takes the other's type (a
// String as Str writes the value, a number as Val reads a text). Two Variants add as
// numbers unless both hold text, and compare as numbers when one holds a number.
void Interpreter::VariantOperands(const std::string& op, bool lv, Val& l, bool rv, Val& r) {
  auto scalar = [](const Val& v) { return !v.IsArray() && !v.function && v.v.kind() != Kind::Object; };
  // With an object, an array or an AddressOf value on either side, both operands stay unchanged
  // and EvalBinary decides what to do with them.
  if (!scalar(l) || !scalar(r)) return;
  Kind lk = l.v.kind(), rk = r.v.kind();
  if (op == "&") {
    if (lv && l.v.IsNil()) l = Val(Value::Str(""));
    if (rv && r.v.IsNil()) r = Val(Value::Str(""));
    return;
  }
  if (lv && rv) {
    bool lText = lk == Kind::String || lk == Kind::Nil, rText = rk == Kind::String || rk == Kind::Nil;
    // Nil counts as text beside text or another Nil, so Variants holding "5" and "6" stay strings
    // and add to "56". If one holds the number 3 instead, the text is converted and "5" plus 3 is
    // 8.
    if (lText && rText) {
      if (lk == Kind::Nil) l = Val(Value::Str(""));
      if (rk == Kind::Nil) r = Val(Value::Str(""));
      return;
    }
    if (lText || lk == Kind::Boolean) l = Coerce(std::move(l), kDoubleType);
    if (rText || rk == Kind::Boolean) r = Coerce(std::move(r), kDoubleType);
    return;
  }
  // The other side's type, where it is one a Variant converts to.
  auto into = [&](Val& v, const Val& other) {
    if (other.v.IsNil() || other.v.kind() == Kind::Ptr) return;
    v = Coerce(std::move(v), TypeRef{TypeName(other), false});
  };
  // The case of two Variants has returned already, so at most one of these two lines converts
  // anything. The kinds compared are those from before the conversion.
  if (lv && lk != rk) into(l, r);
  if (rv && lk != rk) into(r, l);
}

// ---------------------------------------------------------------------------------------
// Assignment

void Interpreter::Assign(const Expr& target, Val value) {
  // The value arrives already evaluated, so the right side of an assignment runs before any base
  // or index in the target.
  if (target.kind == Expr::Kind::Name) {
    Variable* var = Lookup(target.text, target.ref);
    if (!var) {
      if (Val none; MemberOfMe(target, {}, &value, &none)) return;
      if (FindFunction(target.text)) throw RuntimeError(line_, "cannot assign to method " + target.text);
      throw RuntimeError(line_, "unknown name " + target.text + " (declare it with Dim or Var)");
    }
    if (var->constant) throw RuntimeError(line_, target.text + " is a constant");
    // The value is converted to the declared type, so a variable keeps its type whatever is
    // assigned to it.
    var->value = Coerce(std::move(value), var->type);
    return;
  }
  if (target.kind == Expr::Kind::Member) {
    if (const std::string* module = ModuleNamed(*target.base)) {
      Expr member;
      member.kind = Expr::Kind::Name;
      member.text = *module + "." + target.text;
      Assign(member, std::move(value));
      return;
    }
    Val none;
    if (target.base->kind == Expr::Kind::Name && SameWord(target.base->text, "super") && !Lookup("super")) {
      SuperMember(target.text, {}, &value);
      return;
    }
    if (RuntimeClass* sc = ScriptClassNamed(*target.base)) {
      if (SharedMember(*sc, target.text, {}, &value, &none)) return;
      throw RuntimeError(line_, sc->decl->name + " has no shared property named " + target.text);
    }
    // The base names a host class rather than an object, and this path offers no assignment to
    // shared members, so it ends in an error.
    if (const host::ClassInfo* cls = ClassNamed(*target.base))
      throw RuntimeError(line_, "cannot assign to " + cls->name + "." + target.text);
    Val base = Eval(*target.base);
    if (base.IsArray() || base.v.kind() != Kind::Object) {
      if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + target.text + ")");
      throw RuntimeError(line_, TypeName(base) + " has no property named " + target.text);
    }
    if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + target.text + ")");
    if (ScriptMember(base, target.text, {}, &value, &none)) return;
    const host::ClassInfo* cls = ClassOfValue(base);
    MemberKind k = FindMember(cls, target.text, false);
    if (k == MemberKind::Property) {
      Checked(host_.Set(base.v, target.text, ToHost(value)));
      return;
    }
    if (k == MemberKind::Method) {  // a method with an Assigns parameter
      // CallHostMethod appends the assigned value as the last argument, so with no others it looks
      // for declarations that take exactly one parameter.
      CallHostMethod(&base, cls, target.text, {}, &value);
      return;
    }
    throw RuntimeError(
        line_, (cls ? cls->name : std::string("the object")) + " has no property named " + target.text);
  }
  if (target.kind == Expr::Kind::Call) {
    std::vector<const Expr*> args;
    // The pointers are borrowed from the target node, which owns the expressions and outlives this
    // call.
    for (const auto& a : target.args) args.push_back(a.get());
    const Expr& callee = *target.base;
    // A function declared with Assigns takes the value as its last parameter: F(1) = 9 calls F
    // with 1 and 9. A variable of the same name hides the function, and the target is then an
    // array element.
    if (callee.kind == Expr::Kind::Name && !Lookup(callee.text))
      if (const Function* fn = FindFunction(callee.text); fn && fn->assigns) {
        std::vector<Val> values;
        for (const Expr* a : args) values.push_back(Eval(*a));
        values.push_back(std::move(value));
        InvokeWith(*fn, std::move(values));
        return;
      }
    if (callee.kind == Expr::Kind::Member && !ClassNamed(*callee.base) && !ModuleNamed(*callee.base)) {
      Val base = Eval(*callee.base);
      if (!base.IsArray() && base.v.kind() == Kind::Object) {
        if (base.v.IsNil()) Raise("NilObjectException", "the object is Nil (setting ." + callee.text + ")");
        Val none;
        if (ScriptMember(base, callee.text, args, &value, &none)) return;  // o.Items(i) = v, o.Method(a) = v
        const host::ClassInfo* cls = ClassOfValue(base);
        if (FindMember(cls, callee.text, false) == MemberKind::Method) {
          CallHostMethod(&base, cls, callee.text, args, &value);  // d.Value(key) = v
          return;
        }
      }
    }
    // Reading an array variable gives a Val that shares the array by pointer, so the store below
    // changes the variable's own array and not a copy.
    Val arr = Eval(callee);
    if (!arr.IsArray()) {
      if (arr.v.IsNil()) Raise("NilObjectException", "the array is Nil");
      throw RuntimeError(line_, "only arrays and methods with Assigns take a value by index");
    }
    // An empty dims marks an array of one dimension, whose single index goes through IndexOf. In
    // the other cases FlatIndex turns the index list into one position in items.
    size_t i =
        args.size() == 1 && arr.array->dims.empty() ? IndexOf(arr, Eval(*args[0])) : FlatIndex(arr, args);
    // The conversion to the element type comes before the store, so if it raises, the old element
    // is kept.
    arr.array->items[i] = Coerce(std::move(value), arr.array->element);
    return;
  }
  throw RuntimeError(line_, "cannot assign to this expression");
}

}  // namespace script
