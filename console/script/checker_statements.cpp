// The compile step: statements, declarations, assignments and handlers.
#include <algorithm>

#include "checker_internal.h"
#include "class_chain.h"
#include "values.h"

namespace script::check {

// Checks a parsed function body statement by statement and reports type errors without running
// anything. CheckFunction sets fn_, starts a new scope stack, declares the parameters and hands
// the body to Statements, which passes the work to Statement. Nested blocks come back through
// Scoped, so names live exactly as long as their block. Branches take expression types from
// ValueOf, compare them with Fits and report through Error, after which the code carries on with a
// usable type. Assignments, call statements, declarations and handlers have their own methods
// because the form of their target decides which check applies.
void Checker::CheckFunction(const Function& fn) {
  // Return statements read fn_ to learn whether a result is allowed and of what type; it points at
  // the caller's object and is not a copy.
  fn_ = &fn;
  // Replaces whatever scopes an earlier function left with a single empty one, which the
  // parameters share with the top level of the body.
  scopes_.assign(1, {});
  for (const ParamDecl& p : fn.params) {
    TypeExists(p.type, fn.line, 1);
    // The default is typed before Declare runs for this parameter, so at this point just the
    // earlier parameters have been declared.
    if (p.defaultValue) {
      Type t = ValueOf(*p.defaultValue);
      if (!Fits(t, Ref(p.type)))
        Error(*p.defaultValue,
              "expected " + Show(Ref(p.type)) + " as the default of " + p.name + ", found " + Show(t));
    }
    Declare(p.name, Ref(p.type));
  }
  if (fn.isFunction) TypeExists(fn.returnType, fn.line, 1);
  // Extends passes only with an empty owner and at least one parameter. A class's method fails on
  // the first test, a method without parameters on the second, and the message is chosen to match.
  if (fn.extends && (!fn.owner.empty() || fn.params.empty()))
    Error(fn.line, 1,
          "Extends belongs to the first parameter of a method of a module or of the script, not of " +
              (fn.owner.empty() ? std::string("a method without parameters") : "a class's method"));
  if (fn.assigns && fn.paramArray)
    Error(fn.line, 1, fn.name + " has both a ParamArray and an Assigns parameter");
  Statements(fn.body);
}

void Checker::Statements(const Block& block) {
  for (const auto& s : block) Statement(*s);
}

// The declare callback runs after the new scope is pushed, so a loop or catch variable lands in
// the same scope as the block and disappears with it. Plain blocks pass no callback, hence the
// test.
void Checker::Scoped(const Block& block, const std::function<void()>& declare) {
  scopes_.emplace_back();
  if (declare) declare();
  Statements(block);
  scopes_.pop_back();
}

// Numbers are not taken as truth values: an Integer condition is refused. A Variant passes because
// its value is known only at run time.
void Checker::Condition(const Expr& e) {
  Type t = ValueOf(e);
  if (t.k != K::Boolean && t.k != K::Any) Error(e, "expected a Boolean condition, found " + Show(t));
}

void Checker::Statement(const Stmt& s) {
  switch (s.kind) {
    case Stmt::Kind::Dim:
      Dim(s);
      break;
    case Stmt::Kind::Const: {
      // The value is typed before the name is declared. Without a written type the constant takes
      // the type of its value; the true given to Declare marks it constant, which Assign and
      // NeedPlace later test.
      Type t = ValueOf(*s.value);
      if (!s.type.name.empty() && TypeExists(s.type, s.line, s.column) && !Fits(t, Ref(s.type)))
        Error(*s.value, "expected " + Show(Ref(s.type)) + " for constant " + s.name + ", found " + Show(t));
      Declare(s.name, s.type.name.empty() ? t : Ref(s.type), true);
      break;
    }
    case Stmt::Kind::Assign:
      Assign(s);
      break;
    case Stmt::Kind::Call:
      CallStatement(s);
      break;
    case Stmt::Kind::If:
      // conds and blocks run in parallel, conds[i] guarding blocks[i]. Each branch has its own
      // scope, so a Dim in one is gone before the next is checked.
      for (size_t i = 0; i < s.conds.size(); ++i) {
        Condition(*s.conds[i]);
        Scoped(s.blocks[i]);
      }
      if (s.hasElse) Scoped(s.elseBlock);
      break;
    case Stmt::Kind::For: {
      Type from = ValueOf(*s.from), to = ValueOf(*s.to);
      // The bounds were typed above and are reused here, since a second ValueOf could report the
      // same error twice. The null test is for a loop without Step; from and to must be present.
      for (const Expr* x : {s.from.get(), s.to.get(), s.step.get()}) {
        if (!x) continue;
        Type t = x == s.from.get() ? from : x == s.to.get() ? to : ValueOf(*x);
        if (!Numeric(t) && t.k != K::Any) Error(*x, "expected a number in the For loop, found " + Show(t));
      }
      // The loop variable's type comes from the written As type, else from an existing variable of
      // that name, else from the start value alone. For i = 1 To 2.5 therefore gives an Integer i.
      Type var = !s.type.name.empty() ? Ref(s.type) : Of(K::Any);
      if (!s.type.name.empty()) {
        TypeExists(s.type, s.line, s.nameColumn);
        if (!Numeric(var))
          Error(s.line, s.nameColumn, "expected a numeric loop variable, found " + Show(var));
      } else if (const Var* existing = LookupVar(s.name)) {
        var = existing->type;
      } else {
        var = from.k == K::Integer ? Of(K::Integer) : from.k == K::Double ? Of(K::Double) : Of(K::Any);
      }
      // A variable that already exists is reused by the loop, not hidden by a second one. A
      // written As type makes a new variable in the body's scope even if the name is taken.
      bool fresh = !s.type.name.empty() || !LookupVar(s.name);
      Scoped(s.body, [&] {
        if (fresh) Declare(s.name, var);
      });
      break;
    }
    case Stmt::Kind::ForEach: {
      Type coll = ValueOf(*s.value);
      if (coll.k != K::Array && coll.k != K::Any && coll.k != K::Nil)
        Error(*s.value, "For Each needs an array, found " + Show(coll));
      // When the collection is not an array the elements count as Variant, so the body can still
      // be checked without follow-on errors.
      Type elem = coll.k == K::Array ? Element(coll) : Of(K::Any);
      Type var = elem;
      if (!s.type.name.empty()) {
        var = Ref(s.type);
        if (TypeExists(s.type, s.line, s.nameColumn) && !Fits(elem, var))
          Error(s.line, s.nameColumn,
                "expected " + Show(var) + " elements, but the array holds " + Show(elem));
      } else if (const Var* existing = LookupVar(s.name)) {
        var = existing->type;
      }
      // Unlike For, this declares the name in the body's scope even if an outer variable exists;
      // that variable then merely lends its type.
      Scoped(s.body, [&] { Declare(s.name, var); });
      break;
    }
    case Stmt::Kind::While:
    case Stmt::Kind::Do:
      // The condition is optional, and is checked before the body's scope opens, so it cannot see
      // names declared inside the loop.
      if (s.cond) Condition(*s.cond);
      Scoped(s.body);
      break;
    case Stmt::Kind::Select: {
      Type v = ValueOf(*s.value);
      for (size_t i = 0; i < s.cases.size(); ++i) {
        for (const auto& c : s.cases[i]) {
          // A Case with an operator or a pair of operands arrives as a Binary whose text starts
          // with "case ". Its two operands are checked separately, and a null one is skipped; a
          // plain value is checked as a single part.
          bool special = c->kind == Expr::Kind::Binary && c->text.rfind("case ", 0) == 0;
          for (const Expr* part : special ? std::vector<const Expr*>{c->base.get(), c->rhs.get()}
                                          : std::vector<const Expr*>{c.get()}) {
            if (!part) continue;
            Type t = ValueOf(*part);
            // Plain values, = and <> need just comparable types. The other special forms also need
            // a number or a String, so "case <" with a Boolean is refused even when the selected
            // value is Boolean.
            bool ordered =
                !special || c->text == "case =" || c->text == "case <>" || Numeric(t) || t.k == K::String;
            // Variant or Nil on either side is let through, because nothing certain can be said
            // before the line runs.
            if (v.k != K::Any && t.k != K::Any && t.k != K::Nil && v.k != K::Nil &&
                (!Comparable(v, t) || !ordered))
              Error(*part, "expected a Case value that compares with " + Show(v) + ", found " + Show(t));
          }
        }
        Scoped(s.blocks[i]);
      }
      if (s.hasElse) Scoped(s.elseBlock);
      break;
    }
    case Stmt::Kind::Try:
      Scoped(s.body);
      for (const CatchClause& c : s.catches) {
        // A Catch without a type is treated as RuntimeException, which also becomes the type of
        // its variable.
        std::string type = c.type.empty() ? "RuntimeException" : c.type;
        if (!c.type.empty()) {
          // A null class skips the ancestry test, so an unknown name does not get a second
          // message.
          const host::ClassInfo* cls = KnownClass(c.type, c.line, c.typeColumn);
          if (cls && !IsA(cls->name, "RuntimeException"))
            Error(c.line, c.typeColumn, "expected an exception class after As, found " + cls->name);
        }
        Scoped(c.body, [&] {
          if (!c.var.empty()) Declare(c.var, Of(K::Object, type));
        });
      }
      Scoped(s.finallyBlock);
      break;
    case Stmt::Kind::Raise: {
      Type t = ValueOf(*s.value);
      // Variant and a plain Object without a class name pass, since either may hold an exception
      // at run time. Nil, numbers and strings do not.
      if (t.k != K::Any && !(t.k == K::Object && (t.name.empty() || IsA(t.name, "RuntimeException"))))
        Error(*s.value, "Raise needs a RuntimeException, found " + Show(t));
      break;
    }
    case Stmt::Kind::Return:
      // Return without a value is accepted in a Sub and in a Function alike.
      if (!s.value) break;
      if (fn_ && !fn_->isFunction) {
        // The expression is typed although its result is unwanted, so that mistakes inside it are
        // reported as well.
        ValueOf(*s.value);
        Error(*s.value, "Sub " + fn_->name + " returns no value");
      } else if (fn_) {
        Type t = ValueOf(*s.value);
        if (!Fits(t, Ref(fn_->returnType)))
          Error(*s.value, "expected " + Show(Ref(fn_->returnType)) + " as the result of " + fn_->name +
                              ", found " + Show(t));
      } else {
        ValueOf(*s.value);
      }
      break;
    case Stmt::Kind::Exit:
    case Stmt::Kind::Continue:
      break;
    case Stmt::Kind::AddHandler:
      Handler(s);
      break;
    case Stmt::Kind::ReDim: {
      const Expr& target = *s.target;
      Type arr = ValueOf(*target.base);
      if (arr.k != K::Array && arr.k != K::Any)
        Error(*target.base, "ReDim needs an array, found " + Show(arr));
      // The bounds follow the rules for indexes: each must fit Integer and at least one is needed,
      // so empty parentheses are an error. The array is passed without an element type because the
      // result is not used.
      IndexInto(Of(K::Array), Pointers(target.args), target.line, target.column);
      break;
    }
    case Stmt::Kind::Unsupported:
      Error(s.line, s.column, "not supported by the console: " + s.name);
      break;
    case Stmt::Kind::Pragma:
      break;
    case Stmt::Kind::RaiseEvent:
      RaiseEventStatement(s);
      break;
  }
}

void Checker::Dim(const Stmt& s) {
  for (const DimItem& item : s.items) {
    // If no branch below settles a type the variable stays Variant, so a bad type name does not
    // cause a further error at each use.
    Type t = Of(K::Any);
    if (item.isNew) {
      // A class of the script wins over a host class of the same name; the host is asked only when
      // the script has none.
      const ClassDecl* sc = ScriptClass(item.type.name);
      const host::ClassInfo* cls =
          sc ? nullptr : KnownClass(item.type.name, item.type.line, item.type.column);
      if (sc)
        t = NewScript(*sc, Pointers(item.newArgs), item.type.line, item.type.column);
      else if (cls)
        t = Constructor(cls, Pointers(item.newArgs), item.type.line, item.type.column);
      else
        for (const auto& a : item.newArgs) ValueOf(*a);
      if (item.type.isArray) t = Of(K::Array, item.type.name);
    } else if (TypeExists(item.type, s.line, s.column)) {
      t = Ref(item.type);
    }
    for (const auto& b : item.bounds) {
      Type bt = ValueOf(*b);
      if (!Fits(bt, Of(K::Integer))) Error(*b, "expected an Integer bound, found " + Show(bt));
    }
    // A Variant target takes anything except the missing result of a Sub, which Fits refuses
    // first.
    if (item.init) {
      Type v = ValueOf(*item.init);
      if (!Fits(v, t)) Error(*item.init, "expected " + Show(t) + " for " + item.name + ", found " + Show(v));
    }
    // Declared last, so the bounds and the initial value are typed before the name exists, while
    // later items of the same Dim come after it.
    Declare(item.name, t);
  }
}

void Checker::Assign(const Stmt& s) {
  const Expr& target = *s.target;
  // The right side is typed once, before the target, and handed on by pointer so that the member
  // helpers need not type it again.
  Type value = ValueOf(*s.value);
  switch (target.kind) {
    case Expr::Kind::Name: {
      const Var* var = LookupVar(target.text);
      // A variable takes precedence over a host member of the same name. A true answer means the
      // assignment has been dealt with there.
      if (Type t; !var && HostMemberOfMe(target, {}, &value, &t)) return;
      if (!var) {
        if (LookupFunction(target.text))
          Error(target, "cannot assign to method " + target.text);
        else
          Error(target, "unknown name " + target.text + " (declare it with Dim or Var)" +
                            DidYouMean(target.text, VisibleNames()));
        return;
      }
      if (var->constant)
        Error(target, target.text + " is a constant");
      else if (!Fits(value, var->type))
        Error(*s.value, "expected " + Show(var->type) + " for " + target.text + ", found " + Show(value));
      return;
    }
    case Expr::Kind::Member:
      MemberCall(target, {}, &value);
      return;
    // A target such as a(1) can be a method with an Assigns parameter, a member that takes
    // arguments, or an array element. They are tried in that order and the first match returns.
    case Expr::Kind::Call: {
      const Expr& callee = *target.base;
      Args args = Pointers(target.args);
      // A variable hides a method of the same name, so an assignment to an array variable is
      // treated as indexing.
      if (callee.kind == Expr::Kind::Name && !LookupVar(callee.text))
        if (const Function* fn = LookupFunction(callee.text); fn && fn->assigns) {
          InvokeAssigning(*fn, args, value, target.line, target.column);
          return;
        }
      if (callee.kind == Expr::Kind::Member && !ClassNamed(*callee.base) && !IsSystem(*callee.base) &&
          !ModuleNamed(*callee.base)) {
        Type base = ValueOf(*callee.base);
        if (const ClassDecl* sc =
                base.k == K::Object && !base.name.empty() ? ScriptClass(base.name) : nullptr) {
          // Methods and properties take the arguments and the value together. Any other member,
          // such as one holding an array, falls through to the element check below.
          ClassMember m = FindScriptMember(sc, callee.text);
          if (m.method || m.property) {
            ScriptMember(sc, callee, args, &value, false);
            return;
          }
        }
        if (base.k == K::Object && !base.name.empty()) {
          if (const host::ClassInfo* cls = host_.FindClass(base.name)) {
            Member m = FindMember(host_, cls, callee.text, false);
            if (m.kind == Member::Kind::Method || m.kind == Member::Kind::Property) {
              ObjectMember(cls, callee, args, &value);
              return;
            }
          }
        }
      }
      Type arr = ValueOf(callee);
      if (arr.k == K::Array) {
        Type elem = IndexInto(arr, args, target.line, target.column);
        if (!Fits(value, elem))
          Error(*s.value, "expected " + Show(elem) + " for an element, found " + Show(value));
      } else {
        // A Variant may hold an array at run time, so it is accepted after its indexes are typed;
        // other types are refused.
        for (const Expr* a : args) ValueOf(*a);
        if (arr.k != K::Any)
          Error(target, "only arrays and methods with Assigns take a value by index, found " + Show(arr));
      }
      return;
    }
    default:
      Error(target, "cannot assign to this expression");
      return;
  }
}

void Checker::CallStatement(const Stmt& s) {
  const Expr& t = *s.target;
  Args args = Pointers(s.args);
  // A call written with parentheses arrives as a Call expression and no statement arguments, so it
  // is unwrapped here and its own arguments are passed on.
  if (args.empty() && t.kind == Expr::Kind::Call) {
    Callee(*t.base, Pointers(t.args), true);
    return;
  }
  if (args.empty() && t.kind == Expr::Kind::Name) {
    if (const Var* var = LookupVar(t.text)) {
      // A variable of kind Method is the one sort that may stand alone as a statement.
      if (var->type.k != K::Method)
        Error(t, "expected a statement, found the variable " + t.text +
                     " on its own (assign it, or call a method)");
      return;
    }
  }
  // super is not an ordinary object expression, so it skips the property test below and goes
  // straight to Callee.
  bool super =
      t.kind == Expr::Kind::Member && t.base->kind == Expr::Kind::Name && SameWord(t.base->text, "super");
  if (args.empty() && t.kind == Expr::Kind::Member && !super && !ClassNamed(*t.base) && !IsSystem(*t.base) &&
      !ModuleNamed(*t.base)) {
    Type base = TypeOf(*t.base);
    if (base.k == K::Object && !base.name.empty())
      if (const host::ClassInfo* cls = host_.FindClass(base.name))
        if (FindMember(host_, cls, t.text, false).kind == Member::Kind::Property) {
          Error(t.line, MemberColumn(t),
                "expected a statement, found the property " + t.text +
                    " on its own (assign it, or call a method)");
          return;
        }
  }
  Callee(t, args, false);
}

// AddHandler obj.Event, AddressOf Handler: the handler takes the object first, then the
// event's parameters, each of the type the event declares.
void Checker::Handler(const Stmt& s) {
  const Expr& target = *s.target;
  const char* verb = s.remove ? "RemoveHandler" : "AddHandler";
  Type obj = ValueOf(*target.base);
  // Resolved before the object's type is looked at, so errors in the AddressOf part show even for
  // a Variant object. Null means there is no method to compare: either an error was reported or
  // the handler's object is a Variant.
  const Function* fn = HandlerMethod(s.handlerObject.get(), s.name, s.line, s.nameColumn);
  if (obj.k == K::Any) return;
  if (const ClassDecl* sc = obj.k == K::Object && !obj.name.empty() ? ScriptClass(obj.name) : nullptr) {
    ClassMember m = FindScriptMember(sc, target.text);
    if (m.event) {
      if (!fn) return;
      std::string fault = ScriptHandlerFault(*sc, *m.event, *fn);
      if (!fault.empty()) Error(s.line, s.nameColumn, fault);
      return;
    }
    // With no host base there is nowhere further to look, so the event is reported missing, with
    // suggestions drawn from the script class chain.
    if (!HostBase(sc)) {
      std::vector<std::string> events;
      for (const ClassDecl* k : Chain(sc))
        for (const EventDecl& ev : k->events) events.push_back(ev.name);
      Error(target.line, MemberColumn(target),
            sc->name + " has no event named " + target.text + DidYouMean(target.text, events));
      return;
    }
    // The script classes lack this event, so the search goes on in the host class they derive
    // from.
    obj = Of(K::Object, HostBase(sc)->name);
  }
  const host::ClassInfo* cls = obj.k == K::Object && !obj.name.empty() ? host_.FindClass(obj.name) : nullptr;
  if (!cls) {
    // An Object without a known class passes in silence, as its events cannot be checked here; a
    // value such as an Integer is refused.
    if (obj.k != K::Object)
      Error(*target.base, std::string(verb) + " needs an object's event, found " + Show(obj));
    return;
  }
  Member m = FindMember(host_, cls, target.text, false);
  if (m.kind != Member::Kind::Event) {
    std::vector<std::string> events;
    for (const host::ClassInfo* c : ClassChain(host_, cls))
      for (const auto& ev : c->events) events.push_back(ev.signature.name);
    Error(target.line, MemberColumn(target),
          cls->name + " has no event named " + target.text + DidYouMean(target.text, events));
    return;
  }
  // The event is looked up first, so a wrong event name is reported even when the handler could
  // not be resolved.
  if (!fn) return;
  std::string fault = HandlerMismatch(host_, cls, *m.event, *fn);
  if (!fault.empty()) Error(s.line, s.nameColumn, fault);
}

// The method AddressOf names: one of the script's, one of the class whose code this is, or
// (AddressOf obj.Method) one of that object's class.
const Function* Checker::HandlerMethod(const Expr* object, const std::string& name, int line, int column) {
  if (object) {
    Type t = ValueOf(*object);
    const ClassDecl* sc = t.k == K::Object && !t.name.empty() ? ScriptClass(t.name) : nullptr;
    if (!sc) {
      // A Variant gives null without an error, so callers must not read null as proof that
      // something was reported.
      if (t.k != K::Any)
        Error(*object, "AddressOf " + object->text + "." + name +
                           " needs an object of a class of the script, found " + Show(t));
      return nullptr;
    }
    ClassMember m = FindScriptMember(sc, name);
    if (!m.method) {
      Error(line, column,
            "class " + sc->name + " has no method named " + name + " for AddressOf" +
                DidYouMean(name, ScriptMemberNames(sc)));
      return nullptr;
    }
    // An access fault does not stop the method from being returned, so its parameters are still
    // compared with the event's.
    if (std::string fault = AccessFault(m, name); !fault.empty()) Error(line, column, fault);
    return m.method;
  }
  const Function* fn = LookupFunction(name);
  if (!fn) {
    // Suggestions use the declared spelling in f->name, not the map key, and add the current
    // class's members when the code belongs to a class.
    std::vector<std::string> names;
    for (const auto& [key, f] : functions_) names.push_back(f->name);
    if (const ClassDecl* c = CurrentClass())
      for (const std::string& n : ScriptMemberNames(c)) names.push_back(n);
    Error(line, column, "no Sub named " + name + " for AddressOf" + DidYouMean(name, names));
  }
  return fn;
}

}  // namespace script::check
