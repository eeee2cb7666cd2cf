/*
 * Looks host entries up on first use and expands the shared entry list into wrapper bodies that
 * call through gHostEntries; gResolver must be set first.
 */
#include "plugin/host.h"

REALResolver gResolver = nullptr;

HostEntries gHostEntries;

void* HostEntrySlot::Resolve(bool global) {
  if (slot_ == nullptr) {
    if (global) {
      // This call goes through its own slot, which is looked up by name, so the recursion ends one
      // level down.
      slot_ = entry::REALLoadGlobalMethod(nullptr, name_);
    } else if (gResolver != nullptr) {
      slot_ = gResolver(name_);
    }
  }
  return slot_;
}

namespace entry {
namespace {

template <typename Proc, typename T>
bool Read(HostEntry<Proc>& slot, REALobject variant, T* value) {
  Proc f = slot.Get();
  if (f == nullptr) return false;
  *value = f(variant);
  // True says only that the entry exists, not that the variant converted.
  return true;
}

}  // namespace

// Plain forwarders: the slot's answer, or its empty value, as the wrapper's result.
#define QVJ_FORWARD(name, result, parameters, arguments) \
  result name parameters { return static_cast<result>(gHostEntries.name arguments); }
// `entry` goes unused here because the slot already holds that look-up name.
#define QVJ_FORWARD_AS(name, entry, result, parameters, arguments) \
  QVJ_FORWARD(name, result, parameters, arguments)
#define QVJ_FORWARD_READER(name, type) \
  bool name(REALobject variant, type* value) { return Read(gHostEntries.name, variant, value); }
#define QVJ_FORWARD_GLOBAL(name, declaration, result, parameters, arguments) \
  QVJ_FORWARD(name, result, parameters, arguments)
QVJ_HOST_ENTRIES(QVJ_FORWARD, QVJ_FORWARD_AS, QVJ_FORWARD_READER, QVJ_FORWARD_GLOBAL)
#undef QVJ_FORWARD
#undef QVJ_FORWARD_AS
#undef QVJ_FORWARD_READER
#undef QVJ_FORWARD_GLOBAL

}  // namespace entry
