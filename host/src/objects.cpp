// Objects and strings: every block the host hands out comes from malloc, is checked, and is
// live exactly while its handle is among the host's live handles of its kind.
#include <sim/text.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace host {

// ---------------------------------------------------------------------------------------
// Objects

REALobject Host::Impl::Allocate(Class* cls) {
  // Instance data starts all zero, as a plug-in expects.
  void* block = std::malloc(cls->objectSize);
  if (!block) return nullptr;
  std::memset(block, 0, cls->objectSize);
  if (!objects.Add(block)) {
    std::free(block);
    return nullptr;
  }
  *static_cast<ObjectHeader*>(block) = ObjectHeader{1, cls, nullptr, ++serial, 0, nullptr};
  return static_cast<REALobject>(block);
}

REALobject Host::Impl::Create(Class* cls) {
  REALobject o = Allocate(cls);
  if (!o || cls->special == Special::Array) return o;  // arrays get their storage from NewArray
  for (void* constructor : cls->constructors) reinterpret_cast<void (*)(REALobject)>(constructor)(o);
  return o;
}

void Host::Impl::Release(REALobject o, const char* who) {
  if (!o) return;
  if (!Live(o)) {
    if (who) ObjectFault(who);
    return;
  }
  Drop(o);
}

void Host::Impl::Drop(REALobject o) {
  auto* h = reinterpret_cast<ObjectHeader*>(o);
  if (h->dying) return;  // a destructor letting go of its own object
  if (--h->refCount <= 0) Destroy(o);
}

void Host::Impl::Destroy(REALobject o) {
  auto* h = reinterpret_cast<ObjectHeader*>(o);
  h->dying = 1;
  if (destroying) {
    // Inside another object's destructors: queued, and freed once they are done.
    h->nextDoomed = doomed;
    doomed = h;
    return;
  }
  destroying = true;
  DestroyNow(o);
  while (doomed) {
    ObjectHeader* next = doomed;
    doomed = next->nextDoomed;
    DestroyNow(reinterpret_cast<REALobject>(next));
  }
  destroying = false;
}

void Host::Impl::DestroyNow(REALobject o) {
  const Class* cls = ClassOfObject(o);
  for (void* destructor : cls->destructors) reinterpret_cast<void (*)(REALobject)>(destructor)(o);
  if (cls->special == Special::Array) FreeElements(reinterpret_cast<ArrayData*>(DataFor(o, cls)));
  if (!handlers.empty()) RetireHandlersOf(o);
  objects.Remove(o);
  std::free(o);
}

bool Host::Impl::IsA(REALobject o, const Class* c) const {
  // Liveness is tested first because finding the class reads the object's own memory.
  if (!Live(o) || !c) return false;
  for (const Class* k = ClassOfObject(o); k; k = k->super) {
    // Names are compared as well as pointers: after a class is registered again, older objects
    // still carry the earlier Class and must match the new one.
    if (k == c || EqualsIgnoreCase(k->info.name, c->info.name)) return true;
  }
  return false;
}

void Host::Impl::ObjectFault(const char* who) { Fault(std::string(who) + ": unknown or freed object"); }

// ---------------------------------------------------------------------------------------
// Strings

REALstring Host::Impl::NewString(const void* bytes, size_t length, uint32_t encoding) {
  const bool terminated = options.zeroTerminatedStrings;
  // A length the record cannot hold: no string.
  if (length > static_cast<size_t>(INT32_MAX) - sizeof(HostString) - 2) return nullptr;
  // The record, a byte that is not text (a reader starting at `storage` sees something
  // wrong), the text, and its terminator where the host gives one.
  void* block = std::malloc(sizeof(HostString) + 1 + length + (terminated ? 1 : 0));
  if (!block) return nullptr;
  auto* text = reinterpret_cast<unsigned char*>(static_cast<HostString*>(block) + 1);
  auto* s = new (block) HostString{1, text, 0, static_cast<int32_t>(length), encoding, 0};
  if (!strings.Add(s)) {
    std::free(block);
    return nullptr;
  }
  text[0] = 0xFE;
  if (length) {
    if (bytes)
      std::memcpy(text + 1, bytes, length);
    else
      std::memset(text + 1, 0, length);
  }
  if (terminated) text[1 + length] = 0;
  return reinterpret_cast<REALstring>(s);
}

void Host::Impl::ReleaseString(REALstring s, const char* who) {
  if (!s) return;
  if (!LiveString(s)) {
    if (who) StringFault(who);
    return;
  }
  DropString(s);
}

void Host::Impl::DropString(REALstring str) {
  auto* s = reinterpret_cast<HostString*>(str);
  if (--s->refCount <= 0) FreeString(s);
}

void Host::Impl::FreeString(HostString* s) {
  stringLocks -= s->locks;
  strings.Remove(s);
  std::free(s);
}

void Host::Impl::EndVariant(VariantData* v) {
  if (v->type == kVarString) ReleaseString(static_cast<REALstring>(v->value.p), "Variant");
  v->type = kVarNil;
}

void Host::Impl::StringFault(const char* who) { Fault(std::string(who) + ": unknown or freed string"); }

std::string Host::Impl::Bytes(REALstring str) const {
  if (!LiveString(str)) return {};
  return std::string(TextOf(str));
}

// Through the platform's converter, as a host on the Mac converts with the system's.
std::optional<std::string> Convert(std::string_view bytes, uint32_t from, uint32_t to) {
  // When both encodings share the same bytes the text is copied as it stands, without the
  // converter; otherwise a failed conversion gives no value.
  if (SameBytes(from, to)) return std::string(bytes);
  return sim::ConvertText(bytes, from, to);
}

std::string Host::Impl::Utf8(REALstring str) const {
  if (!LiveString(str)) return {};
  const uint32_t encoding = reinterpret_cast<const HostString*>(str)->encoding;
  if (Utf8Encoding(encoding)) return std::string(TextOf(str));
  std::optional<std::string> converted = sim::ConvertText(TextOf(str), encoding, kUtf8);
  return converted ? std::move(*converted) : std::string(TextOf(str));
}

// ---------------------------------------------------------------------------------------
// Event handlers

Host::Impl::HandlerMap::iterator Host::Impl::RetireHandler(HandlerMap::iterator it) {
  if (deliveries > 0) retired.push_back(std::move(it->second));
  return handlers.erase(it);
}

void Host::Impl::RetireHandlersOf(REALobject o) {
  // Keys sort by object first, so one object's handlers lie side by side from {o, 0} on. The loop
  // goes on from the iterator RetireHandler returns, not from the one it passed in.
  for (auto it = handlers.lower_bound({o, 0}); it != handlers.end() && it->first.first == o;)
    it = RetireHandler(it);
}

}  // namespace host
