// Values as script code holds them: scalars, or handles owning one reference.
#include <cmath>
#include <cstdio>

#include "internal.h"

namespace host {

namespace {

// Handles may outlive their host (a test's Value dropped after the host): only a handle the
// current host still knows is touched.
void RetainHandle(Value::Kind k, void* p) {
  // A null handle, or any kind but String and Object, falls through untouched, so callers may pass
  // the raw union of a scalar.
  Host::Impl* h = Current();
  if (!h || !p) return;
  if (k == Value::Kind::String && h->LiveString(p)) h->RetainString(static_cast<REALstring>(p));
  if (k == Value::Kind::Object && h->Live(p)) h->Retain(static_cast<REALobject>(p));
}

// A Variant object's content, for the readers below; other values are themselves.
Value Content(const Value& v) {
  Host::Impl* h = Current();
  // A freed object skips the unboxing and comes back as an Object, which the readers answer with
  // 0, false or "".
  if (v.kind() == Value::Kind::Object && h && h->Live(v.object())) {
    Class* c = Host::Impl::ClassOfObject(v.object());
    if (c->special == Special::Variant) return h->UnboxLive(v.object());
  }
  return v;
}

}  // namespace

void Value::Retain() { RetainHandle(kind_, v_.p); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before the old content goes, so `other` may itself depend on something
    // this value keeps alive.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Gives up the one reference and ends as Nil, so a second call does nothing. A handle the host no
// longer knows is forgotten without a fault, since liveness is tested here and DropString or Drop
// is called directly.
void Value::Release() {
  if (HoldsHandle() && v_.p) {
    Host::Impl* h = Current();
    if (h && kind_ == Kind::String && h->LiveString(v_.p)) h->DropString(static_cast<REALstring>(v_.p));
    if (h && kind_ == Kind::Object && h->Live(v_.p)) h->Drop(static_cast<REALobject>(v_.p));
  }
  kind_ = Kind::Nil;
  v_.i = 0;
}

// Hands the reference to the caller, with no change to the count. A scalar is cleared as well, and
// gives null.
void* Value::Detach() {
  void* p = HoldsHandle() ? v_.p : nullptr;
  kind_ = Kind::Nil;
  v_.i = 0;
  return p;
}

Value Value::Str(std::string_view utf8) { return Bytes(utf8, 0x08000100); }
Value Value::Bytes(std::string_view bytes, uint32_t encoding) {
  Host::Impl* h = Current();
  if (!h) return Value();
  // NewString's block starts with a count of 1, and that is the reference adopted. When it returns
  // null the result is a String with a null handle, which IsNil reports as nil.
  return AdoptString(h->NewString(bytes.data(), bytes.size(), encoding));
}
// Takes over the caller's reference; the count stays as it is.
Value Value::AdoptString(REALstring s) {
  Value r;
  r.kind_ = Kind::String;
  r.v_.p = s;
  return r;
}
// Adds a reference for the new value, so the caller still owns its own.
Value Value::RetainString(REALstring s) {
  RetainHandle(Kind::String, s);
  return AdoptString(s);
}
Value Value::AdoptObject(REALobject o) {
  Value r;
  r.kind_ = Kind::Object;
  r.v_.p = o;
  return r;
}
Value Value::RetainObject(REALobject o) {
  RetainHandle(Kind::Object, o);
  return AdoptObject(o);
}

bool Value::IsNil() const { return kind_ == Kind::Nil || (HoldsHandle() && v_.p == nullptr); }

// Fractions round to nearest, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Infinities and
// NaN give 0.
int64_t Value::Int64Of() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Int64:
    case Kind::Boolean:
      return v_.i;
    case Kind::UInt32:
    case Kind::Color:
      // The mask keeps the value unsigned: 0xFFFFFFFF reads as 4294967295, not -1.
      return static_cast<int64_t>(v_.u & 0xFFFFFFFFu);
    case Kind::Single:
      return std::isfinite(v_.f) ? std::llround(v_.f) : 0;
    case Kind::Double:
      return std::isfinite(v_.d) ? std::llround(v_.d) : 0;
    case Kind::Ptr:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(v_.p));
    case Kind::String:
      // Reads leading digits only, so "12abc" gives 12, and "3.7" gives 3 where the Double 3.7
      // gives 4.
      return std::strtoll(AsString().c_str(), nullptr, 10);
    case Kind::Object: {
      Value c = Content(*this);
      // Content returns a plain object unchanged, so without this test the call would recurse for
      // ever.
      return c.kind() == Kind::Object ? 0 : c.AsInt64();
    }
    case Kind::Nil:
      return 0;
  }
  return 0;
}

// Keeps the low 32 bits: a UInt32 of 4294967295 comes out as -1.
int32_t Value::AsInt() const { return static_cast<int32_t>(AsInt64()); }
uint32_t Value::AsUInt() const { return static_cast<uint32_t>(AsInt64()); }

double Value::DoubleOf() const {
  switch (kind_) {
    case Kind::Single:
      return v_.f;
    case Kind::Double:
      return v_.d;
    case Kind::String:
      return std::strtod(AsString().c_str(), nullptr);
    case Kind::Object: {
      Value c = Content(*this);
      return c.kind() == Kind::Object ? 0.0 : c.AsDouble();
    }
    default:
      // Goes by way of the integer, so an Int64 beyond 2^53 may lose its lowest digits.
      return static_cast<double>(AsInt64());
  }
}

bool Value::BoolOf() const {
  if (kind_ == Kind::Object) {
    Value c = Content(*this);
    return c.kind() == Kind::Object ? false : c.AsBool();
  }
  // Tested before any rounding: 0.4 is true, though AsInt64 would make it 0.
  if (kind_ == Kind::Single || kind_ == Kind::Double) return AsDouble() != 0.0;
  return AsInt64() != 0;
}

// A handle comes back borrowed: no reference is added, and it stays good only while something else
// holds one.
void* Value::AsPtr() const {
  if (kind_ == Kind::Ptr || HoldsHandle()) return v_.p;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(AsInt64()));
}

std::string Value::AsString() const {
  char buf[64];
  switch (kind_) {
    case Kind::Nil:
      return "";
    case Kind::Integer:
    case Kind::Int64:
      return std::to_string(v_.i);
    case Kind::UInt32:
    case Kind::Color:
      return std::to_string(v_.u & 0xFFFFFFFFu);
    case Kind::Boolean:
      return v_.i ? "True" : "False";
    case Kind::Single:
      // Seven digits hide the noise of widening: 0.1f prints as "0.1", where fifteen would show
      // 0.100000001490116.
      std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v_.f));
      return buf;
    case Kind::Double:
      std::snprintf(buf, sizeof buf, "%.15g", v_.d);
      return buf;
    case Kind::Ptr:
      return std::to_string(reinterpret_cast<uintptr_t>(v_.p));
    case Kind::String: {
      // Utf8 answers "" for a string the host does not know, with the one live check.
      Host::Impl* h = Current();
      return h ? h->Utf8(static_cast<REALstring>(v_.p)) : "";
    }
    case Kind::Object: {
      Value c = Content(*this);
      return c.kind() == Kind::Object ? "" : c.AsString();
    }
  }
  return "";
}

REALstring Value::string() const { return kind_ == Kind::String ? static_cast<REALstring>(v_.p) : nullptr; }
// Borrowed, and null for other kinds, a Ptr included.
REALobject Value::object() const { return kind_ == Kind::Object ? static_cast<REALobject>(v_.p) : nullptr; }

}  // namespace host
