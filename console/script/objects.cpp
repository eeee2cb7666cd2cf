// The script's own classes at run time. Each is registered with the host as a class of its
// own (under its superclass, the script's or the host's), so that its objects are host
// objects: counted by the host, freed when the last reference goes (the Destructor runs
// then), seen by IsA, and held by a plug-in that takes an Object. What an object holds
// (its properties, its event handlers) is kept here, by the object's handle.
#include <deque>
#include <unordered_map>

#include "interpreter.h"
#include "script_classes.h"
#include "values.h"

namespace script {

using host::Value;

// The script's side of one object. Instances() owns it under the object's handle from
// NewScriptObject until ObjectGone or ForgetObjects takes it out.
struct Interpreter::Instance {
  // A plain pointer that may outlive what it points to: read alive before following it.
  Interpreter* owner = nullptr;
  std::shared_ptr<bool> alive;  // false once the interpreter is gone
  const RuntimeClass* cls = nullptr;
  std::unordered_map<std::string, Variable> fields;  // by lower-case name, the whole chain's
  struct Handler {
    const Function* fn;
    Val target;  // the object whose method it is (Nil: a method of the script)
  };
  std::map<std::string, std::vector<Handler>> handlers;  // by lower-case event name
};

// Every live object of a script class, whichever interpreter made it.
std::unordered_map<REALobject, std::unique_ptr<Interpreter::Instance>>& Interpreter::Instances() {
  // Made on first use and never destroyed, so an object released while the process exits still
  // finds a valid map.
  static auto* instances = new std::unordered_map<REALobject, std::unique_ptr<Instance>>();
  return *instances;
}

namespace {

// Class records the host keeps for as long as it runs.
struct Record {
  // def points into these strings, so they must not change once the record is registered.
  std::string name, super;
  bool root = false;  // the first class of the script in its chain, whose destructor runs
  REALclassDefinition def{};
};
// A deque, because emplace_back leaves the existing elements where they are: the host is given the
// address of each def, and a vector would move the records as it grew.
std::deque<Record>& Records() {
  static auto* records = new std::deque<Record>();
  return *records;
}

}  // namespace

// Tells a script's class from the host's own by the address of its record, not by its name.
bool RegisteredByScript(const host::ClassInfo& cls) {
  for (const Record& r : Records())
    if (cls.record == &r.def) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Classes

void Interpreter::DeclareClasses(const Program& p) {
  // Works in passes, since a class may be declared before its superclass: first every class gets
  // its RuntimeClass, then the super links are resolved, then the classes are registered, and last
  // their shared members are made. An enum with an owner is also entered under owner.name.
  for (const auto& e : p.enums) {
    enums_[Lower(e->name)] = e.get();
    if (!e->owner.empty()) enums_[e->owner + "." + Lower(e->name)] = e.get();
  }
  for (const auto& fn : p.functions)
    if (fn->extends) extends_.insert(Lower(fn->name));
  for (const auto& m : p.modules)
    for (const auto& fn : m->functions)
      if (fn->extends) extends_.insert(Lower(fn->name));
  for (const auto& c : p.classes) {
    auto rt = std::make_unique<RuntimeClass>();
    rt->decl = c.get();
    classes_[Lower(c->name)] = std::move(rt);
    for (const auto& m : c->methods) classMethods_.insert(Lower(m->name));
  }
  for (const auto& c : p.classes) {
    RuntimeClass& rt = *classes_[Lower(c->name)];
    // Null both for a class without a superclass and for one whose superclass is the host's;
    // decl->super still tells the two apart.
    rt.super = c->super.empty() ? nullptr : ClassOfScript(c->super);
  }
  for (const auto& c : p.classes)
    if (!c->isInterface) RegisterClass(*classes_[Lower(c->name)]);
  // Shared properties and constants, made before the script's first statement.
  for (const auto& c : p.classes) {
    RuntimeClass& rt = *classes_[Lower(c->name)];
    // The declarations run as ordinary statements in a frame of their own, and the variables they
    // leave there by name become the class's shared members.
    Frame scratch;
    scratch.function = nullptr;
    frames_.push_back(&scratch);
    // Pops the frame even when an initial value throws; otherwise frames_ would keep a pointer to
    // a scratch frame that no longer exists.
    struct Leave {
      Interpreter* self;
      ~Leave() { self->frames_.pop_back(); }
    } leave{this};
    // Constants come first, so they are in place when the properties' initial values are worked
    // out.
    for (const auto& k : c->constants) Exec(*k.stmt);
    for (const PropertyDecl& prop : c->properties)
      if (prop.isShared && prop.stmt) Exec(*prop.stmt);
    for (auto& [name, var] : scratch.vars) rt.shared[name] = std::move(var);
  }
}

// Registers a class after its superclass, so that the host already has the class that superName
// names. The depth limit ends the recursion if the superclasses lead round in a circle.
void Interpreter::RegisterClass(RuntimeClass& c, int depth) {
  if (c.registered || depth > 64) return;
  if (c.super) RegisterClass(*const_cast<RuntimeClass*>(c.super), depth + 1);
  // The same class declared again by another run on this host: its record serves again.
  if (const host::ClassInfo* known = host_.FindClass(c.decl->name))
    for (const Record& r : Records())
      if (known->record == &r.def && r.name == c.decl->name && r.super == c.decl->super &&
          r.root == !c.super) {
        // Reused only if name, superclass and root all agree with the record; a class declared
        // again under another superclass gets a new record below.
        c.registered = true;
        return;
      }
  Record& r = Records().emplace_back();
  r.name = c.decl->name;
  r.super = c.decl->super;
  r.def.version = 12;  // the layout of the host's current class records
  // The strings are filled in before their c_str pointers are taken, and the pointers hold because
  // the record stays in place. A short string may keep its characters inside the record itself.
  r.def.name = r.name.c_str();
  r.def.superName = r.super.empty() ? nullptr : r.super.c_str();
  // The first class of the script in a chain answers for the whole object when it goes.
  r.root = !c.super;
  // One call per object is enough, because a single Instance holds the fields of the whole chain
  // and RunDestructor searches from the object's own class. With B under A, only A's record
  // carries the function, for objects of B as well.
  if (r.root) r.def.destructor = reinterpret_cast<void*>(&Interpreter::ObjectGone);
  host_.RegisterClass(&r.def);
  c.registered = true;
}

Interpreter::RuntimeClass* Interpreter::ClassOfScript(std::string_view name) const {
  auto it = classes_.find(Lower(name));
  return it == classes_.end() ? nullptr : it->second.get();
}

Interpreter::RuntimeClass* Interpreter::ScriptClassNamed(const Expr& e) const {
  if (e.kind != Expr::Kind::Name || classes_.empty()) return nullptr;
  std::string key = Lower(e.text);
  // A variable hides a class of the same name, so the name then means the variable.
  if (IsLocal(key) || globals_.vars.count(key)) return nullptr;
  return ClassOfScript(e.text);
}

// Gives the class of Me where there is one, which can be a subclass of the class that declares the
// running method. Without Me, as in a shared method, the declaring class answers.
const Interpreter::RuntimeClass* Interpreter::RunningClass() const {
  const Frame* f = frames_.back();
  if (Instance* inst = InstanceOf(f->self)) return inst->cls;
  return f->function && !f->function->owner.empty() ? ClassOfScript(f->function->owner) : nullptr;
}

// Null for arrays, Nil and objects that no script class made, so callers use it as the test for a
// script object.
Interpreter::Instance* Interpreter::InstanceOf(const Val& v) {
  if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil()) return nullptr;
  auto it = Instances().find(v.v.object());
  return it == Instances().end() ? nullptr : it->second.get();
}

// Searches from the class upwards, so a subclass's method hides one of the same name above it.
// Names alone are compared, not parameters, and the step limit ends a circular chain.
const Function* Interpreter::FindMethod(const RuntimeClass* c, std::string_view name) const {
  for (int steps = 0; c && steps < 64; ++steps, c = c->super)
    for (const auto& m : c->decl->methods)
      if (SameWord(m->name, name)) return m.get();
  return nullptr;
}

// Finds computed properties only: one with a stmt is stored, and lives in an object's fields or a
// class's shared members instead.
const PropertyDecl* Interpreter::FindProperty(const RuntimeClass* c, std::string_view name) const {
  for (int steps = 0; c && steps < 64; ++steps, c = c->super)
    for (const PropertyDecl& p : c->decl->properties)
      if (!p.stmt && SameWord(p.name, name)) return &p;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Objects

Val Interpreter::NewScriptObject(RuntimeClass& c, const std::vector<ExprPtr>& args, int line) {
  // Builds an object in a fixed order: arguments, host object, Instance, properties, Constructor.
  // The arguments are evaluated first, so a fault in one of them leaves no half-made object.
  if (c.decl->isInterface) throw RuntimeError(line, c.decl->name + " is an interface");
  std::vector<Val> values;
  for (const auto& a : args) values.push_back(Eval(*a));
  // The search covers the script superclasses, so a class without a Constructor of its own uses
  // the nearest one above.
  const Function* ctor = FindMethod(&c, "Constructor");
  Val self;
  if (ctor) {
    self = Val(host_.NewInstance(c.decl->name));
  } else {
    // No Constructor of the script's: the host superclass's, if any, takes the arguments.
    std::vector<host::Arg> hostArgs;
    for (const Val& v : values) hostArgs.emplace_back(ToHost(v));
    self = Val(Checked(host_.New(c.decl->name, std::move(hostArgs))).value);
  }
  if (self.v.IsNil()) Raise("OutOfMemoryException", "no memory for a new " + c.decl->name);
  auto inst = std::make_unique<Instance>();
  inst->owner = this;
  inst->alive = alive_;
  inst->cls = &c;
  // The reference survives the move on the next line, which hands over the pointer and leaves the
  // Instance where it is.
  Instance& made = *inst;
  // Entered before any property is made, so that code run by an initial value already finds the
  // object through InstanceOf.
  Instances()[self.v.object()] = std::move(inst);
  // Properties, the first class's first, each made as its Dim makes it.
  std::vector<const RuntimeClass*> chain;
  // Each class is put in front of the one before: for C under B under A the chain reads A, B, C.
  for (const RuntimeClass* k = &c; k && chain.size() < 64; k = k->super) chain.insert(chain.begin(), k);
  for (const RuntimeClass* k : chain) {
    Frame scratch;
    scratch.self = self;
    frames_.push_back(&scratch);
    struct Leave {
      Interpreter* self;
      ~Leave() { self->frames_.pop_back(); }
    } leave{this};
    for (const PropertyDecl& p : k->decl->properties)
      if (p.stmt && !p.isShared) Exec(*p.stmt);
    // Moved class by class, so the initial values of a subclass can use the properties above it. A
    // property declared again under the same name replaces the earlier one.
    for (auto& [name, var] : scratch.vars) made.fields[name] = std::move(var);
  }
  // Runs last, when the properties of every class in the chain are in place. A Constructor further
  // up is not called from here; the script does that through Super.
  if (ctor) InvokeWith(*ctor, std::move(values), &self);
  return self;
}

// The host calls this when it frees an object. The script's Destructor runs while the Instance is
// still in the map, since its code reaches the properties through it; only then is the Instance
// taken out.
void Interpreter::ObjectGone(REALobject object) {
  auto it = Instances().find(object);
  if (it == Instances().end()) return;
  Instance& inst = *it->second;
  // Once the interpreter is gone, owner must not be touched: the Destructor is skipped and the
  // Instance is simply dropped.
  if (*inst.alive) {
    Interpreter& in = *inst.owner;
    Val self(Value::RetainObject(object));
    in.RunDestructor(self);
  }
  // What it held goes now: other objects may go with it (the host queues them).
  std::unique_ptr<Instance> gone = std::move(Instances()[object]);
  // The map is asked again by key because a Destructor may have made objects, and an insertion
  // that rehashes makes the iterator invalid. The entry goes first and the fields after it, when
  // gone leaves scope, so that other objects freed with them find the map in order.
  Instances().erase(object);
}

// Objects the host still keeps (a plug-in holds them, or they hold each other) outlive the
// interpreter: what they hold is let go now, and their destructors do not run.
void Interpreter::ForgetObjects() {
  // Two steps on purpose: letting an object's fields go can free other objects, and ObjectGone
  // would then change the map in the middle of this loop.
  std::vector<std::unique_ptr<Instance>> mine;
  for (auto it = Instances().begin(); it != Instances().end();) {
    // The map is shared by all interpreters, so the others' objects have to stay.
    if (it->second->owner == this) {
      mine.push_back(std::move(it->second));
      it = Instances().erase(it);
    } else {
      ++it;
    }
  }
  // Objects freed here still reach ObjectGone, which no longer finds them and returns before any
  // Destructor could run.
  mine.clear();
}

// Takes the name in lower case. Me's own properties are asked first, then the shared members of
// the running method's class and of those above it, so a property hides a shared member of the
// same name.
Interpreter::Variable* Interpreter::ClassVariable(const std::string& key) {
  if (frames_.empty()) return nullptr;
  Frame* f = frames_.back();
  if (Instance* inst = InstanceOf(f->self)) {
    auto it = inst->fields.find(key);
    if (it != inst->fields.end()) return &it->second;
  }
  // Starts from the class that declares the method, not from Me's class, so a shared member added
  // by a subclass is not seen by an inherited method.
  RuntimeClass* c = f->function && !f->function->owner.empty() ? ClassOfScript(f->function->owner) : nullptr;
  for (; c; c = const_cast<RuntimeClass*>(c->super)) {
    auto it = c->shared.find(key);
    if (it != c->shared.end()) return &it->second;
  }
  return nullptr;
}

// A Destructor runs inside the host's release, which nothing may unwind through: what it
// raises is taken up after the statement, as an event handler's is.
void Interpreter::RunDestructor(const Val& self) {
  Instance* inst = InstanceOf(self);
  // Only the Destructor nearest to the object's class is run; one above it runs if the script
  // calls it through Super.
  const Function* dtor = inst ? FindMethod(inst->cls, "Destructor") : nullptr;
  if (!dtor) return;
  int savedLine = line_;
  try {
    InvokeWith(*dtor, {}, &self);
  } catch (Thrown& t) {
    // The first fault is kept and later ones are dropped, so that one release which sets off
    // several Destructors reports where the trouble began.
    if (!pendingThrown_) pendingThrown_ = std::make_unique<Thrown>(std::move(t));
  } catch (RuntimeError& e) {
    if (!pendingError_) pendingError_ = std::make_unique<RuntimeError>(e);
  } catch (const Interrupted&) {
    pendingInterrupt_ = true;
  }
  // The finished call's parameters are let go here, so they do not hold on to objects after the
  // Destructor.
  lastParams_.clear();
  // A release can come in the middle of any statement; without this, a fault later in that
  // statement would carry a line of the Destructor.
  line_ = savedLine;
}

// Looks for the name among stored properties, then computed ones, then methods, then shared
// members, and stops at the first hit. On an assignment, *result is left untouched. False means
// that the script's classes have no such member, and the caller may go on to the host's.
bool Interpreter::ScriptMember(const Val& self, const std::string& name, const std::vector<const Expr*>& args,
                               const Val* assigned, Val* result) {
  Instance* inst = InstanceOf(self);
  if (!inst) return false;
  std::string key = Lower(name);
  if (auto f = inst->fields.find(key); f != inst->fields.end()) {
    Variable& var = f->second;
    if (assigned) {
      if (args.empty()) {
        // Converted to the type the property was declared with, so an assignment cannot change
        // what a property holds.
        var.value = Coerce(*assigned, var.type);
      } else {
        if (!var.value.IsArray()) throw RuntimeError(line_, name + " is not an array");
        // obj.items(2) = x changes one element in place, converted to the array's element type.
        size_t i = IndexOf(var.value, Eval(*args[0]));
        var.value.array->items[i] = Coerce(*assigned, var.value.array->element);
      }
      return true;
    }
    *result = args.empty() ? var.value : Index(var.value, args);
    return true;
  }
  if (const PropertyDecl* p = FindProperty(inst->cls, name)) {
    if (assigned) {
      // A setter makes a property writable and a getter makes it readable; a missing one is a
      // fault of the script, not a reason to look further.
      if (!p->setter) throw RuntimeError(line_, "property " + name + " is read-only");
      InvokeWith(*p->setter, {*assigned}, &self);
      return true;
    }
    if (!p->getter) throw RuntimeError(line_, "property " + name + " is write-only");
    Val v = InvokeWith(*p->getter, {}, &self);
    *result = args.empty() ? v : Index(v, args);
    return true;
  }
  if (const Function* fn = FindMethod(inst->cls, name)) {
    if (assigned) {
      // An assignment to a method passes the value as its last argument: obj.Cell(1, 2) = 5 calls
      // Cell with 1, 2 and 5.
      std::vector<Val> values;
      for (const Expr* a : args) values.push_back(Eval(*a));
      values.push_back(*assigned);
      InvokeWith(*fn, std::move(values), &self);
      return true;
    }
    *result = Invoke(*fn, args, &self);
    return true;
  }
  // Shared members can also be reached through an object; they belong to the class, so a change is
  // seen through every object of it.
  for (const RuntimeClass* c = inst->cls; c; c = c->super)
    if (auto s = const_cast<RuntimeClass*>(c)->shared.find(key); s != c->shared.end()) {
      if (assigned) {
        s->second.value = Coerce(*assigned, s->second.type);
        return true;
      }
      *result = s->second.value;
      return true;
    }
  return false;  // perhaps the host superclass's
}

// Serves a name reached through the class instead of an object: the shared variables of the chain
// first, then shared computed properties, then methods.
bool Interpreter::SharedMember(RuntimeClass& c, const std::string& name, const std::vector<const Expr*>& args,
                               const Val* assigned, Val* result) {
  std::string key = Lower(name);
  for (RuntimeClass* k = &c; k; k = const_cast<RuntimeClass*>(k->super)) {
    if (auto s = k->shared.find(key); s != k->shared.end()) {
      if (assigned) {
        s->second.value = Coerce(*assigned, s->second.type);
        return true;
      }
      *result = args.empty() ? s->second.value : Index(s->second.value, args);
      return true;
    }
  }
  // An empty Me, handed over explicitly: with no self at all, InvokeWith would take the running
  // code's Me for a method of the same class.
  Val none;
  if (const PropertyDecl* p = FindProperty(&c, name); p && p->isShared) {
    if (assigned) {
      if (!p->setter) throw RuntimeError(line_, "property " + name + " is read-only");
      InvokeWith(*p->setter, {*assigned}, &none);
      return true;
    }
    if (!p->getter) throw RuntimeError(line_, "property " + name + " is write-only");
    Val v = InvokeWith(*p->getter, {}, &none);
    *result = args.empty() ? v : Index(v, args);
    return true;
  }
  if (const Function* fn = FindMethod(&c, name)) {
    *result = Invoke(*fn, args, &none);
    return true;
  }
  return false;
}

// Resolves Super.name against the class above the one that declares the running method, while Me
// stays the same object.
Val Interpreter::SuperMember(const std::string& name, const std::vector<const Expr*>& args,
                             const Val* assigned) {
  const Frame* f = frames_.back();
  // Must not start from Me's class. With C under B under A, B's Run calling Super.Run on an object
  // of C has to reach A; starting from C would find B's Run again, without end.
  const RuntimeClass* here = f->function ? ClassOfScript(f->function->owner) : nullptr;
  Val self = f->self;
  if (!here || here->decl->super.empty()) throw RuntimeError(line_, "Super outside a subclass");
  if (here->super) {
    if (const Function* fn = FindMethod(here->super, name)) {
      if (assigned) {
        std::vector<Val> values;
        for (const Expr* a : args) values.push_back(Eval(*a));
        values.push_back(*assigned);
        return InvokeWith(*fn, std::move(values), &self);
      }
      return Invoke(*fn, args, &self);
    }
    if (SameWord(name, "constructor")) {
      // No Constructor above of the script's: the host's, if it has one.
      const RuntimeClass* root = here->super;
      while (root->super) root = root->super;
      // With no host class at the top of the chain there is nothing to construct, so
      // Super.Constructor is allowed and does nothing.
      if (root->decl->super.empty()) return Val();
      return CallHostMethod(&self, host_.FindClass(root->decl->super), "Constructor", args, assigned);
    }
    Val r;
    // An object has one set of fields for its whole chain, so a property named through Super is
    // looked up on Me itself.
    if (ScriptMember(self, name, args, assigned, &r)) return r;
    throw RuntimeError(line_, here->super->decl->name + " has no member named " + name);
  }
  // The superclass is the host's, so the call goes to that class directly and does not pass
  // through the script's methods again.
  const host::ClassInfo* base = host_.FindClass(here->decl->super);
  return CallHostMethod(&self, base, name, args, assigned);
}

// A bare name in a method, neither a variable nor a method of the class: one of Me's
// computed properties, or a member of the host class Me's class stands on.
bool Interpreter::MemberOfMe(const Expr& e, const std::vector<const Expr*>& args, const Val* assigned,
                             Val* result) {
  if (frames_.empty()) return false;
  // A copy of Me and not a reference into the frame, since the member called may run script code
  // that pushes and pops frames.
  const Val self = frames_.back()->self;
  if (!InstanceOf(self)) return false;
  // The script's classes are asked before the host class, so a member they declare hides the
  // host's of the same name.
  if (ScriptMember(self, e.text, args, assigned, result)) return true;
  const host::ClassInfo* cls = ClassOfValue(self);
  switch (FindMember(cls, e.text, false)) {
    case MemberKind::Property:
      if (assigned) {
        Checked(host_.Set(self.v, e.text, ToHost(*assigned)));
        return true;
      }
      *result = GetProperty(self, cls, e.text);
      if (!args.empty()) *result = Index(*result, args);
      return true;
    case MemberKind::Method:
      *result = CallHostMethod(&self, cls, e.text, args, assigned);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Events

Val Interpreter::HandlerTarget(const Stmt& s) {
  // Decides what Me will be when the handler runs: the object written before the method, else the
  // running object if its class has a method of that name, else Nil for a method of the script.
  if (s.handlerObject) return Eval(*s.handlerObject);
  const RuntimeClass* c = RunningClass();
  if (c && FindMethod(c, s.name)) return frames_.back()->self;
  return Val();
}

// Has to be given the target that HandlerTarget found: a method of the target's class is preferred
// to a function of the script with the same name.
const Function* Interpreter::HandlerFunction(const Val& target, const std::string& name) const {
  if (Instance* t = InstanceOf(target))
    if (const Function* fn = FindMethod(t->cls, name)) return fn;
  return FindFunction(name);
}

bool Interpreter::AddScriptHandler(const Stmt& s, const Val& obj) {
  Instance* inst = InstanceOf(obj);
  if (!inst) return false;
  // The nearest class that declares the event answers. With none, false sends the caller on to the
  // host's events, before the handler has been evaluated.
  const EventDecl* event = nullptr;
  for (const RuntimeClass* c = inst->cls; c && !event; c = c->super)
    for (const EventDecl& ev : c->decl->events)
      if (SameWord(ev.name, s.target->text)) event = &ev;
  if (!event) return false;
  auto& list = inst->handlers[Lower(event->name)];
  Val target = HandlerTarget(s);
  const Function* fn = HandlerFunction(target, s.name);
  if (!fn) throw RuntimeError(s.line, "no method named " + s.name + " for AddressOf");
  if (s.remove) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->fn == fn) {
        list.erase(it);
        break;
      }
    // True even when no handler matched: removing one that was never added is not a fault.
    return true;
  }
  list.push_back({fn, std::move(target)});
  return true;
}

void Interpreter::ExecRaiseEvent(const Stmt& s) {
  Val self = frames_.back()->self;
  Instance* inst = InstanceOf(self);
  if (!inst) throw RuntimeError(s.line, "RaiseEvent outside a method of an object");
  // The arguments are evaluated before the handlers are looked up, so their side effects happen
  // even when nobody listens.
  std::vector<Val> values;
  for (const auto& a : s.args) values.push_back(Eval(*a));
  // A copy: a handler may add or remove handlers.
  auto found = inst->handlers.find(Lower(s.name));
  if (found == inst->handlers.end()) return;
  std::vector<Instance::Handler> handlers = found->second;
  for (const Instance::Handler& h : handlers) {
    // The object that raises the event goes first: RaiseEvent Changed(5) calls a handler with the
    // object and 5. The list is built anew for each handler, because InvokeWith takes it over.
    std::vector<Val> call{self};
    call.insert(call.end(), values.begin(), values.end());
    InvokeWith(*h.fn, std::move(call), h.target.v.IsNil() ? nullptr : &h.target);
  }
}

// Has three answers: no value when the name is not a class of the script, so that the caller can
// ask the host; false when it is one but v does not belong to it; true when it does.
std::optional<bool> Interpreter::ScriptIsA(const Val& v, const std::string& name) const {
  RuntimeClass* named = ClassOfScript(name);
  if (!named) return std::nullopt;
  Instance* inst = InstanceOf(v);
  if (!inst) return false;
  for (const RuntimeClass* c = inst->cls; c; c = c->super) {
    if (c == named) return true;
    // Interfaces are compared by name at each level, so a class also counts as what its
    // superclasses implement.
    for (const std::string& i : c->decl->interfaces)
      if (SameWord(i, name)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Parameters of their own kinds

void Interpreter::PackRest(const Function& fn, std::vector<Val>& values) {
  // Reshapes the arguments so that there is one for each parameter. For one fixed parameter and a
  // ParamArray, the values 1, 2, 3 become 1 and an array of 2 and 3; with only 1 given, the array
  // is empty.
  size_t fixed = fn.params.size() - 1;
  // A single array in the ParamArray's place is passed on as it is and not wrapped in another.
  if (values.size() == fn.params.size() && values.back().IsArray()) return;
  Val rest;
  rest.array = std::make_shared<Array>();
  rest.array->element = TypeRef{fn.params.back().type.name, false};
  for (size_t i = fixed; i < values.size(); ++i)
    rest.array->items.push_back(Coerce(std::move(values[i]), rest.array->element));
  // The values past the fixed ones were moved into the array above, so only their empty places are
  // cut off here.
  if (values.size() > fixed) values.resize(fixed);
  while (values.size() < fixed) values.emplace_back();  // left out: the defaults fill them
  values.push_back(std::move(rest));
}

const Function* Interpreter::ExtendsFunction(const Val& base, const std::string& name) const {
  // extends_ answers for most member names without a walk through every function; DeclareClasses
  // fills it.
  if (extends_.empty() || !extends_.count(Lower(name))) return nullptr;
  for (const auto& [key, fn] : functions_) {
    if (!fn->extends || !SameWord(fn->name, name)) continue;
    // The first parameter stands for the object before the dot, so its type decides whether the
    // function can be called on base.
    const TypeRef& t = fn->params[0].type;
    // Compares kinds, not exact types: an array parameter takes an array, a class parameter an
    // object or Nil, and the rest a plain value. Enum names go with the plain values, because
    // ScalarOf alone would class them as objects.
    bool fits = t.isArray ? base.IsArray()
                : ScalarOf(t.name) == Scalar::Object && !IsEnumType(t.name)
                    ? base.v.kind() == Kind::Object || base.v.IsNil()
                    : !base.IsArray() && base.v.kind() != Kind::Object;
    if (fits) return fn;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Enums and conversions

bool Interpreter::IsEnumType(const std::string& name) const { return enums_.count(Lower(name)) > 0; }

bool Interpreter::EnumValue(const Expr& e, Val* result) {
  if (e.kind != Expr::Kind::Member || enums_.empty()) return false;
  const Expr& b = *e.base;
  const EnumDecl* en = nullptr;
  // A variable of that name hides the enum, and the expression is then an ordinary member access.
  if (b.kind == Expr::Kind::Name && !Lookup(b.text, b.ref)) {
    auto it = enums_.find(Lower(b.text));
    if (it != enums_.end()) en = it->second;
  } else if (b.kind == Expr::Kind::Member && b.base->kind == Expr::Kind::Name && !Lookup(b.base->text)) {
    auto it = enums_.find(Lower(b.text));
    if (it != enums_.end() && SameWord(it->second->owner, b.base->text)) en = it->second;
  }
  if (!en) return false;
  // An item without a value of its own is one more than the item before it, starting at 0: Red,
  // Green = 5, Blue gives 0, 5 and 6. The count is made anew at each use, up to the item asked
  // for.
  int64_t next = 0;
  for (const EnumDecl::Item& item : en->items) {
    int64_t v = item.value ? ToInt(Eval(*item.value)) : next;
    if (SameWord(item.name, e.text)) {
      *result = Val(IntResult(v));
      return true;
    }
    next = v + 1;
  }
  // The enum is known by now, so a missing item is a fault; returning false would send the caller
  // looking for some other kind of member.
  throw RuntimeError(line_, "Enum " + en->name + " has no value named " + e.text);
}

bool Interpreter::ScalarCast(const Expr& callee, const std::vector<const Expr*>& args, Val* result) {
  if (callee.kind != Expr::Kind::Name) return false;
  // The second argument of CType is read as a type name and never evaluated.
  if (SameWord(callee.text, "ctype") && args.size() == 2 && args[1]->kind == Expr::Kind::Name) {
    Val v = Eval(*args[0]);
    TypeRef to{args[1]->text, false};
    if (ScalarOf(to.name) == Scalar::Object && !IsEnumType(to.name)) {
      std::optional<bool> fits = ScriptIsA(v, to.name);
      // Nil passes for any class. A class or interface of the script is judged by ScriptIsA, a
      // class of the host by the host, and a name that neither knows lets the value through.
      bool ok = v.v.IsNil() || (fits ? *fits
                                     : !host_.FindClass(to.name) ||
                                           (v.v.kind() == Kind::Object && host_.IsA(v.v.object(), to.name)));
      if (!ok) Raise("IllegalCastException", TypeName(v) + " is not a " + to.name);
      *result = v;
      return true;
    }
    *result = Coerce(std::move(v), to);
    return true;
  }
  // A numeric type's name called with one argument converts it, unless a variable has that name:
  // the parentheses then belong to the variable.
  if (args.size() != 1 || !IsNumericScalar(ScalarOf(callee.text)) || Lookup(callee.text)) return false;
  *result = Coerce(Eval(*args[0]), TypeRef{callee.text, false});
  return true;
}

}  // namespace script
