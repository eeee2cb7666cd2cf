// The Impl behind Host, shared by the host's sources: its tables, its live handles and its
// bookkeeping. The records it keeps are in records.h, classes in classes.h.
#pragma once

#include <host/host.h>
#include <host/names.h>

#include <atomic>
#include <cstdint>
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

#include "classes.h"
#include "declarations.h"
#include "events.h"
#include "records.h"

namespace host {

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

// A call in progress: the exception raised in it, if any (one reference held).
struct Frame {
  REALobject exception = nullptr;
};

// The handles a host made and has not freed yet, objects or strings: a handle is live while
// it is here. Adding can find no memory, which the caller answers as it answers a block it
// could not get.
class Handles {
 public:
  bool Contains(const void* p) const { return p && live_.count(p) != 0; }
  bool Add(const void* p) {
    try {
      live_.insert(p);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  void Remove(const void* p) { live_.erase(p); }
  size_t size() const { return live_.size(); }
  bool empty() const { return live_.empty(); }
  std::vector<const void*> All() const { return {live_.begin(), live_.end()}; }

 private:
  std::unordered_set<const void*> live_;
};

struct Host::Impl {
  Host* self = nullptr;
  Options options;
  bool showArrayStorage = true;  // from the options: whether arrays show storage at word 2

  // The resolver.
  std::map<std::string, void*, std::less<>> entries;
  std::set<std::string, std::less<>> withdrawn;
  NameLog lookups;
  NameLog methodLoads;                   // declarations asked of REALLoadObjectMethod
  std::map<std::string, void*> globals;  // REALLoadGlobalMethod, by normalised declaration

  // Classes.
  std::vector<std::unique_ptr<Class>> allClasses;  // kept while objects may point at them
  std::vector<Class*> order;                       // current classes, registration order
  std::unordered_map<std::string, Class*, NameHash, NameEqual> byName;  // the same, by name
  Class* arrayClass = nullptr;
  Class* variantClass = nullptr;

  // Handles and accounting.
  Handles objects;
  Handles strings;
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

  // Calls and exceptions.
  std::vector<Frame> frames;
  REALobject stray = nullptr;  // an exception raised outside any call
  int32_t pluginVersion = 0;

  // Event handlers, by (instance, token).
  using HandlerMap = std::map<std::pair<void*, uintptr_t>, std::unique_ptr<Closure>>;
  HandlerMap handlers;
  // Handlers let go of while one is running (it may be the one let go of): freed once no
  // handler runs any more. Handlers let go of otherwise are freed at once, so a script that
  // adds and removes handlers without end runs in constant memory.
  std::vector<std::unique_ptr<Closure>> retired;
  int deliveries = 0;  // handlers running, on the main thread
  // Retires a handler, answering the one after it.
  HandlerMap::iterator RetireHandler(HandlerMap::iterator it);
  void RetireHandlersOf(REALobject o);  // Destroy: the object's handlers

  struct Bundle {
    void* handle;
    std::string path;
  };
  std::vector<Bundle> bundles;

  // Registration.
  void RegisterBuiltins();
  void RegisterDictionary();
  void RegisterFolderItem();  // the class and its four entries
  void RegisterEncodings();   // TextEncoding and Encodings
  void InstallEntries();
  Class* Register(REALclassDefinition* definition, bool builtin);
  Class* Find(std::string_view name) const;

  // Objects.
  bool Live(const void* object) const { return objects.Contains(object); }
  static Class* ClassOfObject(REALobject o) { return reinterpret_cast<ObjectHeader*>(o)->cls; }
  static unsigned char* DataFor(REALobject o, const Class* c) {
    return reinterpret_cast<unsigned char*>(o) + c->info.dataOffset;
  }
  // A new object of the class, its data zero and its constructors run; null when there is no
  // memory for it.
  REALobject Create(Class* cls);
  REALobject Allocate(Class* cls);  // Create's zeroed block and header alone
  void Retain(REALobject o) { ++reinterpret_cast<ObjectHeader*>(o)->refCount; }
  void Release(REALobject o, const char* who);  // a fault names `who` (none if null)
  void Drop(REALobject o);                      // Release of an object known to be live
  // Frees an object whose last reference is gone. The objects its destructors let go of in
  // turn are queued and freed one after another by the outermost call, never by recursion:
  // a chain of 100,000 Dictionaries, each holding the next, is freed in constant stack.
  void Destroy(REALobject o);
  void DestroyNow(REALobject o);
  bool destroying = false;
  ObjectHeader* doomed = nullptr;   // the queue, linked through the headers
  void FreeElements(ArrayData* a);  // Destroy of an array: its elements and their storage
  bool IsA(REALobject o, const Class* c) const;

  // Strings.
  bool LiveString(const void* s) const { return strings.Contains(s); }
  // A new string of these bytes (zeros when `bytes` is null); null when there is no memory.
  REALstring NewString(const void* bytes, size_t length, uint32_t encoding);
  void RetainString(REALstring s) { ++reinterpret_cast<HostString*>(s)->refCount; }
  // A null `who` lets go of a handle the host does not know without a fault.
  void ReleaseString(REALstring s, const char* who);
  void DropString(REALstring s);      // ReleaseString of a string known to be live
  void FreeString(HostString* s);     // its record and text, whatever its count
  void EndVariant(VariantData* v);    // a Variant's destructor: its string let go of
  void StringFault(const char* who);  // "<who>: unknown or freed string"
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
  // A Variant of a string known to be live; `adopt`: the Variant takes over the caller's
  // reference rather than taking one of its own.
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

extern Host* gCurrent;
inline void SetCurrent(Host* h) { gCurrent = h; }
// The current host's Impl; null when no host is current.
inline Host::Impl* Current() { return gCurrent ? &gCurrent->impl() : nullptr; }

}  // namespace host
