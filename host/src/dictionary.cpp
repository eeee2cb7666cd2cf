// Dictionary: pairs of Variants in insertion order, each holding a reference, and an index
// from each key's hash to its place, so that a key is found in constant time however many
// there are. Word 0 of the instance data points at them.
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace host {

namespace {

Host::Impl* H() { return Current(); }

struct DictPair {
  REALobject key, value;
};
struct DictData {
  std::vector<DictPair> pairs;
  std::unordered_multimap<size_t, uint32_t> places;  // a key's hash: its place in `pairs`
};
DictData*& DictOf(REALobject o) {
  return *reinterpret_cast<DictData**>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}

// A key as the host's language compares keys: strings by their text without regard to case,
// numbers by value (a whole number and a double alike where they are equal), other objects by
// identity. A handle the host does not know reads as nil, which is the number 0.
class KeyView {
 public:
  KeyView(Host::Impl* h, REALobject key) : key_(key) {
    if (!key) return;
    if (!h->Live(key)) {
      kind_ = Kind::Whole;
      return;
    }
    if (Host::Impl::ClassOfObject(key)->special != Special::Variant) {
      kind_ = Kind::Object;
      return;
    }
    const VariantData* v = VariantOf(key);
    if (v->type == kVarString) {
      // Read in place, with no reference taken: its own bytes where they are UTF-8 already.
      kind_ = Kind::Text;
      auto* s = static_cast<REALstring>(v->value.p);
      if (h->LiveString(s) && Utf8Encoding(reinterpret_cast<const HostString*>(s)->encoding)) {
        text_ = TextOf(s);
      } else {
        scratch_ = h->Utf8(s);  // "" for a string the host does not know
        text_ = scratch_;
      }
      return;
    }
    const Value content = h->UnboxLive(key);  // a number, which holds no handle
    if (content.kind() == Value::Kind::Single || content.kind() == Value::Kind::Double) {
      kind_ = Kind::Number;
      number_ = content.AsDouble();
    } else {
      kind_ = Kind::Whole;
      whole_ = content.AsInt64();
      number_ = static_cast<double>(whole_);
    }
  }
  KeyView(const KeyView&) = delete;
  KeyView& operator=(const KeyView&) = delete;

  REALobject handle() const { return key_; }
  // Equal keys hash alike.
  size_t Hash() const {
    switch (kind_) {
      case Kind::Null:
        return 0;
      case Kind::Object:
        return std::hash<const void*>()(key_);
      case Kind::Text:
        return NameHash()(text_);
      case Kind::Whole:
      case Kind::Number:
        return std::hash<double>()(number_ == 0 ? 0.0 : number_);  // -0 and 0 are one key
    }
    return 0;
  }
  bool Matches(const KeyView& other) const {
    if (key_ == other.key_) return true;
    if (kind_ == Kind::Null || other.kind_ == Kind::Null) return false;
    if (kind_ == Kind::Object || other.kind_ == Kind::Object) return false;
    if (kind_ == Kind::Text || other.kind_ == Kind::Text)
      return kind_ == other.kind_ && EqualsIgnoreCase(text_, other.text_);
    if (kind_ == Kind::Whole && other.kind_ == Kind::Whole) return whole_ == other.whole_;
    return number_ == other.number_;
  }

 private:
  enum class Kind { Null, Object, Text, Whole, Number };
  REALobject key_;
  Kind kind_ = Kind::Null;
  std::string_view text_;
  std::string scratch_;  // the text converted to UTF-8, where it had to be
  int64_t whole_ = 0;
  double number_ = 0;
};

// The place in `pairs` of the pair whose key matches `key`.
std::optional<uint32_t> PlaceOf(Host::Impl* h, const DictData* d, const KeyView& key) {
  if (!d) return std::nullopt;
  auto [from, to] = d->places.equal_range(key.Hash());
  for (auto it = from; it != to; ++it) {
    REALobject stored = d->pairs[it->second].key;
    if (stored == key.handle() || key.Matches(KeyView(h, stored))) return it->second;
  }
  return std::nullopt;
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

void DictConstructor(REALobject o) {
  DictOf(o) = new (std::nothrow) DictData;  // none: a Dictionary that holds nothing
}
// The pairs are taken out before any is let go of: a destructor that runs meanwhile finds
// the dictionary empty.
void DictClear(REALobject o) {
  DictData* d = DictOf(o);
  if (!d) return;
  std::vector<DictPair> pairs;
  pairs.swap(d->pairs);
  d->places.clear();
  Host::Impl* h = H();
  for (const DictPair& p : pairs) {
    h->Release(p.key, "Dictionary key");
    h->Release(p.value, "Dictionary value");
  }
}
void DictDestructor(REALobject o) {
  DictClear(o);
  delete DictOf(o);
  DictOf(o) = nullptr;
}

void DictSetValue(REALobject o, REALobject key, REALobject value) {
  Host::Impl* h = H();
  if (!CheckLive(h, key, "Dictionary.Value") || !CheckLive(h, value, "Dictionary.Value")) return;
  DictData* d = DictOf(o);
  if (!d) return;
  KeyView k(h, key);
  if (std::optional<uint32_t> place = PlaceOf(h, d, k)) {
    REALobject old = d->pairs[*place].value;
    d->pairs[*place].value = Retained(h, value);
    h->Release(old, "Dictionary value");
    return;
  }
  const auto place = static_cast<uint32_t>(d->pairs.size());
  bool added = place < UINT32_MAX;
  if (added) {
    try {
      d->pairs.push_back({key, value});
      d->places.emplace(k.Hash(), place);
    } catch (const std::bad_alloc&) {
      if (d->pairs.size() > place) d->pairs.pop_back();
      added = false;
    }
  }
  if (!added) return h->Raise("OutOfMemoryException", "no memory for another Dictionary entry");
  Retained(h, key);
  Retained(h, value);
}
REALobject DictValue(REALobject o, REALobject key) {
  Host::Impl* h = H();
  if (std::optional<uint32_t> place = PlaceOf(h, DictOf(o), KeyView(h, key)))
    return Retained(h, DictOf(o)->pairs[*place].value);
  h->Raise("KeyNotFoundException", "The key was not found");
  return nullptr;
}
REALobject DictLookup(REALobject o, REALobject key, REALobject fallback) {
  Host::Impl* h = H();
  if (std::optional<uint32_t> place = PlaceOf(h, DictOf(o), KeyView(h, key)))
    return Retained(h, DictOf(o)->pairs[*place].value);
  return Retained(h, fallback);
}
REALobject DictKey(REALobject o, int32_t index) {
  DictData* d = DictOf(o);
  if (!d || index < 0 || static_cast<size_t>(index) >= d->pairs.size()) {
    H()->Raise("OutOfBoundsException", "Key index out of bounds");
    return nullptr;
  }
  return Retained(H(), d->pairs[static_cast<size_t>(index)].key);
}
RBBoolean DictHasKey(REALobject o, REALobject key) {
  Host::Impl* h = H();
  return PlaceOf(h, DictOf(o), KeyView(h, key)) ? 1 : 0;
}
// Removing keeps the order of the rest, so the places after the removed pair move down.
void DictRemove(REALobject o, REALobject key) {
  Host::Impl* h = H();
  DictData* d = DictOf(o);
  std::optional<uint32_t> place = PlaceOf(h, d, KeyView(h, key));
  if (!place) return h->Raise("KeyNotFoundException", "The key was not found");
  const DictPair gone = d->pairs[*place];
  d->pairs.erase(d->pairs.begin() + *place);
  for (auto it = d->places.begin(); it != d->places.end();) {
    if (it->second == *place) {
      it = d->places.erase(it);
      continue;
    }
    if (it->second > *place) --it->second;
    ++it;
  }
  h->Release(gone.key, "Dictionary key");
  h->Release(gone.value, "Dictionary value");
}
int32_t DictCount(REALobject o, uintptr_t) {
  return DictOf(o) ? static_cast<int32_t>(DictOf(o)->pairs.size()) : 0;
}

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
  REALclassDefinition d = BuiltinDefinition("Dictionary", nullptr, sizeof(DictData*));
  d.constructor = Fn(DictConstructor);
  d.destructor = Fn(DictDestructor);
  d.properties = gDictProperties;
  d.propertyCount = sizeof gDictProperties / sizeof gDictProperties[0];
  d.methods = gDictMethods;
  d.methodCount = sizeof gDictMethods / sizeof gDictMethods[0];
  return d;
}();

}  // namespace

void Host::Impl::RegisterDictionary() { Register(&gDictionary, true)->special = Special::Dictionary; }

}  // namespace host
