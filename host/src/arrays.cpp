// The host's arrays: elements of one kind in one block, which object and string references
// hold a reference in.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace host {

// Keeps arrays as host objects whose ArrayData points at a separately allocated, zero-filled block
// that grows by doubling. The overloads taking a REALarray check the handle through Array and pass
// the ArrayData on to those that do the work. Stores go through StorableElement first, so a
// refused value changes nothing. For object and string kinds the array owns one reference per
// stored element: storing takes it, replacing and FreeElements give it back, and reading hands the
// caller another.
REALarray Host::Impl::NewArray(int32_t type, int32_t upperBound) {
  if (type < kArrayInt32 || type > kArrayDate || upperBound < -1) return nullptr;
  REALobject o = Create(arrayClass);
  if (!o) return nullptr;
  ArrayData* a = reinterpret_cast<ArrayData*>(DataFor(o, arrayClass));
  a->elementType = type;
  // The count is one more than the upper bound, so -1 makes an empty array. At least four places
  // are allocated: an upper bound of 1 gives count 2 and capacity 4, and Grow has something to
  // double.
  const int32_t capacity = upperBound + 1 < 4 ? 4 : upperBound + 1;
  a->buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(capacity), ElementSize(type)));
  if (!a->buffer) {
    Drop(o);  // no memory for the elements: no array
    return nullptr;
  }
  a->count = upperBound + 1;
  a->capacity = capacity;
  REALarray arr = reinterpret_cast<REALarray>(o);
  SyncStorage(arr);
  return arr;
}

void Host::Impl::FreeElements(ArrayData* a) {
  // Only references need letting go; plain elements may be narrower than a pointer.
  if (HoldsObjects(a->elementType)) {
    // Only the first count places hold references; the spare capacity behind them is skipped.
    for (int32_t i = 0; i < a->count; ++i)
      Release(static_cast<REALobject>(reinterpret_cast<void**>(a->buffer)[i]), "array element");
  } else if (HoldsStrings(a->elementType)) {
    for (int32_t i = 0; i < a->count; ++i)
      ReleaseString(static_cast<REALstring>(reinterpret_cast<void**>(a->buffer)[i]), "array element");
  }
  std::free(a->buffer);
  a->buffer = nullptr;
}

// Copies the block's address into the object header when showArrayStorage is set, and null
// otherwise. It has to run again whenever the buffer moves, or the header would point at the old
// block.
void Host::Impl::SyncStorage(REALarray arr) {
  auto* h = reinterpret_cast<ObjectHeader*>(arr);
  h->storage = showArrayStorage
                   ? reinterpret_cast<ArrayData*>(DataFor(reinterpret_cast<REALobject>(arr), h->cls))->buffer
                   : nullptr;
}

// Liveness is tested before the class is read, because a freed object has no class to ask. A null
// who makes the refusal silent.
ArrayData* Host::Impl::Array(REALarray arr, const char* who) {
  REALobject o = reinterpret_cast<REALobject>(arr);
  if (Live(o)) {
    Class* c = ClassOfObject(o);
    if (c->special == Special::Array) return reinterpret_cast<ArrayData*>(DataFor(o, c));
  }
  NotAnArray(who);
  return nullptr;
}

void Host::Impl::NotAnArray(const char* who) {
  if (who) Fault(std::string(who) + ": not an array");
}

void Host::Impl::OutOfBounds(const char* who, int32_t index) {
  Fault(std::string(who) + ": index " + std::to_string(index) + " out of bounds");
}

bool Host::Impl::Grow(REALarray arr, ArrayData* a) {
  const size_t size = ElementSize(a->elementType);
  // Doubling must fit both the int32_t capacity and a byte count of at most half of SIZE_MAX. The
  // division by size keeps the test itself from overflowing.
  if (a->capacity > INT32_MAX / 2 || static_cast<size_t>(a->capacity) * 2 > SIZE_MAX / 2 / size) return false;
  const size_t used = size * static_cast<size_t>(a->capacity);
  auto* grown = static_cast<unsigned char*>(std::realloc(a->buffer, used * 2));
  if (!grown) return false;
  // realloc leaves the new half unset, so it is cleared to match what calloc gave the first block.
  // With capacity 4 and 8-byte elements, bytes 32 to 63 are zeroed.
  std::memset(grown + used, 0, used);
  a->buffer = grown;
  a->capacity *= 2;
  SyncStorage(arr);  // the storage moved
  return true;
}

// Whether a reference about to be stored in `a` is one the host knows, of the element's kind:
// storing a freed one would take a reference on a block that may be anything by now.
bool Host::Impl::StorableElement(const ArrayData* a, const Slot& value, const char* who) {
  if (!value.p) return true;
  if (HoldsObjects(a->elementType)) {
    if (Live(value.p)) return true;
    if (who) ObjectFault(who);
    return false;
  }
  if (HoldsStrings(a->elementType)) {
    if (LiveString(value.p)) return true;
    if (who) StringFault(who);
    return false;
  }
  return true;
}

bool Host::Impl::Insert(REALarray arr, int32_t index, const Slot& value, const char* who) {
  ArrayData* a = Array(arr, who);
  return a && Insert(arr, a, index, value, who);
}

bool Host::Impl::Insert(REALarray arr, ArrayData* a, int32_t index, const Slot& value, const char* who) {
  if (!StorableElement(a, value, who)) return false;
  if (index < 0 || index > a->count) {
    OutOfBounds(who, index);
    return false;
  }
  // An index equal to count appends. Growth comes before the new reference is taken, so a failure
  // here leaves nothing to give back.
  if (a->count == a->capacity && !Grow(arr, a)) return false;
  const size_t size = ElementSize(a->elementType);
  // The address is computed only after Grow, which may have moved the buffer. With count 3 and
  // index 1, the two elements from index 1 on shift up one place.
  unsigned char* at = a->buffer + size * static_cast<size_t>(index);
  std::memmove(at + size, at, size * static_cast<size_t>(a->count - index));
  if (value.p) {  // checked live above, by its kind
    if (HoldsObjects(a->elementType)) Retain(static_cast<REALobject>(value.p));
    if (HoldsStrings(a->elementType)) RetainString(static_cast<REALstring>(value.p));
  }
  std::memcpy(at, &value, size);
  ++a->count;
  return true;
}

bool Host::Impl::SetElement(REALarray arr, int32_t index, const Slot& value, const char* who) {
  ArrayData* a = Array(arr, who);
  return a && SetElement(a, index, value, who);
}

bool Host::Impl::SetElement(ArrayData* a, int32_t index, const Slot& value, const char* who) {
  if (!StorableElement(a, value, who)) return false;
  if (index < 0 || index >= a->count) {
    OutOfBounds(who, index);
    return false;
  }
  const size_t size = ElementSize(a->elementType);
  unsigned char* at = a->buffer + size * static_cast<size_t>(index);
  void* old = nullptr;
  std::memcpy(&old, at, size < sizeof old ? size : sizeof old);
  if (HoldsObjects(a->elementType)) {
    // The new value is retained before the old one is released, since both may be the same object
    // and the array may hold its last reference.
    if (value.p) Retain(static_cast<REALobject>(value.p));
    std::memcpy(at, &value, size);
    Release(static_cast<REALobject>(old), "array element");
  } else if (HoldsStrings(a->elementType)) {
    if (value.p) RetainString(static_cast<REALstring>(value.p));
    std::memcpy(at, &value, size);
    ReleaseString(static_cast<REALstring>(old), "array element");
  } else {
    std::memcpy(at, &value, size);
  }
  return true;
}

Slot Host::Impl::GetElement(REALarray arr, int32_t index, const char* who) {
  if (ArrayData* a = Array(arr, who)) return GetElement(a, index, who);
  return SlotOf(int64_t{0});
}

// The result starts as all zero and stays so for a bad index, so narrow elements leave the upper
// bytes clear. A live object or string comes back with a reference that the caller must release.
Slot Host::Impl::GetElement(const ArrayData* a, int32_t index, const char* who) {
  Slot s = SlotOf(int64_t{0});
  if (index < 0 || index >= a->count) {
    if (who) OutOfBounds(who, index);
    return s;
  }
  const size_t size = ElementSize(a->elementType);
  std::memcpy(&s, a->buffer + size * static_cast<size_t>(index), size);
  if (!s.p) return s;
  auto freed = [&](const char* what) {
    Fault(std::string(who ? who : "array") + ": element " + std::to_string(index) + " is a freed " + what);
  };
  if (HoldsObjects(a->elementType)) {
    if (Live(s.p))
      Retain(static_cast<REALobject>(s.p));
    else
      freed("object");
  } else if (HoldsStrings(a->elementType)) {
    if (LiveString(s.p))
      RetainString(static_cast<REALstring>(s.p));
    else
      freed("string");
  }
  return s;
}

}  // namespace host
