// The compile step: the script's classes, interfaces and enums, and what their members
// mean where they are used.
#include <algorithm>

#include "checker_internal.h"
#include "class_chain.h"
#include "script_classes.h"
#include "values.h"

namespace script::check {

// ---- types the script declares

Type Checker::Named(const std::string& name, bool isArray) const {
  // An enum becomes an Integer type that carries the enum's declared name, and that name is what
  // IsEnum tests later. The lookup is by lower-cased name and comes before FromName, so an enum
  // wins over whatever FromName would make of the word. An array of an enum skips this step;
  // Element brings the enum back.
  if (!isArray && enums_.count(Lower(name))) return Of(K::Integer, enums_.at(Lower(name))->name);
  return FromName(name, isArray);
}
// A declaration that gives neither a type name nor an array mark is read as Any, so its value is
// typed at run time.
Type Checker::Ref(const TypeRef& t) const {
  return t.name.empty() && !t.isArray ? Of(K::Any) : Named(t.name, t.isArray);
}
// An array type keeps the name of its element type. Going through Named means that the element of
// an array named after an enum is again that enum's Integer, not an unknown name.
Type Checker::Element(const Type& array) const {
  return array.name.empty() ? Of(K::Any) : Named(array.name, false);
}
bool Checker::IsEnum(const Type& t) const { return t.k == K::Integer && enums_.count(Lower(t.name)); }

// Keys in classes_ are lower case, so any spelling finds the class. The null answer is how the
// other methods tell a host class, or an unknown one, from a script class.
const ClassDecl* Checker::ScriptClass(const std::string& name) const {
  auto it = classes_.find(Lower(name));
  return it == classes_.end() ? nullptr : it->second;
}

// The nearest class comes first. The walk ends at a superclass the script does not declare, and
// after 64 classes, because a circular Inherits is reported by CheckClass but stays in classes_
// and would otherwise loop forever.
std::vector<const ClassDecl*> Checker::Chain(const ClassDecl* c) const {
  std::vector<const ClassDecl*> chain;
  for (; c && chain.size() < 64; c = c->super.empty() ? nullptr : ScriptClass(c->super)) chain.push_back(c);
  return chain;
}

// The owner of the function being checked decides; class_ answers when there is no function or it
// has no owner, as while CheckClass goes through properties and constants.
const ClassDecl* Checker::CurrentClass() const {
  return fn_ && !fn_->owner.empty() ? ScriptClass(fn_->owner) : class_;
}

// The host class a script class's chain ends in, if any.
const host::ClassInfo* Checker::HostBase(const ClassDecl* c) const {
  // Climbs while the superclass is a script class and looks up the first name that is not. A chain
  // whose top class has no Inherits gives null, and so does a circular one once the steps run out.
  for (int steps = 0; c && steps < 64; ++steps) {
    if (c->super.empty()) return nullptr;
    if (const ClassDecl* up = ScriptClass(c->super))
      c = up;
    else
      return host_.FindClass(c->super);
  }
  return nullptr;
}

bool Checker::IsA(const std::string& sub, const std::string& super) const {
  const ClassDecl* c = ScriptClass(sub);
  if (!c) {
    // A host class is never a script class, nor does it implement a script's interface.
    if (ScriptClass(super)) return false;
    return ClassIsA(host_, sub, super);
  }
  // Every class on the way up is compared by name together with the interfaces it lists, so a
  // subclass also counts as what its superclasses implement.
  for (int steps = 0; c && steps < 64; ++steps) {
    if (SameWord(c->name, super)) return true;
    for (const std::string& i : c->interfaces)
      if (SameWord(i, super)) return true;
    if (c->super.empty()) return false;
    const ClassDecl* up = ScriptClass(c->super);
    // Here the chain leaves the script. No script class can lie above a host class, so a script
    // `super` is refused at once and the host's own chain answers the rest. With B inheriting from
    // A and A from a host class H, IsA("B", "H") passes B and A and ends in ClassIsA with H on
    // both sides.
    if (!up) return !ScriptClass(super) && ClassIsA(host_, c->super, super);
    c = up;
  }
  return false;
}

// ---- declarations

void Checker::DeclareClasses(const Program& p) {
  for (const auto& c : p.classes) {
    std::string key = Lower(c->name);
    // Classes and modules share one set of names, since both are written before a dot.
    if (classes_.count(key) || modules_.count(key)) {
      // One declared by an earlier piece at the prompt stands too: its objects live on.
      Error(c->line, 1,
            "a second class named " + c->name +
                (known_.classes.count(key) ? " (an earlier piece declared it)" : ""));
      continue;  // the first one stands
    }
    // The class is entered below even after this error, so uses of the name still resolve to the
    // script's class through ScriptClass.
    if (const host::ClassInfo* taken = host_.FindClass(c->name); taken && !RegisteredByScript(*taken))
      Error(c->line, 1, "a class named " + c->name + " is the host's already; choose another name");
    classes_[key] = c.get();
  }
  for (const auto& e : p.enums) {
    std::string key = Lower(e->name);
    // Unlike a class, an enum from an earlier piece may be declared again: the new declaration
    // replaces the old entry without an error.
    if (enums_.count(key) && !known_.enums.count(key)) Error(e->line, 1, "a second enum named " + e->name);
    enums_[key] = e.get();
    // An enum with an owner gets a second key. Mode with the owner "door" is stored under "mode"
    // and under "door.mode".
    if (!e->owner.empty()) enums_[e->owner + "." + key] = e.get();
  }
}

void Checker::CheckEnum(const EnumDecl& e) {
  std::set<std::string> seen;
  for (const EnumDecl::Item& item : e.items) {
    // The set holds lower-cased names, so Red and red in one enum count as the same value.
    if (!seen.insert(Lower(item.name)).second)
      Error(item.line, item.column, "a second value named " + item.name + " in Enum " + e.name);
    if (!item.value) continue;
    // The accepted forms are a whole-number literal and a minus sign directly before one: 5 and -5
    // pass, while an expression such as 2 + 3 is refused. The kind of the outer node is tested
    // first because `base` is read just for a Unary.
    if (item.value->kind != Expr::Kind::Integer &&
        !(item.value->kind == Expr::Kind::Unary && item.value->text == "-" &&
          item.value->base->kind == Expr::Kind::Integer))
      Error(*item.value, "expected a whole number for " + e.name + "." + item.name);
  }
}

// Sets class_ and clears fn_ so that CurrentClass answers this class while its declarations are
// checked. It also fills classVars_, from which ScriptMember takes the types of properties and
// constants, and leaves class_ null at the end.
void Checker::CheckClass(const ClassDecl& c) {
  class_ = &c;
  fn_ = nullptr;
  const std::string kw = c.isInterface ? "interface " : "class ";
  if (!c.super.empty()) {
    const ClassDecl* up = ScriptClass(c.super);
    const host::ClassInfo* hostUp = up ? nullptr : host_.FindClass(c.super);
    if (up && up->isInterface) {
      Error(c.superLine, c.superColumn, c.super + " is an interface; a class implements it with Implements");
    } else if (!up && !hostUp) {
      std::vector<std::string> names = ClassNames();
      for (const auto& [k, d] : classes_) names.push_back(d->name);
      Error(c.superLine, c.superColumn,
            "unknown class " + c.super + " after Inherits" + DidYouMean(c.super, names));
    } else if (hostUp) {
      std::string why = HostSuperFault(hostUp);
      if (!why.empty()) Error(c.superLine, c.superColumn, "cannot inherit from " + hostUp->name + ": " + why);
    }
    // A chain that comes back to this class never ends.
    const ClassDecl* walk = up;
    // The limit matters when the loop lies above this class. If C inherits from A, while A and B
    // inherit from each other, `walk` never meets C and stops after 64 steps; the error comes when
    // A or B is checked. A class that names itself is caught at the first step.
    for (int steps = 0; walk && steps < 64; ++steps) {
      if (walk == &c) {
        Error(c.superLine, c.superColumn, "Class " + c.name + " inherits from itself through " + c.super);
        break;
      }
      walk = walk->super.empty() ? nullptr : ScriptClass(walk->super);
    }
  }
  for (const std::string& name : c.interfaces) {
    const ClassDecl* i = ScriptClass(name);
    if (!i || !i->isInterface) {
      Error(c.line, 1, "unknown interface " + name + " after Implements in Class " + c.name);
      continue;
    }
    for (const auto& want : i->methods) {
      // The search climbs the script superclasses, so an inherited method can satisfy the
      // interface. The match is on the name, the number of parameters and Sub against Function;
      // parameter types are not compared. `have.method` is tested first because a missing method,
      // or a property of that name, leaves it null.
      ClassMember have = FindScriptMember(&c, want->name);
      if (!have.method || have.method->params.size() != want->params.size() ||
          have.method->isFunction != want->isFunction)
        Error(c.line, 1,
              "Class " + c.name + " implements " + i->name + " but has no " + Signature(*want) +
                  (have.method ? " (its " + Signature(*have.method) + " differs)" : ""));
    }
  }
  // One set serves methods, properties, events and constants, so a property cannot share a name
  // with a method, and two methods of one name are refused whatever their parameters.
  std::set<std::string> seen;
  auto once = [&](const std::string& name, int line) {
    if (!seen.insert(Lower(name)).second)
      Error(line, 1, "a second member named " + name + " in " + kw + c.name);
  };
  for (const auto& m : c.methods) once(m->name, m->line);
  for (const PropertyDecl& p : c.properties) {
    // A property with a `stmt` is declared like a Dim and may introduce several names; one without
    // it has a single name and may have a getter and a setter.
    if (p.stmt)
      for (const DimItem& item : p.stmt->items) once(item.name, p.line);
    else
      once(p.name, p.line);
  }
  for (const EventDecl& ev : c.events) {
    once(ev.name, ev.line);
    for (const ParamDecl& param : ev.params) TypeExists(param.type, ev.line, 1);
  }
  // Properties and constants, checked as declarations in the class's own scope.
  for (const PropertyDecl& p : c.properties) {
    // Each declaration gets one fresh scope, so the names found in it afterwards are exactly those
    // Statement has just declared. They are copied to classVars_ under "class.name" in lower case.
    // This throws away whatever scopes_ held, so it must not run in the middle of checking a
    // function body.
    scopes_.assign(1, {});
    if (p.stmt) {
      Statement(*p.stmt);
      for (const auto& [name, var] : scopes_.back()) classVars_[Lower(c.name) + "." + name] = var;
    } else {
      TypeExists(p.type, p.line, 1);
      // No statement declares this kind of property, so its entry is made by hand; the second
      // field is true when there is no setter.
      classVars_[Lower(c.name) + "." + Lower(p.name)] = Var{Ref(p.type), !p.setter};
    }
  }
  for (const ClassDecl::Constant& k : c.constants) {
    // Constants join the duplicate check here, against the set already filled with methods,
    // properties and events.
    once(k.stmt->name, k.stmt->line);
    scopes_.assign(1, {});
    Statement(*k.stmt);
    for (const auto& [name, var] : scopes_.back()) classVars_[Lower(c.name) + "." + name] = var;
  }
  class_ = nullptr;
}

// Why a script class cannot stand on a host class ("" when it can).
std::string Checker::HostSuperFault(const host::ClassInfo* cls) const {
  // The whole host chain is examined, starting with the class itself, and the first obstacle is
  // the answer. A private constructor further up therefore blocks inheritance as much as one on
  // the class named after Inherits.
  for (const host::ClassInfo* c : ClassChain(host_, cls)) {
    if (SameWord(c->name, "Variant") || SameWord(c->name, "Array") || SameWord(c->name, "String"))
      return "the host makes no subclasses of " + c->name;
    for (const host::MethodInfo& m : c->methods)
      if (SameWord(m.signature.name, "Constructor") && (m.flags & REALScopePrivate))
        return "its constructor is private, so only the plug-in makes its objects";
  }
  return "";
}

// Must follow CheckClass for the classes whose members the bodies use: until classVars_ has an
// entry for a property, ScriptMember types it as Any.
void Checker::CheckClassMethods(const ClassDecl& c) {
  if (ScriptClass(c.name) != &c) return;  // a second class of one name, refused already
  for (const auto& m : c.methods)
    if (!m->isDeclaration) CheckFunction(*m);
  for (const PropertyDecl& p : c.properties)
    for (const Function* fn : {p.getter.get(), p.setter.get()})
      if (fn) CheckFunction(*fn);
  // With no function current, CurrentClass stops answering with the owner of the last one checked.
  fn_ = nullptr;
}

// ---- members

Checker::ClassMember Checker::FindScriptMember(const ClassDecl* c, const std::string& name) const {
  // The nearest class that has the name wins, whatever the kind of member and even if it is
  // private, so a subclass's property hides a superclass's method. Callers judge access afterwards
  // with AccessFault.
  ClassMember found;
  for (int steps = 0; c && steps < 64; ++steps) {
    found.owner = c;
    for (const auto& m : c->methods)
      if (SameWord(m->name, name)) {
        found.method = m.get();
        found.isPrivate = m->isPrivate;
        found.isProtected = m->isProtected;
        found.isShared = m->isShared;
        return found;
      }
    for (const PropertyDecl& p : c->properties) {
      bool named = false;
      if (p.stmt) {
        for (const DimItem& item : p.stmt->items) named = named || SameWord(item.name, name);
      } else {
        named = SameWord(p.name, name);
      }
      if (named) {
        found.property = &p;
        found.isPrivate = p.isPrivate;
        found.isProtected = p.isProtected;
        found.isShared = p.isShared;
        return found;
      }
    }
    for (const ClassDecl::Constant& k : c->constants)
      if (SameWord(k.stmt->name, name)) {
        found.constant = k.stmt.get();
        found.isPrivate = k.isPrivate;
        found.isProtected = k.isProtected;
        // A constant counts as shared, which lets ScriptMember accept it through the class name as
        // well as on an object.
        found.isShared = true;
        return found;
      }
    for (const EventDecl& ev : c->events)
      if (SameWord(ev.name, name)) {
        found.event = &ev;
        return found;
      }
    c = c->super.empty() ? nullptr : ScriptClass(c->super);
  }
  // A fresh result is needed here: `found.owner` still points to the last class visited, and
  // callers read a null owner as "no such member".
  return ClassMember{};
}

// Gathers candidates for DidYouMean along the same chain FindScriptMember searches. Access is not
// considered, and a name declared again in a subclass appears twice.
std::vector<std::string> Checker::ScriptMemberNames(const ClassDecl* c) const {
  std::vector<std::string> names;
  for (int steps = 0; c && steps < 64; ++steps) {
    for (const auto& m : c->methods) names.push_back(m->name);
    for (const PropertyDecl& p : c->properties) {
      if (p.stmt)
        for (const DimItem& item : p.stmt->items) names.push_back(item.name);
      else
        names.push_back(p.name);
    }
    for (const ClassDecl::Constant& k : c->constants) names.push_back(k.stmt->name);
    for (const EventDecl& ev : c->events) names.push_back(ev.name);
    c = c->super.empty() ? nullptr : ScriptClass(c->super);
  }
  return names;
}

// Why the code being checked cannot reach this member ("" when it can).
std::string Checker::AccessFault(const ClassMember& m, const std::string& name) const {
  // Needs a member that was found, since the owner is dereferenced. Private compares the class
  // itself, so even a subclass is refused; protected accepts the owner and anything IsA places
  // below it. Code outside a class can reach neither.
  const ClassDecl* here = CurrentClass();
  if (m.isPrivate && here != m.owner)
    return m.owner->name + "." + name + " is private to class " + m.owner->name;
  if (m.isProtected && (!here || !IsA(here->name, m.owner->name)))
    return m.owner->name + "." + name + " is protected: only " + m.owner->name + " and its subclasses use it";
  return "";
}

// obj.name(args) on an object of a script class (or Cls.name for `shared`).
Type Checker::ScriptMember(const ClassDecl* c, const Expr& e, const Args& args, const Type* assigned,
                           bool shared) {
  const std::string& name = e.text;
  int col = MemberColumn(e);
  ClassMember m = FindScriptMember(c, name);
  // Checking the arguments reports the errors inside them and marks their expressions. Each way
  // out of this method does it once, either here or through the method that takes over the call.
  auto values = [&] {
    for (const Expr* a : args) ValueOf(*a);
  };
  if (!m.owner) {
    // A name the script's part of the chain lacks may still belong to the host superclass, but
    // this is tried on an object and not through the class name.
    if (const host::ClassInfo* base = HostBase(c); base && !shared)
      return ObjectMember(base, e, args, assigned);
    // Reached for Cls.Mode standing alone; MemberCall has already sent Cls.Mode.Open to EnumValue.
    if (const EnumDecl* en = shared ? EnumIn(c, name) : nullptr) {
      values();
      Error(e.line, col,
            en->name + " is an enum; use one of its values, as in " + en->name + "." +
                (en->items.empty() ? "Value" : en->items.front().name));
      return Of(K::Any);
    }
    values();
    Error(e.line, col,
          std::string(c->isInterface ? "interface " : "class ") + c->name + " has no " +
              (shared ? "shared member" : "member") + " named " + name +
              DidYouMean(name, ScriptMemberNames(c)));
    return Of(K::Any);
  }
  if (std::string fault = AccessFault(m, name); !fault.empty()) {
    values();
    Error(e.line, col, fault);
    return Of(K::Any);
  }
  // Events are let through so that they get the more helpful message below.
  if (shared && !m.isShared && !m.event) {
    values();
    Error(e.line, col, c->name + "." + name + " belongs to each " + c->name + "; use it on an object");
    return Of(K::Any);
  }
  if (m.event) {
    values();
    Error(e.line, col,
          name + " is an event of " + c->name +
              "; raise it with RaiseEvent inside the class, or attach a handler with AddHandler");
    return Of(K::Any);
  }
  if (m.method) {
    if (assigned) {
      if (!m.method->assigns) {
        values();
        Error(e.line, col,
              "cannot assign to method " + c->name + "." + name + " (it has no Assigns parameter)");
        return Of(K::Nothing);
      }
      return InvokeAssigning(*m.method, args, *assigned, e.line, col);
    }
    return Invoke(*m.method, args, e.line, col);
  }
  // The key uses the class that declares the member, not the class of the object. If B inherits
  // Size from A, the entry is "a.size", and a lookup under "b.size" would find nothing.
  auto var = classVars_.find(Lower(m.owner->name) + "." + Lower(name));
  Type t = var == classVars_.end() ? Of(K::Any) : var->second.type;
  if (m.constant) {
    values();
    if (assigned) Error(e.line, col, name + " is a constant");
    return t;
  }
  const PropertyDecl& p = *m.property;
  if (assigned) {
    // With arguments the target is an element: obj.Items(2) = v compares v with the element type,
    // not with the array.
    if (!args.empty()) {
      values();
      if (t.k != K::Array)
        Error(e.line, col, name + " is a property, not an array");
      else if (!Fits(*assigned, Element(t)))
        Error(e.line, col, "expected " + Show(Element(t)) + ", found " + Show(*assigned));
      return Of(K::Nothing);
    }
    // A property declared like a Dim has no accessors and can be read and written; a computed one
    // needs its setter here and its getter below.
    if (!p.stmt && !p.setter)
      Error(e.line, col, "property " + c->name + "." + name + " is read-only (it has no Set)");
    else if (!Fits(*assigned, t))
      Error(e.line, col, "expected " + Show(t) + " for property " + name + ", found " + Show(*assigned));
    return Of(K::Nothing);
  }
  if (!p.stmt && !p.getter) {
    values();
    Error(e.line, col, "property " + c->name + "." + name + " is write-only (it has no Get)");
    return Of(K::Any);
  }
  if (args.empty()) return t;
  if (t.k == K::Array) return IndexInto(t, args, e.line, col);
  values();
  Error(e.line, col, name + " is a property, not a method");
  return Of(K::Any);
}

// Super.name(args): the member as the superclass has it.
Type Checker::SuperMember(const Expr& e, const Args& args, const Type* assigned) {
  const ClassDecl* c = CurrentClass();
  if (!c || c->super.empty() || (fn_ && fn_->isShared)) {
    for (const Expr* a : args) ValueOf(*a);
    Error(*e.base, "Super is used outside a method of a subclass (a class with Inherits)");
    return Of(K::Any);
  }
  // Starting the search at the superclass skips the current class's own override. Access is still
  // judged from the current class, so the superclass's private members stay out of reach.
  if (const ClassDecl* up = ScriptClass(c->super)) return ScriptMember(up, e, args, assigned, false);
  const host::ClassInfo* base = host_.FindClass(c->super);
  // CheckClass reports the unknown superclass at its Inherits, so a second error for each use of
  // Super is avoided.
  if (!base) {
    for (const Expr* a : args) ValueOf(*a);
    return Of(K::Any);
  }
  if (SameWord(e.text, "constructor")) return Constructor(base, args, e.line, MemberColumn(e));
  return ObjectMember(base, e, args, assigned);
}

// New Cls(args) for a class of the script: its Constructor (the nearest in the chain), or
// the host superclass's.
Type Checker::NewScript(const ClassDecl& c, const Args& args, int line, int column) {
  if (c.isInterface) {
    for (const Expr* a : args) ValueOf(*a);
    Error(line, column, c.name + " is an interface; New makes objects of a class that implements it");
    return Of(K::Object, c.name);
  }
  // The search takes an inherited Constructor when the class has none of its own. If it cannot be
  // reached, the error is followed by Invoke all the same, so the arguments are checked too. The
  // result is typed as the class even after an error, which keeps later uses of the object
  // checked.
  ClassMember ctor = FindScriptMember(&c, "Constructor");
  if (ctor.method) {
    if (std::string fault = AccessFault(ctor, "Constructor"); !fault.empty()) Error(line, column, fault);
    Invoke(*ctor.method, args, line, column);
  } else if (const host::ClassInfo* base = HostBase(&c)) {
    Constructor(base, args, line, column);
  } else if (!args.empty()) {
    for (const Expr* a : args) ValueOf(*a);
    Error(line, column, c.name + " has no Constructor taking " + Counted(args.size(), "argument"));
  }
  return Of(K::Object, c.name);
}

// obj.Method(args) = value: the arguments fill the parameters before the last, the value
// the Assigns parameter.
Type Checker::InvokeAssigning(const Function& fn, const Args& args, const Type& assigned, int line,
                              int column) {
  // Every argument is evaluated, even when there are too many. The test `i + 1 <` leaves out the
  // last parameter, which belongs to the assigned value. For parameters (i As Integer, Assigns v
  // As String), obj.Item(3) = "x" has one argument, 1 + 1 equals 2, and "x" is compared with v.
  for (size_t i = 0; i < args.size(); ++i) {
    Type t = ValueOf(*args[i]);
    if (i + 1 < fn.params.size() && !Fits(t, Ref(fn.params[i].type)))
      Error(*args[i], "expected " + Show(Ref(fn.params[i].type)) + " for parameter " + fn.params[i].name +
                          " of " + fn.name + ", found " + Show(t));
  }
  if (args.size() + 1 != fn.params.size())
    Error(line, column,
          fn.name + " takes " + Counted(fn.params.size() - 1, "argument") + " and an assigned value, not " +
              std::to_string(args.size()) + ": " + Signature(fn));
  else if (!Fits(assigned, Ref(fn.params.back().type)))
    Error(line, column,
          "expected " + Show(Ref(fn.params.back().type)) + " assigned to " + fn.name + ", found " +
              Show(assigned));
  return Of(K::Nothing);
}

// The first parameter of an Extends method is the object before the dot, so the base must fit its
// type. A base of type Any matches none of them. A private method of another module is passed over
// and the search goes on, since a later one may fit.
const Function* Checker::ExtendsMethod(const Type& base, const std::string& name) const {
  if (base.k == K::Any || base.k == K::Nothing) return nullptr;
  for (const auto& [key, fn] : functions_)
    if (fn->extends && SameWord(fn->name, name) && Fits(base, Ref(fn->params[0].type))) {
      if (fn->isPrivate && CurrentModule() != fn->module) continue;
      return fn;
    }
  return nullptr;
}

// A bare name inside a method of a class that stands on a host class: a member of Me's
// that the host class declares.
bool Checker::HostMemberOfMe(const Expr& e, const Args& args, const Type* assigned, Type* result) {
  const ClassDecl* c = CurrentClass();
  const host::ClassInfo* base = c && fn_ && !fn_->isShared ? HostBase(c) : nullptr;
  // False means that the name is not the host's and leaves `*result` alone, so NameCall can try
  // its next reading.
  if (!base || FindMember(host_, base, e.text, false).kind == Member::Kind::None) return false;
  Expr member;
  member.kind = Expr::Kind::Member;
  member.line = e.line;
  member.column = e.column - 1;  // where its '.' would stand
  member.text = e.text;
  *result = ObjectMember(base, member, args, assigned);
  return true;
}

// ---- enums

const EnumDecl* Checker::EnumIn(const ClassDecl* c, const std::string& name) const {
  auto it = enums_.find(Lower(name));
  if (it == enums_.end()) return nullptr;
  // Without a class any owner will do; with one, the enum must be declared inside it.
  return !c || it->second->owner == Lower(c->name) ? it->second : nullptr;
}

// A bare enum name (not a variable), or one reached through its module or class.
const EnumDecl* Checker::EnumNamed(const Expr& e) const {
  if (e.kind == Expr::Kind::Name) {
    // A variable hides an enum of the same name, and below a variable named like the module or
    // class hides the qualified form.
    if (LookupVar(e.text)) return nullptr;
    auto it = enums_.find(Lower(e.text));
    return it == enums_.end() ? nullptr : it->second;
  }
  if (e.kind == Expr::Kind::Member && e.base->kind == Expr::Kind::Name && !LookupVar(e.base->text)) {
    auto it = enums_.find(Lower(e.text));
    if (it != enums_.end() && SameWord(it->second->owner, e.base->text)) return it->second;
  }
  return nullptr;
}

Type Checker::EnumValue(const EnumDecl& en, const Expr& e, const Args& args, const Type* assigned) {
  for (const Expr* a : args) ValueOf(*a);
  int col = MemberColumn(e);
  if (assigned) Error(e.line, col, en.name + "." + e.text + " is a value of an enum; it cannot change");
  // The Integer keeps the enum's name, which is how IsEnum recognizes it later. Arguments and an
  // attempted assignment have been dealt with by now, so a valid name still gives its type.
  for (const EnumDecl::Item& item : en.items)
    if (SameWord(item.name, e.text)) return Of(K::Integer, en.name);
  std::vector<std::string> names;
  for (const EnumDecl::Item& item : en.items) names.push_back(item.name);
  Error(e.line, col, "Enum " + en.name + " has no value named " + e.text + DidYouMean(e.text, names));
  return Of(K::Any);
}

// ---- events

void Checker::RaiseEventStatement(const Stmt& s) {
  const ClassDecl* c = CurrentClass();
  Args args = Pointers(s.args);
  if (!c || (fn_ && fn_->isShared)) {
    for (const Expr* a : args) ValueOf(*a);
    Error(s.line, s.nameColumn, "RaiseEvent is used outside a method of a class");
    return;
  }
  // The search climbs the chain, so a subclass can raise an event its superclass declares. A
  // nearer member of another kind with that name hides the event and ends in the error below.
  ClassMember m = FindScriptMember(c, s.name);
  if (!m.event) {
    for (const Expr* a : args) ValueOf(*a);
    std::vector<std::string> events;
    for (const ClassDecl* k : Chain(c))
      for (const EventDecl& ev : k->events) events.push_back(ev.name);
    Error(s.line, s.nameColumn,
          "class " + c->name + " has no event named " + s.name + DidYouMean(s.name, events));
    return;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    Type t = ValueOf(*args[i]);
    // Surplus arguments are evaluated but have no parameter to be compared with; the wrong count
    // is reported once after the loop.
    if (i < m.event->params.size() && !Fits(t, Ref(m.event->params[i].type)))
      Error(*args[i], "expected " + Show(Ref(m.event->params[i].type)) + " for parameter " +
                          m.event->params[i].name + " of event " + s.name + ", found " + Show(t));
  }
  if (args.size() != m.event->params.size())
    Error(s.line, s.nameColumn,
          "event " + s.name + " takes " + Counted(m.event->params.size(), "argument") + ", not " +
              std::to_string(args.size()));
}

// Why `fn` cannot handle the script event `ev` of class `c` ("" when it can).
std::string Checker::ScriptHandlerFault(const ClassDecl& c, const EventDecl& ev, const Function& fn) const {
  // The signature the handler should have, for the end of the message. For an event Changed(value
  // As Integer) of class Door and a handler H it reads "Sub H(sender As Door, value As Integer)".
  std::string wanted = "Sub " + fn.name + "(sender As " + c.name;
  for (const ParamDecl& p : ev.params)
    wanted += ", " + p.name + " As " + p.type.name + (p.type.isArray ? "()" : "");
  wanted += ")";
  std::string fault;
  if (fn.params.size() != ev.params.size() + 1) {
    fault = "it takes " + Counted(fn.params.size(), "parameter") + ", the event gives " +
            std::to_string(ev.params.size() + 1);
  } else {
    Type sender = Ref(fn.params[0].type);
    // The sender may be declared as Any, as a plain object, or as any class or interface that the
    // sending class is.
    if (!(sender.k == K::Any || (sender.k == K::Object && (sender.name.empty() || IsA(c.name, sender.name)))))
      fault = "its first parameter, " + fn.params[0].name + ", is a " + Show(sender) + ", not the " + c.name +
              " that sends the event";
    // Event parameter i meets handler parameter i + 1, because the sender comes first. Types must
    // be the same, with no conversion: an Integer event value does not fit a Double parameter. The
    // loop stops at the first fault, so the message names one parameter.
    for (size_t i = 0; i < ev.params.size() && fault.empty(); ++i) {
      Type want = Ref(ev.params[i].type), have = Ref(fn.params[i + 1].type);
      if (want.k != have.k || !SameWord(Show(want), Show(have)))
        fault = "its parameter " + fn.params[i + 1].name + " is a " + Show(have) +
                " where the event gives a " + Show(want);
    }
  }
  if (fault.empty()) return "";
  return "handler " + fn.name + " does not fit the event " + c.name + "." + ev.name + ": " + fault +
         "; expected " + wanted;
}

}  // namespace script::check
