// The entries the resolver answers, one plain function each, and the table that names them.
#include <CoreFoundation/CoreFoundation.h>
#include <sim/text.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace host {

namespace {

// Implements the functions that plugin code looks up by name and calls through plain pointers:
// object and string references, arrays, properties, Variants, methods, events and text conversion.
// InstallEntries puts them into two tables, `entries` by function name and `globals` by normalised
// declaration. The functions reach the current host through H() and answer null, zero or nothing
// when there is none. Handles come from outside, so they are looked up with Live or LiveString
// before their memory is read. String locks and handed-out text blocks are also counted, so each
// must be given back through its matching entry.
Host::Impl* H() { return Current(); }

void RegisterPluginVersion(int32_t version) {
  if (H()) H()->pluginVersion = version;
}
double REALGetRBVersion() { return H() && H()->options.version ? *H()->options.version : 0.0; }
RBBoolean REALinRuntime() { return H() && H()->options.inRuntime ? 1 : 0; }
// False marks a plugin's class; the host's own classes, such as Dictionary, are registered with
// true.
void PluginRegisterClass(REALclassDefinition* definition) {
  if (H()) H()->Register(definition, false);
}

// The Array class is refused just as an unknown name is: an array needs an element type, which
// this entry has no way to receive. RuntimeArrayCreateSingleDimBoundedArray takes one.
REALobject PluginNewInstance(const char* className) {
  Host::Impl* h = H();
  if (!h || !className) return nullptr;
  Class* c = h->Find(className);
  if (!c || c->special == Special::Array) return nullptr;
  return h->Create(c);
}

// Takes one reference, which REALUnlockObject gives back. Null is ignored without a fault; a
// handle the host does not know is a fault, and nothing is retained.
void REALLockObject(REALobject o) {
  Host::Impl* h = H();
  if (!h || !o) return;
  if (!h->Live(o)) return h->Fault("REALLockObject: unknown or freed object");
  h->Retain(o);
}
void REALUnlockObject(REALobject o) {
  if (Host::Impl* h = H()) h->Release(o, "REALUnlockObject");
}

// Three counts rise together: the reference that keeps the string alive, the string's own locks,
// and the host's total over its strings. REALUnlockString has to lower the same three, or the
// total no longer matches the strings.
void REALLockString(REALstring s) {
  Host::Impl* h = H();
  if (!h || !s) return;
  if (!h->LiveString(s)) return h->Fault("REALLockString: unknown or freed string");
  auto* hs = reinterpret_cast<HostString*>(s);
  ++hs->refCount;
  ++hs->locks;
  ++h->stringLocks;
}
// The lock and the reference it ends are let go of together.
void REALUnlockString(REALstring s) {
  Host::Impl* h = H();
  if (!h || !s) return;
  if (!h->LiveString(s)) return h->StringFault("REALUnlockString");
  auto* hs = reinterpret_cast<HostString*>(s);
  // A string with no lock left still loses a reference below. So a reference obtained another way,
  // such as the one REALGetPropValueString hands over, can be ended here without either lock count
  // going below zero.
  if (hs->locks > 0) {
    --hs->locks;
    --h->stringLocks;
  }
  // This comes last because the reference may be the final one, after which the record must not be
  // touched.
  h->DropString(s);
}

// ---------------------------------------------------------------------------------------
// Arrays: one insert, set and get procedure per element kind.

template <typename V>
void InsertProc(REALarray a, int32_t index, V v) {
  // SlotOf places the value in the leading bytes and zeroes the rest, so one Insert serves all
  // element widths. An int32_t 7 fills the first four bytes.
  if (Host::Impl* h = H()) h->Insert(a, index, SlotOf(v), "array insert");
}
// The value comes before the index here, the reverse of InsertProc. A caller that casts the
// procedure to the wrong order would swap the two for an integer array without any complaint from
// the compiler.
template <typename V>
void SetProc(REALarray a, V v, int32_t index) {
  if (Host::Impl* h = H()) h->SetElement(a, index, SlotOf(v), "array set");
}
// Copies the slot's leading bytes back out, the mirror of SlotOf. Without a host the answer is the
// zero of the element type, which a caller cannot tell from a stored zero.
template <typename V>
V GetProc(REALarray a, int32_t index) {
  V v{};
  Host::Impl* h = H();
  if (!h) return v;
  Slot s = h->GetElement(a, index, "array get");
  std::memcpy(&v, &s, sizeof v);
  return v;
}

// Answers 0 when there is no host or no such array. The element codes handled in the three
// switches below must therefore not include 0, or a failed lookup would answer a procedure.
int32_t ElementTypeOf(REALarray a, const char* who) {
  ArrayData* d = H() ? H()->Array(a, who) : nullptr;
  return d ? d->elementType : 0;
}

// The procedure answered has its element's own type; the entry's answer is typed as an
// object array's, and a caller of another kind casts it to its element's type.
template <typename Proc, typename F>
Proc As(F* f) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(f));  // through void*, as a caller casts it back
}

// The element type is read once, when the procedure is fetched. The procedure takes the array as
// an argument again, so it is bound to an element type and not to this array. An element type
// without a case answers null, which the caller has to test before calling.
RuntimeArrayInsertProc RuntimeArrayDirectGetInsertProc(REALarray a) {
  using P = RuntimeArrayInsertProc;
  switch (ElementTypeOf(a, "RuntimeArrayDirectGetInsertProc")) {
    case kArrayInt32:
      return As<P>(&InsertProc<int32_t>);
    case kArrayInt64:
      return As<P>(&InsertProc<int64_t>);
    case kArraySingle:
      return As<P>(&InsertProc<float>);
    case kArrayDouble:
      return As<P>(&InsertProc<double>);
    case kArrayBoolean:
      return As<P>(&InsertProc<RBBoolean>);
    case kArrayString:
      return As<P>(&InsertProc<REALstring>);
    // Date elements are object handles, so they share the object procedure here and in the two
    // switches below.
    case kArrayObject:
    case kArrayDate:
      return As<P>(&InsertProc<REALobject>);
    default:
      return nullptr;
  }
}
RuntimeArraySetProc RuntimeArrayDirectGetSetProc(REALarray a) {
  using P = RuntimeArraySetProc;
  switch (ElementTypeOf(a, "RuntimeArrayDirectGetSetProc")) {
    case kArrayInt32:
      return As<P>(&SetProc<int32_t>);
    case kArrayInt64:
      return As<P>(&SetProc<int64_t>);
    case kArraySingle:
      return As<P>(&SetProc<float>);
    case kArrayDouble:
      return As<P>(&SetProc<double>);
    case kArrayBoolean:
      return As<P>(&SetProc<RBBoolean>);
    case kArrayString:
      return As<P>(&SetProc<REALstring>);
    case kArrayObject:
    case kArrayDate:
      return As<P>(&SetProc<REALobject>);
    default:
      return nullptr;
  }
}
// Answered as a bare pointer because the result type differs by element: the caller casts it to V
// (*)(REALarray, int32_t), with V the element's type.
void* RuntimeArrayDirectGetGetProc(REALarray a) {
  switch (ElementTypeOf(a, "RuntimeArrayDirectGetGetProc")) {
    case kArrayInt32:
      return reinterpret_cast<void*>(&GetProc<int32_t>);
    case kArrayInt64:
      return reinterpret_cast<void*>(&GetProc<int64_t>);
    case kArraySingle:
      return reinterpret_cast<void*>(&GetProc<float>);
    case kArrayDouble:
      return reinterpret_cast<void*>(&GetProc<double>);
    case kArrayBoolean:
      return reinterpret_cast<void*>(&GetProc<RBBoolean>);
    case kArrayString:
      return reinterpret_cast<void*>(&GetProc<REALstring>);
    case kArrayObject:
    case kArrayDate:
      return reinterpret_cast<void*>(&GetProc<REALobject>);
    default:
      return nullptr;
  }
}
REALarray RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int32_t upperBound) {
  return H() ? H()->NewArray(elementType, upperBound) : nullptr;
}
// The last valid index, not the count: three elements answer 2 and an empty array -1. An array
// that cannot be found also answers -1, so the result alone does not tell the two apart.
int32_t RuntimeUBound(REALarray a) {
  ArrayData* d = H() ? H()->Array(a, "RuntimeUBound") : nullptr;
  return d ? d->count - 1 : -1;
}

// ---------------------------------------------------------------------------------------
// Properties by name.

bool Numeric(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::String:
    case Value::Kind::Object:
    case Value::Kind::Ptr:
      return false;
    default:
      return true;
  }
}

// The shared path of the numeric getters. `read` converts from whatever numeric kind the property
// has, so a property holding a double can be read as an integer. `out` is written only on success;
// after a 0 the caller's variable keeps its old content. An unknown object answers 0 here without
// a fault.
template <typename V>
RBBoolean GetNumber(REALobject o, const char* name, V* out, V (*read)(const Value&)) {
  Host::Impl* h = H();
  if (!h || !name || !out || !h->Live(o)) return 0;
  CallResult r = h->GetLiveProperty(o, name);
  if (!r.ok() || !Numeric(r.value)) return 0;
  *out = read(r.value);
  return 1;
}
RBBoolean REALGetPropValueInt(REALobject o, const char* name, int32_t* v) {
  return GetNumber<int32_t>(o, name, v, [](const Value& x) { return x.AsInt(); });
}
RBBoolean REALGetPropValueInt64(REALobject o, const char* name, int64_t* v) {
  return GetNumber<int64_t>(o, name, v, [](const Value& x) { return x.AsInt64(); });
}
RBBoolean REALGetPropValueSingle(REALobject o, const char* name, float* v) {
  return GetNumber<float>(o, name, v, [](const Value& x) { return static_cast<float>(x.AsDouble()); });
}
RBBoolean REALGetPropValueDouble(REALobject o, const char* name, double* v) {
  return GetNumber<double>(o, name, v, [](const Value& x) { return x.AsDouble(); });
}
// Only a string or nil is accepted: a number is refused, not turned into text. As with the numeric
// getters, `v` is left alone on failure.
RBBoolean REALGetPropValueString(REALobject o, const char* name, REALstring* v) {
  Host::Impl* h = H();
  if (!h || !name || !v || !h->Live(o)) return 0;
  CallResult r = h->GetLiveProperty(o, name);
  if (!r.ok() || (r.value.kind() != Value::Kind::String && r.value.kind() != Value::Kind::Nil)) return 0;
  *v = static_cast<REALstring>(r.value.Detach());  // the caller's reference
  return 1;
}
// The shared path of the setters. A missing host, null name, unknown object and refused assignment
// all answer the same 0.
RBBoolean SetProperty(REALobject o, const char* name, const Value& v) {
  Host::Impl* h = H();
  if (!h || !name || !h->Live(o)) return 0;
  return h->SetLiveProperty(o, name, v).ok() ? 1 : 0;
}
RBBoolean REALSetPropValueInt(REALobject o, const char* name, int32_t v) {
  return SetProperty(o, name, Value::Int(v));
}
RBBoolean REALSetPropValueInt64(REALobject o, const char* name, int64_t v) {
  return SetProperty(o, name, Value::Int64(v));
}
RBBoolean REALSetPropValueDouble(REALobject o, const char* name, double v) {
  return SetProperty(o, name, Value::Double(v));
}
RBBoolean REALSetPropValueString(REALobject o, const char* name, REALstring v) {
  // The string is checked before a Value is made from it, since that would work on a freed record.
  // Null passes the check and goes on as a null string.
  if (v && H() && !H()->LiveString(v)) {
    H()->Fault("REALSetPropValueString: unknown or freed string");
    return 0;
  }
  return SetProperty(o, name, Value::RetainString(v));
}

// ---------------------------------------------------------------------------------------
// Variants.

REALobject StringToVariant(REALstring s) {
  Host::Impl* h = H();
  if (!h) return nullptr;
  // A null string is boxed as an empty UTF-8 string, so the Variant has the string type and is not
  // nil. The flag is true for this string, which was just made here and has no other holder, and
  // false below for the caller's own.
  if (!s) return h->BoxString(h->NewString("", 0, 0x08000100), true);
  if (!h->LiveString(s)) {
    h->Fault("StringToVariant: unknown or freed string");
    return nullptr;
  }
  return h->BoxString(s, false);
}
// Scalars go straight into a new Variant, with no Value between.
REALobject Int32ToVariant(int32_t v) { return H() ? H()->NewVariant(kVarInt32, SlotOf(v)) : nullptr; }
REALobject Int64ToVariant(int64_t v) { return H() ? H()->NewVariant(kVarInt64, SlotOf(v)) : nullptr; }
REALobject DoubleToVariant(double v) { return H() ? H()->NewVariant(kVarDouble, SlotOf(v)) : nullptr; }
// Any nonzero byte becomes 1, and the value is widened to 32 bits because VariantToInt32 reads a
// boolean's whole word. An argument of 5 is stored as 1.
REALobject BooleanToVariant(RBBoolean v) {
  return H() ? H()->NewVariant(kVarBoolean, SlotOf<int32_t>(v != 0 ? 1 : 0)) : nullptr;
}
REALobject SingleToVariant(float v) { return H() ? H()->NewVariant(kVarSingle, SlotOf(v)) : nullptr; }
REALobject ColorToVariant(uint32_t v) { return H() ? H()->NewVariant(kVarColor, SlotOf(v)) : nullptr; }

// The data of a live handle when it is a Variant holding one of these type codes, else null:
// a number read as its own kind needs no Value.
const VariantData* Holding(REALobject live, int32_t type, int32_t alsoType) {
  // Reads the object's class straight away, so the caller must have checked the handle with Live.
  // A caller interested in one type code passes it twice.
  if (Host::Impl::ClassOfObject(live)->special != Special::Variant) return nullptr;
  const VariantData* d = VariantOf(live);
  return d->type == type || d->type == alsoType ? d : nullptr;
}
// A boolean answers its whole word, as the host keeps it.
int32_t VariantToInt32(REALobject v) {
  Host::Impl* h = H();
  if (!h || !h->Live(v)) return 0;
  if (const VariantData* d = Holding(v, kVarInt32, kVarBoolean)) return d->value.i32;
  // Other contents, and objects that are not Variants, go through a Value, which does the
  // conversion.
  return h->UnboxLive(v).AsInt();
}
int64_t VariantToInt64(REALobject v) {
  Host::Impl* h = H();
  if (!h || !h->Live(v)) return 0;
  if (const VariantData* d = Holding(v, kVarInt64, kVarInt64)) return d->value.i64;
  // Read through the 32-bit member so that the sign is extended. The upper half of such a slot is
  // zero, so reading -1 through the 64-bit member would give 4294967295.
  if (const VariantData* d = Holding(v, kVarInt32, kVarInt32)) return d->value.i32;
  return h->UnboxLive(v).AsInt64();
}
float VariantToSingle(REALobject v) {
  Host::Impl* h = H();
  if (!h || !h->Live(v)) return 0;
  if (const VariantData* d = Holding(v, kVarSingle, kVarSingle)) return d->value.f;
  return static_cast<float>(h->UnboxLive(v).AsDouble());
}
double VariantToDouble(REALobject v) {
  Host::Impl* h = H();
  if (!h || !h->Live(v)) return 0;
  // A Currency Variant keeps its number in the slot's double as well, so both types take the short
  // path.
  if (const VariantData* d = Holding(v, kVarDouble, kVarCurrency)) return d->value.d;
  return h->UnboxLive(v).AsDouble();
}
REALstring VariantToString(REALobject v) {
  Host::Impl* h = H();
  if (!h || !h->Live(v)) return nullptr;
  if (const VariantData* d = Holding(v, kVarString, kVarString)) {
    // Its own string, with a reference taken as a Value would take it.
    auto* s = static_cast<REALstring>(d->value.p);
    if (h->LiveString(s)) h->RetainString(s);
    return s;
  }
  // Reached by Variants of other types and by objects that are not Variants. A string passes its
  // reference to the caller, and a number is written out as text in a new string. Objects and nil
  // have no text and answer null, as an unknown handle does.
  Value c = h->UnboxLive(v);
  if (c.kind() == Value::Kind::String) return static_cast<REALstring>(c.Detach());
  if (c.kind() == Value::Kind::Object || c.kind() == Value::Kind::Nil) return nullptr;
  return static_cast<REALstring>(Value::Str(c.AsString()).Detach());
}

// ---------------------------------------------------------------------------------------
// Methods, classes, MemoryBlocks, exceptions, events.

void* REALLoadGlobalMethod(const char* /*module*/, const char* declaration) {
  if (!H() || !declaration) return nullptr;
  // Normalising the caller's text the same way as the table's keys makes case and spacing
  // irrelevant: "LenB( s As String ) As Integer" finds the entry for LenB. Parameter and type
  // names still have to agree.
  auto it = H()->globals.find(NormalizeDeclaration(declaration));
  return it == H()->globals.end() ? nullptr : it->second;
}
void* REALLoadObjectMethod(REALobject o, const char* declaration) {
  Host::Impl* h = H();
  if (!h) return nullptr;
  // Recorded before the lookup, so a declaration that is not found is recorded too.
  h->methodLoads.Add(declaration);
  return h->LoadMethod(o, declaration);
}
// The reference is the host's own Class pointer under another type. RuntimeObjectIsa casts it back
// without checking it, so it must be given only references that came from here.
REALclassRef pluginObjectType(const char* name) {
  Host::Impl* h = H();
  return h && name ? reinterpret_cast<REALclassRef>(h->Find(name)) : nullptr;
}
RBBoolean RuntimeObjectIsa(REALobject o, REALclassRef ref) {
  if (!H() || !o || !ref) return 0;
  if (!H()->Live(o)) {
    H()->Fault("RuntimeObjectIsa: unknown or freed object");
    return 0;
  }
  return H()->IsA(o, reinterpret_cast<Class*>(ref)) ? 1 : 0;
}

// Finds the instance data behind the two MemoryBlock entries. A null handle or an object of
// another class answers null quietly; only a handle the host does not know is a fault.
unsigned char* BlockData(REALobject mb, const char* who) {
  if (!H() || !mb) return nullptr;
  if (!H()->Live(mb)) {
    H()->Fault(std::string(who) + ": unknown or freed object");
    return nullptr;
  }
  Class* c = Host::Impl::ClassOfObject(mb);
  if (c->special != Special::MemoryBlock) return nullptr;
  // Climbs to the topmost class. For an object of a class derived from MemoryBlock, the data
  // wanted belongs to that base and not to the derived class.
  for (; c->super; c = c->super) {
  }
  return Host::Impl::DataFor(mb, c);
}
void* memoryBlockGetPtr(REALobject mb) {
  unsigned char* d = BlockData(mb, "memoryBlockGetPtr");
  return d ? *reinterpret_cast<void**>(d) : nullptr;
}
int32_t memoryBlockGetSize(REALobject mb) {
  unsigned char* d = BlockData(mb, "memoryBlockGetSize");
  return d ? *reinterpret_cast<int32_t*>(d + 4) : 0;
}

void RuntimeRaiseException(REALobject e) {
  if (H()) H()->Raise(e);
}

void* GetEventInstance(REALobject o, uintptr_t token) {
  // Off the main thread the answer is null, as if no handler existed, and the object is not looked
  // at.
  if (!H() || !o || !H()->OnMainThread()) return nullptr;
  if (!H()->Live(o)) {
    H()->Fault("GetEventInstance: unknown or freed object");  // a real host reads freed memory here
    return nullptr;
  }
  // The key is the object together with the token, so two objects can have different handlers for
  // the same event. Null means that this object has none.
  auto it = H()->handlers.find({o, token});
  return it == H()->handlers.end() ? nullptr : it->second->code;
}

// ---------------------------------------------------------------------------------------
// Strings.

REALstring REALBuildString(const char* bytes, int32_t length) {
  Host::Impl* h = H();
  if (!h) return nullptr;
  // A negative length means the bytes end at the first zero byte: "abc" with -1 gives 3. A length
  // of zero or more is taken as it stands, so text with zero bytes inside needs its real length.
  // Null bytes with a negative length count as empty.
  size_t n = length < 0 ? (bytes ? std::strlen(bytes) : 0) : static_cast<size_t>(length);
  return h->NewString(bytes, n, 0xFFFF);  // no known encoding until one is set
}
// The record of a live string, or null (a fault for one the host does not know).
HostString* StringRecord(REALstring s, const char* who) {
  Host::Impl* h = H();
  if (!h || !s) return nullptr;
  if (!h->LiveString(s)) {
    h->StringFault(who);
    return nullptr;
  }
  return reinterpret_cast<HostString*>(s);
}
// Changes only the label; the bytes stay as they are. The record is shared, so everyone who holds
// this string sees the new encoding. REALConvertString is the entry that converts bytes.
void REALSetStringEncoding(REALstring s, uint32_t encoding) {
  if (HostString* r = StringRecord(s, "REALSetStringEncoding")) r->encoding = encoding;
}
// A null or unknown string answers 0xFFFF, the same as a string whose encoding has not been set.
uint32_t REALGetStringEncoding(REALstring s) {
  HostString* r = StringRecord(s, "REALGetStringEncoding");
  return r ? r->encoding : 0xFFFF;
}
// Points into the string's own storage, where the text begins at the second byte. No reference is
// taken, so the pointer is good only while the caller keeps the string alive.
const char* StringGetCString(REALstring s) {
  HostString* r = StringRecord(s, "StringGetCString");
  return r ? reinterpret_cast<const char*>(r->storage + 1) : nullptr;
}
int32_t LenB(REALstring s) {
  HostString* r = StringRecord(s, "LenB");
  return r ? r->length : 0;
}

// Lets PluginDisposeStringData recognise its own blocks, so that a foreign pointer or a block
// already disposed of is reported and never passed to free.
std::unordered_set<const void*>& DataBlocks() {
  static std::unordered_set<const void*> blocks;  // copies handed out, across hosts
  return blocks;
}

// The text of a live string in another encoding: in place when its bytes serve as they are,
// else converted into `converted`. Nullopt when the text has no form in that encoding.
std::optional<std::string_view> TextIn(const HostString* r, uint32_t encoding,
                                       std::optional<std::string>& converted) {
  // The view answered points either into the string or into `converted`. That is why the caller
  // supplies `converted`: it must outlive the view, as must the string.
  std::string_view text = TextOf(r);
  if (SameBytes(r->encoding, encoding)) return text;
  converted = sim::ConvertText(text, r->encoding, encoding);
  if (!converted) return std::nullopt;
  return std::string_view(*converted);
}

// Hands out a copy that no longer depends on the string. The caller must return it through
// PluginDisposeStringData, which removes it from the set and the count. When the text has no form
// in the encoding asked for, the answer is 0 and `data` is untouched.
RBBoolean PluginGetStringData(REALstring s, uint32_t encoding, REALstringData* data) {
  HostString* r = StringRecord(s, "PluginGetStringData");
  if (!r || !data) return 0;
  std::optional<std::string> converted;
  std::optional<std::string_view> bytes = TextIn(r, encoding, converted);
  if (!bytes) return 0;
  auto* block = static_cast<char*>(std::malloc(bytes->size() + 4));
  std::memcpy(block, bytes->data(), bytes->size());
  std::memset(block + bytes->size(), 0, 4);  // a terminator of any character width
  data->data = block;
  // The length leaves out the terminator: five bytes of text take a block of nine and report 5.
  data->length = static_cast<uint32_t>(bytes->size());
  data->encoding = encoding;
  DataBlocks().insert(block);
  ++H()->stringData;
  return 1;
}
void PluginDisposeStringData(REALstringData* data) {
  if (!H() || !data || !data->data) return;
  // Erasing is also the test: it answers 0 for an address that is not in the set.
  if (!DataBlocks().erase(data->data)) {
    H()->Fault("PluginDisposeStringData: unknown or already disposed block");
    return;
  }
  std::free(const_cast<void*>(data->data));
  // With the pointer cleared, disposing of the same structure again returns early without a fault.
  data->data = nullptr;
  --H()->stringData;
}
REALstring REALConvertString(REALstring s, uint32_t encoding) {
  HostString* r = StringRecord(s, "REALConvertString");
  if (!r) return nullptr;
  std::optional<std::string> converted;
  std::optional<std::string_view> bytes = TextIn(r, encoding, converted);
  if (!bytes) return nullptr;
  // A new string is made even when the bytes needed no conversion, so changing its label does not
  // affect the source. 0xFFFF names no encoding, so a request for it keeps the source's own label.
  return H()->NewString(bytes->data(), bytes->size(), encoding == 0xFFFF ? r->encoding : encoding);
}

// The host's own CFString of a string, owned by the caller. A string whose encoding the
// host does not know has no CFString: the caller reads its bytes instead.
const void* REALGetStringCFString(REALstring s, RBBoolean) {
  HostString* r = StringRecord(s, "REALGetStringCFString");
  if (!r || r->encoding == 0xFFFF) return nullptr;
  std::string_view bytes = TextOf(s);
  // Follows CoreFoundation's Create rule: the caller releases the result. It is null when the
  // bytes are not valid in the string's encoding. The final false says that the bytes are not an
  // external representation, which could begin with a byte order mark.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), r->encoding, false);
}

int32_t VarTypeGlobal(REALobject v) {
  Host::Impl* h = H();
  return h ? h->VarType(v) : 0;
}

// An entry as the resolver answers it. The function must have its REALplugin.h type exactly,
// so an entry that drifts from the interface does not build.
template <typename Proc>
void* Entry(Proc f) {
  return reinterpret_cast<void*>(f);
}

// What the rule keeps out: the shape these entries had before they were typed.
template <typename Proc, typename F>
constexpr bool kEntryTakes = requires(F f) {
  Entry<Proc>(f);
};
// The accepted case gives the two refusals their meaning: were kEntryTakes false for everything,
// they would pass on their own. The refusals cover a wrong result type and an output pointer to
// the wrong integer width.
static_assert(kEntryTakes<RuntimeArrayDirectGetInsertProcProc, decltype(&RuntimeArrayDirectGetInsertProc)>);
static_assert(!kEntryTakes<RuntimeArrayDirectGetInsertProcProc, void* (*)(REALarray)>);
static_assert(!kEntryTakes<REALGetPropValueIntProc, RBBoolean (*)(REALobject, const char*, int64_t*)>);

}  // namespace

// clang-format off
#define QVJ_ENTRY(name) {#name, Entry<name##Proc>(&name)}
// clang-format on

void Host::Impl::InstallEntries() {
  // The macro derives three things from one name: the lookup key, the function and its pointer
  // type. REALLockObject becomes the key "REALLockObject" with Entry<REALLockObjectProc>. Renaming
  // a function therefore changes the name plugins must ask for, and a new entry needs a matching
  // Proc type.
  entries = {
      QVJ_ENTRY(RegisterPluginVersion),
      QVJ_ENTRY(REALGetRBVersion),
      QVJ_ENTRY(REALinRuntime),
      QVJ_ENTRY(PluginRegisterClass),
      QVJ_ENTRY(PluginNewInstance),
      QVJ_ENTRY(REALLockObject),
      QVJ_ENTRY(REALUnlockObject),
      QVJ_ENTRY(REALLockString),
      QVJ_ENTRY(REALUnlockString),
      QVJ_ENTRY(RuntimeArrayCreateSingleDimBoundedArray),
      QVJ_ENTRY(RuntimeArrayDirectGetInsertProc),
      QVJ_ENTRY(RuntimeArrayDirectGetSetProc),
      QVJ_ENTRY(RuntimeArrayDirectGetGetProc),
      QVJ_ENTRY(RuntimeUBound),
      QVJ_ENTRY(REALGetPropValueInt),
      QVJ_ENTRY(REALGetPropValueInt64),
      QVJ_ENTRY(REALGetPropValueSingle),
      QVJ_ENTRY(REALGetPropValueDouble),
      QVJ_ENTRY(REALGetPropValueString),
      QVJ_ENTRY(REALSetPropValueInt),
      QVJ_ENTRY(REALSetPropValueInt64),
      QVJ_ENTRY(REALSetPropValueDouble),
      QVJ_ENTRY(REALSetPropValueString),
      QVJ_ENTRY(StringToVariant),
      QVJ_ENTRY(Int32ToVariant),
      QVJ_ENTRY(Int64ToVariant),
      QVJ_ENTRY(DoubleToVariant),
      QVJ_ENTRY(BooleanToVariant),
      QVJ_ENTRY(SingleToVariant),
      QVJ_ENTRY(ColorToVariant),
      QVJ_ENTRY(VariantToInt32),
      QVJ_ENTRY(VariantToInt64),
      QVJ_ENTRY(VariantToSingle),
      QVJ_ENTRY(VariantToDouble),
      QVJ_ENTRY(VariantToString),
      QVJ_ENTRY(REALLoadGlobalMethod),
      QVJ_ENTRY(REALLoadObjectMethod),
      QVJ_ENTRY(pluginObjectType),
      QVJ_ENTRY(RuntimeObjectIsa),
      QVJ_ENTRY(memoryBlockGetPtr),
      QVJ_ENTRY(memoryBlockGetSize),
      QVJ_ENTRY(RuntimeRaiseException),
      QVJ_ENTRY(GetEventInstance),
      QVJ_ENTRY(REALBuildString),
      QVJ_ENTRY(REALSetStringEncoding),
      QVJ_ENTRY(REALGetStringEncoding),
      QVJ_ENTRY(PluginGetStringData),
      QVJ_ENTRY(PluginDisposeStringData),
      QVJ_ENTRY(StringGetCString),
      QVJ_ENTRY(REALConvertString),
      QVJ_ENTRY(REALGetStringCFString),
  };
  // The keys go through the same normalising as the lookup in REALLoadGlobalMethod. VarType has
  // two rows because Int32 and Integer remain different words after normalising; both lead to the
  // same function.
  globals = {
      {NormalizeDeclaration("LenB(s as string) as integer"), Entry<LenBProc>(&LenB)},
      {NormalizeDeclaration("VarType(value As Variant) As Int32"), Entry<VarTypeProc>(&VarTypeGlobal)},
      {NormalizeDeclaration("VarType(value As Variant) As Integer"), Entry<VarTypeProc>(&VarTypeGlobal)},
  };
}

#undef QVJ_ENTRY

}  // namespace host
