// The host's own classes, described by class records as a plug-in's are: exceptions,
// Variant, Date, MemoryBlock and the array class (Dictionary has a source of its own).
#include <cstdlib>
#include <cstring>
#include <optional>

#include "internal.h"

namespace host {

namespace {

// Defines the built-in classes as static records with plain accessor functions, and converts
// between Value and the Variant objects that plug-ins see. RegisterBuiltins hands the records to
// the host and marks the classes treated specially elsewhere. The accessors receive only an
// object, so they reach the host through this function. Box and Unbox are the two directions of
// the Variant conversion, while Raise and Describe do the same for exceptions: an error is
// recorded in the current call frame, not thrown, and is turned into an ExceptionInfo later.
Host::Impl* H() { return Current(); }

// ---------------------------------------------------------------------------------------
// RuntimeException and its subclasses: Message (a string) at 0, ErrorNumber at 4.

struct ExceptionData {
  // The exception owns one reference to this string, which ExceptionDestructor gives back.
  REALstring message;
  // The ErrorNumber record reads this field by the offset 4, which relies on a four-byte pointer
  // ahead of it. Moving a field means changing the record too.
  int32_t errorNumber;
};
ExceptionData* ExceptionOf(REALobject o) {
  return reinterpret_cast<ExceptionData*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}
// The caller gets a reference of its own, because GetLiveProperty adopts whatever a getter
// returns.
REALstring MessageGet(REALobject o, uintptr_t) {
  REALstring s = ExceptionOf(o)->message;
  if (s) H()->RetainString(s);
  return s;
}
void MessageSet(REALobject o, uintptr_t, REALstring s) {
  // Taken before the old message is released, so that setting a message to itself does not free it
  // in between.
  if (s) H()->RetainString(s);
  H()->ReleaseString(ExceptionOf(o)->message, "RuntimeException.Message");
  ExceptionOf(o)->message = s;
}
void ExceptionDestructor(REALobject o) {
  H()->ReleaseString(ExceptionOf(o)->message, "RuntimeException.Message");
  ExceptionOf(o)->message = nullptr;
}

// Message has functions of its own because it counts references. ErrorNumber uses
// REALstandardGetter as a marker on both sides: the property code sees it and copies the field at
// the given offset without a call.
REALproperty gExceptionProperties[] = {
    {nullptr, "Message", "String", 0, Fn(MessageGet), Fn(MessageSet), 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "ErrorNumber", "Integer", 0, REALstandardGetter, REALstandardGetter, 4, nullptr, 0, nullptr, 0,
     nullptr},
};

REALclassDefinition gRuntimeException = [] {
  REALclassDefinition d = BuiltinDefinition("RuntimeException", nullptr, sizeof(ExceptionData));
  d.destructor = Fn(ExceptionDestructor);
  d.properties = gExceptionProperties;
  d.propertyCount = 2;
  return d;
}();

// These add no data, so their data size is 0. Message and ErrorNumber are found by the walk up to
// RuntimeException, which they name as their super class.
REALclassDefinition gExceptionSubclasses[] = {
    BuiltinDefinition("NilObjectException", "RuntimeException", 0),
    BuiltinDefinition("PlatformNotSupportedException", "RuntimeException", 0),
    BuiltinDefinition("OutOfBoundsException", "RuntimeException", 0),
    BuiltinDefinition("TypeMismatchException", "RuntimeException", 0),
    BuiltinDefinition("UnsupportedOperationException", "RuntimeException", 0),
    BuiltinDefinition("KeyNotFoundException", "RuntimeException", 0),
    BuiltinDefinition("InvalidArgumentException", "RuntimeException", 0),
    BuiltinDefinition("OutOfMemoryException", "RuntimeException", 0),
    BuiltinDefinition("StackOverflowException", "RuntimeException", 0),
};

// ---------------------------------------------------------------------------------------
// Variant: a boxed scalar (VariantData).

void VariantDestructor(REALobject o) { H()->EndVariant(VariantOf(o)); }
int32_t VariantType(REALobject o, uintptr_t) { return H()->VarType(o); }
// Reads a boolean's stored word before any conversion. A Variant made by BoxAs from the integer 5
// with the boolean code gives 5 here, while BooleanValue gives 1.
int32_t VariantInt32(REALobject o, uintptr_t) {
  Host::Impl* h = H();
  if (!h->Live(o)) return 0;
  if (auto word = Host::Impl::BooleanWord(o)) return *word;  // a boolean's whole word
  return h->UnboxLive(o).AsInt();
}
int64_t VariantInt64(REALobject o, uintptr_t) { return H()->Unbox(o).AsInt64(); }
float VariantSingle(REALobject o, uintptr_t) { return static_cast<float>(H()->Unbox(o).AsDouble()); }
double VariantDouble(REALobject o, uintptr_t) { return H()->Unbox(o).AsDouble(); }
RBBoolean VariantBoolean(REALobject o, uintptr_t) { return H()->Unbox(o).AsBool() ? 1 : 0; }
REALstring VariantString(REALobject o, uintptr_t) {
  Value v = H()->Unbox(o);
  // A string Value already holds a reference, and Detach passes that one to the caller. Other
  // kinds are turned into text first, in a new string handed over the same way.
  if (v.kind() == Value::Kind::String) return static_cast<REALstring>(v.Detach());
  return static_cast<REALstring>(Value::Str(v.AsString()).Detach());
}

// No record has a setter, so SetLiveProperty refuses them all as read-only. Integer and Int32
// share one function, as do LongValue and Int64Value.
REALproperty gVariantProperties[] = {
    {nullptr, "Type", "Int32", 0, Fn(VariantType), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Int32Value", "Int32", 0, Fn(VariantInt32), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "IntegerValue", "Integer", 0, Fn(VariantInt32), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "LongValue", "Int64", 0, Fn(VariantInt64), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Int64Value", "Int64", 0, Fn(VariantInt64), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "SingleValue", "Single", 0, Fn(VariantSingle), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "DoubleValue", "Double", 0, Fn(VariantDouble), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "BooleanValue", "Boolean", 0, Fn(VariantBoolean), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "StringValue", "String", 0, Fn(VariantString), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
};
REALclassDefinition gVariant = [] {
  REALclassDefinition d = BuiltinDefinition("Variant", nullptr, sizeof(VariantData));
  d.destructor = Fn(VariantDestructor);
  d.properties = gVariantProperties;
  d.propertyCount = sizeof gVariantProperties / sizeof gVariantProperties[0];
  return d;
}();

// ---------------------------------------------------------------------------------------
// Date: six integer fields. A new Date is all zero (not the current time), so tests see
// exactly what was written.

REALproperty gDateProperties[] = {
    {nullptr, "Year", "Integer", 0, REALstandardGetter, REALstandardGetter, 0, nullptr, 0, nullptr, 0,
     nullptr},
    {nullptr, "Month", "Integer", 0, REALstandardGetter, REALstandardGetter, 4, nullptr, 0, nullptr, 0,
     nullptr},
    {nullptr, "Day", "Integer", 0, REALstandardGetter, REALstandardGetter, 8, nullptr, 0, nullptr, 0,
     nullptr},
    {nullptr, "Hour", "Integer", 0, REALstandardGetter, REALstandardGetter, 12, nullptr, 0, nullptr, 0,
     nullptr},
    {nullptr, "Minute", "Integer", 0, REALstandardGetter, REALstandardGetter, 16, nullptr, 0, nullptr, 0,
     nullptr},
    {nullptr, "Second", "Integer", 0, REALstandardGetter, REALstandardGetter, 20, nullptr, 0, nullptr, 0,
     nullptr},
};
REALclassDefinition gDate = [] {
  // 24 bytes are six four-byte fields, at the offsets 0 to 20 given in the records above.
  REALclassDefinition d = BuiltinDefinition("Date", nullptr, 24);
  d.properties = gDateProperties;
  d.propertyCount = 6;
  return d;
}();

// ---------------------------------------------------------------------------------------
// MemoryBlock: the bytes at 0, the size at 4. Made by PluginNewInstance it has no bytes at
// all (a null pointer); New MemoryBlock(0) has a pointer and size 0.

struct BlockData {
  // Must stay the first field: when a MemoryBlock is passed as a Ptr, Fill reads the pointer at
  // the start of the object's data.
  unsigned char* bytes;
  int32_t size;
};
BlockData* BlockOf(REALobject o) {
  return reinterpret_cast<BlockData*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}
// Moves the contents to a new zeroed block, even when the size stays the same, so addresses taken
// from the old one end here. A negative size counts as 0. Going from 4 to 8 bytes keeps the four
// and adds four zeros; going from 8 to 4 keeps the first four.
void BlockResize(REALobject o, int32_t size) {
  BlockData* b = BlockOf(o);
  if (size < 0) size = 0;
  // One byte more than asked makes size 0 a real allocation, so its pointer differs from the null
  // of a block that was never sized.
  auto* bytes = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!bytes) {
    // No memory for the size asked: the block keeps what it had.
    H()->Raise("OutOfMemoryException", "no memory for a MemoryBlock of " + std::to_string(size) + " bytes");
    return;
  }
  if (b->bytes) std::memcpy(bytes, b->bytes, static_cast<size_t>(std::min(size, b->size)));
  std::free(b->bytes);
  b->bytes = bytes;
  b->size = size;
}
void BlockConstructor(REALobject o, int32_t size) { BlockResize(o, size); }
void BlockDestructor(REALobject o) {
  std::free(BlockOf(o)->bytes);
  BlockOf(o)->bytes = nullptr;
}
int32_t BlockSizeGet(REALobject o, uintptr_t) { return BlockOf(o)->size; }
void BlockSizeSet(REALobject o, uintptr_t, int32_t size) { BlockResize(o, size); }

// Gives the address of width bytes at offset, or raises and returns null. Raise only records the
// exception and returns, so callers must test the pointer. In a block of 8 bytes a four-byte
// access at offset 4 passes and one at 5 is refused.
unsigned char* At(REALobject o, int32_t offset, size_t width) {
  BlockData* b = BlockOf(o);
  if (!b->bytes || offset < 0 || static_cast<size_t>(offset) + width > static_cast<size_t>(b->size)) {
    H()->Raise("OutOfBoundsException", "MemoryBlock offset out of bounds");
    return nullptr;
  }
  return b->bytes + offset;
}
template <typename V>
V BlockRead(REALobject o, int32_t offset) {
  // A refused read returns this zero alongside the recorded exception. The copy goes through
  // memcpy because an offset need not be aligned for V.
  V v{};
  if (unsigned char* p = At(o, offset, sizeof v)) std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
void BlockWrite(REALobject o, int32_t offset, V v) {
  if (unsigned char* p = At(o, offset, sizeof v)) std::memcpy(p, &v, sizeof v);
}
int32_t ByteGet(REALobject o, int32_t offset) { return BlockRead<uint8_t>(o, offset); }
void ByteSet(REALobject o, int32_t offset, int32_t v) {
  // Only the low byte is kept: 300 is stored as 44.
  BlockWrite<uint8_t>(o, offset, static_cast<uint8_t>(v));
}
int32_t UInt16Get(REALobject o, int32_t offset) { return BlockRead<uint16_t>(o, offset); }
void UInt16Set(REALobject o, int32_t offset, int32_t v) {
  BlockWrite<uint16_t>(o, offset, static_cast<uint16_t>(v));
}

REALproperty gBlockProperties[] = {
    {nullptr, "Size", "Integer", 0, Fn(BlockSizeGet), Fn(BlockSizeSet), 0, nullptr, 0, nullptr, 0, nullptr},
};
// A reader and its Assigns writer share a name and differ in their parameter count, which is what
// CallMethod compares first. The C++ signature of each function must agree with its declaration
// text, since the call is built from the text.
REALmethodDefinition gBlockMethods[] = {
    {Fn(BlockConstructor), nullptr, "Constructor(size as Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(ByteGet), nullptr, "Byte(offset as Integer) as Integer", REALconsoleSafe, 0, nullptr},
    {Fn(ByteSet), nullptr, "Byte(offset as Integer, Assigns value as Integer)", REALconsoleSafe, 0, nullptr},
    {Fn(UInt16Get), nullptr, "UInt16Value(offset as Integer) as Integer", REALconsoleSafe, 0, nullptr},
    {Fn(UInt16Set), nullptr, "UInt16Value(offset as Integer, Assigns value as Integer)", REALconsoleSafe, 0,
     nullptr},
    {Fn(BlockRead<int32_t>), nullptr, "Int32Value(offset as Integer) as Int32", REALconsoleSafe, 0, nullptr},
    {Fn(BlockWrite<int32_t>), nullptr, "Int32Value(offset as Integer, Assigns value as Int32)",
     REALconsoleSafe, 0, nullptr},
    {Fn(BlockRead<float>), nullptr, "SingleValue(offset as Integer) as Single", REALconsoleSafe, 0, nullptr},
    {Fn(BlockWrite<float>), nullptr, "SingleValue(offset as Integer, Assigns value as Single)",
     REALconsoleSafe, 0, nullptr},
    {Fn(BlockRead<double>), nullptr, "DoubleValue(offset as Integer) as Double", REALconsoleSafe, 0, nullptr},
    {Fn(BlockWrite<double>), nullptr, "DoubleValue(offset as Integer, Assigns value as Double)",
     REALconsoleSafe, 0, nullptr},
};
REALclassDefinition gMemoryBlock = [] {
  REALclassDefinition d = BuiltinDefinition("MemoryBlock", nullptr, sizeof(BlockData));
  d.destructor = Fn(BlockDestructor);
  d.properties = gBlockProperties;
  d.propertyCount = 1;
  d.methods = gBlockMethods;
  d.methodCount = sizeof gBlockMethods / sizeof gBlockMethods[0];
  return d;
}();

// The array class: its data is ArrayData; elements are released by the host itself.
REALclassDefinition gArray = BuiltinDefinition("Array", nullptr, sizeof(ArrayData));

// Gives the Variant code for an array's element kind, which VarTypeLive combines with kVarArray.
// Kinds without a case of their own report as objects.
int32_t VarCodeOfElement(int32_t type) {
  switch (type) {
    case kArrayInt32:
      return kVarInt32;
    case kArrayInt64:
      return kVarInt64;
    case kArraySingle:
      return kVarSingle;
    case kArrayDouble:
      return kVarDouble;
    case kArrayString:
      return kVarString;
    case kArrayBoolean:
      return kVarBoolean;
    case kArrayDate:
      return kVarDate;
    default:
      return kVarObject;
  }
}

}  // namespace

void Host::Impl::RegisterBuiltins() {
  // Comes first because the subclasses in the next loop name it as their super class.
  Register(&gRuntimeException, true);
  for (REALclassDefinition& d : gExceptionSubclasses) Register(&d, true);
  variantClass = Register(&gVariant, true);
  // The special mark is how the rest of the host recognises these classes, as in UnboxLive,
  // VarTypeLive and Fill, without comparing names.
  variantClass->special = Special::Variant;
  Register(&gDate, true)->special = Special::Date;
  RegisterDictionary();
  Register(&gMemoryBlock, true)->special = Special::MemoryBlock;
  arrayClass = Register(&gArray, true);
  arrayClass->special = Special::Array;
  RegisterFolderItem();
  RegisterEncodings();
}

// Returns an object carrying a reference for the caller. Nil becomes a null pointer and a live
// object is returned itself, so only scalars and strings get a new Variant.
REALobject Host::Impl::Box(const Value& v) {
  using K = Value::Kind;
  if (v.kind() == K::Nil) return nullptr;
  if (v.kind() == K::Object) {
    REALobject o = v.object();
    if (o && Live(o)) Retain(o);
    return o;
  }
  REALobject o = Create(variantClass);
  if (!o) return nullptr;
  VariantData* d = VariantOf(o);
  switch (v.kind()) {
    case K::Integer:
      d->type = kVarInt32;
      d->value.i32 = v.AsInt();
      break;
    case K::Int64:
      d->type = kVarInt64;
      d->value.i64 = v.AsInt64();
      break;
    case K::UInt32:
      // There is no unsigned case among the codes used here, and a signed 32-bit field could not
      // hold 3000000000, so the value is widened to 64 bits.
      d->type = kVarInt64;
      d->value.i64 = v.AsInt64();
      break;
    case K::Single:
      d->type = kVarSingle;
      d->value.f = static_cast<float>(v.AsDouble());
      break;
    case K::Double:
      d->type = kVarDouble;
      d->value.d = v.AsDouble();
      break;
    case K::Boolean:
      d->type = kVarBoolean;
      d->value.i32 = v.AsBool() ? 1 : 0;
      break;
    case K::Color:
      d->type = kVarColor;
      d->value.u32 = v.AsUInt();
      break;
    case K::Ptr:
      d->type = kVarPtr;
      d->value.p = v.AsPtr();
      break;
    case K::String: {
      d->type = kVarString;
      REALstring s = v.string();
      if (s && LiveString(s)) RetainString(s);
      // A null string is replaced by a new empty one, so the Variant made here has a string to
      // hold and to release.
      d->value.p = s ? s : NewString("", 0, 0x08000100);
      break;
    }
    default:
      break;
  }
  return o;
}

// Stores the slot as it is and takes no reference: for a string, the caller must already hold the
// one that the Variant will own.
REALobject Host::Impl::NewVariant(int32_t type, const Slot& value) {
  REALobject o = Allocate(variantClass);  // the host's Variant class has no constructor
  if (!o) return nullptr;
  VariantData* d = VariantOf(o);
  d->type = type;
  d->value = value;
  return o;
}

// With adopt the caller's reference moves into the Variant; without it a new one is taken. Either
// way exactly one is at stake, so if no Variant can be made the same DropString settles both
// cases, and an adopting caller must not release it again.
REALobject Host::Impl::BoxString(REALstring s, bool adopt) {
  if (s && !adopt) RetainString(s);
  REALobject o = NewVariant(kVarString, SlotOf(s));
  if (!o && s) DropString(s);  // no Variant to hand the reference to
  return o;
}

// Null and freed objects read as nil, so accessors can call it without a check of their own.
Value Host::Impl::Unbox(REALobject o) {
  if (!o || !Live(o)) return Value();
  return UnboxLive(o);
}

// The caller must know that the object is live. An object that is not a Variant comes back as
// itself with a reference added, and a code without a case reads as nil.
Value Host::Impl::UnboxLive(REALobject o) {
  if (ClassOfObject(o)->special != Special::Variant) return Value::RetainObject(o);
  VariantData* d = VariantOf(o);
  switch (d->type) {
    case kVarInt32:
      return Value::Int(d->value.i32);
    case kVarInt64:
      return Value::Int64(d->value.i64);
    case kVarSingle:
      return Value::Single(d->value.f);
    case kVarDouble:
    case kVarCurrency:
      return Value::Double(d->value.d);
    case kVarBoolean:
      return Value::Bool(d->value.i32 != 0);
    case kVarColor:
      return Value::Color(d->value.u32);
    case kVarPtr:
      return Value::Ptr(d->value.p);
    case kVarString:
      return Value::RetainString(static_cast<REALstring>(d->value.p));
    default:
      return Value();
  }
}

// A Variant of any code with the value held as that code holds it: a currency as a double,
// a boolean or colour as its whole 32-bit word. A code the host does not know holds nothing
// it can read: such a Variant reads as nil.
REALobject Host::Impl::BoxAs(const Value& v, int32_t code) {
  if (v.kind() == Value::Kind::Nil || v.kind() == Value::Kind::Object) return Box(v);
  // A currency is boxed as a double at once, so that later only its code has to change.
  REALobject o = Box(code == kVarCurrency ? Value::Double(v.AsDouble()) : v);
  VariantData* d = VariantOf(o);
  if (code == d->type) return o;
  int32_t word = v.AsInt();
  // The string's reference is given back before its pointer is overwritten by the word.
  if (d->type == kVarString) ReleaseString(static_cast<REALstring>(d->value.p), "Variant");
  if (code != kVarCurrency) {
    // Clears all eight bytes first, so nothing of a wider old value remains above the 32-bit word.
    d->value.i64 = 0;
    d->value.i32 = word;
  }
  d->type = code;
  return o;
}

// Empty for anything but a boolean Variant. Liveness is not tested here, so the caller does that
// first, as VariantInt32 does.
std::optional<int32_t> Host::Impl::BooleanWord(REALobject o) {
  if (ClassOfObject(o)->special != Special::Variant || VariantOf(o)->type != kVarBoolean) return std::nullopt;
  return VariantOf(o)->value.i32;
}

int32_t Host::Impl::VarType(REALobject o) {
  if (!o || !Live(o)) return kVarNil;
  return VarTypeLive(o);
}

int32_t Host::Impl::VarTypeLive(REALobject o) {
  Class* c = ClassOfObject(o);
  switch (c->special) {
    case Special::Variant:
      return VariantOf(o)->type;
    case Special::Date:
      return kVarDate;
    case Special::Array:
      // An array reports two facts in one number: an array of Int32 gives kVarArray combined with
      // kVarInt32.
      return kVarArray | VarCodeOfElement(reinterpret_cast<ArrayData*>(DataFor(o, c))->elementType);
    default:
      return kVarObject;
  }
}

// Records the exception in the innermost call frame, or in stray when no call is running. Control
// returns to the caller as usual, and Invoke or the property code picks the exception up after its
// call ends. A later exception in the same frame replaces the earlier one.
void Host::Impl::Raise(REALobject e) {
  if (!e) return;
  if (!Live(e)) return Fault("RuntimeRaiseException: unknown or freed object");
  // The frame's own reference, taken before the old one is released so that raising the same
  // object twice keeps it alive.
  Retain(e);
  REALobject& slot = frames.empty() ? stray : frames.back().exception;
  REALobject old = slot;
  slot = e;
  if (old) Release(old, nullptr);
}

void Host::Impl::Raise(const char* className, const std::string& message) {
  Class* c = Find(className);
  // An unknown class name still raises something, as a plain RuntimeException with the same
  // message.
  if (!c) c = Find("RuntimeException");
  REALobject o = Create(c);
  if (!o) return;  // no memory even for the exception
  SetProperty(o, "Message", Value::Str(message));
  Raise(o);
  // Drops the reference from Create; the frame holds the one taken by the other Raise.
  Release(o, nullptr);
}

// Reads both fields through the property code, so subclasses work through inheritance. Where a
// property fails to read, or the object is not live, the default stays in place.
ExceptionInfo Host::Impl::Describe(REALobject e) {
  ExceptionInfo info;
  if (!Live(e)) return info;
  info.className = ClassOfObject(e)->info.name;
  CallResult m = GetProperty(e, "Message");
  if (m.ok()) info.message = m.value.AsString();
  CallResult n = GetProperty(e, "ErrorNumber");
  if (n.ok()) info.errorNumber = n.value.AsInt();
  return info;
}

}  // namespace host
