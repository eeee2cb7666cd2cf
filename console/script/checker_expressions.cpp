// The compile step: expressions, their types, and the members they reach.
#include <algorithm>

#include "checker_internal.h"
#include "class_chain.h"
#include "values.h"

namespace script::check {

// For places that need a result. After the error the type becomes Any, so the operators and calls
// around it do not complain a second time about the same expression.
Type Checker::ValueOf(const Expr& e) {
  Type t = TypeOf(e);
  if (t.k == K::Nothing) {
    Error(e, "expected a value, found a call of a method that answers nothing");
    return Of(K::Any);
  }
  return t;
}

// Records on the expression whether its type is known just at run time. Subexpressions have to be
// checked through here or ValueOf, because StaticType alone leaves `variant` unset.
Type Checker::TypeOf(const Expr& e) {
  Type t = StaticType(e);
  e.variant = t.k == K::Any;
  return t;
}

Type Checker::StaticType(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Integer:
      return e.colorLiteral ? Of(K::Color) : Of(K::Integer);
    case Expr::Kind::Double:
      return Of(K::Double);
    case Expr::Kind::String:
      return Of(K::String);
    case Expr::Kind::Boolean:
      return Of(K::Boolean);
    case Expr::Kind::Nil:
      return Of(K::Nil);
    case Expr::Kind::Name:
    case Expr::Kind::Member:
      // A name without parentheses goes the same way as a call with no arguments, so a method can
      // be called without them.
      return Callee(e, {}, false);
    case Expr::Kind::Call:
      return Callee(*e.base, Pointers(e.args), true);
    case Expr::Kind::New: {
      // Script classes are tried before the host's, so a script class hides a host class of the
      // same name.
      if (const ClassDecl* sc = ScriptClass(e.text))
        return NewScript(*sc, Pointers(e.args), e.line, e.column);
      // The class name stands four columns on, past "New " with its space: with New at column 5,
      // an unknown class is reported at column 9.
      const host::ClassInfo* cls = KnownClass(e.text, e.line, e.column + 4);
      if (!cls) {
        for (const auto& a : e.args) ValueOf(*a);
        return Of(K::Any);
      }
      return Constructor(cls, Pointers(e.args), e.line, e.column);
    }
    case Expr::Kind::AddressOf:
      if (e.base) {
        HandlerMethod(e.base.get(), e.text, e.line, e.column);
      } else if (!LookupFunction(e.text)) {
        std::vector<std::string> names;
        for (const auto& [key, fn] : functions_) names.push_back(fn->name);
        Error(e, "no Sub or Function named " + e.text + " for AddressOf" + DidYouMean(e.text, names));
      }
      // The type is Method even after an error, so the surrounding expression is checked as if the
      // name had been found.
      return Of(K::Method);
    case Expr::Kind::Unary:
      return Unary(e);
    case Expr::Kind::Binary:
      return Binary(e);
    case Expr::Kind::Choose: {
      Condition(*e.args[0]);
      Type a = ValueOf(*e.args[1]), b = ValueOf(*e.args[2]);
      // Two results of one kind keep that type, and objects must also agree on the class. An
      // Integer and a Double give Double, a String and an Integer give Any.
      if (a.k == b.k && (a.k != K::Object || SameWord(a.name, b.name))) return a;
      if (Numeric(a) && Numeric(b)) return Of(K::Double);
      return Of(K::Any);
    }
    case Expr::Kind::IsA: {
      Type v = ValueOf(*e.base);
      if (!ScriptClass(e.text)) KnownClass(e.text, e.line, e.column + 4);
      // Nil and Any pass, because whether they hold an object of the class is settled at run time.
      if (v.k != K::Object && v.k != K::Any && v.k != K::Nil)
        Error(e, "IsA needs an object, found " + Show(v));
      return Of(K::Boolean);
    }
  }
  return Of(K::Any);
}

// Looks among the host's classes alone, so callers try ScriptClass first. Null means that the
// error has been reported, and callers just check the arguments and go on with Any.
const host::ClassInfo* Checker::KnownClass(const std::string& name, int line, int column) {
  if (const host::ClassInfo* cls = host_.FindClass(name)) return cls;
  Error(line, column, "unknown class " + name + DidYouMean(name, ClassNames()));
  return nullptr;
}

Type Checker::Unary(const Expr& e) {
  Type v = ValueOf(*e.base);
  // Nothing can be said about an Any operand before the script runs, so it passes with either
  // operator.
  if (v.k == K::Any) return v;
  if (e.text == "not") {
    if (v.k == K::Boolean || v.k == K::Integer) return v;
    Error(e, "Not needs a Boolean or an integer, found " + Show(v));
    return Of(K::Any);
  }
  if (!Numeric(v)) {
    Error(e, "unary " + e.text + " needs a number, found " + Show(v));
    return Of(K::Any);
  }
  // A Color counts as a number here, but the result of the operator is a plain Integer.
  return v.k == K::Color ? Of(K::Integer) : v;
}

Type Checker::Binary(const Expr& e) {
  // Both sides are evaluated before the operator is looked at, so errors in either are reported
  // even when the operator itself is refused.
  Type l = ValueOf(*e.base), r = ValueOf(*e.rhs);
  const std::string& op = e.text;
  bool any = l.k == K::Any || r.k == K::Any;
  auto refuse = [&](const std::string& what) {
    Error(e, what + " " + Show(l) + " and " + Show(r));
    return Of(K::Any);
  };
  if (op == "and" || op == "or" || op == "xor") {
    if (l.k == K::Boolean && r.k == K::Boolean) return Of(K::Boolean);
    if (l.k == K::Integer && r.k == K::Integer) return Of(K::Integer);
    // One side is Any and the other Boolean, so the result can be typed as Boolean. Any with an
    // Integer stays Any, because the unknown side may turn out to be either kind. A Boolean with
    // an Integer falls through to the refusal.
    if (any && (l.k == K::Boolean || r.k == K::Boolean)) return Of(K::Boolean);
    if (any && (l.k == K::Any || l.k == K::Integer || l.k == K::Boolean) &&
        (r.k == K::Any || r.k == K::Integer || r.k == K::Boolean))
      return Of(K::Any);
    return refuse(std::string(op == "and"  ? "And"
                              : op == "or" ? "Or"
                                           : "Xor") +
                  " needs Booleans or integers, found");
  }
  if (op == "is") return Of(K::Boolean);
  if (op == "=" || op == "<>") {
    // The result of `refuse` is dropped on purpose of the type: a comparison is a Boolean even
    // when its sides do not match, so an If around it gets no second error. Nil may be compared
    // with anything.
    if (!any && l.k != K::Nil && r.k != K::Nil && !Comparable(l, r)) refuse("cannot compare");
    return Of(K::Boolean);
  }
  if (op == "<" || op == ">" || op == "<=" || op == ">=") {
    // By the last test both sides are numbers or strings unless one is Any, so equal answers from
    // Numeric mean the same group. 3 < 4.5 passes, while 3 < "a" gives true against false and is
    // refused.
    bool ordered = (Numeric(l) || l.k == K::String || l.k == K::Any) &&
                   (Numeric(r) || r.k == K::String || r.k == K::Any) && (any || Numeric(l) == Numeric(r));
    if (!ordered) refuse("cannot order");
    return Of(K::Boolean);
  }
  if (op == "&") {
    // Numbers and Booleans may be joined with &, unlike with + below: "a" & 1 is a String, "a" + 1
    // is refused.
    for (const Type* t : {&l, &r})
      if (t->k == K::Object || t->k == K::Array || t->k == K::Method) return refuse("cannot join as text");
    return Of(K::String);
  }
  if (op == "+" && (l.k == K::String || r.k == K::String)) {
    if ((l.k == K::String || l.k == K::Any) && (r.k == K::String || r.k == K::Any)) return Of(K::String);
    return refuse("cannot use + on");
  }
  if (any) {
    Type other = l.k == K::Any ? r : l;
    if (other.k != K::Any && !Numeric(other) && other.k != K::String)
      return refuse("cannot use " + op + " on");
    return Of(K::Any);
  }
  if (!Numeric(l) || !Numeric(r)) return refuse("cannot use " + op + " on");
  if (op == "/" || op == "^") return Of(K::Double);
  bool ints = l.k != K::Double && r.k != K::Double;
  if (op == "\\") return Of(K::Integer);
  return ints ? Of(K::Integer) : Of(K::Double);
}

// Numbers of different kinds can be compared with one another; otherwise the kinds must be the
// same. Class names are not looked at, so objects of two unrelated classes pass.
bool Checker::Comparable(const Type& a, const Type& b) const {
  if (Numeric(a) && Numeric(b)) return true;
  if (a.k == b.k) return true;
  return false;
}

// A name or member used with these arguments (or none), as the interpreter reads it.
Type Checker::Callee(const Expr& callee, const Args& args, bool parens) {
  if (callee.kind == Expr::Kind::Name) return NameCall(callee, args);
  if (callee.kind == Expr::Kind::Member) return MemberCall(callee, args, nullptr);
  // Neither a name nor a member, so the expression is a value of its own, such as the result of
  // another call. Parentheses after it can then just index an array, or follow a value of type
  // Any.
  Type base = ValueOf(callee);
  if (!parens && args.empty()) return base;
  if (base.k == K::Array) return IndexInto(base, args, callee.line, callee.column);
  for (const Expr* a : args) ValueOf(*a);
  if (base.k != K::Any)
    Error(callee, "only arrays and methods take arguments in parentheses, found " + Show(base));
  return Of(K::Any);
}

Type Checker::NameCall(const Expr& e, const Args& args) {
  // The order of the tests in this method is the precedence of names: variable, script method,
  // host member of Me, built-in function, script class, conversion, CType, host class. Moving one
  // changes what a script means when a name is used twice.
  if (const Var* var = LookupVar(e.text)) {
    if (args.empty()) return var->type;
    if (var->type.k == K::Array) return IndexInto(var->type, args, e.line, e.column);
    for (const Expr* a : args) ValueOf(*a);
    if (var->type.k != K::Any)
      Error(e, e.text + " is a variable of type " + Show(var->type) + ", not an array or a method");
    return Of(K::Any);
  }
  if (const Function* fn = LookupFunction(e.text)) return Invoke(*fn, args, e.line, e.column);
  if (Type t; HostMemberOfMe(e, args, nullptr, &t)) return t;
  // Built-ins with a dot in their names are reached through MemberCall, which puts "System."
  // before the member's name.
  if (const BuiltinFunction* b = FindBuiltin(e.text);
      b && std::string_view(b->name).find('.') == std::string_view::npos)
    return Builtin(*b, args, e.line, e.column);
  if (const ClassDecl* sc = ScriptClass(e.text)) {
    // One argument makes it a cast. The value's class is not compared with the target, so casting
    // to an unrelated class passes here; the result has the target's type.
    if (args.size() == 1) {  // a cast
      Type v = ValueOf(*args[0]);
      if (v.k != K::Object && v.k != K::Any && v.k != K::Nil)
        Error(e, "a cast to " + sc->name + " needs an object, found " + Show(v));
      return Of(K::Object, sc->name);
    }
    for (const Expr* a : args) ValueOf(*a);
    Error(e, sc->name + " is a class; use New " + sc->name + ", one of its shared members, or " + sc->name +
                 "(value) to cast");
    return Of(K::Any);
  }
  // Integer(e), Double(x): a number, or an enum's value, as that type.
  if (Scalar sc = ScalarOf(e.text); IsNumericScalar(sc) && args.size() == 1 && !enums_.count(Lower(e.text))) {
    Type v = ValueOf(*args[0]);
    if (!Numeric(v) && v.k != K::Any && v.k != K::Boolean)
      Error(e, "a conversion to " + e.text + " needs a number or an enum, found " + Show(v));
    return Named(e.text, false);
  }
  // CType(value, Type)
  if (SameWord(e.text, "ctype") && args.size() == 2 && args[1]->kind == Expr::Kind::Name) {
    Type v = ValueOf(*args[0]);
    TypeRef to{args[1]->text, false, args[1]->line, args[1]->column};
    if (!TypeExists(to, e.line, e.column)) return Of(K::Any);
    Type t = Ref(to);
    // Besides what Fits allows, any number converts to any other number, and any object to any
    // class, which permits a cast down to a subclass.
    bool fits =
        v.k == K::Any || Fits(v, t) || (Numeric(v) && Numeric(t)) || (v.k == K::Object && t.k == K::Object);
    if (!fits) Error(*args[0], "CType cannot make a " + Show(t) + " of a " + Show(v));
    return t;
  }
  if (const host::ClassInfo* cls = host_.FindClass(e.text)) {
    if (args.size() == 1) {  // a cast
      Type v = ValueOf(*args[0]);
      if (v.k != K::Object && v.k != K::Any && v.k != K::Nil)
        Error(e, "a cast to " + cls->name + " needs an object, found " + Show(v));
      return Of(K::Object, cls->name);
    }
    for (const Expr* a : args) ValueOf(*a);
    Error(e, cls->name + " is a class; use New " + cls->name + ", one of its shared members, or " +
                 cls->name + "(value) to cast");
    return Of(K::Any);
  }
  // None of the readings below uses the arguments, so they are evaluated here once for all of
  // them, and the remaining branches just choose the type or the clearest message.
  for (const Expr* a : args) ValueOf(*a);
  if (SameWord(e.text, "me") || SameWord(e.text, "self")) {
    const ClassDecl* c = CurrentClass();
    // Me is typed as the class whose method is being checked, so members after it are looked up
    // from that class upward.
    if (c && fn_ && !fn_->isShared && args.empty()) return Of(K::Object, c->name);
    Error(e, e.text + (c && fn_ && fn_->isShared ? " is used in a shared method, which has no object"
                                                 : " is used outside a method of a class"));
    return Of(K::Any);
  }
  if (SameWord(e.text, "super")) {
    Error(e, "expected a member after Super, as in Super.Constructor");
    return Of(K::Any);
  }
  if (const EnumDecl* en = EnumNamed(e)) {
    Error(e, en->name + " is an enum; use one of its values, as in " + en->name + "." +
                 (en->items.empty() ? "Value" : en->items.front().name));
    return Of(K::Any);
  }
  if (SameWord(e.text, "system")) {
    Error(e, "System is a module; use one of its members, such as System.DebugLog");
    return Of(K::Any);
  }
  if (auto m = modules_.find(Lower(e.text)); m != modules_.end()) {
    Error(e, m->second + " is a module; use one of its members");
    return Of(K::Any);
  }
  if (const char* missing = NotInConsole(e.text)) {
    Error(e, std::string("not supported by the console: ") + missing);
    return Of(K::Any);
  }
  Error(e, "unknown name " + e.text + " (expected a variable, a constant, a method or a class)" +
               DidYouMean(e.text, VisibleNames()));
  return Of(K::Any);
}

// base.name(args), or base.name = *assigned.
Type Checker::MemberCall(const Expr& e, const Args& args, const Type* assigned) {
  const std::string& name = e.text;
  int col = MemberColumn(e);
  // The readings in which the base is not a value come first: System, an enum, Super, a script
  // class, a module, a host class. Evaluating the base earlier would send a class name to
  // NameCall, which reports it as an error when it stands alone.
  if (IsSystem(*e.base)) {
    if (const BuiltinFunction* b = FindBuiltin("System." + name)) {
      if (assigned) Error(e.line, col, "cannot assign to System." + name);
      return Builtin(*b, args, e.line, col);
    }
    std::vector<std::string> names;
    for (const std::string& b : BuiltinNames())
      if (b.rfind("System.", 0) == 0) names.push_back(b.substr(7));
    for (const Expr* a : args) ValueOf(*a);
    Error(e.line, col, "System has no member named " + name + " in the console" + DidYouMean(name, names));
    return Of(K::Any);
  }
  if (const EnumDecl* en = EnumNamed(*e.base)) return EnumValue(*en, e, args, assigned);
  // A variable named super takes precedence and is then treated like any other value.
  if (e.base->kind == Expr::Kind::Name && SameWord(e.base->text, "super") && !LookupVar("super"))
    return SuperMember(e, args, assigned);
  if (const ClassDecl* sc = ScriptClassNamed(*e.base)) return ScriptMember(sc, e, args, assigned, true);
  if (const std::string* module = ModuleNamed(*e.base)) return ModuleMember(*module, e, args, assigned);
  if (const host::ClassInfo* cls = ClassNamed(*e.base)) {
    // The last argument of FindMember asks for shared members. The second search further down asks
    // for the others, so the message can say that the name exists but needs an object.
    Member m = FindMember(host_, cls, name, true);
    if (assigned) {
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, "cannot assign to " + cls->name + "." + name);
      return Of(K::Any);
    }
    switch (m.kind) {
      case Member::Kind::Constant:
        return ConstantType(m.constant->value);
      case Member::Kind::Method:
        return Overloads(cls->name, name, m.overloads, args, nullptr, e.line, col);
      case Member::Kind::Property:
        Error(e.line, col,
              "not supported by the console: shared properties (" + cls->name + "." + name + ")");
        return Of(K::Any);
      default:
        break;
    }
    for (const Expr* a : args) ValueOf(*a);
    std::string also = FindMember(host_, cls, name, false).kind != Member::Kind::None
                           ? " (" + name + " belongs to each " + cls->name + "; call it on an object)"
                           : "";
    Error(e.line, col,
          cls->name + " has no shared member named " + name + also +
              DidYouMean(name, MemberNames(host_, cls, true)));
    return Of(K::Any);
  }
  Type base = ValueOf(*e.base);
  // An Extends method is tried before the type's own members, so it wins when both have the name.
  if (const Function* ext = ExtendsMethod(base, name)) {
    // The object before the dot becomes the first argument: s.Twice(3) is checked as Twice(s, 3),
    // in line with ExtendsMethod, which matched s against the first parameter.
    Args all{e.base.get()};
    all.insert(all.end(), args.begin(), args.end());
    if (assigned) return InvokeAssigning(*ext, all, *assigned, e.line, col);
    return Invoke(*ext, all, e.line, col);
  }
  switch (base.k) {
    case K::Any:
      if (const VariantMember* v = FindVariantMember(name)) {
        for (const Expr* a : args) ValueOf(*a);
        if (assigned) Error(e.line, col, "cannot assign to a Variant's ." + std::string(v->name));
        if (!args.empty()) Error(e.line, col, "." + std::string(v->name) + " takes no arguments");
        return AnswerType(v->answer);
      }
      // An unknown member of an Any value is no error, since the object it will hold is not known
      // yet. The result is Any in turn.
      for (const Expr* a : args) ValueOf(*a);
      return Of(K::Any);
    case K::Nil:
      for (const Expr* a : args) ValueOf(*a);
      return Of(K::Any);
    case K::Array: {
      if (const ArrayMethod* m = FindArrayMethod(name)) {
        for (const Expr* a : args) ValueOf(*a);
        if (assigned) Error(e.line, col, "cannot assign to an array's ." + name);
        if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
          Error(e.line, col,
                "array ." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) + ", not " +
                    std::to_string(args.size()));
        else if (args.size() >= 1 &&
                 (SameWord(m->name, "Append") || SameWord(m->name, "Add") || SameWord(m->name, "AddRow"))) {
          Type t = ValueOf(*args[0]);
          if (!Fits(t, Element(base)))
            Error(*args[0], "expected " + Show(Element(base)) + " to append, found " + Show(t));
        }
        // Some array methods answer an element, whose type depends on the array: for an array of
        // String it is String.
        return m->answer == Answer::Element ? Element(base) : AnswerType(m->answer);
      }
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, "arrays have no member named " + name + DidYouMean(name, ArrayMethodNames()));
      return Of(K::Any);
    }
    case K::Object: {
      if (const ClassDecl* sc = base.name.empty() ? nullptr : ScriptClass(base.name))
        return ScriptMember(sc, e, args, assigned, false);
      const host::ClassInfo* cls = base.name.empty() ? nullptr : host_.FindClass(base.name);
      // An object whose class is not given, or not found, accepts any member and gives Any.
      if (!cls) {
        for (const Expr* a : args) ValueOf(*a);
        return Of(K::Any);
      }
      return ObjectMember(cls, e, args, assigned);
    }
    case K::Method:
    case K::Nothing:
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, Show(base) + " has no members");
      return Of(K::Any);
    default: {
      const char* kind = base.k == K::String    ? "string"
                         : base.k == K::Boolean ? "boolean"
                         : Numeric(base)        ? "number"
                                                : "";
      // An empty `kind` stands for a type without value methods, so the lookup is skipped and the
      // error carries no suggestion.
      if (const ValueMethod* m = *kind ? FindValueMethod(kind, name) : nullptr) {
        if (assigned) Error(e.line, col, "cannot assign to ." + name);
        Type answer = AnswerType(m->answer);
        // The method takes no arguments but answers an array, so what stands in the parentheses is
        // a subscript into that array. With maxArgs 0 and one argument, the result is an element
        // rather than a count error.
        if (!args.empty() && m->maxArgs == 0 && answer.k == K::Array)
          return IndexInto(answer, args, e.line, col);
        for (const Expr* a : args) ValueOf(*a);
        if (!ArityFits(m->minArgs, m->maxArgs, args.size()))
          Error(e.line, col,
                "." + std::string(m->name) + " " + ArityText(m->minArgs, m->maxArgs) + ", not " +
                    std::to_string(args.size()));
        return answer;
      }
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col,
            Show(base) + " has no member named " + name +
                (*kind ? DidYouMean(name, ValueMethodNames(kind)) : ""));
      return Of(K::Any);
    }
  }
}

Type Checker::ObjectMember(const host::ClassInfo* cls, const Expr& e, const Args& args,
                           const Type* assigned) {
  const std::string& name = e.text;
  int col = MemberColumn(e);
  Member m = FindMember(host_, cls, name, false);
  switch (m.kind) {
    case Member::Kind::Property: {
      // The host writes an array type with a two-character mark at its end. It is cut off because
      // Named wants the element's name and the array flag separately.
      Type t = Named(IsArrayType(m.property->type) ? m.property->type.substr(0, m.property->type.size() - 2)
                                                   : m.property->type,
                     IsArrayType(m.property->type));
      if (assigned) {
        for (const Expr* a : args) ValueOf(*a);
        if (!args.empty()) {
          if (t.k != K::Array)
            Error(e.line, col, name + " is a property, not a method");
          else if (!Fits(*assigned, Element(t)))
            Error(e.line, col, "expected " + Show(Element(t)) + ", found " + Show(*assigned));
          return Of(K::Nothing);
        }
        if (!m.property->setter) {
          Error(e.line, col, "property " + m.property->name + " is read-only");
        } else {
          // The assigned value is rated as if it were passed to a parameter of the property's
          // type, so assignment follows the same conversion rules as a host call. A negative score
          // means that it does not fit.
          host::Param p;
          p.type = t.k == K::Array ? t.name : m.property->type;
          p.isArray = t.k == K::Array;
          if (HostScore(*assigned, p) < 0)
            Error(e.line, col,
                  "expected " + Show(t) + " for property " + m.property->name + ", found " + Show(*assigned));
        }
        return Of(K::Nothing);
      }
      if (args.empty()) return t;
      if (t.k == K::Array) return IndexInto(t, args, e.line, col);
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, name + " is a property, not a method");
      return Of(K::Any);
    }
    case Member::Kind::Method:
      // `assigned` goes along, so the choice among the overloads can take the assigned value into
      // account.
      return Overloads(cls->name, name, m.overloads, args, assigned, e.line, col);
    case Member::Kind::Constant:
      for (const Expr* a : args) ValueOf(*a);
      if (assigned) Error(e.line, col, name + " is a constant");
      return ConstantType(m.constant->value);
    case Member::Kind::Event:
      for (const Expr* a : args) ValueOf(*a);
      Error(e.line, col, name + " is an event of " + cls->name + "; attach a handler with AddHandler");
      return Of(K::Any);
    case Member::Kind::None:
      break;
  }
  // Members missing from the host's declarations may still be value methods listed under a class
  // name. The chain is searched so that a subclass gets those of its superclasses.
  for (const host::ClassInfo* c : ClassChain(host_, cls))
    if (const ValueMethod* v = FindValueMethod(c->name, name)) {
      Type answer = AnswerType(v->answer);
      if (assigned) Error(e.line, col, "cannot assign to " + cls->name + "." + name);
      if (!args.empty() && v->maxArgs == 0 && answer.k == K::Array)
        return IndexInto(answer, args, e.line, col);
      for (const Expr* a : args) ValueOf(*a);
      return answer;
    }
  for (const Expr* a : args) ValueOf(*a);
  std::string what = assigned ? " has no property named " : " has no member named ";
  // Searching again among the shared members separates a wrong name from a right name used on an
  // object, and the message then shows the form with the class name.
  if (FindMember(host_, cls, name, true).kind != Member::Kind::None) {
    Error(e.line, col,
          cls->name + what + name + " (" + name + " is shared: use " + cls->name + "." + name + ")");
    return Of(K::Any);
  }
  Error(e.line, col, cls->name + what + name + DidYouMean(name, MemberNames(host_, cls, false)));
  return Of(K::Any);
}

}  // namespace script::check
