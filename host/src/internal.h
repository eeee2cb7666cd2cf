// Internals shared by the host's sources: the object header, the string record, classes,
// and the Impl behind Host.
#pragma once

#include <ffi.h>
#include <host/host.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace host {

struct Class;

// The 24-byte header every object starts with. `storage` is the array element storage the
// plug-in may write directly (null for other objects, and for arrays on newer hosts).
struct ObjectHeader {
  int32_t refCount;
  Class* cls;
  void* storage;
  uint32_t serial;
  uint32_t dying;
  uintptr_t tag;  // while live: its address marked as an object's (see LiveHandles)
};
static_assert(sizeof(ObjectHeader) == REALInstanceDataOffset);
static_assert(offsetof(ObjectHeader, storage) == REALArrayStorageOffset);

// The string record: the leading words are the layout plug-ins read; the rest is ours.
struct HostString {
  int32_t refCount;
  unsigned char* storage;  // text from its second byte
  uintptr_t tag;           // while live: its address marked as a string's (see LiveHandles)
  int32_t length;          // bytes of text
  uint32_t encoding;
  int32_t locks;   // REALLockString calls not yet matched
  uint32_t block;  // bytes of the one block holding this record and its text
};
static_assert(offsetof(HostString, storage) == offsetof(REALstringStruct, storage));
static_assert(offsetof(HostString, length) == offsetof(REALstringStruct, length));

enum class Special { None, Array, Variant, Date, Dictionary, MemoryBlock };

// ASCII case folding, as the host's language folds names (the C locale's tolower, inline).
inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// Names compare without regard to case, as the host's language compares them. Inline: most
// comparisons are of names of other lengths, answered with no call. Names are mostly spelt
// alike: four bytes at a time, folded byte by byte only where they differ.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t x, y;
    std::memcpy(&x, a.data() + i, 4);
    std::memcpy(&y, b.data() + i, 4);
    if (x == y) continue;
    for (size_t j = i; j < i + 4; ++j) {
      if (a[j] != b[j] && Fold(a[j]) != Fold(b[j])) return false;
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i] && Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Class names (and Dictionary keys) hash without regard to case.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    // A word at a time, each byte with its 0x20 bit set: a letter's two cases hash alike (other
    // bytes may collide, which costs a comparison and nothing else). The last word is read
    // ending at the last byte, over bytes already taken if need be, so no byte is taken alone
    // unless the name is shorter than a word.
    constexpr uint32_t kCase = 0x20202020u, kPrime = 16777619u;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(s.size());
    if (s.size() < 4) {
      for (; p != end; ++p) h = (h ^ (*p | 0x20u)) * kPrime;
      return h;
    }
    for (; end - p > 8; p += 8) {
      h = (h ^ (Word(p) | kCase)) * kPrime;
      h = (h ^ (Word(p + 4) | kCase)) * kPrime;
      h ^= h >> 13;
    }
    if (end - p > 4) h = (h ^ (Word(p) | kCase)) * kPrime;
    h = (h ^ (Word(end - 4) | kCase)) * kPrime;
    return h ^ (h >> 13);
  }
  static uint32_t Word(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};

// The kind of a value at the boundary, from a declaration's type name.
enum class T {
  Void,
  Int8,
  Int16,
  Int32,
  UInt8,
  UInt16,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Boolean,
  Color,
  Ptr,
  String,
  Object,
  Variant,
  Array
};
struct TypeSpec {
  T t = T::Void;
  std::string className;  // for T::Object
  std::string element;    // for T::Array: the element type name
  bool byRef = false;
};
// Whether the C string `asked` spells `known` exactly, compared in place and in order: each
// byte of `asked` is read only once all before it matched bytes of `known`, none of them its
// end, so no byte past the end of a shorter `asked` is read.
inline bool SameText(const char* asked, const std::string& known) {
  const char* k = known.data();
  const size_t n = known.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    if (asked[i] != k[i] || asked[i + 1] != k[i + 1] || asked[i + 2] != k[i + 2] || asked[i + 3] != k[i + 3])
      return false;
  }
  for (; i < n; ++i) {
    if (asked[i] != k[i]) return false;
  }
  return asked[n] == '\0';
}

// The last few answers given for a C string, by the address of the words asked, each checked
// against a copy of the words: the same address may hold other words later (a buffer on the
// stack). Words in a bundle's read-only data (`fixed`) cannot change, and need no check.
template <class Answer>
class KeptByAddress {
 public:
  const Answer* Find(const char* asked) const {
    for (const Kept& k : kept_) {
      if (k.asked == asked && (k.fixed || SameText(asked, k.text))) return &k.answer;
    }
    return nullptr;
  }
  void Keep(const char* asked, Answer answer, bool fixed) {
    Kept& k = kept_[next_++ % kSize];
    k.asked = asked;
    k.text.assign(asked);
    k.answer = answer;
    k.fixed = fixed;
  }
  void Clear() {
    for (Kept& k : kept_) k = Kept{};
  }

 private:
  static constexpr unsigned kSize = 4;
  struct Kept {
    const char* asked = nullptr;
    std::string text;
    Answer answer{};
    bool fixed = false;
  };
  Kept kept_[kSize];
  unsigned next_ = 0;
};

struct Class {
  ClassInfo info;
  Class* super = nullptr;
  uint32_t objectSize = REALInstanceDataOffset;
  Special special = Special::None;
  // Made once at registration: the constructors to run, the root class's first, and the
  // functions REALLoadObjectMethod finds, by normalised declaration (instance methods first).
  std::vector<void*> constructors;
  // Likewise the destructors, this class's first and the root class's last.
  std::vector<void*> destructors;
  std::unordered_map<std::string, void*> loadable;
  // The methods a call by name weighs, by name as the language compares names: this class's
  // and then each superclass's, instance methods before shared ones at each level, in the
  // order a call weighs them, each with its parameter types read once from its declaration.
  struct Candidate {
    const MethodInfo* method;
    bool instance;
    std::vector<TypeSpec> params;  // each parameter's type (byref or not: as its value is read)
    TypeSpec result;
    // The call's interface, prepared once the class is made: self first for an instance method.
    std::vector<ffi_type*> types;
    mutable ffi_cif cif{};
    bool prepared = false;
  };
  std::unordered_map<std::string, std::vector<Candidate>, NameHash, NameEqual> methodsNamed;
  std::vector<TypeSpec> propertyTypes;  // the type of each of info.properties
  // The call interfaces of each of info.properties' getter, (instance, param), and setter,
  // (instance, param, value), prepared once the class is made.
  struct Accessors {
    ffi_type* types[3];
    mutable ffi_cif get{}, set{};
  };
  std::vector<Accessors> propertyCalls;
  // What REALLoadObjectMethod answered for an object of this class, by the declaration as
  // asked: a plug-in asks again and again in the same words.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  mutable std::unordered_map<std::string, void*, TextHash, std::equal_to<>> answered;
  // The last few of those answers by the address of the words asked: a plug-in passes the
  // same literals again and again.
  mutable KeptByAddress<void*> recent;
};

// A log of names the host was asked for, kept only while switched on, and then only its
// latest part: at the bound the older half goes.
struct NameLog {
  static constexpr size_t kBound = 1 << 16;
  bool on = false;
  std::vector<std::string> names;
  void Add(const char* name) {
    if (!on) return;
    if (names.size() >= kBound) names.erase(names.begin(), names.begin() + kBound / 2);
    names.emplace_back(name ? name : "");
  }
};

// Instance data of the host's array class.
struct ArrayData {
  int32_t elementType;
  int32_t count;
  int32_t capacity;
  unsigned char* buffer;
};

TypeSpec TypeOf(const std::string& name, bool isArray, bool byRef = false);
ffi_type* FfiType(const TypeSpec& spec);
std::string NormalizeDeclaration(std::string_view declaration);
std::string Lower(std::string_view s);
// Text between encodings (CoreFoundation numbers); 0xFFFF on either side copies the bytes.
inline bool SameBytes(uint32_t from, uint32_t to) { return from == to || from == 0xFFFF || to == 0xFFFF; }
// Whether text in this encoding is its UTF-8 already (UTF-8, ASCII, or no known encoding).
// UTF-8 itself first, one comparison: the bridge makes its strings in UTF-8.
inline bool Utf8Encoding(uint32_t encoding) {
  if (encoding == 0x08000100) return true;
  return encoding == 0x600 || encoding == 0xFFFF;
}
std::optional<std::string> Convert(std::string_view bytes, uint32_t from, uint32_t to);

// Raw storage of one argument or result.
union Slot {
  int8_t i8;
  int16_t i16;
  int32_t i32;
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  void* p;
  ffi_arg arg;
};

// A C-callable event handler made from a declaration.
struct Closure {
  ffi_closure* closure = nullptr;
  void* code = nullptr;
  ffi_cif cif{};
  std::vector<ffi_type*> types;
  std::vector<TypeSpec> params;  // each parameter's type, as its value is read
  std::vector<bool> byRef;       // whether the parameter comes by reference
  std::vector<size_t> sizes;     // the bytes of each parameter's value
  TypeSpec result;
  Host::Handler handler;
  // The arguments handed to the handler, kept empty between deliveries so that the next one
  // makes no vector of its own (a delivery the handler sets off meanwhile makes its own).
  std::vector<Value> values;
  bool delivering = false;
  ~Closure();
};

struct Frame {
  REALobject exception = nullptr;  // one reference held
};

// Instance data of the host's Variant class: the type code at 0, the value at 8 (a string
// holds a reference).
struct VariantData {
  int32_t type;
  int32_t pad;
  Slot value;
};
inline VariantData* VariantOf(REALobject o) {
  return reinterpret_cast<VariantData*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}

// Values to and from raw argument storage.
Value FromSlot(const TypeSpec& spec, const Slot& slot, bool adopt);

// Objects and strings are small and made and dropped by the thousand: their blocks come from
// free lists by size, carved out of larger chunks, so a steady state costs no trip to malloc.
// Sanitizer builds take every block from malloc, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QVJ_HOST_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVJ_HOST_POOL 0
#endif
#endif
#ifndef QVJ_HOST_POOL
#define QVJ_HOST_POOL 1
#endif
class BlockPool {
 public:
  static constexpr size_t kGrain = 8, kLargest = 256, kChunk = 16384;
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    for (const ChunkInfo& c : chunks_) std::free(c.start);
  }
  // Whether the byte at `p` lies inside one of the chunks of the pool whose chunk map
  // (ChunkMap, which stays where it is for the pool's life) is `map`.
  static bool Owns(const uint8_t* map, const void* p) {
    if (!QVJ_HOST_POOL) return false;
    return map[Key(p) / kChunk] != 0;
  }
  const uint8_t* ChunkMap() const { return owned_.get(); }
  // Calls f(block) for every block of at least `bytes`, free or in use, in every chunk.
  template <class F>
  void ForEachBlock(size_t bytes, F f) const {
    for (const ChunkInfo& c : chunks_) {
      if (c.size < bytes) continue;
      for (size_t at = 0; at + c.size <= kChunk; at += c.size) f(c.start + at);
    }
  }
  // Whether a block of `bytes` comes from the chunks (and so Owns answers yes for its bytes).
  static constexpr bool Serves(size_t bytes) { return QVJ_HOST_POOL && bytes <= kLargest; }
  // A zeroed block of at least `bytes`.
  void* Zeroed(size_t bytes) {
    void* p = Get(bytes);
    if (!p) return nullptr;
    if (!QVJ_HOST_POOL || bytes > kLargest) return std::memset(p, 0, bytes);
    // Pool blocks are whole grains: cleared a grain at a time, with no call.
    auto* w = static_cast<uint32_t*>(p);
    for (size_t i = 0, n = Class(bytes); i < n; ++i, w += 2) w[0] = w[1] = 0;
    return p;
  }
  // Zeroes the bytes from `from` (a whole number of grains) of a block of `bytes` from Get:
  // in the pool a grain at a time, with no call (most objects have a word or two of data).
  void ZeroFrom(void* p, size_t from, size_t bytes) {
    if (!QVJ_HOST_POOL || bytes > kLargest) {
      std::memset(static_cast<unsigned char*>(p) + from, 0, bytes - from);
      return;
    }
    auto* w = static_cast<uint32_t*>(p);
    for (size_t i = from / kGrain, n = Class(bytes); i < n; ++i) w[2 * i] = w[2 * i + 1] = 0;
  }
  // A block of at least `bytes`; null when there is no memory for it.
  void* Get(size_t bytes) {
    if (!QVJ_HOST_POOL || bytes > kLargest) return std::malloc(bytes ? bytes : 1);
    Free*& list = lists_[Class(bytes)];
    if (!list && !Refill(Class(bytes))) return nullptr;
    Free* f = list;
    list = f->next;
    return f;
  }
  // `bytes` as asked of Get.
  void Put(void* p, size_t bytes) {
    if (!p) return;
    if (!QVJ_HOST_POOL || bytes > kLargest) return std::free(p);
    Free* f = static_cast<Free*>(p);
    f->next = lists_[Class(bytes)];
    lists_[Class(bytes)] = f;
  }

 private:
  struct Free {
    Free* next;
  };
  struct ChunkInfo {
    unsigned char* start;
    size_t size;  // the block size it is cut into
  };
  static size_t Class(size_t bytes) { return (bytes + kGrain - 1) / kGrain; }
  static uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }
  // Chunks are aligned to their size, so the chunk of any address is its address divided by
  // the chunk size, and one byte per possible chunk of the 32-bit address space answers
  // whether an address is the pool's with one load and no search. The map is 256 KB, taken
  // with calloc: where that is fresh memory (mapped for it, or new heap, as for a host made
  // at a program's start), which is zero already, only the pages that cover the pool's own
  // chunks are ever written.
  static_assert(sizeof(uintptr_t) == 4, "the chunk map covers a 32-bit address space");
  static constexpr size_t kMapBytes = static_cast<size_t>((uint64_t{1} << 32) / kChunk);
  struct FreeMap {
    void operator()(uint8_t* map) const { std::free(map); }
  };
  static uint8_t* NewMap() {
    if (!QVJ_HOST_POOL) return nullptr;
    auto* map = static_cast<uint8_t*>(std::calloc(kMapBytes, 1));
    if (!map) throw std::bad_alloc();
    return map;
  }
  // Out of line: a list runs dry once per chunk, and Get is inlined wherever a block is made.
  // False when there is no memory for another chunk.
  [[gnu::noinline]] bool Refill(size_t c) {
    const size_t size = c * kGrain;
    auto* chunk = static_cast<unsigned char*>(std::aligned_alloc(kChunk, kChunk));
    if (!chunk) return false;
    try {
      chunks_.push_back({chunk, size});
    } catch (const std::bad_alloc&) {
      std::free(chunk);
      return false;
    }
    owned_[Key(chunk) / kChunk] = 1;
    // Handed out from the chunk's start, so that blocks made one after another lie side by side.
    for (size_t at = (kChunk / size - 1) * size;; at -= size) {
      Put(chunk + at, size);
      if (at == 0) break;
    }
    return true;
  }
  Free* lists_[kLargest / kGrain + 1] = {};
  std::vector<ChunkInfo> chunks_;
  // A byte per chunk of the address space; none without the pool (a sanitizer build).
  std::unique_ptr<uint8_t[], FreeMap> owned_{NewMap()};
};

// The live handles: an open-addressing table of pointers, so making and freeing an object or a
// string costs no allocation of its own and asking whether a handle is live is one probe or
// two. Slot 0 is free (0 and 1 are never handles); removing moves later entries back, so no
// slot is ever left marked as removed.
template <class P>
class PointerSet {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t count(const void* p) const {
    if (slots_.empty() || Key(p) <= kRemoved) return 0;
    for (size_t i = Start(Key(p));; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == Key(p)) return 1;
      if (slots_[i] == kFree) return 0;
    }
  }
  void insert(P p) {
    // At most half full: linear probes stay a step or two long even where the live handles
    // come and go by the thousand.
    if ((used_ + 1) * 2 > slots_.size())
      Rehash(size_ * 4 < slots_.size() ? slots_.size() : slots_.size() * 2);
    size_t i = Start(Key(p));
    for (; slots_[i] > kRemoved; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == Key(p)) return;
    }
    if (slots_[i] == kFree) ++used_;
    slots_[i] = Key(p);
    ++size_;
  }
  void erase(const void* p) {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t i = Start(Key(p));
    for (;; i = (i + 1) & mask) {
      if (slots_[i] == kFree) return;
      if (slots_[i] == Key(p)) break;
    }
    // The entries after it that probed past it move back into the hole: no removed marker is
    // left to lengthen later probes, so a host that makes and drops objects by the million
    // keeps its probes short.
    for (size_t j = i;;) {
      j = (j + 1) & mask;
      if (slots_[j] == kFree) break;
      size_t home = Start(slots_[j]);
      // Whether `home` lies cyclically in (i, j]: then the entry at j stays where it is.
      bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!stays) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = kFree;
    --size_;
    --used_;
  }
  void clear() {
    slots_.clear();
    size_ = used_ = 0;
  }
  template <class F>
  void ForEach(F f) const {
    for (uintptr_t k : slots_) {
      if (k > kRemoved) f(reinterpret_cast<P>(k));
    }
  }

 private:
  static constexpr uintptr_t kFree = 0, kRemoved = 1;
  static uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }
  size_t Start(uintptr_t k) const { return ((k >> 3) * 2654435761u) & (slots_.size() - 1); }
  void Rehash(size_t capacity) {
    if (capacity < 64) capacity = 64;
    std::vector<uintptr_t> old(capacity, kFree);
    old.swap(slots_);
    size_ = used_ = 0;
    for (uintptr_t k : old) {
      if (k > kRemoved) insert(reinterpret_cast<P>(k));
    }
  }
  std::vector<uintptr_t> slots_;  // a power of two long
  size_t size_ = 0;               // entries
  size_t used_ = 0;               // entries and removed ones
};

// The live objects, or the live strings. A handle in one of the pool's chunks carries its
// own mark: a word of its record holds its address mixed with the kind's tag, written when it
// is made and cleared when it is freed, so that making, freeing and asking cost no table and
// touch no memory but the record's. The tags are odd: an aligned pointer or a small count in
// that word never reads as a mark. Whether the mark's word is in a chunk says where to look:
// the word is aligned, so it lies wholly in one chunk or wholly outside them all, and a record
// outside the chunks never has its mark's word in one. Handles outside the chunks (large
// records, and every record in a sanitizer build) are kept in a table.
template <class P, size_t kTagAt, uintptr_t kTag, size_t kLeast>
class LiveHandles {
 public:
  explicit LiveHandles(const BlockPool* pool) : pool_(pool), chunks_(pool->ChunkMap()) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool count(const void* p) const {
    if (!p || (Key(p) & (BlockPool::kGrain - 1))) return false;
    if (BlockPool::Owns(chunks_, &Mark(p))) return Mark(p) == Tag(p);
    return Outside(p);
  }
  // `inPool`: whether `p` came from the pool's chunks (BlockPool::Serves of the size asked
  // of Get), which the caller knows, so that no chunk is looked up.
  void insert(P p, bool inPool) {
    Mark(p) = Tag(p);
    if (!inPool) outside_.insert(p);
    ++size_;
  }
  void erase(P p, bool inPool) {
    Mark(p) = 0;
    if (!inPool) outside_.erase(p);
    --size_;
  }
  template <class F>
  void ForEach(F f) const {
    pool_->ForEachBlock(kTagAt + sizeof(uintptr_t), [&](void* b) {
      if (Mark(b) == Tag(b)) f(static_cast<P>(b));
    });
    outside_.ForEach(f);
  }
  // Handles outside the pool's chunks, which the pool does not free with itself.
  template <class F>
  void ForEachOutside(F f) const {
    outside_.ForEach(f);
  }

 private:
  static_assert(kTag & 1, "an odd tag");
  static_assert(kTagAt % sizeof(uintptr_t) == 0, "the mark's word aligned in an aligned record");
  static_assert(kTagAt + sizeof(uintptr_t) <= kLeast, "the mark's word within the record");
  static uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }
  // Out of line: few handles lie outside the chunks, and every live check inlines the rest.
  [[gnu::noinline]] bool Outside(const void* p) const { return outside_.count(p) != 0; }
  static uintptr_t Tag(const void* p) { return Key(p) ^ kTag; }
  static uintptr_t& Mark(const void* p) {
    return *reinterpret_cast<uintptr_t*>(reinterpret_cast<unsigned char*>(const_cast<void*>(p)) + kTagAt);
  }
  const BlockPool* pool_;
  const uint8_t* chunks_;  // the pool's chunk map, read with no step through the pool
  PointerSet<P> outside_;
  size_t size_ = 0;
};
// (The least record of each kind: an object's header, a string's record.)
using LiveObjects = LiveHandles<void*, offsetof(ObjectHeader, tag), 0x5EC7A6B5u, sizeof(ObjectHeader)>;
using LiveStrings = LiveHandles<HostString*, offsetof(HostString, tag), 0x3A91D4C3u, sizeof(HostString)>;

struct Host::Impl {
  Host* self = nullptr;
  BlockPool blocks;  // first made, last gone: every object and string lives in it
  Options options;
  bool showArrayStorage = true;  // from the options: whether arrays show storage at word 2
  std::map<std::string, void*, std::less<>> entries;
  std::set<std::string, std::less<>> withdrawn;
  NameLog lookups;
  NameLog methodLoads;                   // declarations asked of REALLoadObjectMethod
  std::map<std::string, void*> globals;  // REALLoadGlobalMethod, by normalised declaration

  std::vector<std::unique_ptr<Class>> allClasses;  // kept while objects may point at them
  std::vector<Class*> order;                       // current classes, registration order
  std::unordered_map<std::string, Class*, NameHash, NameEqual> byName;  // the same, by name
  mutable std::pair<std::string, Class*> lastFound;  // the last name Find answered, as spelt
  // The last few classes Find answered for a C string, by the address of the name asked: a
  // plug-in asks by the same few literals.
  mutable KeptByAddress<Class*> foundNames;
  // The read-only segments of the bundles loaded, [start, end): a host never unloads a
  // bundle, so words a plug-in passes from there are the same words at every call, and an
  // answer kept for their address needs no second reading of them.
  std::vector<std::pair<uintptr_t, uintptr_t>> fixedText;
  bool Fixed(const void* p) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const auto& [start, end] : fixedText) {
      if (at >= start && at < end) return true;
    }
    return false;
  }
  LiveObjects objects{&blocks};
  LiveStrings strings{&blocks};
  long stringLocks = 0;
  long stringData = 0;
  uint32_t serial = 0;
  std::vector<std::string> faults;
  // Script code runs on the thread that made the host; what reaches it from any other thread
  // is counted (a real host would crash there) and reported among the faults.
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<long> offThreadCalls{0};
  bool OnMainThread() {
    if (std::this_thread::get_id() == mainThread) return true;
    offThreadCalls.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::vector<Frame> frames;
  REALobject stray = nullptr;  // an exception raised outside any call
  int32_t pluginVersion = 0;
  std::map<std::pair<void*, uintptr_t>, std::unique_ptr<Closure>> handlers;
  // Handlers let go of while one is running (it may be the one let go of): freed once no
  // handler runs any more. Handlers let go of otherwise are freed at once, so a script that
  // adds and removes handlers without end runs in constant memory.
  std::vector<std::unique_ptr<Closure>> retired;
  int deliveries = 0;  // handlers running, on the main thread
  // Retires a handler, answering the one after it.
  auto RetireHandler(std::map<std::pair<void*, uintptr_t>, std::unique_ptr<Closure>>::iterator it) {
    if (deliveries > 0) retired.push_back(std::move(it->second));
    return handlers.erase(it);
  }
  struct Bundle {
    void* handle;
    std::string path;
  };
  std::vector<Bundle> bundles;

  Class* arrayClass = nullptr;
  Class* variantClass = nullptr;

  // Registration.
  void RegisterBuiltins();
  void RegisterFolderItem();  // the class and its four entries
  void RegisterEncodings();   // TextEncoding and Encodings
  void InstallEntries();
  Class* Register(REALclassDefinition* definition, bool builtin);
  Class* Find(std::string_view name) const;
  Class* Find(const char* name) const {
    if (Class* const* kept = foundNames.Find(name)) return *kept;
    return FindAndKeep(name);
  }
  Class* FindAndKeep(const char* name) const;  // Find by a hash, then kept among foundNames
  void ForgetFound() const;                    // the names kept, when a class comes or goes

  // Objects.
  bool Live(const void* object) const { return object && objects.count(object); }
  static Class* ClassOfObject(REALobject o) { return reinterpret_cast<ObjectHeader*>(o)->cls; }
  static unsigned char* DataFor(REALobject o, const Class* c) {
    return reinterpret_cast<unsigned char*>(o) + c->info.dataOffset;
  }
  REALobject Create(Class* cls);
  REALobject Allocate(Class* cls, uint32_t size);  // Create's block and header alone
  void Retain(REALobject o);
  void Release(REALobject o, const char* who);  // a fault names `who` (none if null)
  void Drop(REALobject o);                      // Release of an object known to be live
  // Frees an object whose last reference is gone. The objects its destructors let go of in
  // turn are queued and freed one after another by the outermost call, never by recursion:
  // a chain of 100,000 Dictionaries, each holding the next, is freed in constant stack.
  void Destroy(REALobject o);
  void DestroyNow(REALobject o);
  bool destroying = false;
  REALobject doomed = nullptr;          // the queue; its links stand in each header's `dying` word
  void FreeElements(ArrayData* a);      // Destroy of an array: its elements and their storage
  void RetireHandlersOf(REALobject o);  // Destroy: the object's event handlers
  bool IsA(REALobject o, const Class* c) const;

  // Strings.
  bool LiveString(const void* s) const { return s && strings.count(s); }
  REALstring NewString(const void* bytes, size_t length, uint32_t encoding);
  void RetainString(REALstring s) { ++reinterpret_cast<HostString*>(s)->refCount; }
  // Inline, as Drop is: a string is let go of at every turn. A null `who` lets go of a
  // handle the host does not know without a fault.
  void ReleaseString(REALstring s, const char* who) {
    if (!s) return;
    if (!LiveString(s)) {
      if (who) StringFault(who);
      return;
    }
    DropString(s);
  }
  void DropString(REALstring s);      // ReleaseString of a string known to be live
  void EndVariant(VariantData* v);    // a Variant's destructor: its string let go of
  void StringFault(const char* who);  // "<who>: unknown or freed string"
  // The bytes of a string known to be live, where they are.
  static std::string_view Text(const HostString* s) {
    return std::string_view(reinterpret_cast<const char*>(s->storage + 1), static_cast<size_t>(s->length));
  }
  static std::string_view Text(REALstring s) { return Text(reinterpret_cast<const HostString*>(s)); }
  std::string Bytes(REALstring s) const;
  std::string Utf8(REALstring s) const;

  // Arrays.
  REALarray NewArray(int32_t elementType, int32_t upperBound);
  ArrayData* Array(REALarray a, const char* who);  // null for what is no live array
  void NotAnArray(const char* who);                // "`who`: not an array" (none if null)
  bool Grow(REALarray a, ArrayData* d);            // doubles the capacity of a full array; false: no memory
  bool StorableElement(const ArrayData* a, const Slot& value, const char* who);
  void OutOfBounds(const char* who, int32_t index);  // "`who`: index `index` out of bounds"
  bool Insert(REALarray a, int32_t index, const Slot& value, const char* who);
  bool SetElement(REALarray a, int32_t index, const Slot& value, const char* who);
  Slot GetElement(REALarray a, int32_t index, const char* who);  // references retained
  // The same, with `d` what Array(a) has just answered.
  bool Insert(REALarray a, ArrayData* d, int32_t index, const Slot& value, const char* who);
  bool SetElement(ArrayData* d, int32_t index, const Slot& value, const char* who);
  Slot GetElement(const ArrayData* d, int32_t index, const char* who);
  void SyncStorage(REALarray a);

  // Variants.
  REALobject Box(const Value& v);  // a new reference; null for nil
  // A new Variant of this type code holding these eight bytes as they are.
  REALobject NewVariant(int32_t type, const Slot& value);
  // Box of a string known to be live, with no Value between; `adopt`: the Variant takes over
  // the caller's reference rather than taking one of its own.
  REALobject BoxString(REALstring s, bool adopt = false);
  Value Unbox(REALobject o);
  Value UnboxLive(REALobject o);  // Unbox of an object known to be live
  int32_t VarType(REALobject o);
  int32_t VarTypeLive(REALobject o);               // VarType of an object known to be live
  REALobject BoxAs(const Value& v, int32_t code);  // a new reference; null for nil
  // A boolean Variant's 32-bit word, of an object known to be live; nullopt for others.
  static std::optional<int32_t> BooleanWord(REALobject o);

  // Exceptions.
  void Raise(REALobject exception);
  void Raise(const char* className, const std::string& message);
  ExceptionInfo Describe(REALobject exception);

  // Members and calls.
  const PropertyInfo* FindProperty(const Class* c, std::string_view name, const Class** owner) const;
  CallResult CallMethod(const Class* cls, REALobject self, bool shared, std::string_view name,
                        std::vector<Arg>& args, bool constructor = false);
  CallResult Invoke(const Class::Candidate& k, REALobject self, std::vector<Arg>& args);
  CallResult GetProperty(REALobject self, std::string_view name);
  CallResult SetProperty(REALobject self, std::string_view name, const Value& value);
  // The same, for an object the caller has just found live.
  CallResult GetLiveProperty(REALobject self, std::string_view name);
  CallResult SetLiveProperty(REALobject self, std::string_view name, const Value& value);
  void* LoadMethod(REALobject o, const char* declaration);

  void Fault(std::string text) { faults.push_back(std::move(text)); }
  void ObjectFault(const char* who);  // "<who>: unknown or freed object"
};

inline void Host::Impl::Drop(REALobject o) {
  auto* h = reinterpret_cast<ObjectHeader*>(o);
  if (h->dying) return;  // a destructor letting go of its own object
  if (--h->refCount <= 0) Destroy(o);
}

// Inline: the plug-in makes its objects by the thousand, one entry call each.
// The block and header of a new object, its instance data not yet written.
// Null when there is no memory for it.
[[gnu::always_inline]] inline REALobject Host::Impl::Allocate(Class* cls, uint32_t size) {
  void* block = blocks.Get(size);
  if (!block) return nullptr;
  *static_cast<ObjectHeader*>(block) = ObjectHeader{1, cls, nullptr, ++serial, 0, 0};
  objects.insert(block, BlockPool::Serves(size));
  return static_cast<REALobject>(block);
}

inline REALobject Host::Impl::Create(Class* cls) {
  // Read once: the stores below might otherwise be taken to change them.
  const uint32_t size = cls->objectSize;
  const bool array = cls->special == Special::Array;
  REALobject o = Allocate(cls, size);
  if (!o) return nullptr;
  // Instance data starts all zero, as a plug-in expects.
  static_assert(sizeof(ObjectHeader) % BlockPool::kGrain == 0);
  blocks.ZeroFrom(o, sizeof(ObjectHeader), size);
  if (array) {
    // Arrays get their storage from NewArray; nothing runs here.
    return o;
  }
  for (void* constructor : cls->constructors) reinterpret_cast<void (*)(REALobject)>(constructor)(o);
  return o;
}

inline void Host::Impl::Retain(REALobject o) { ++reinterpret_cast<ObjectHeader*>(o)->refCount; }

inline void Host::Impl::Release(REALobject o, const char* who) {
  if (!o) return;
  if (!Live(o)) {
    if (who) ObjectFault(who);
    return;
  }
  Drop(o);
}

inline ArrayData* Host::Impl::Array(REALarray arr, const char* who) {
  REALobject o = reinterpret_cast<REALobject>(arr);
  if (Live(o)) {
    Class* c = ClassOfObject(o);
    if (c->special == Special::Array) return reinterpret_cast<ArrayData*>(DataFor(o, c));
  }
  NotAnArray(who);
  return nullptr;
}

// Array elements: the bytes of one, and whether they are object references.
inline size_t ElementSize(int32_t type) {
  switch (type) {
    case kArrayInt64:
    case kArrayDouble:
      return 8;
    case kArrayBoolean:
      return 1;
    default:
      return 4;
  }
}
inline bool HoldsObjects(int32_t type) { return type == kArrayObject || type == kArrayDate; }

// Whether a reference about to be stored in `a` is one the host knows, of the element's kind:
// storing a freed one would take a reference on a block that may be anything by now.
inline bool Host::Impl::StorableElement(const ArrayData* a, const Slot& value, const char* who) {
  if (!value.p) return true;
  if (HoldsObjects(a->elementType)) {
    if (Live(value.p)) return true;
    if (who) ObjectFault(who);
    return false;
  }
  if (a->elementType == kArrayString) {
    if (LiveString(value.p)) return true;
    if (who) StringFault(who);
    return false;
  }
  return true;
}

// Inline, as is Array: the plug-in's insert procedure is then one call, made by the thousand.
[[gnu::always_inline]] inline bool Host::Impl::Insert(REALarray arr, ArrayData* a, int32_t index,
                                                      const Slot& value, const char* who) {
  if (!StorableElement(a, value, who)) return false;
  if (index < 0 || index > a->count) {
    OutOfBounds(who, index);
    return false;
  }
  if (a->count == a->capacity && !Grow(arr, a)) return false;
  const size_t size = ElementSize(a->elementType);
  unsigned char* at = a->buffer + size * static_cast<size_t>(index);
  if (index < a->count) std::memmove(at + size, at, size * static_cast<size_t>(a->count - index));
  if (value.p) {
    // The element was checked live above, by its kind.
    if (HoldsObjects(a->elementType))
      Retain(static_cast<REALobject>(value.p));
    else if (a->elementType == kArrayString)
      RetainString(static_cast<REALstring>(value.p));
  }
  if (size == 4)
    std::memcpy(at, &value, 4);  // the common case, with no call
  else
    std::memcpy(at, &value, size);
  ++a->count;
  return true;
}

[[gnu::always_inline]] inline bool Host::Impl::Insert(REALarray arr, int32_t index, const Slot& value,
                                                      const char* who) {
  ArrayData* a = Array(arr, who);
  return a && Insert(arr, a, index, value, who);
}

inline bool Host::Impl::SetElement(REALarray arr, int32_t index, const Slot& value, const char* who) {
  ArrayData* a = Array(arr, who);
  return a && SetElement(a, index, value, who);
}

inline Slot Host::Impl::GetElement(REALarray arr, int32_t index, const char* who) {
  if (ArrayData* a = Array(arr, who)) return GetElement(a, index, who);
  Slot s{};
  s.i64 = 0;
  return s;
}

inline void Host::Impl::DropString(REALstring str) {
  auto* s = reinterpret_cast<HostString*>(str);
  if (--s->refCount > 0) return;
  stringLocks -= s->locks;
  strings.erase(s, BlockPool::Serves(s->block));
  blocks.Put(s, s->block);
}

// ReleaseString spelt out: each string key of a Dictionary goes this way at its teardown.
inline void Host::Impl::EndVariant(VariantData* v) {
  if (v->type == kVarString) {
    if (auto* s = static_cast<REALstring>(v->value.p)) {
      if (LiveString(s))
        DropString(s);
      else
        StringFault("Variant");
    }
  }
  v->type = kVarNil;
}

// Copies `n` bytes, with no call when they are a few words: most strings a plug-in makes are
// keys and names of a dozen bytes or so, which a call to memcpy costs more than the copy.
// Words from both ends, overlapping in the middle where need be, and no loop.
inline void CopyText(unsigned char* to, const unsigned char* from, size_t n) {
  auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, from + at, 4);
    std::memcpy(to + at, &w, 4);
  };
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    word(0), word(4), word(8), word(12);
    word(n - 16), word(n - 12), word(n - 8), word(n - 4);
  } else if (n > 8) {
    word(0), word(4), word(n - 8), word(n - 4);
  } else if (n >= 4) {
    word(0);
    word(n - 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Inline: every string entry that makes a string makes it here, the record and its text in
// one block.
[[gnu::always_inline]] inline REALstring Host::Impl::NewString(const void* bytes, size_t length,
                                                               uint32_t encoding) {
  const bool terminated = options.zeroTerminatedStrings;
  // A length the record cannot hold, or no memory for the block: no string.
  if (length > static_cast<size_t>(INT32_MAX) - sizeof(HostString) - 2) return nullptr;
  const size_t block = sizeof(HostString) + 1 + length + (terminated ? 1 : 0);
  void* at = blocks.Get(block);
  if (!at) return nullptr;
  auto* text = reinterpret_cast<unsigned char*>(static_cast<HostString*>(at) + 1);
  auto* s = new (at)
      HostString{1, text, 0, static_cast<int32_t>(length), encoding, 0, static_cast<uint32_t>(block)};
  text[0] = 0xFE;  // not text: a reader starting here sees something wrong
  if (length && bytes)
    CopyText(text + 1, static_cast<const unsigned char*>(bytes), length);
  else if (length)
    std::memset(text + 1, 0, length);
  if (terminated) text[1 + length] = 0;
  strings.insert(s, BlockPool::Serves(block));
  return reinterpret_cast<REALstring>(s);
}

// Inline: a Variant is made for nearly every value a plug-in hands over.
// The host's Variant class has no constructor and its data is written whole here, so the
// object is made with no zeroing first.
[[gnu::always_inline]] inline REALobject Host::Impl::NewVariant(int32_t type, const Slot& value) {
  const uint32_t size = variantClass->objectSize;
  REALobject o = Allocate(variantClass, size);
  if (!o) return nullptr;
  // Data placed further on by a host option leaves a gap, which starts zero as elsewhere.
  if (size != REALInstanceDataOffset + sizeof(VariantData)) blocks.ZeroFrom(o, sizeof(ObjectHeader), size);
  VariantData* d = VariantOf(o);
  d->type = type;
  d->pad = 0;
  d->value = value;
  return o;
}

inline REALobject Host::Impl::BoxString(REALstring s, bool adopt) {
  if (!adopt) RetainString(s);
  Slot value{};
  value.i64 = 0;
  value.p = s;
  return NewVariant(kVarString, value);
}

extern Host* gCurrent;
// The current host's Impl beside it, so that the entries, which all ask for it first, read
// one word.
extern Host::Impl* gCurrentImpl;
inline void SetCurrent(Host* h) {
  gCurrent = h;
  gCurrentImpl = h ? &h->impl() : nullptr;
}
// Null when no host is current.
inline Host::Impl* Current() { return gCurrentImpl; }

}  // namespace host
