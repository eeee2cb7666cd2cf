// The host bridge: members found through the declarations the classes registered, calls
// by those declarations, and values on their way to and from the host.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "class_chain.h"
#include "interpreter.h"
#include "values.h"

namespace script {

using host::Value;

// ---------------------------------------------------------------------------------------
// Host members

const host::ClassInfo* Interpreter::ClassOfValue(const Val& v) const {
  if (v.IsArray() || v.v.kind() != Kind::Object || v.v.IsNil()) return nullptr;
  return host_.ClassOf(v.v.object());
}

Interpreter::MemberKind Interpreter::FindMember(const host::ClassInfo* cls, std::string_view name,
                                                bool shared) {
  return MemberOf(cls, name, shared).kind;
}

const Member& Interpreter::MemberOf(const host::ClassInfo* cls, std::string_view name, bool shared) {
  MembersByName& known = members_[shared ? 1 : 0][cls];
  auto it = known.find(name);
  if (it == known.end())
    it = known.emplace(std::string(name), script::FindMember(host_, cls, name, shared)).first;
  return it->second;
}

Val Interpreter::GetProperty(const Val& self, const host::ClassInfo* cls, const std::string& name) {
  host::CallResult r = Checked(host_.Get(self.v, name));
  const Member& m = MemberOf(cls, name, false);
  return FromHost(std::move(r.value), m.property && IsArrayType(m.property->type));
}

// A method of a host or plug-in class, by its registered declarations. Arguments that are
// variables, properties or elements go byref where the chosen declaration says so: the
// host writes the temporary, and the place is assigned from it afterwards.
Val Interpreter::CallHostMethod(const Val* self, const host::ClassInfo* cls, const std::string& name,
                                const std::vector<const Expr*>& args, const Val* assigned) {
  size_t count = args.size() + (assigned ? 1 : 0);
  const std::vector<const host::MethodInfo*>& overloads = MemberOf(cls, name, !self).overloads;
  auto byRefAt = [&](size_t i) {
    for (const host::MethodInfo* m : overloads)
      if (m->signature.params.size() == count && i < m->signature.params.size() &&
          m->signature.params[i].byRef)
        return true;
    return false;
  };
  bool returnsArray = false;
  for (const host::MethodInfo* m : overloads)
    if (m->signature.params.size() == count && m->signature.returnsArray) returnsArray = true;

  std::vector<Value> temps(args.size());
  std::vector<bool> isRef(args.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    Val v = Eval(*args[i]);
    bool array = v.IsArray();
    temps[i] = ToHost(v);
    const Expr& a = *args[i];
    isRef[i] = !array && byRefAt(i) &&
               (a.kind == Expr::Kind::Name || a.kind == Expr::Kind::Member || a.kind == Expr::Kind::Call);
  }
  std::vector<host::Arg> hostArgs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (isRef[i])
      hostArgs.push_back(host::Arg::ByRef(temps[i]));
    else
      hostArgs.emplace_back(temps[i]);
  }
  if (assigned) hostArgs.emplace_back(ToHost(*assigned));
  host::CallResult r = self ? host_.Call(self->v, name, std::move(hostArgs))
                            : host_.CallShared(cls->name, name, std::move(hostArgs));
  if (!r.exception && !r.error.empty() && !overloads.empty() && r.error.rfind("no method ", 0) == 0) {
    // What reaches here passed the checker as a Variant: say what it turned out to be, and
    // what the class declares.
    std::string given, declared;
    for (size_t i = 0; i < temps.size(); ++i) given += (i ? ", " : "") + TypeName(Val(temps[i]));
    for (const host::MethodInfo* m : overloads) declared += (declared.empty() ? "" : "; ") + m->declaration;
    r.error = "no declaration of " + cls->name + "." + name + " takes (" + given + "); declared: " + declared;
  }
  r = Checked(std::move(r));
  for (size_t i = 0; i < args.size(); ++i)
    if (isRef[i]) Assign(*args[i], Val(temps[i]));
  return FromHost(std::move(r.value), returnsArray);
}

Val Interpreter::FromHost(Value v, bool isArray) {
  if (!isArray) {
    // A Variant converts to what it holds wherever script code uses it, so it is opened here.
    const host::ClassInfo* cls = v.kind() == Kind::Object && !v.IsNil() ? host_.ClassOf(v.object()) : nullptr;
    if (cls && SameWord(cls->name, "Variant")) return FromHost(host_.Unbox(v), false);
    if (!cls || !SameWord(cls->name, "Array")) return Val(std::move(v));
  }
  if (v.IsNil()) return Val();
  auto arr = std::make_shared<Array>();
  arr->element.name = ElementTypeName(host_.VarType(v) & ~kVarArray);
  int32_t ub = host_.UBound(v);
  // Elements open as values do: a Variant to what it holds, an array to a script array.
  for (int32_t i = 0; i <= ub; ++i) arr->items.push_back(FromHost(host_.ArrayElement(v, i), false));
  Val out;
  out.array = std::move(arr);
  return out;
}

void Interpreter::RethrowPending() {
  if (pendingInterrupt_) {
    pendingInterrupt_ = false;
    pendingError_.reset();
    pendingThrown_.reset();
    throw Interrupted{line_};
  }
  if (pendingError_) {
    RuntimeError e = *pendingError_;
    pendingError_.reset();
    pendingThrown_.reset();
    throw e;
  }
  if (pendingThrown_) {
    Thrown t = std::move(*pendingThrown_);
    pendingThrown_.reset();
    throw t;
  }
}

host::CallResult Interpreter::Checked(host::CallResult r) {
  RethrowPending();  // an event handler run during the call raised
  if (r.exception) {
    Thrown t;
    t.className = r.exception->className;
    t.message = r.exception->message;
    t.object = Val(r.exception->object);
    t.line = line_;
    throw t;
  }
  if (!r.error.empty()) throw RuntimeError(line_, r.error);
  return r;
}

Value Interpreter::NewText(const std::string& text) {
  Value v = Value::Str(text);
  if (v.IsNil())
    Raise("OutOfMemoryException", "no memory for a string of " + std::to_string(text.size()) + " bytes");
  return v;
}

std::string Interpreter::Joined(const std::string& a, const std::string& b) {
  if (a.size() > kLongestText || b.size() > kLongestText - a.size())
    Raise("OutOfMemoryException", "a string longer than 64 MB");
  return a + b;
}

void Interpreter::RoomForElement(size_t count) {
  if (count >= kLongestArray) Raise("OutOfMemoryException", "an array of more than 10,000,000 elements");
}

[[noreturn]] void Interpreter::Raise(const std::string& className, const std::string& message) {
  Thrown t;
  t.className = className;
  t.message = message;
  t.line = line_;
  // A class the host lacks is raised as a RuntimeException object carrying its name.
  host::CallResult r = host_.New(host_.FindClass(className) ? className : "RuntimeException");
  if (r.ok() && !r.value.IsNil()) {
    host_.Set(r.value, "Message", Value::Str(message));
    t.object = Val(std::move(r.value));
  }
  throw t;
}

// ---------------------------------------------------------------------------------------
// Arrays

Value Interpreter::ToHost(const Val& v) {
  if (v.function)
    throw RuntimeError(line_, "AddressOf " + v.function->name + " cannot be handed to the host here");
  return v.IsArray() ? ToHostArray(v) : v.v;
}

Value Interpreter::ToHostArray(const Val& arr, int depth) {
  // An array that holds itself would never end.
  if (depth > 64) Raise("StackOverflowException", "arrays nested too deep to hand to the host");
  if (!arr.array->dims.empty())
    throw RuntimeError(line_, "an array of more than one dimension cannot be handed to the host");
  int32_t type = host::kArrayObject;
  switch (ScalarOf(arr.array->element)) {
    case Scalar::Integer:
      type = host::kArrayInt32;
      break;
    case Scalar::Int64:
    case Scalar::UInt32:
      type = host::kArrayInt64;
      break;
    case Scalar::Single:
      type = host::kArraySingle;
      break;
    case Scalar::Double:
      type = host::kArrayDouble;
      break;
    case Scalar::Boolean:
      type = host::kArrayBoolean;
      break;
    case Scalar::String:
      type = host::kArrayString;
      break;
    case Scalar::Object:
      if (SameWord(arr.array->element.name, "Date")) type = host::kArrayDate;
      break;
    default:
      break;  // Variant, Color, Ptr: elements as Variants
  }
  const auto& items = arr.array->items;
  Value out = host_.NewArray(type, static_cast<int32_t>(items.size()) - 1);
  for (size_t i = 0; i < items.size(); ++i) {
    const Val& item = items[i];
    Value element = item.IsArray() ? ToHostArray(item, depth + 1) : item.v;
    if (type == host::kArrayObject && element.kind() != Kind::Object && !element.IsNil())
      element = host_.Box(element);
    if (!host_.SetArrayElement(out, static_cast<int32_t>(i), element))
      Raise("TypeMismatchException",
            "element " + std::to_string(i) + " does not fit an array of " + arr.array->element.name);
  }
  return out;
}

}  // namespace script
