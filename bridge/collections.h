// What both directions of the value bridge share: the nesting path and the table of
// collections already converted, which keep a conversion finite and linear, and the one-entry
// cache of the host Dictionary methods.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <REALplugin.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/state.h"
#include "plugin/versions.h"

namespace bridge {

// Nesting. A host Dictionary or array may hold itself, directly or through others, and a
// CoreFoundation collection may nest deeper than any stack allows. Each direction keeps the
// path of the collections it is converting; a collection already on the path, or one that
// would go deeper than any mode or information dictionary ever does, converts as a value
// without a form on the other side does (nil or null).

constexpr int kMaxNesting = 128;

class NestingPath {
 public:
  bool Enter(const void* collection) {
    if (depth_ >= kMaxNesting) {
      ++cutsByDepth_;
      return false;
    }
    for (int i = 0; i < depth_; ++i) {
      if (path_[i] == collection) return false;
    }
    path_[depth_++] = collection;
    return true;
  }
  void Leave() { --depth_; }
  int depth() const { return depth_; }
  // How often the depth bound has cut a conversion short so far.
  unsigned cutsByDepth() const { return cutsByDepth_; }

 private:
  const void* path_[kMaxNesting] = {};
  int depth_ = 0;
  unsigned cutsByDepth_ = 0;
};

// Sharing. A collection met again within one conversion, such as one Dictionary held twice
// by an array, is not converted again: its first result is handed out once more. So the work
// is linear in the distinct collections, where a chain of Dictionaries each holding the next
// one twice would otherwise cost 2^depth, while [y, y] still gives two entries. A result the
// depth bound cut short is reused only as deep as it was made or deeper, where a fresh
// conversion would be cut at least as short.
//
// The table keeps each collection met inside the outermost one (so that no other one can take
// its address meanwhile) and each result, until the outermost conversion ends. It takes a
// reference of its own only where the rules give it a way to: a CoreFoundation retain. It
// takes no host lock (a host whose lock takes nothing while its unlock still releases would
// turn that into a release of the reference the plug-in already has): on that side it keeps
// the reference the walker or the converter hands over once done with it, and lends a
// result it met again, for the time of the conversion.
struct ReferenceRules {
  void (*keepCollection)(const void*);  // null: the table keeps only a collection handed over
  void (*dropCollection)(const void*);
  void (*keepResult)(const void*);  // null: it keeps only a result handed over, and lends it
  void (*dropResult)(const void*);
  bool (*usable)();  // whether what it keeps can be given back; null: always
};

class SharedCollections {
 public:
  constexpr explicit SharedCollections(const ReferenceRules& rules) : rules_(rules) {}

  void Begin() { ++open_; }
  void End() {
    if (--open_ == 0) Forget();
  }

  // The earlier result for `collection` met at `depth`, or null when it is to be converted.
  // With a reference of the caller's own where the rules can take one; else `*lent` is set,
  // and the result is the table's until the conversion ends.
  const void* Reuse(const void* collection, int depth, bool* lent) {
    const Entry* e = Find(collection);
    if (e == nullptr || e->collection == nullptr || (e->cut && depth < e->depth)) return nullptr;
    *lent = rules_.keepResult == nullptr;
    if (!*lent) rules_.keepResult(e->result);
    return e->result;
  }

  // The outermost collection's result is not kept: its conversion ends, and the table is
  // forgotten, right after it is made, so nothing could ask for it again.
  void Remember(const void* collection, const void* result, int depth, bool cut) {
    if (result == nullptr || open_ <= 1 || (rules_.usable != nullptr && !rules_.usable())) return;
    if (count_ + 1 > capacity_ / 2 && !Grow()) return;
    Entry* e = Find(collection);
    if (e->collection != nullptr) {
      if (e->heldResult) rules_.dropResult(e->result);  // a shallower conversion replaces one cut shorter
    } else {
      e->heldCollection = rules_.keepCollection != nullptr;
      if (e->heldCollection) rules_.keepCollection(collection);
      e->collection = collection;
      ++count_;
    }
    e->heldResult = rules_.keepResult != nullptr;
    if (e->heldResult) rules_.keepResult(result);
    e->result = result;
    e->depth = depth;
    e->cut = cut;
  }

  // Takes over the caller's reference to `collection` when the table knows the collection
  // but holds no reference to it; true then, and the caller no longer gives it up.
  bool HandOverCollection(const void* collection) {
    Entry* e = collection != nullptr ? Find(collection) : nullptr;
    if (e == nullptr || e->collection == nullptr || e->heldCollection) return false;
    e->heldCollection = true;
    return true;
  }

  // The same for `result`, the result the table knows for `collection`.
  bool HandOverResult(const void* collection, const void* result) {
    Entry* e = collection != nullptr ? Find(collection) : nullptr;
    if (e == nullptr || e->collection == nullptr || e->result != result || e->heldResult) return false;
    e->heldResult = true;
    return true;
  }

 private:
  struct Entry {
    const void* collection;
    const void* result;
    int depth;
    bool cut;
    bool heldCollection;  // whether the table owns a reference to the collection
    bool heldResult;      // and to the result
  };

  // The entry of `collection`, or the free one where it would go; null while there is no table.
  Entry* Find(const void* collection) const {
    if (capacity_ == 0) return nullptr;
    uint32_t mask = capacity_ - 1;
    uint32_t i = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(collection)) >> 3) * 2654435761u & mask;
    while (entries_[i].collection != nullptr && entries_[i].collection != collection) i = (i + 1) & mask;
    return &entries_[i];
  }

  bool Grow() {
    uint32_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    if (capacity < capacity_) return false;
    Entry* old = entries_;
    uint32_t oldCapacity = capacity_;
    entries_ = static_cast<Entry*>(calloc(capacity, sizeof(Entry)));
    if (entries_ == nullptr) {
      entries_ = old;
      return false;
    }
    capacity_ = capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].collection != nullptr) *Find(old[i].collection) = old[i];
    }
    free(old);
    return true;
  }

  void Forget() {
    for (uint32_t i = 0; i < capacity_; ++i) {
      if (entries_[i].collection == nullptr) continue;
      if (entries_[i].heldResult) rules_.dropResult(entries_[i].result);
      if (entries_[i].heldCollection) rules_.dropCollection(entries_[i].collection);
    }
    free(entries_);
    entries_ = nullptr;
    capacity_ = count_ = 0;
  }

  const ReferenceRules& rules_;
  Entry* entries_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  int open_ = 0;
};

// What the tables give up and take, through the owner types' own rules.
inline REALobject AsHostObject(const void* object) {
  return static_cast<REALobject>(const_cast<void*>(object));
}
inline void UnlockHostObject(const void* object) { owned::HostRules::GiveUp(AsHostObject(object)); }
inline void RetainCFObject(const void* object) { owned::CFKind<CFTypeRef>::Retain(object); }
inline void ReleaseCFObject(const void* object) { owned::CFKind<CFTypeRef>::GiveUp(object); }
inline bool HostReferencesGiveBack() { return entry::HasREALUnlockObject(); }

// One conversion, from its outermost call on: what it met is reused until it ends.
class OneConversion {
 public:
  explicit OneConversion(SharedCollections& shared) : shared_(shared) { shared_.Begin(); }
  OneConversion(const OneConversion&) = delete;
  OneConversion& operator=(const OneConversion&) = delete;
  ~OneConversion() { shared_.End(); }

 private:
  SharedCollections& shared_;
};

// On the path for as long as it lives, when it could enter.
class Nested {
 public:
  Nested(NestingPath& path, const void* collection) : path_(path), entered_(path.Enter(collection)) {}
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;
  ~Nested() {
    if (entered_) path_.Leave();
  }
  explicit operator bool() const { return entered_; }

 private:
  NestingPath& path_;
  bool entered_;
};

// A collection's result: made by this call (or handed out again with a reference of its
// own), or lent by the table of converted collections for the rest of the conversion.
template <typename Owner>
struct CollectionResult {
  Owner made;
  decltype(Owner().Get()) lent = nullptr;
};

// A collection converted once per conversion: `convert` (answering an owner) runs on the
// path, unless the collection is on it already or too deep (nothing), or was converted
// before (its result again).
template <typename Owner, typename Convert>
CollectionResult<Owner> ConvertCollectionOnce(NestingPath& path, SharedCollections& shared,
                                              const void* collection, Convert convert) {
  typedef decltype(Owner().Get()) Ref;
  OneConversion conversion(shared);
  const int depth = path.depth();
  CollectionResult<Owner> result;
  bool lent = false;
  if (const void* earlier = shared.Reuse(collection, depth, &lent)) {
    Ref ref = static_cast<Ref>(const_cast<void*>(earlier));
    if (lent)
      result.lent = ref;
    else
      result.made = Owner::Adopt(ref);
    return result;
  }
  const unsigned cutsBefore = path.cutsByDepth();
  {
    Nested nested(path, collection);
    if (!nested) return result;
    result.made = convert();
  }
  shared.Remember(collection, result.made.Get(), depth, path.cutsByDepth() != cutsBefore);
  return result;
}

// The Dictionary method cache: the Dictionary the three methods were loaded for (null when
// the cache holds for none), and the methods, each null when the host did not load it. Every
// walker compares the Dictionary it walks with LastDictionary right before using a method,
// and sets LastDictionary to null when its walk ends.
typedef void (*DictionarySetterProc)(REALobject dictionary, REALobject key, REALobject value);
// The getters answer a new reference, which the walker adopts.
typedef REALobject (*DictionaryGetterProc)(REALobject dictionary, REALobject key);
typedef REALobject (*DictionaryKeyGetterProc)(REALobject dictionary, int32_t index);
inline REALobject LastDictionary = nullptr;
inline DictionarySetterProc LastDictionarySetter = nullptr;
inline DictionaryGetterProc LastDictionaryGetter = nullptr;
inline DictionaryKeyGetterProc LastDictionaryKeyGetter = nullptr;

inline void UseDictionary(REALobject dictionary) {
  if (dictionary == LastDictionary) return;
  LastDictionary = dictionary;
  LastDictionarySetter = reinterpret_cast<DictionarySetterProc>(
      entry::REALLoadObjectMethod(dictionary, "Value(key As Variant, Assigns _value As Variant)"));
  LastDictionaryGetter = reinterpret_cast<DictionaryGetterProc>(
      entry::REALLoadObjectMethod(dictionary, "Value(key As Variant) As Variant"));
  LastDictionaryKeyGetter = reinterpret_cast<DictionaryKeyGetterProc>(
      entry::REALLoadObjectMethod(dictionary, "Key(index As Integer) As Variant"));
}

// The element storage a host array shows at its header word 2, or null.
inline void* ArrayStorage(REALarray array) {
  void* storage;
  memcpy(&storage, reinterpret_cast<const unsigned char*>(array) + REALArrayStorageOffset, sizeof storage);
  return storage;
}

inline bool ReadsArrayStorage(REALarray array) {
  return !(rbversion > host_version::kLastWithArrayStorage) && ArrayStorage(array) != nullptr;
}

// FolderItems, both ways.
// A FolderItem for what the URL names, there or not yet, or nil.
HostObject FolderItemOfURL(CFURLRef url);
// A file URL for a FolderItem, or null.
CFRef<CFURLRef> CopyFolderItemURL(REALobject item);

}  // namespace bridge
