// A hashed dictionary that also remembers insertion order, so that applying a function
// visits the pairs in a predictable order.
#include <vector>

#include "cf/object.h"
#include "log.h"

using namespace platform::cf;

namespace {

// Implements CFDictionary as a vector of pairs in insertion order plus a hash index of positions
// into that vector. Lookups go through Find, which probes the index; insertions go through Put,
// which retains key and value with the caller's callbacks and grows the index. Removing or
// clearing brings both structures up to date before the release callbacks run. The C functions
// check the object's type first, and those that change an existing dictionary also check that it
// is mutable.
constexpr CFTypeID DictionaryType() { return IdOf(Type::CFDictionary); }

const void* RetainType(CFAllocatorRef, const void* v) { return CFRetain(v); }
void ReleaseType(CFAllocatorRef, const void* v) { CFRelease(v); }
Boolean EqualType(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode HashType(const void* v) { return CFHash(v); }
// String keys are copied on the way in, so a mutable key changed later cannot corrupt the table.
const void* CopyString(CFAllocatorRef, const void* v) {
  // The copy is a new reference owned by the table, which ReleaseType gives back when the entry
  // goes.
  return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(v));
}

}  // namespace

struct __CFDictionary final : Object {
  struct Entry {
    const void* key;
    const void* value;
    // Kept so that Reindex can place entries again without calling the hash callback.
    CFHashCode hash;
  };

  // Null callbacks become all-null tables: keys and values are then plain pointers, compared by
  // address and neither retained nor released.
  __CFDictionary(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v, bool isMutable)
      : Object(DictionaryType()),
        keyCB(k ? *k : CFDictionaryKeyCallBacks{}),
        valueCB(v ? *v : CFDictionaryValueCallBacks{}),
        mutable_(isMutable) {}
  ~__CFDictionary() override { Clear(); }

  CFHashCode HashOf(const void* key) const {
    return keyCB.hash ? keyCB.hash(key) : reinterpret_cast<CFHashCode>(key);
  }
  // Identical pointers match without a callback, so `equal` is asked only about distinct ones.
  bool KeysEqual(const void* a, const void* b) const { return a == b || (keyCB.equal && keyCB.equal(a, b)); }

  // Index into entries, or -1.
  long Find(const void* key) const {
    if (slots.empty()) return -1;
    CFHashCode h = HashOf(key);
    // Linear probing, wrapping at the end through the mask. It stops because the index is at most
    // half full, so a free slot turns up.
    for (size_t i = Start(h);; i = (i + 1) & (slots.size() - 1)) {
      if (!slots[i]) return -1;
      const Entry& e = entries[slots[i] - 1];
      // The stored hash is compared first, which spares the callback for entries that merely share
      // a probe run.
      if (e.hash == h && KeysEqual(e.key, key)) return static_cast<long>(slots[i] - 1);
    }
  }

  void Put(const void* key, const void* value, bool replace, bool add) {
    long i = Find(key);
    // Retained before the old value is released: setting a key to the value it already has must
    // not drop the last reference in between.
    const void* v = valueCB.retain ? valueCB.retain(nullptr, value) : value;
    if (i >= 0) {
      if (!replace) {
        if (valueCB.release) valueCB.release(nullptr, v);
        return;
      }
      if (valueCB.release) valueCB.release(nullptr, entries[i].value);
      // The entry keeps its first key and its place in the order; only the value changes.
      entries[i].value = v;
      return;
    }
    if (!add) {
      if (valueCB.release) valueCB.release(nullptr, v);
      return;
    }
    const void* k = keyCB.retain ? keyCB.retain(nullptr, key) : key;
    // Hashed from the stored key, since the retain callback may return another object, as
    // CopyString can.
    CFHashCode h = HashOf(k);
    entries.push_back({k, v, h});
    // Keeps the index at most half full: with 8 slots the fifth entry makes 10 > 8, so it grows to
    // 16. Reindex places the new entry too.
    if (entries.size() * 2 > slots.size())
      Reindex(slots.empty() ? 8 : slots.size() * 2);
    else
      Place(entries.size() - 1);
  }

  // Room for `count` pairs made at once, as the framework takes a creator's capacity: a hint,
  // so a big one is not taken on trust.
  void Reserve(CFIndex count) {
    if (count <= 0) return;
    const size_t n = static_cast<size_t>(count < kLargestHint ? count : kLargestHint);
    entries.reserve(n);
    // The smallest power of two with two slots per pair: 4 pairs need 8 slots, 5 need 16.
    size_t capacity = 8;
    while (capacity < n * 2) capacity *= 2;
    if (capacity > slots.size()) Reindex(capacity);
  }
  static constexpr CFIndex kLargestHint = 1 << 20;

  void Remove(const void* key) {
    long i = Find(key);
    if (i < 0) return;
    // Copied out because the erase overwrites its place, while the release must wait until the
    // index is right again.
    Entry e = entries[i];
    entries.erase(entries.begin() + i);
    Reindex(slots.size());  // the entries after the removed one moved down
    ReleaseEntry(e);
  }

  void Clear() {
    // Emptied by swapping first, so a release callback that looks into this dictionary finds it
    // empty.
    std::vector<Entry> old;
    old.swap(entries);
    slots.clear();
    for (auto& e : old) ReleaseEntry(e);
  }

  // Order does not count. Keys are unique within each side, so equal sizes and every key found on
  // the other side mean the same set of keys.
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const __CFDictionary&>(other);
    if (entries.size() != o.entries.size()) return false;
    for (auto& e : entries) {
      long j = o.Find(e.key);
      if (j < 0) return false;
      const void* ov = o.entries[j].value;
      if (!(e.value == ov || (valueCB.equal && valueCB.equal(e.value, ov)))) return false;
    }
    return true;
  }
  // The count alone is a weak hash, but equal dictionaries always share it, whatever their order.
  CFHashCode Hash() const override { return entries.size(); }

  CFDictionaryKeyCallBacks keyCB;
  CFDictionaryValueCallBacks valueCB;
  bool mutable_;
  std::vector<Entry> entries;  // in the order they came
  // Open addressing over the entries: each slot holds a place in `entries` plus one, 0 a free
  // slot; a power of two long, at most half full. One flat block, so a big dictionary costs
  // no allocation per key.
  std::vector<uint32_t> slots;

 private:
  size_t Start(CFHashCode h) const {
    uint32_t m = static_cast<uint32_t>(h) * 2654435761u;  // spread hashes alike in their low bits
    // Multiplying by an odd number leaves trailing zero bits zero, so aligned pointers would crowd
    // into few slots; the shift folds higher bits down. The mask needs a power-of-two size.
    return (m ^ (m >> 15)) & (slots.size() - 1);
  }
  // Does not look for an equal key: the caller must know it is absent and that a slot is free.
  void Place(size_t at) {
    size_t i = Start(entries[at].hash);
    while (slots[i]) i = (i + 1) & (slots.size() - 1);
    slots[i] = static_cast<uint32_t>(at + 1);
  }
  void Reindex(size_t capacity) {
    slots.assign(capacity, 0);
    for (size_t i = 0; i < entries.size(); ++i) Place(i);
  }
  void ReleaseEntry(const Entry& e) {
    if (keyCB.release) keyCB.release(nullptr, e.key);
    if (valueCB.release) valueCB.release(nullptr, e.value);
  }
};

namespace {

const __CFDictionary* Dict(CFDictionaryRef d, const char* caller) {
  return As<__CFDictionary>(d, DictionaryType(), caller);
}
__CFDictionary* MutableDict(CFMutableDictionaryRef d, const char* caller) {
  auto* dict = AsMutable<__CFDictionary>(d, DictionaryType(), caller);
  // Put, Remove and Clear do not look at the flag themselves, so a new mutating function must come
  // through here.
  if (!dict->mutable_) Fatal(caller, "dictionary is immutable");
  return dict;
}

}  // namespace

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       RetainType, ReleaseType,
                                                                nullptr, EqualType,  HashType};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,       CopyString, ReleaseType,
                                                                      nullptr, EqualType,  HashType};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainType, ReleaseType, nullptr,
                                                                    EqualType};

CFTypeID CFDictionaryGetTypeID(void) { return DictionaryType(); }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  // Null arrays are accepted when the count is zero.
  if (numValues < 0 || (numValues > 0 && (!keys || !values)) || platform::Fails("CFDictionaryCreate"))
    return nullptr;
  auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
  d->Reserve(numValues);
  // Fills the object directly, past the mutability check. For a repeated key the last value wins:
  // keys a, b, a with values 1, 2, 3 give a=3, b=2.
  for (CFIndex i = 0; i < numValues; ++i) d->Put(keys[i], values[i], true, true);
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  if (platform::Fails("CFDictionaryCreateMutable")) return nullptr;
  auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, true);
  d->Reserve(capacity);
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  auto* src = Dict(theDict, "CFDictionaryCreateMutableCopy");
  // Takes the source's callbacks, so each pair is retained again by the same rules; the values
  // themselves are shared unless their callback copies.
  auto* d = new __CFDictionary(&src->keyCB, &src->valueCB, true);
  d->Reserve(static_cast<CFIndex>(src->entries.size()));
  for (auto& e : src->entries) d->Put(e.key, e.value, true, true);
  return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  return static_cast<CFIndex>(Dict(theDict, "CFDictionaryGetCount")->entries.size());
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  return Dict(theDict, "CFDictionaryContainsKey")->Find(key) >= 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  auto* d = Dict(theDict, "CFDictionaryGetValue");
  long i = d->Find(key);
  // Null also stands for a stored null value; CFDictionaryGetValueIfPresent tells the two apart.
  return i >= 0 ? d->entries[i].value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
  auto* d = Dict(theDict, "CFDictionaryGetValueIfPresent");
  long i = d->Find(key);
  if (i < 0) return false;
  if (value) *value = d->entries[i].value;
  return true;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
  auto* d = Dict(theDict, "CFDictionaryGetKeysAndValues");
  // Each array given needs room for the full count; matching indexes belong to one pair.
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (keys) keys[i] = d->entries[i].key;
    if (values) values[i] = d->entries[i].value;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
  auto* d = Dict(theDict, "CFDictionaryApplyFunction");
  // A snapshot, so an applier that reads the dictionary meanwhile sees it whole.
  std::vector<__CFDictionary::Entry> snapshot = d->entries;
  for (auto& e : snapshot) applier(e.key, e.value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  // An existing key keeps its value: adding 2 where 1 is stored leaves 1, while
  // CFDictionarySetValue would leave 2.
  MutableDict(theDict, "CFDictionaryAddValue")->Put(key, value, false, true);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  MutableDict(theDict, "CFDictionarySetValue")->Put(key, value, true, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
  // An absent key is ignored. A key removed and added again goes to the end of the order.
  MutableDict(theDict, "CFDictionaryRemoveValue")->Remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
  MutableDict(theDict, "CFDictionaryRemoveAllValues")->Clear();
}

}  // extern "C"
