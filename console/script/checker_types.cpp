// The compile step: static types, what fits where, and calls by declaration.
#include <host/calls.h>

#include <algorithm>

#include "checker_internal.h"
#include "class_chain.h"
#include "values.h"

namespace script::check {

// Supplies the checker's static types, the rules for what fits where, and the checks of calls
// against declarations. Written names become a Type through FromName and FromRef, and Show turns a
// Type back into text for messages. Calls to script methods, host overloads and builtins type
// their arguments with ValueOf, test them with Fits, HostScore or a letter code, and answer with
// the result type. K::Any stands for a value known only at run time and passes these tests, while
// K::Nothing, the result of a Sub, is refused by both Fits and HostScore.
std::string Counted(size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// The text starts with a semicolon because it is appended to a finished message; with no near name
// it is empty and the message stays as it was.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  std::string near = NearestName(name, candidates);
  return near.empty() ? "" : "; did you mean " + near + "?";
}

Type FromName(const std::string& name, bool isArray) {
  // For an array, name holds the element type, so String() is kind Array with the name String.
  if (isArray) return Of(K::Array, name);
  switch (ScalarOf(name)) {
    case Scalar::Integer:
    case Scalar::Int64:
    case Scalar::UInt32:
      // The written name is kept beside the general kind: Int64 is checked as an Integer but still
      // shown as Int64 in messages.
      return Of(K::Integer, name);
    case Scalar::Single:
    case Scalar::Double:
      return Of(K::Double, name);
    case Scalar::Boolean:
      return Of(K::Boolean, name);
    case Scalar::String:
      return Of(K::String, name);
    case Scalar::Color:
      return Of(K::Color, name);
    case Scalar::Ptr:
      return Of(K::Ptr, name);
    case Scalar::Any:
      // The word Object gives an Object without a class name, which Fits treats as any object,
      // whereas other names in this group become Variant.
      return SameWord(name, "object") ? Of(K::Object) : Of(K::Any);
    case Scalar::Object:
      return Of(K::Object, name);
  }
  return Of(K::Any);
}

Type FromRef(const TypeRef& t) {
  // No written type means Variant, but bare parentheses still make an array, one with no element
  // name.
  return t.name.empty() && !t.isArray ? Of(K::Any) : FromName(t.name, t.isArray);
}
// An array without an element name yields Variants. The element is built with isArray false, so it
// is never itself an array.
Type ElementOf(const Type& array) { return array.name.empty() ? Of(K::Any) : FromName(array.name, false); }

std::string Show(const Type& t) {
  switch (t.k) {
    case K::Any:
      return "Variant";
    case K::Nil:
      return "Nil";
    case K::Nothing:
      // Reads as the end of a message, as in "expected Integer for x, found no value" when a Sub
      // is used as a value.
      return "no value";
    case K::Integer:
      return t.name.empty() ? "Integer" : t.name;
    case K::Double:
      return t.name.empty() ? "Double" : t.name;
    case K::Boolean:
      return "Boolean";
    case K::String:
      return "String";
    case K::Color:
      return "Color";
    case K::Ptr:
      return "Ptr";
    case K::Object:
      return t.name.empty() ? "Object" : t.name;
    case K::Array:
      return (t.name.empty() ? std::string("Variant") : t.name) + "()";
    case K::Method:
      return "AddressOf";
  }
  return "a value";
}

// Color counts as a number, so it fits Integer and Double targets and may serve as a For bound.
// Boolean does not.
bool Numeric(const Type& t) { return t.k == K::Integer || t.k == K::Double || t.k == K::Color; }

Type ConstantType(const host::Value& v) {
  switch (v.kind()) {
    case host::Value::Kind::Integer:
    case host::Value::Kind::Int64:
    case host::Value::Kind::UInt32:
      // The types made here carry no name, so an Int64 constant is shown simply as Integer.
      return Of(K::Integer);
    case host::Value::Kind::Single:
    case host::Value::Kind::Double:
      return Of(K::Double);
    case host::Value::Kind::Boolean:
      return Of(K::Boolean);
    case host::Value::Kind::String:
      return Of(K::String);
    case host::Value::Kind::Color:
      return Of(K::Color);
    default:
      return Of(K::Any);
  }
}

Type AnswerType(Answer a) {
  switch (a) {
    case Answer::Nothing:
      return Of(K::Nothing);
    case Answer::Integer:
      return Of(K::Integer);
    case Answer::Double:
      return Of(K::Double);
    case Answer::String:
      return Of(K::String);
    case Answer::Boolean:
      return Of(K::Boolean);
    case Answer::StringArray:
      return Of(K::Array, "String");
    case Answer::AnyArray:
      return Of(K::Array);
    case Answer::Encoding:
      return Of(K::Object, "TextEncoding");
    case Answer::Color:
      return Of(K::Color);
    case Answer::Object:
      return Of(K::Object);
    case Answer::Date:
      return Of(K::Object, "Date");
    case Answer::Any:
    // The element type of the array argument is not worked out here, so such a result is checked
    // as a Variant.
    case Answer::Element:
      return Of(K::Any);
  }
  return Of(K::Any);
}

bool ClassIsA(const host::Host& host, const std::string& sub, const std::string& super) {
  const host::ClassInfo* s = host.FindClass(sub);
  if (!s || !host.FindClass(super)) return true;  // a class the host does not know is taken on trust
  // Both classes are known by this point, so reaching the end of the chain without a match is a
  // definite no.
  for (const host::ClassInfo* c : ClassChain(host, s))
    if (SameWord(c->name, super)) return true;
  return false;
}

// The size is written out, so a new name needs a new count as well: too many names fail to
// compile, while too few leave null pointers at the end.
const char* const kScalarNames[13] = {"Integer", "Int32",  "Int64", "UInt32", "UInt64",  "Single", "Double",
                                      "Boolean", "String", "Color", "Ptr",    "Variant", "Object"};

// Into a script variable or parameter, as the interpreter converts on assignment.
bool Checker::Fits(const Type& v, const Type& target) const {
  // Must come before the Variant test: a Sub's missing result is refused even where anything else
  // is accepted.
  if (v.k == K::Nothing) return false;
  if (target.k == K::Any) return true;
  if (v.k == K::Any) return true;
  if (target.k == K::Array) {
    if (v.k == K::Nil) return true;
    if (v.k != K::Array) return false;
    // Element types are compared by these same rules, so Integer() fits Double() but String() does
    // not fit Integer(). An array without an element name on either side is accepted.
    return v.name.empty() || target.name.empty() || Fits(Element(v), Element(target));
  }
  // A Variant target has already been accepted above, so here an array or an AddressOf value meets
  // a scalar or object target and fails.
  if (v.k == K::Array || v.k == K::Method) return false;
  // An enum's values go only where that enum is wanted; Integer(e) makes a number of one.
  if (IsEnum(v) || IsEnum(target)) return v.k == target.k && SameWord(v.name, target.name);
  switch (target.k) {
    case K::Integer:
      // Boolean and String are not converted to numbers. Ptr is taken by Integer but not by Double
      // or Color.
      return Numeric(v) || v.k == K::Ptr;
    case K::Double:
    case K::Color:
      return Numeric(v);
    case K::Boolean:
      return v.k == K::Boolean;
    case K::String:
      // Nil is accepted for a String, but a number is not.
      return v.k == K::String || v.k == K::Nil;
    case K::Ptr:
      return v.k == K::Ptr || v.k == K::Nil || Numeric(v);
    case K::Object:
      if (v.k == K::Nil) return true;
      if (v.k != K::Object) return false;
      // If either side has no class name the relation cannot be decided here, so the value passes;
      // otherwise its class must be the target's or derive from it.
      return target.name.empty() || v.name.empty() || IsA(v.name, target.name);
    default:
      return true;
  }
}

// How well a value fits a parameter of a host declaration, as the host scores overloads:
// -1 not at all, 1 by conversion, 2 as it is.
int Checker::HostScore(const Type& v, const host::Param& p) const {
  if (v.k == K::Nothing || v.k == K::Method) return -1;
  if (v.k == K::Any) return 1;  // a Variant's value is known only when the line runs
  host::WantKind want = host::WantKindOf(p.type, p.isArray);
  // Starts as Nil, so a Nil argument needs no case of its own in the switch.
  host::ArgKind have = host::ArgKind::Nil;
  // Left unset when the element type or class is not known well enough to judge; ScoreArgument
  // then receives no verdict rather than a false one.
  std::optional<bool> fits;
  switch (v.k) {
    case K::Integer:
      have = host::ArgKind::Integer;
      break;
    case K::Double:
      have = host::ArgKind::Float;
      break;
    case K::Boolean:
      have = host::ArgKind::Boolean;
      break;
    case K::String:
      have = host::ArgKind::String;
      break;
    case K::Color:
      have = host::ArgKind::Color;
      break;
    case K::Ptr:
      have = host::ArgKind::Ptr;
      break;
    case K::Array:
      have = host::ArgKind::Array;
      if (!v.name.empty()) fits = Fits(Element(v), Element(Named(p.type, false)));
      break;
    case K::Object: {
      have = host::ArgKind::Object;
      Type t = Named(p.type, false);
      // A verdict is given only when both class names are known and the parameter is not plain
      // Object.
      if (!t.name.empty() && !v.name.empty() && !SameWord(t.name, "Object")) fits = IsA(v.name, t.name);
      break;
    }
    default:
      break;
  }
  return host::ScoreArgument(want, have, fits);
}

// Chooses among the declarations of a host method as the host will; refuses the call,
// listing what is declared, when none takes these arguments.
Type Checker::Overloads(const std::string& owner, const std::string& name,
                        const std::vector<const host::MethodInfo*>& overloads, const Args& args,
                        const Type* assigned, int line, int column) {
  // Arguments are typed once, ahead of the loop, so an error inside one is not repeated for each
  // declaration tried.
  std::vector<Type> types;
  for (const Expr* a : args) types.push_back(ValueOf(*a));
  // The assigned value goes last, where a declaration keeps its assigns parameter. For obj.Item(1)
  // = "x" the types are Integer, String, matched against declarations with two parameters.
  if (assigned) types.push_back(*assigned);
  const host::MethodInfo* best = nullptr;
  int bestScore = -1;
  bool countFits = false;
  for (const host::MethodInfo* m : overloads) {
    const auto& params = m->signature.params;
    if (params.size() != types.size()) continue;
    bool assigns = !params.empty() && params.back().assigns;
    // A declaration with an assigns parameter serves only assignments, and one without it only
    // plain calls.
    if (assigns != (assigned != nullptr)) continue;
    // Remembers that some declaration had the right count, so that a failure is blamed on the
    // argument types and not on their number.
    countFits = true;
    int score = 0;
    for (size_t i = 0; i < types.size() && score >= 0; ++i) {
      int s = HostScore(types[i], params[i]);
      // Scores add up and one misfit rules the declaration out. For two arguments, 2 + 2 = 4 beats
      // 2 + 1 = 3.
      score = s < 0 ? -1 : score + s;
    }
    // The strict comparison lets the earlier declaration win a tie. A call without arguments
    // scores 0, which still beats the starting -1.
    if (score > bestScore) {
      best = m;
      bestScore = score;
    }
  }
  if (best) {
    // Runs over the written arguments only; the assigned value has no expression in args and is
    // not tested as a place.
    for (size_t i = 0; i < args.size(); ++i)
      if (best->signature.params[i].byRef)
        NeedPlace(*args[i], best->signature.params[i].name, owner + "." + name);
    // An empty return type marks a method without a result, so using the call as a value is
    // refused later by Fits.
    if (best->signature.returnType.empty()) return Of(K::Nothing);
    return Named(best->signature.returnType, best->signature.returnsArray);
  }
  std::string given;
  for (size_t i = 0; i < args.size(); ++i) given += (i ? ", " : "") + Show(types[i]);
  std::string declared;
  for (const host::MethodInfo* m : overloads) declared += (declared.empty() ? "" : "; ") + m->declaration;
  std::string what = owner + "." + name;
  std::string message = assigned ? "no declaration of " + what + " takes " +
                                       (args.empty() ? "" : "(" + given + ") and ") + "an assigned " +
                                       Show(*assigned)
                        : countFits ? "no declaration of " + what + " takes (" + given + ")"
                                    : what + " does not take " + Counted(args.size(), "argument");
  Error(line, column, message + "; declared: " + declared);
  // Variant is the answer after a refused call, so the expression around it does not add errors of
  // its own.
  return Of(K::Any);
}

// A ByRef parameter writes back: its argument must be a place to write to.
void Checker::NeedPlace(const Expr& arg, const std::string& param, const std::string& method) {
  bool place = false;
  switch (arg.kind) {
    case Expr::Kind::Name: {
      const Var* var = LookupVar(arg.text);
      // A name must be a variable that is not constant; a method's name or an unknown name is no
      // place to write back to.
      place = var && !var->constant;
      break;
    }
    case Expr::Kind::Member:
    case Expr::Kind::Call:
      // Accepted by the form of the expression alone, without asking which member or element it
      // names.
      place = true;
      break;  // a property or an element
    default:
      break;
  }
  if (!place)
    Error(arg, "expected a variable, a property or an element for ByRef parameter " + param + " of " +
                   method + ", found a value");
}

Type Checker::Constructor(const host::ClassInfo* cls, const Args& args, int line, int column) {
  std::vector<const host::MethodInfo*> ctors = FindMember(host_, cls, "Constructor", false).overloads;
  // One private constructor is enough to refuse New. The class is still returned as the type, so
  // later uses of the variable are checked normally.
  for (const host::MethodInfo* m : ctors)
    if (m->flags & REALScopePrivate) {
      Error(line, column, host::PrivateConstructorMessage(cls->name));
      return Of(K::Object, cls->name);
    }
  if (SameWord(cls->name, "Array"))
    Error(line, column, "arrays are not made with New; declare one with Dim a() As Type");
  if (!args.empty() && ctors.empty()) {
    // With no constructor declared there are no parameters to compare, but the arguments are still
    // typed for their own errors.
    for (const Expr* a : args) ValueOf(*a);
    Error(line, column,
          cls->name + " has no constructor taking " + std::to_string(args.size()) + " arguments");
  } else if (!args.empty() ||
             std::any_of(ctors.begin(), ctors.end(), [](auto* m) { return m->signature.params.empty(); })) {
    // Called for its error reports. Its result is dropped, because New yields an object of the
    // class whatever the constructor returns.
    Overloads(cls->name, "Constructor", ctors, args, nullptr, line, column);
  }
  return Of(K::Object, cls->name);
}

// A Sub or Function of the script called with these arguments.
Type Checker::Invoke(const Function& fn, const Args& args, int line, int column) {
  // A ParamArray has no upper limit on its arguments, so it needs different counting and matching.
  if (fn.paramArray) return InvokeRest(fn, args, line, column);
  size_t required = 0;
  for (const ParamDecl& p : fn.params)
    if (!p.defaultValue && !p.optional) ++required;
  // Surplus arguments are typed too, and the index tests keep them from reading past the parameter
  // list; the count is reported afterwards.
  for (size_t i = 0; i < args.size(); ++i) {
    Type t = ValueOf(*args[i]);
    if (i < fn.params.size() && fn.params[i].byRef) NeedPlace(*args[i], fn.params[i].name, fn.name);
    if (i < fn.params.size() && !Fits(t, Ref(fn.params[i].type)))
      Error(*args[i], "expected " + Show(Ref(fn.params[i].type)) + " for parameter " + fn.params[i].name +
                          " of " + fn.name + ", found " + Show(t));
  }
  if (args.size() < required || args.size() > fn.params.size()) {
    // Gives one number or a range: three parameters of which one has a default read "2 to 3".
    std::string counts = required == fn.params.size()
                             ? std::to_string(required)
                             : std::to_string(required) + " to " + std::to_string(fn.params.size());
    Error(line, column,
          fn.name + " takes " + counts + (fn.params.size() == 1 ? " argument" : " arguments") + ", not " +
              std::to_string(args.size()) + ": " + Signature(fn));
  }
  // The declared result is returned even after errors, so the surrounding expression is checked as
  // if the call were right.
  return fn.isFunction ? Ref(fn.returnType) : Of(K::Nothing);
}

// A method whose last parameter is a ParamArray: the arguments from there on are each an
// element of it (or one array is all of it).
Type Checker::InvokeRest(const Function& fn, const Args& args, int line, int column) {
  // Relies on paramArray implying at least one parameter: on an empty list the subtraction would
  // wrap around and back() would be undefined.
  size_t fixed = fn.params.size() - 1;
  const ParamDecl& rest = fn.params.back();
  for (size_t i = 0; i < args.size(); ++i) {
    Type t = ValueOf(*args[i]);
    // A single argument in the ParamArray's place may be the whole array. With one fixed
    // parameter, f(1, arr) passes arr as the array, while in f(1, arr, 2) arr must fit as one
    // element.
    if (i < fixed) {
      if (!Fits(t, Ref(fn.params[i].type)))
        Error(*args[i], "expected " + Show(Ref(fn.params[i].type)) + " for parameter " + fn.params[i].name +
                            " of " + fn.name + ", found " + Show(t));
    } else if (!(args.size() == fixed + 1 && t.k == K::Array && Fits(t, Ref(rest.type))) &&
               !Fits(t, Element(Ref(rest.type)))) {
      Error(*args[i], "expected " + Show(Element(Ref(rest.type))) + " for ParamArray " + rest.name + " of " +
                          fn.name + ", found " + Show(t));
    }
  }
  // The ParamArray itself is not counted, so it may receive nothing at all.
  size_t required = 0;
  for (size_t i = 0; i < fixed; ++i)
    if (!fn.params[i].defaultValue && !fn.params[i].optional) ++required;
  if (args.size() < required)
    Error(line, column,
          fn.name + " takes at least " + Counted(required, "argument") + ", not " +
              std::to_string(args.size()) + ": " + Signature(fn));
  return fn.isFunction ? Ref(fn.returnType) : Of(K::Nothing);
}

std::string Checker::Signature(const Function& fn) {
  std::string s = (fn.isFunction ? "Function " : "Sub ") + fn.name + "(";
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const ParamDecl& p = fn.params[i];
    // For a parameter the parentheses follow the name, as in "ByRef list() As Integer"; for a
    // result they follow the type, as in "As Integer()".
    s += (i ? ", " : "") + std::string(p.optional ? "Optional " : "") + std::string(p.byRef ? "ByRef " : "") +
         p.name + (p.type.isArray ? "()" : "") + " As " + p.type.name;
  }
  s += ")";
  if (fn.isFunction) s += " As " + fn.returnType.name + (fn.returnType.isArray ? "()" : "");
  return s;
}

Type Checker::Builtin(const BuiltinFunction& b, const Args& args, int line, int column) {
  size_t kinds = std::char_traits<char>::length(b.params);
  for (size_t i = 0; i < args.size(); ++i) {
    Type t = ValueOf(*args[i]);
    // Each letter of params describes one argument and the last letter repeats: with "vn" and four
    // arguments the letters used are v, n, n, n. An empty string accepts anything, and the test
    // also keeps kinds - 1 from wrapping.
    char want = kinds ? b.params[std::min(i, kinds - 1)] : '*';
    bool fits = t.k == K::Any || want == '*' ||
                (want == 'v' && (t.k == K::String || t.k == K::Boolean || t.k == K::Nil || Numeric(t))) ||
                (want == 'n' && Numeric(t)) || (want == 'a' && (t.k == K::Array || t.k == K::Nil)) ||
                (want == 'e' &&
                 (t.k == K::Nil || (t.k == K::Object && (t.name.empty() || IsA(t.name, "TextEncoding")))));
    if (!fits) {
      const char* what = want == 'v'   ? "a String, a number or a Boolean"
                         : want == 'n' ? "a number"
                         : want == 'e' ? "a TextEncoding"
                                       : "an array";
      // The position, counted from 1, is added only when there are several arguments to tell
      // apart.
      Error(*args[i], std::string(b.name) + " needs " + what +
                          (args.size() > 1 ? " as argument " + std::to_string(i + 1) : "") + ", found " +
                          Show(t));
    }
  }
  // The count is checked after the types, so one call can report both kinds of mistake.
  if (!ArityFits(b.minArgs, b.maxArgs, args.size()))
    Error(
        line, column,
        std::string(b.name) + " " + ArityText(b.minArgs, b.maxArgs) + ", not " + std::to_string(args.size()));
  return AnswerType(b.answer);
}

// Serves element assignment and ReDim bounds alike. Fits with Integer also lets a Double, a Color
// or a Ptr stand as an index, but not a String or a Boolean.
Type Checker::IndexInto(const Type& array, const Args& args, int line, int column) {
  for (const Expr* a : args) {
    Type t = ValueOf(*a);
    if (!Fits(t, Of(K::Integer))) Error(*a, "expected an Integer index, found " + Show(t));
  }
  if (args.empty()) Error(line, column, "expected an index in the parentheses");
  // The element type is returned even after a bad index, so the value stored there can still be
  // checked.
  return Element(array);
}

}  // namespace script::check
