// The host's own classes, described by class records as a plug-in's are: exceptions,
// Variant, Date, Dictionary, MemoryBlock and the array class.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "internal.h"

namespace host {

namespace {

Host::Impl* H() { return Current(); }

template <typename F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}

// ---------------------------------------------------------------------------------------
// RuntimeException and its subclasses: Message (a string) at 0, ErrorNumber at 4.

struct ExceptionData {
  REALstring message;
  int32_t errorNumber;
};
ExceptionData* ExceptionOf(REALobject o) {
  return reinterpret_cast<ExceptionData*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}
REALstring MessageGet(REALobject o, uintptr_t) {
  REALstring s = ExceptionOf(o)->message;
  if (s) H()->RetainString(s);
  return s;
}
void MessageSet(REALobject o, uintptr_t, REALstring s) {
  if (s) H()->RetainString(s);
  H()->ReleaseString(ExceptionOf(o)->message, "RuntimeException.Message");
  ExceptionOf(o)->message = s;
}
void ExceptionDestructor(REALobject o) {
  H()->ReleaseString(ExceptionOf(o)->message, "RuntimeException.Message");
  ExceptionOf(o)->message = nullptr;
}

REALproperty gExceptionProperties[] = {
    {nullptr, "Message", "String", 0, Fn(MessageGet), Fn(MessageSet), 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "ErrorNumber", "Integer", 0, REALstandardGetter, REALstandardGetter, 4, nullptr, 0, nullptr, 0,
     nullptr},
};

REALclassDefinition Definition(const char* name, const char* super, uint32_t size) {
  REALclassDefinition d{};
  d.version = 12;
  d.name = name;
  d.superName = super;
  d.dataSize = size;
  d.mFlags = REALconsoleSafe;
  return d;
}

REALclassDefinition gRuntimeException = [] {
  REALclassDefinition d = Definition("RuntimeException", nullptr, sizeof(ExceptionData));
  d.destructor = Fn(ExceptionDestructor);
  d.properties = gExceptionProperties;
  d.propertyCount = 2;
  return d;
}();

REALclassDefinition gExceptionSubclasses[] = {
    Definition("NilObjectException", "RuntimeException", 0),
    Definition("PlatformNotSupportedException", "RuntimeException", 0),
    Definition("OutOfBoundsException", "RuntimeException", 0),
    Definition("TypeMismatchException", "RuntimeException", 0),
    Definition("UnsupportedOperationException", "RuntimeException", 0),
    Definition("KeyNotFoundException", "RuntimeException", 0),
    Definition("InvalidArgumentException", "RuntimeException", 0),
    Definition("OutOfMemoryException", "RuntimeException", 0),
    Definition("StackOverflowException", "RuntimeException", 0),
};

// ---------------------------------------------------------------------------------------
// Variant: a boxed scalar (VariantData).

void VariantDestructor(REALobject o) { H()->EndVariant(VariantOf(o)); }
int32_t VariantType(REALobject o, uintptr_t) { return H()->VarType(o); }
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
  if (v.kind() == Value::Kind::String) return static_cast<REALstring>(v.Detach());
  return static_cast<REALstring>(Value::Str(v.AsString()).Detach());
}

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
  REALclassDefinition d = Definition("Variant", nullptr, sizeof(VariantData));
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
  REALclassDefinition d = Definition("Date", nullptr, 24);
  d.properties = gDateProperties;
  d.propertyCount = 6;
  return d;
}();

// ---------------------------------------------------------------------------------------
// Dictionary: pairs of Variants in insertion order, each holding a reference, and an index
// from each key's hash to its place, so a key is found in constant time however many there
// are. Word 0 points at them.

struct DictPair {
  REALobject first, second;  // key, value
  size_t hash;               // the key's
};
// Both tables are plain blocks of the host's pool with their counts beside them, so that
// adding a key costs a store or two and no arithmetic on container bounds.
struct DictData {
  // Room made at the first key: most dictionaries a plug-in fills hold a dozen keys or so,
  // and so grow no further.
  static constexpr uint32_t kFirstPairs = 16;
  explicit DictData(BlockPool* p) : pool(p) {}
  DictData(const DictData&) = delete;
  DictData& operator=(const DictData&) = delete;
  ~DictData() {
    pool->Put(pairs, capacity * sizeof(DictPair));
    pool->Put(slots, Slots() * sizeof(uint32_t));
  }
  BlockPool* pool;            // the host's, where this and both tables live
  DictPair* pairs = nullptr;  // `count` pairs in insertion order, room for `capacity`
  uint32_t count = 0, capacity = 0;
  // Open addressing over the pairs: each slot holds a position in `pairs` plus one, 0 a free
  // slot; `mask` + 1 long (a power of two), never more than half full; null while there are
  // no pairs. One flat block, so a big dictionary costs no allocation per key.
  uint32_t* slots = nullptr;
  uint32_t mask = 0;
  // The place of the key Key(index) answered last: a plug-in reading the pairs in order asks
  // for each value by the key it has just read.
  uint32_t keyRead = 0;
  uint32_t Slots() const { return slots ? mask + 1 : 0; }
  void Place(uint32_t position) {
    uint32_t i = static_cast<uint32_t>(pairs[position].hash) & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = position + 1;
  }
  // Places every pair anew in `fresh`, a zeroed table of `length` slots (a power of two).
  void Reindex(uint32_t* fresh, uint32_t length) {
    pool->Put(slots, Slots() * sizeof(uint32_t));
    slots = fresh;
    mask = length - 1;
    for (uint32_t p = 0; p < count; ++p) Place(p);
  }
  // The same table cleared and filled again: no allocation.
  void ReindexInPlace() {
    if (!slots) return;
    std::memset(slots, 0, Slots() * sizeof(uint32_t));
    for (uint32_t p = 0; p < count; ++p) Place(p);
  }
  // False, with nothing changed, when there is no memory for the tables to grow.
  bool Add(REALobject key, REALobject value, size_t hash) {
    DictPair* grown = nullptr;
    const uint32_t room = count < capacity ? capacity : capacity ? capacity * 2 : kFirstPairs;
    if (count == capacity) {
      if (capacity > UINT32_MAX / 2 / sizeof(DictPair)) return false;
      grown = static_cast<DictPair*>(pool->Get(room * sizeof(DictPair)));
      if (!grown) return false;
    }
    uint32_t* fresh = nullptr;
    const uint32_t length = slots ? Slots() * 2 : 2 * kFirstPairs;
    if ((count + 1) * 2 > Slots()) {
      fresh = length > UINT32_MAX / sizeof(uint32_t)
                  ? nullptr
                  : static_cast<uint32_t*>(pool->Zeroed(length * sizeof(uint32_t)));
      if (!fresh) {
        pool->Put(grown, room * sizeof(DictPair));
        return false;
      }
    }
    if (grown) {
      if (count) std::memcpy(grown, pairs, count * sizeof(DictPair));
      pool->Put(pairs, capacity * sizeof(DictPair));
      pairs = grown;
      capacity = room;
    }
    pairs[count++] = DictPair{key, value, hash};
    if (fresh)
      Reindex(fresh, length);
    else
      Place(count - 1);
    return true;
  }
  // Removing keeps the order of the rest, so the places after the removed pair move down.
  void RemoveAt(uint32_t place) {
    std::memmove(pairs + place, pairs + place + 1, (count - place - 1) * sizeof(DictPair));
    --count;
    ReindexInPlace();
  }
};
DictData*& DictOf(REALobject o) {
  return *reinterpret_cast<DictData**>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}
void DictConstructor(REALobject o) {
  void* at = H()->blocks.Get(sizeof(DictData));
  DictOf(o) = at ? new (at) DictData(&H()->blocks) : nullptr;  // none: a Dictionary that holds nothing
}
// The pairs are taken out before any is let go of: a destructor that runs meanwhile finds
// the dictionary empty.
void DictClear(REALobject o) {
  DictData* d = DictOf(o);
  if (!d) return;
  DictPair* pairs = d->pairs;
  const uint32_t count = d->count, capacity = d->capacity;
  d->pool->Put(d->slots, d->Slots() * sizeof(uint32_t));
  d->pairs = nullptr;
  d->slots = nullptr;
  d->count = d->capacity = d->mask = 0;
  Host::Impl* h = H();
  for (uint32_t i = 0; i < count; ++i) {
    h->Release(pairs[i].first, "Dictionary key");
    h->Release(pairs[i].second, "Dictionary value");
  }
  d->pool->Put(pairs, capacity * sizeof(DictPair));
}
void DictDestructor(REALobject o) {
  DictClear(o);
  if (DictData* d = DictOf(o)) {
    BlockPool* pool = d->pool;
    d->~DictData();
    pool->Put(d, sizeof(DictData));
  }
  DictOf(o) = nullptr;
}

// Keys compare as the host's language compares them: strings without regard to case,
// numbers by value, other objects by identity. `x` is what `a` holds.
using K = Value::Kind;
bool Whole(K k) { return k != K::Single && k != K::Double; }
// A string value's UTF-8 text: its own bytes when they are that already, else converted into
// `scratch`.
std::string_view TextOf(const Value& v, std::string& scratch) {
  auto* s = reinterpret_cast<const HostString*>(v.string());
  if (s && H()->LiveString(s) && Utf8Encoding(s->encoding)) {
    return std::string_view(reinterpret_cast<const char*>(s->storage + 1), static_cast<size_t>(s->length));
  }
  scratch = v.AsString();
  return scratch;
}
bool SameKey(REALobject a, const Value& x, REALobject b) {
  if (a == b) return true;
  if (!a || !b) return false;
  Value y = H()->Unbox(b);
  if (x.kind() == K::Object || y.kind() == K::Object) return false;
  if (x.kind() == K::String || y.kind() == K::String) {
    std::string sx, sy;
    return x.kind() == y.kind() && EqualsIgnoreCase(TextOf(x, sx), TextOf(y, sy));
  }
  if (Whole(x.kind()) && Whole(y.kind())) return x.AsInt64() == y.AsInt64();
  return x.AsDouble() == y.AsDouble();
}
// Equal keys hash alike: strings by their lower-case text, numbers by their value as a
// double (equal whole numbers are equal doubles too), objects by identity.
size_t KeyHash(REALobject key, const Value& x) {
  if (!key) return 0;
  if (x.kind() == K::Object) return std::hash<const void*>()(key);
  if (x.kind() == K::String) {
    std::string scratch;
    return NameHash()(TextOf(x, scratch));
  }
  double d = Whole(x.kind()) ? static_cast<double>(x.AsInt64()) : x.AsDouble();
  if (d == 0) d = 0;  // -0 and 0 are one key
  return std::hash<double>()(d);
}
// The string of a live object that is a string Variant whose bytes are its UTF-8 text
// already, or null: its text is read in place, with no reference taken. Most keys are such;
// the rest go through a Value.
[[gnu::always_inline]] inline const HostString* PlainText(Host::Impl* h, REALobject live) {
  if (Host::Impl::ClassOfObject(live)->special != Special::Variant) return nullptr;
  VariantData* v = VariantOf(live);
  auto* s = static_cast<const HostString*>(v->value.p);
  if (v->type != kVarString || !h->LiveString(s) || !Utf8Encoding(s->encoding)) return nullptr;
  return s;
}
// Mixed, so that keys differing only in high bits (pointers, doubles) spread over the slots.
size_t Mix(size_t h) {
  h *= 2654435761u;
  return h ^ (h >> 15);
}
// A key as one look-up sees it: looked at once, its hash worked out once, and its value made
// only if a comparison needs it.
class Key {
 public:
  // `live`: whether `key` is a live object (false for null, and for a handle the host does
  // not know, which reads as nil).
  [[gnu::always_inline]] Key(Host::Impl* h, REALobject key, bool live) : h_(h), key_(key), live_(live) {
    text_ = live ? PlainText(h, key) : nullptr;
    hash_ = Mix(text_ ? NameHash()(Host::Impl::Text(text_)) : KeyHash(key, AsValue()));
  }
  size_t Hash() const { return hash_; }
  bool Matches(REALobject stored) {
    if (stored == key_) return true;  // the stored key itself, as a key read back is
    if (!key_ || !stored) return false;
    // Two string keys read in place compare with no Value between.
    if (text_ && h_->Live(stored)) {
      if (const HostString* other = PlainText(h_, stored))
        return EqualsIgnoreCase(Host::Impl::Text(text_), Host::Impl::Text(other));
    }
    return SameKey(key_, AsValue(), stored);
  }
  // The pair holding this key in `d`, with its place in `pairs`.
  [[gnu::always_inline]] DictPair* FindIn(DictData* d, uint32_t* place) {
    if (!d || !d->slots) return nullptr;
    for (uint32_t i = static_cast<uint32_t>(hash_) & d->mask; d->slots[i]; i = (i + 1) & d->mask) {
      DictPair& p = d->pairs[d->slots[i] - 1];
      if (p.hash == hash_ && Matches(p.first)) {
        *place = d->slots[i] - 1;
        return &p;
      }
    }
    return nullptr;
  }

 private:
  const Value& AsValue() {
    if (!value_) value_ = live_ ? h_->UnboxLive(key_) : Value();
    return *value_;
  }
  Host::Impl* h_;
  REALobject key_;
  bool live_;
  const HostString* text_;  // the key's string, when its bytes are its UTF-8 text already
  std::optional<Value> value_;
  size_t hash_;
};
struct Found {
  DictPair* pair = nullptr;
  uint32_t place = 0;  // in `pairs`
};
[[gnu::always_inline]] inline Found FindPair(DictData* d, Key& key) {
  Found f;
  f.pair = key.FindIn(d, &f.place);
  return f;
}
REALobject Retained(Host::Impl* h, REALobject o) {
  if (o) h->Retain(o);
  return o;
}
bool CheckLive(Host::Impl* h, REALobject o, const char* who) {
  if (!o || h->Live(o)) return true;
  h->ObjectFault(who);
  return false;
}

// The key is looked at once: whether it is live, then what it holds.
void DictSetValue(REALobject o, REALobject key, REALobject value) {
  Host::Impl* h = H();
  if (!CheckLive(h, key, "Dictionary.Value") || !CheckLive(h, value, "Dictionary.Value")) return;
  DictData* d = DictOf(o);
  if (!d) return;
  Key k(h, key, key != nullptr);
  Found f = FindPair(d, k);
  if (f.pair) {
    REALobject old = f.pair->second;
    f.pair->second = Retained(h, value);
    h->Release(old, "Dictionary value");
    return;
  }
  REALobject k2 = Retained(h, key), v2 = Retained(h, value);
  if (!d->Add(k2, v2, k.Hash())) {
    h->Release(k2, nullptr);
    h->Release(v2, nullptr);
    h->Raise("OutOfMemoryException", "no memory for another Dictionary entry");
  }
}
// A look-up's key may be any handle: one the host does not know reads as nil. The stored key
// itself, at the place Key(index) read it from, is found there with no hash: the pair it
// leads to is the one a search would find, and the Dictionary's reference keeps it live.
[[gnu::always_inline]] inline Found Lookup(Host::Impl* h, REALobject o, REALobject key) {
  DictData* d = DictOf(o);
  if (d && key && d->keyRead < d->count && d->pairs[d->keyRead].first == key)
    return Found{&d->pairs[d->keyRead], d->keyRead};
  Key k(h, key, key && h->Live(key));
  return FindPair(d, k);
}
REALobject DictValue(REALobject o, REALobject key) {
  Host::Impl* h = H();
  if (auto* p = Lookup(h, o, key).pair) return Retained(h, p->second);
  h->Raise("KeyNotFoundException", "The key was not found");
  return nullptr;
}
REALobject DictLookup(REALobject o, REALobject key, REALobject fallback) {
  Host::Impl* h = H();
  if (auto* p = Lookup(h, o, key).pair) return Retained(h, p->second);
  return Retained(h, fallback);
}
REALobject DictKey(REALobject o, int32_t index) {
  DictData* d = DictOf(o);
  if (!d || index < 0 || static_cast<uint32_t>(index) >= d->count) {
    H()->Raise("OutOfBoundsException", "Key index out of bounds");
    return nullptr;
  }
  d->keyRead = static_cast<uint32_t>(index);
  return Retained(H(), d->pairs[index].first);
}
RBBoolean DictHasKey(REALobject o, REALobject key) { return Lookup(H(), o, key).pair ? 1 : 0; }
void DictRemove(REALobject o, REALobject key) {
  Host::Impl* h = H();
  DictData* d = DictOf(o);
  Found f = Lookup(h, o, key);
  if (!f.pair) {
    h->Raise("KeyNotFoundException", "The key was not found");
    return;
  }
  REALobject k = f.pair->first, v = f.pair->second;
  d->RemoveAt(f.place);
  h->Release(k, "Dictionary key");
  h->Release(v, "Dictionary value");
}
int32_t DictCount(REALobject o, uintptr_t) { return DictOf(o) ? static_cast<int32_t>(DictOf(o)->count) : 0; }

REALproperty gDictProperties[] = {
    {nullptr, "Count", "Integer", 0, Fn(DictCount), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
};
REALmethodDefinition gDictMethods[] = {
    {Fn(DictSetValue), nullptr, "Value(key As Variant, Assigns _value As Variant)", REALconsoleSafe, 0,
     nullptr},
    {Fn(DictValue), nullptr, "Value(key As Variant) As Variant", REALconsoleSafe, 0, nullptr},
    {Fn(DictLookup), nullptr, "Lookup(key As Variant, defaultValue As Variant) As Variant", REALconsoleSafe,
     0, nullptr},
    {Fn(DictKey), nullptr, "Key(index As Integer) As Variant", REALconsoleSafe, 0, nullptr},
    {Fn(DictHasKey), nullptr, "HasKey(key As Variant) As Boolean", REALconsoleSafe, 0, nullptr},
    {Fn(DictRemove), nullptr, "Remove(key As Variant)", REALconsoleSafe, 0, nullptr},
    {Fn(DictClear), nullptr, "Clear", REALconsoleSafe, 0, nullptr},
};
REALclassDefinition gDictionary = [] {
  REALclassDefinition d = Definition("Dictionary", nullptr, sizeof(DictData*));
  d.constructor = Fn(DictConstructor);
  d.destructor = Fn(DictDestructor);
  d.properties = gDictProperties;
  d.propertyCount = 1;
  d.methods = gDictMethods;
  d.methodCount = sizeof gDictMethods / sizeof gDictMethods[0];
  return d;
}();

// ---------------------------------------------------------------------------------------
// MemoryBlock: the bytes at 0, the size at 4. Made by PluginNewInstance it has no bytes at
// all (a null pointer); New MemoryBlock(0) has a pointer and size 0.

struct BlockData {
  unsigned char* bytes;
  int32_t size;
};
BlockData* BlockOf(REALobject o) {
  return reinterpret_cast<BlockData*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}
void BlockResize(REALobject o, int32_t size) {
  BlockData* b = BlockOf(o);
  if (size < 0) size = 0;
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
  BlockWrite<uint8_t>(o, offset, static_cast<uint8_t>(v));
}
int32_t UInt16Get(REALobject o, int32_t offset) { return BlockRead<uint16_t>(o, offset); }
void UInt16Set(REALobject o, int32_t offset, int32_t v) {
  BlockWrite<uint16_t>(o, offset, static_cast<uint16_t>(v));
}

REALproperty gBlockProperties[] = {
    {nullptr, "Size", "Integer", 0, Fn(BlockSizeGet), Fn(BlockSizeSet), 0, nullptr, 0, nullptr, 0, nullptr},
};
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
  REALclassDefinition d = Definition("MemoryBlock", nullptr, sizeof(BlockData));
  d.destructor = Fn(BlockDestructor);
  d.properties = gBlockProperties;
  d.propertyCount = 1;
  d.methods = gBlockMethods;
  d.methodCount = sizeof gBlockMethods / sizeof gBlockMethods[0];
  return d;
}();

// The array class: its data is ArrayData; elements are released by the host itself.
REALclassDefinition gArray = Definition("Array", nullptr, sizeof(ArrayData));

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
  Register(&gRuntimeException, true);
  for (REALclassDefinition& d : gExceptionSubclasses) Register(&d, true);
  variantClass = Register(&gVariant, true);
  variantClass->special = Special::Variant;
  Register(&gDate, true)->special = Special::Date;
  Register(&gDictionary, true)->special = Special::Dictionary;
  Register(&gMemoryBlock, true)->special = Special::MemoryBlock;
  arrayClass = Register(&gArray, true);
  arrayClass->special = Special::Array;
  RegisterFolderItem();
  RegisterEncodings();
}

void Host::Impl::ObjectFault(const char* who) { Fault(std::string(who) + ": unknown or freed object"); }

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
      d->value.p = s ? s : NewString("", 0, 0x08000100);
      break;
    }
    default:
      break;
  }
  return o;
}

Value Host::Impl::Unbox(REALobject o) {
  if (!o || !Live(o)) return Value();
  return UnboxLive(o);
}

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
  REALobject o = Box(code == kVarCurrency ? Value::Double(v.AsDouble()) : v);
  VariantData* d = VariantOf(o);
  if (code == d->type) return o;
  int32_t word = v.AsInt();
  if (d->type == kVarString) ReleaseString(static_cast<REALstring>(d->value.p), "Variant");
  if (code != kVarCurrency) {
    d->value.i64 = 0;
    d->value.i32 = word;
  }
  d->type = code;
  return o;
}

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
      return kVarArray | VarCodeOfElement(reinterpret_cast<ArrayData*>(DataFor(o, c))->elementType);
    default:
      return kVarObject;
  }
}

void Host::Impl::Raise(REALobject e) {
  if (!e) return;
  if (!Live(e)) return Fault("RuntimeRaiseException: unknown or freed object");
  Retain(e);
  REALobject& slot = frames.empty() ? stray : frames.back().exception;
  REALobject old = slot;
  slot = e;
  if (old) Release(old, nullptr);
}

void Host::Impl::Raise(const char* className, const std::string& message) {
  Class* c = Find(className);
  if (!c) c = Find("RuntimeException");
  REALobject o = Create(c);
  if (!o) return;  // no memory even for the exception
  SetProperty(o, "Message", Value::Str(message));
  Raise(o);
  Release(o, nullptr);
}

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
