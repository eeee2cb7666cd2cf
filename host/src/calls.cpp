// Calls by declaration: overload choice, argument marshalling through libffi, properties,
// and event handlers made as ffi closures.
#include <host/calls.h>

#include <cstring>

#include "internal.h"

namespace host {

namespace {

using K = Value::Kind;

// Turns calls made with Values into native calls and back. CallMethod scores the overloads and
// passes the best to Invoke, which fills argument slots, calls through libffi and reads back the
// result, the byref arguments and the exception. Properties follow the same path through
// CallAccessor, unless the standard accessor lets the field be copied directly. In the other
// direction AddHandler builds a closure whose Trampoline turns native event arguments into Values.
// Each native call or accessor pushes a frame, where Raise leaves its exception, and pops it
// afterwards.
bool IsBox(const Host::Impl& h, const Value& v) {
  return v.kind() == K::Object && h.Live(v.object()) &&
         Host::Impl::ClassOfObject(v.object())->special == Special::Variant;
}

bool IsArray(const Host::Impl& h, const Value& v) {
  return v.kind() == K::Object && h.Live(v.object()) &&
         Host::Impl::ClassOfObject(v.object())->special == Special::Array;
}

WantKind WantOf(T t) {
  switch (t) {
    case T::Int8:
    case T::Int16:
    case T::Int32:
    case T::UInt8:
    case T::UInt16:
    case T::UInt32:
    case T::Int64:
    case T::UInt64:
      return WantKind::Integer;
    case T::Single:
    case T::Double:
      return WantKind::Float;
    case T::Boolean:
      return WantKind::Boolean;
    case T::Color:
      return WantKind::Color;
    case T::Ptr:
      return WantKind::Ptr;
    case T::String:
      return WantKind::String;
    case T::Variant:
      return WantKind::Variant;
    case T::Array:
      return WantKind::Array;
    case T::Object:
      return WantKind::Object;
    case T::Void:
      break;
  }
  return WantKind::Void;
}

// How well a value fits a parameter: -1 not at all, 1 by conversion, 2 as it is.
int Score(const Host::Impl& h, const TypeSpec& spec, const Value& v) {
  const WantKind want = WantOf(spec.t);
  ArgKind have = ArgKind::Nil;
  // Stays empty unless the parameter names a class the host knows; ScoreArgument then settles for
  // 1, as neither a match nor a mismatch is proven.
  std::optional<bool> fits;
  switch (v.kind()) {
    case K::Nil:
      break;
    case K::Integer:
    case K::Int64:
    case K::UInt32:
      have = ArgKind::Integer;
      break;
    case K::Single:
    case K::Double:
      have = ArgKind::Float;
      break;
    case K::Boolean:
      have = ArgKind::Boolean;
      break;
    case K::Color:
      have = ArgKind::Color;
      break;
    case K::Ptr:
      have = ArgKind::Ptr;
      break;
    case K::String:  // a nil string fits where Nil does, and a String parameter as a String
      have = v.IsNil() && want != WantKind::String ? ArgKind::Nil : ArgKind::String;
      break;
    case K::Object:
      if (v.IsNil()) break;  // a nil object fits as Nil does
      have = ArgKind::Object;
      // Asked only where the answer counts.
      if (want == WantKind::Array) {
        if (IsArray(h, v)) have = ArgKind::Array;
      } else if (want == WantKind::Object) {
        const Class* c = EqualsIgnoreCase(spec.className, "Object") ? nullptr : h.Find(spec.className);
        if (c) fits = h.IsA(v.object(), c);  // a class the host does not know: taken on trust
      } else if (want != WantKind::Ptr && IsBox(h, v)) {
        have = ArgKind::Variant;
      }
      break;
  }
  return ScoreArgument(want, have, fits);
}

// Fills `slot` for a by-value parameter; `keep` holds values made on the way (boxes,
// converted strings) until the call is over.
void Fill(Host::Impl& h, const TypeSpec& spec, const Value& v, Slot& slot, std::vector<Value>& keep) {
  // Clears the whole slot, so narrow values leave no stray upper bytes and a nil string stays a
  // null pointer.
  slot.i64 = 0;
  switch (spec.t) {
    case T::Int8:
      slot.i8 = static_cast<int8_t>(v.AsInt64());
      break;
    case T::Int16:
      slot.i16 = static_cast<int16_t>(v.AsInt64());
      break;
    case T::Int32:
      slot.i32 = v.AsInt();
      break;
    case T::UInt8:
      slot.u8 = static_cast<uint8_t>(v.AsInt64());
      break;
    case T::UInt16:
      slot.u16 = static_cast<uint16_t>(v.AsInt64());
      break;
    case T::UInt32:
    case T::Color:
      slot.u32 = v.AsUInt();
      break;
    case T::Int64:
    case T::UInt64:
      slot.i64 = v.AsInt64();
      break;
    case T::Single:
      slot.f = static_cast<float>(v.AsDouble());
      break;
    case T::Double:
      slot.d = v.AsDouble();
      break;
    case T::Boolean:
      slot.u8 = v.AsBool() ? 1 : 0;
      break;
    case T::Ptr:
      if (v.kind() == K::Object && h.Live(v.object())) {
        // A MemoryBlock passes its bytes.
        Class* c = Host::Impl::ClassOfObject(v.object());
        slot.p = c->special == Special::MemoryBlock
                     ? *reinterpret_cast<void**>(Host::Impl::DataFor(v.object(), c))
                     : v.object();
      } else {
        slot.p = v.AsPtr();
      }
      break;
    case T::String:
      if (v.kind() == K::String) {
        slot.p = v.string();
      } else if (!v.IsNil()) {
        keep.push_back(Value::Str(v.AsString()));
        slot.p = keep.back().string();
      }
      break;
    case T::Variant:
      // A Variant parameter is an object pointer, so objects and nil pass unchanged and only
      // scalars and strings need a box, which keep releases after the call.
      if (v.kind() == K::Object || v.IsNil()) {
        slot.p = v.object();
      } else {
        keep.push_back(Value::AdoptObject(h.Box(v)));
        slot.p = keep.back().object();
      }
      break;
    case T::Object:
    case T::Array:
      slot.p = v.object();
      break;
    case T::Void:
      break;
  }
}

// The types whose slot is a counted reference; as byref arguments they need an exchange of
// ownership that plain numbers do not.
bool IsHandleType(T t) { return t == T::String || t == T::Object || t == T::Variant || t == T::Array; }

// A call's scratch arrays of `n` value-initialised elements: on the stack for the usual few
// parameters, from the heap beyond.
template <class E, size_t N>
class Scratch {
 public:
  // Elements are built in place in raw storage, so the destructor ends them by hand and frees the
  // storage only if it came from the heap. With N of 8, eight elements use the local bytes and
  // nine are allocated.
  explicit Scratch(size_t n) : n_(n), p_(n > N ? static_cast<E*>(::operator new(n * sizeof(E))) : Local()) {
    for (size_t i = 0; i < n_; ++i) new (p_ + i) E();
  }
  // A copy would be wrong, since p_ may point into the object's own local_ bytes.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    for (size_t i = 0; i < n_; ++i) p_[i].~E();
    if (p_ != Local()) ::operator delete(p_);
  }
  E& operator[](size_t i) { return p_[i]; }
  E* data() { return p_; }

 private:
  E* Local() { return reinterpret_cast<E*>(local_); }
  size_t n_;
  E* p_;
  alignas(E) unsigned char local_[N * sizeof(E)];
};

}  // namespace

WantKind WantKindOf(std::string_view type, bool isArray) {
  return WantOf(TypeOf(std::string(type), isArray).t);
}

// Rates one argument: 2 fits as it is, 1 fits by conversion, -1 rules the overload out. For an
// integer argument an Integer parameter gives 2, a Double or a Variant 1, and a Boolean -1. Nil
// fits only pointers, strings, variants, arrays and objects, and then with 1.
int ScoreArgument(WantKind want, ArgKind have, std::optional<bool> fits) {
  using A = ArgKind;
  switch (want) {
    case WantKind::Integer:
      return have == A::Integer || have == A::Color ? 2 : have == A::Float || have == A::Variant ? 1 : -1;
    case WantKind::Float:
      return have == A::Float ? 2 : have == A::Integer || have == A::Color || have == A::Variant ? 1 : -1;
    case WantKind::Boolean:
      return have == A::Boolean ? 2 : have == A::Variant ? 1 : -1;
    case WantKind::Color:
      return have == A::Color ? 2 : have == A::Integer || have == A::Variant ? 1 : -1;
    case WantKind::Ptr:
      if (have == A::Ptr) return 2;
      return have == A::Nil || have == A::Integer || have == A::Object || have == A::Array ||
                     have == A::Variant
                 ? 1
                 : -1;
    case WantKind::String:
      return have == A::String ? 2 : have == A::Nil || have == A::Variant ? 1 : -1;
    case WantKind::Variant:
      return have == A::Variant ? 2 : 1;
    case WantKind::Array:
      if (have == A::Nil) return 1;
      if (have != A::Array) return -1;
      return fits.value_or(true) ? 2 : -1;
    case WantKind::Object:
      if (have == A::Nil) return 1;
      if (have != A::Object && have != A::Variant && have != A::Array) return -1;
      // Without knowledge of the class the argument is accepted, but ranks below an overload whose
      // class is known to match.
      if (!fits) return 1;
      return *fits ? 2 : -1;
    case WantKind::Void:
      break;
  }
  return -1;
}

// Makes a Value from a native slot. With adopt true the slot's reference becomes the Value's, as
// for a function's result; with false the Value takes one of its own because someone else keeps
// the slot's. Scalars ignore the flag. Both 64-bit types are read as signed.
Value FromSlot(const TypeSpec& spec, const Slot& s, bool adopt) {
  switch (spec.t) {
    case T::Void:
      return Value();
    case T::Int8:
      return Value::Int(s.i8);
    case T::Int16:
      return Value::Int(s.i16);
    case T::Int32:
      return Value::Int(s.i32);
    case T::UInt8:
      return Value::Int(s.u8);
    case T::UInt16:
      return Value::Int(s.u16);
    case T::UInt32:
      return Value::UInt(s.u32);
    case T::Int64:
    case T::UInt64:
      return Value::Int64(s.i64);
    case T::Single:
      return Value::Single(s.f);
    case T::Double:
      return Value::Double(s.d);
    case T::Boolean:
      return Value::Bool(s.u8 != 0);
    case T::Color:
      return Value::Color(s.u32);
    case T::Ptr:
      return Value::Ptr(s.p);
    case T::String:
      return adopt ? Value::AdoptString(static_cast<REALstring>(s.p))
                   : Value::RetainString(static_cast<REALstring>(s.p));
    case T::Object:
    case T::Variant:
    case T::Array:
      return adopt ? Value::AdoptObject(static_cast<REALobject>(s.p))
                   : Value::RetainObject(static_cast<REALobject>(s.p));
  }
  return Value();
}

// Calls one chosen overload. Refusals before the call are reported in result.error, while an
// exception raised during it goes into result.exception and leaves the return value and byref
// results in place. The scores were settled by CallMethod, so the arguments are converted here
// without another check.
CallResult Host::Impl::Invoke(const Class::Candidate& k, REALobject self, std::vector<Arg>& args) {
  CallResult result;
  const MethodInfo& m = *k.method;
  const Signature& sig = m.signature;
  if (!m.function) {
    result.error = "method " + sig.name + " has no function";
    return result;
  }
  if (!k.prepared) {
    result.error = "cannot prepare a call of " + sig.name;
    return result;
  }
  const size_t n = k.params.size();
  // An instance method receives the object as a hidden first argument, so its declared parameters
  // start at slot 1.
  const size_t first = k.instance ? 1 : 0;
  Scratch<Slot, 8> slots(n + first);
  Scratch<Slot, 8> refSlots(n);
  Scratch<Value, 8> temps(n);  // what a byref handle slot held before the call
  std::vector<Value> keep;     // values made on the way; slots hold their handles, not addresses
  Scratch<void*, 8> values(n + first);
  if (k.instance) {
    slots[0].p = self;
    values[0] = &slots[0];
  }
  for (size_t i = 0; i < n; ++i) {
    const TypeSpec& plain = k.params[i];
    const Value& v = args[i].ref ? *args[i].ref : args[i].value;
    // libffi takes the address of each argument. For a byref one the slot itself holds a pointer
    // to refSlots, so there is one more step to the value.
    values[first + i] = &slots[first + i];
    if (!sig.params[i].byRef) {
      Fill(*this, plain, v, slots[first + i], keep);
      continue;
    }
    if (IsHandleType(plain.t)) {
      // The slot holds a reference of its own, which the plug-in may give up and replace.
      temps[i] = (plain.t == T::Variant && !v.IsNil() && v.kind() != K::Object)  ? Value::AdoptObject(Box(v))
                 : (plain.t == T::String && !v.IsNil() && v.kind() != K::String) ? Value::Str(v.AsString())
                                                                                 : v;
      refSlots[i].i64 = 0;
      refSlots[i].p = temps[i].kind() == K::String ? static_cast<void*>(temps[i].string())
                                                   : static_cast<void*>(temps[i].object());
    } else {
      Fill(*this, plain, v, refSlots[i], keep);
    }
    slots[first + i].p = &refSlots[i];
  }
  Slot rv{};
  rv.i64 = 0;
  // Gives the call its own place for an exception, so nested calls do not overwrite each other's.
  // The exception must be read before the pop.
  frames.push_back({});
  ffi_call(&k.cif, reinterpret_cast<void (*)()>(m.function), &rv, values.data());
  REALobject raised = frames.back().exception;
  frames.pop_back();
  result.value = FromSlot(k.result, rv, true);

  for (size_t i = 0; i < n; ++i) {
    if (!sig.params[i].byRef) continue;
    const TypeSpec& plain = k.params[i];
    Value out;
    if (IsHandleType(plain.t)) {
      void* before = temps[i].kind() == K::String ? static_cast<void*>(temps[i].string())
                                                  : static_cast<void*>(temps[i].object());
      // An unchanged pointer means that temps still owns its reference. A different one means that
      // the callee released the old handle and stored a new one with a reference for the caller.
      if (refSlots[i].p != before) {
        // Detach drops the handle without releasing it; letting temps release it at the end would
        // count the same reference twice.
        temps[i].Detach();  // the plug-in gave that reference up
        out = FromSlot(plain, refSlots[i], true);
      } else {
        out = std::move(temps[i]);
      }
      // The caller gets the plain value out of a byref Variant, as it passed one in, and not the
      // box.
      if (plain.t == T::Variant && IsBox(*this, out)) out = UnboxLive(out.object());  // found live just now
    } else {
      out = FromSlot(plain, refSlots[i], false);
    }
    if (args[i].ref) *args[i].ref = std::move(out);
  }
  if (raised) {
    result.exception = Describe(raised);
    // Adopts the reference that Raise took for the frame, so it is released with the result.
    result.exception->object = Value::AdoptObject(raised);
  }
  return result;
}

// Picks the overload with the highest total score. For arguments 3 and 2.5, one taking Integer and
// Double scores 2 + 2, which beats 1 + 2 for two Doubles. On a tie the earlier candidate stays,
// because only a greater total replaces it.
CallResult Host::Impl::CallMethod(const Class* cls, REALobject self, bool shared, std::string_view name,
                                  std::vector<Arg>& args, bool constructor) {
  const Class::Candidate* best = nullptr;
  int bestScore = -1;
  auto named = cls->methodsNamed.find(name);
  if (named != cls->methodsNamed.end()) {
    for (const Class::Candidate& k : named->second) {
      // A shared call has no object to pass, so instance methods drop out, as do overloads with
      // another number of parameters.
      if ((k.instance && shared) || k.params.size() != args.size()) continue;
      int total = 0;
      // One unfit argument makes the total -1 and ends the loop. Without arguments the total is 0,
      // which still beats the starting -1.
      for (size_t i = 0; i < args.size() && total >= 0; ++i) {
        int s = Score(*this, k.params[i], args[i].ref ? *args[i].ref : args[i].value);
        total = s < 0 ? -1 : total + s;
      }
      if (total > bestScore) {
        best = &k;
        bestScore = total;
      }
    }
  }
  // A refusal's result is made only where there is one: a call's own comes from Invoke.
  if (!best) {
    CallResult result;
    result.error = "no method " + std::string(name) + " of " + cls->info.name + " takes these " +
                   std::to_string(args.size()) + " arguments";
    return result;
  }
  // Tested after the choice, so a private overload that fits best refuses the call even when a
  // public one would also fit. Constructor calls are exempt.
  if ((best->method->flags & REALScopePrivate) && !constructor) {
    CallResult result;
    result.error = cls->info.name + "." + best->method->signature.name + " is private";
    return result;
  }
  return Invoke(*best, self, args);
}

// Searches from the class upward, so a subclass's property hides one of the same name above it.
// The owner matters to callers: the index, the types and the data offset all belong to the
// declaring class.
const PropertyInfo* Host::Impl::FindProperty(const Class* c, std::string_view name,
                                             const Class** owner) const {
  for (; c; c = c->super) {
    for (const PropertyInfo& p : c->info.properties) {
      if (EqualsIgnoreCase(p.name, name)) {
        if (owner) *owner = c;
        return &p;
      }
    }
  }
  return nullptr;
}

namespace {

size_t FieldSize(const TypeSpec& spec) {
  ffi_type* t = FfiType(spec);
  // libffi gives its void type a size of 1, so void is mapped to 0 to keep a copy from touching
  // anything.
  return t == &ffi_type_void ? 0 : t->size;
}

// A property getter or setter call: (instance, param[, value]), through its interface.
Slot CallAccessor(Host::Impl& h, void* fn, ffi_cif& cif, REALobject self, uintptr_t param, const Slot* value,
                  REALobject* raised) {
  Slot selfSlot{}, paramSlot{}, rv{};
  selfSlot.p = self;
  paramSlot.u32 = static_cast<uint32_t>(param);
  void* values[3] = {&selfSlot, &paramSlot, const_cast<Slot*>(value)};
  rv.i64 = 0;
  h.frames.push_back({});
  ffi_call(&cif, reinterpret_cast<void (*)()>(fn), &rv, values);
  *raised = h.frames.back().exception;
  h.frames.pop_back();
  return rv;
}

}  // namespace

CallResult Host::Impl::GetProperty(REALobject self, std::string_view name) {
  if (!Live(self)) {
    CallResult result;
    result.error = "Get " + std::string(name) + ": not a live object";
    return result;
  }
  return GetLiveProperty(self, name);
}

CallResult Host::Impl::GetLiveProperty(REALobject self, std::string_view name) {
  CallResult result;
  const Class* owner = nullptr;
  const PropertyInfo* p = FindProperty(ClassOfObject(self), name, &owner);
  if (!p) {
    std::vector<Arg> none;
    // A name that is no property may still be a method without parameters, so reading it calls
    // that method.
    return CallMethod(ClassOfObject(self), self, false, name, none);  // a function without arguments
  }
  // The position in the owner's property list also indexes propertyTypes and propertyCalls, so
  // these lists must stay in step.
  const size_t index = static_cast<size_t>(p - owner->info.properties.data());
  const TypeSpec& spec = owner->propertyTypes[index];
  if (!p->getter) {
    result.error = "property " + p->name + " cannot be read";
    return result;
  }
  if (p->getter == REALstandardGetter) {
    Slot s{};
    s.i64 = 0;
    std::memcpy(&s, DataFor(self, owner) + p->param, FieldSize(spec));
    // The field keeps its reference, so the Value takes another. A getter's result further down is
    // adopted, because the getter already added one.
    result.value = FromSlot(spec, s, false);
    return result;
  }
  REALobject raised = nullptr;
  Slot rv = CallAccessor(*this, p->getter, owner->propertyCalls[index].get, self, p->param, nullptr, &raised);
  result.value = FromSlot(spec, rv, true);
  if (raised) {
    result.exception = Describe(raised);
    result.exception->object = Value::AdoptObject(raised);
  }
  return result;
}

CallResult Host::Impl::SetProperty(REALobject self, std::string_view name, const Value& value) {
  if (!Live(self)) {
    CallResult result;
    result.error = "Set " + std::string(name) + ": not a live object";
    return result;
  }
  return SetLiveProperty(self, name, value);
}

CallResult Host::Impl::SetLiveProperty(REALobject self, std::string_view name, const Value& value) {
  CallResult result;
  const Class* owner = nullptr;
  const PropertyInfo* p = FindProperty(ClassOfObject(self), name, &owner);
  if (!p) {
    std::vector<Arg> args{Arg(value)};
    return CallMethod(ClassOfObject(self), self, false, name, args);  // an Assigns method
  }
  if (!p->setter) {
    result.error = "property " + p->name + " is read-only";
    return result;
  }
  const size_t index = static_cast<size_t>(p - owner->info.properties.data());
  const TypeSpec& spec = owner->propertyTypes[index];
  // Checked before anything is converted or released, so a mismatch leaves the property as it was.
  int fit = Score(*this, spec, value);
  if (fit < 0) {
    result.error = "property " + p->name + " is " + p->type + ": type mismatch";
    return result;
  }
  // Holds converted strings and boxes until the field has taken its own reference or the setter
  // has returned.
  std::vector<Value> keep;
  Slot s{};
  Fill(*this, spec, value, s, keep);
  if (p->setter == REALstandardGetter) {  // the standard accessor writes the field
    unsigned char* at = DataFor(self, owner) + p->param;
    if (spec.t == T::String) {
      // The new value gains its reference before the old one loses its own, which keeps a string
      // alive when it is assigned to the field that already holds it.
      if (s.p) RetainString(static_cast<REALstring>(s.p));
      ReleaseString(*reinterpret_cast<REALstring*>(at), "property");
    } else if (spec.t == T::Object || spec.t == T::Variant || spec.t == T::Array) {
      if (s.p) Retain(static_cast<REALobject>(s.p));
      Release(*reinterpret_cast<REALobject*>(at), "property");
    }
    std::memcpy(at, &s, FieldSize(spec));
    return result;
  }
  REALobject raised = nullptr;
  CallAccessor(*this, p->setter, owner->propertyCalls[index].set, self, p->param, &s, &raised);
  if (raised) {
    result.exception = Describe(raised);
    result.exception->object = Value::AdoptObject(raised);
  }
  return result;
}

// Looks up a function by its declaration text, from the object's class upward, so the nearest
// class wins. Answers are remembered under the text exactly as asked, which saves normalising it
// again; a failed search is remembered as null too.
void* Host::Impl::LoadMethod(REALobject o, const char* declaration) {
  if (!declaration || !Live(o)) return nullptr;
  const Class* cls = ClassOfObject(o);
  std::string_view asked(declaration);
  if (auto known = cls->answered.find(asked); known != cls->answered.end()) return known->second;
  std::string wanted = NormalizeDeclaration(asked);
  void* found = nullptr;
  for (const Class* c = cls; c && !found; c = c->super) {
    auto it = c->loadable.find(wanted);
    if (it != c->loadable.end()) found = it->second;
  }
  // A full cache is emptied as a whole before the new answer goes in, which keeps it within the
  // bound without tracking age.
  if (cls->answered.size() >= Class::kAnsweredBound) cls->answered.clear();
  cls->answered.emplace(asked, found);
  return found;
}

// ---------------------------------------------------------------------------------------
// Events

Closure::~Closure() {
  // The closure's code memory comes from ffi_closure_alloc and must go back this way. It must not
  // happen while the code is running, which is why handlers are retired first.
  if (closure) ffi_closure_free(closure);
}

namespace {

// The native entry point of every event handler. It zeroes the result, collects the arguments as
// Values and runs the handler. The handler gets no way to set a result, so the event's caller
// receives zero.
void Trampoline(ffi_cif* cif, void* ret, void** args, void* user) {
  auto* c = static_cast<Closure*>(user);
  if (cif->rtype != &ffi_type_void)
    std::memset(ret, 0, cif->rtype->size < sizeof(ffi_arg) ? sizeof(ffi_arg) : cif->rtype->size);
  Host::Impl* h = Current();
  // Off the main thread the handler is not run, and the caller gets the zero result set above.
  if (h && !h->OnMainThread()) return;
  // Declared first, so it ends last: the closures retired meanwhile (this one among them)
  // are freed only once no handler runs.
  struct Delivery {
    Host::Impl* h;
    explicit Delivery(Host::Impl* host) : h(host) {
      if (h) ++h->deliveries;
    }
    ~Delivery() {
      // Only the outermost delivery frees. If a handler triggers a second event the count goes to
      // 2, and the inner end brings it back to 1 and leaves the retired closures alone.
      if (h && --h->deliveries == 0) {
        std::vector<std::unique_ptr<Closure>> freed;
        // The list is emptied before the closures are destroyed, so a handler retired by that
        // destruction goes into a fresh list and not one being cleared.
        freed.swap(h->retired);
      }
    }
  } delivery{h};
  std::vector<Value> values;
  values.reserve(c->params.size());
  for (size_t i = 0; i < c->params.size(); ++i) {
    // args[0] is the object that raised the event, so declared parameters start at 1. A byref
    // argument holds a pointer to the value; if that is null, the slot stays zero.
    void* at = args[i + 1];
    if (c->byRef[i]) at = *static_cast<void**>(at);
    Slot s = SlotOf(int64_t{0});
    if (at) std::memcpy(&s, at, c->sizes[i]);
    values.push_back(FromSlot(c->params[i], s, false));  // the caller keeps its references
  }
  // The handler may remove itself: its closure is retired then, not freed, so it stays whole
  // while it runs.
  if (c->handler) c->handler(values);
}

}  // namespace

// Finds the event by name from the object's class upward and installs the handler under the object
// and the event's token. An existing handler is replaced only after the new closure is ready, so a
// false result leaves it working.
bool Host::AddHandler(const Value& instance, std::string_view event, Handler handler) {
  Impl& h = *impl_;
  REALobject o = instance.object();
  if (!h.Live(o)) return false;
  const EventInfo* found = nullptr;
  for (const Class* c = Impl::ClassOfObject(o); c && !found; c = c->super) {
    for (const EventInfo& e : c->info.events) {
      if (EqualsIgnoreCase(e.signature.name, event)) {
        found = &e;
        break;
      }
    }
  }
  if (!found) return false;
  auto c = std::make_unique<Closure>();
  // The hidden first argument for the object, which Trampoline skips.
  c->types.push_back(&ffi_type_pointer);
  for (const Param& p : found->signature.params) {
    c->params.push_back(TypeOf(p.type, p.isArray));
    c->byRef.push_back(p.byRef);
    c->sizes.push_back(FieldSize(c->params.back()));
    c->types.push_back(p.byRef ? &ffi_type_pointer : FfiType(c->params.back()));
  }
  c->result = TypeOf(found->signature.returnType, found->signature.returnsArray);
  c->handler = std::move(handler);
  c->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &c->code));
  // From here on an early return is enough to clean up: the unique_ptr destroys the Closure, which
  // frees the closure memory.
  if (!c->closure) return false;
  // The prepared interface keeps a pointer to the types array, and the closure keeps pointers to
  // cif and to the Closure itself. The types must therefore be complete before this step and
  // unchanged after it. Moving the unique_ptr later is fine, because the Closure stays at its
  // address.
  if (ffi_prep_cif(&c->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(c->types.size()), FfiType(c->result),
                   c->types.data()) != FFI_OK ||
      ffi_prep_closure_loc(c->closure, &c->cif, Trampoline, c.get(), c->code) != FFI_OK) {
    return false;
  }
  auto old = h.handlers.find({o, found->token});
  // Retired and not destroyed, because this call may come from inside the old handler.
  if (old != h.handlers.end()) h.RetireHandler(old);
  h.handlers[{o, found->token}] = std::move(c);
  return true;
}

// Goes through the object's class and all those above it, and does nothing if no handler matches.
// The lookup is repeated for each event, so no iterator is used after its entry was retired.
void Host::RemoveHandler(const Value& instance, std::string_view event) {
  Impl& h = *impl_;
  REALobject o = instance.object();
  if (!h.Live(o)) return;
  for (const Class* c = Impl::ClassOfObject(o); c; c = c->super) {
    for (const EventInfo& e : c->info.events) {
      auto it = h.handlers.find({o, e.token});
      if (it != h.handlers.end() && EqualsIgnoreCase(e.signature.name, event)) h.RetireHandler(it);
    }
  }
}

}  // namespace host
