// The records a plug-in reads in place: the object header, the string record, and the
// instance data of the host's arrays and Variants.
#pragma once

#include <host/host.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "declarations.h"

namespace host {

struct Class;

// The 24-byte header every object starts with. `storage` is the array element storage the
// plug-in may write directly (null for other objects, and for arrays on newer hosts).
struct ObjectHeader {
  int32_t refCount;
  Class* cls;
  void* storage;
  uint32_t serial;  // the how-manyth object this host made
  uint32_t dying;   // its destructors are running or queued: its own releases are ignored
  // The next object queued for destruction (see Host::Impl::Destroy).
  ObjectHeader* nextDoomed;
};
static_assert(sizeof(ObjectHeader) == REALInstanceDataOffset);
static_assert(offsetof(ObjectHeader, storage) == REALArrayStorageOffset);

// The string record: the leading words are the layout plug-ins read; the rest is ours. The
// text follows the record in the same block.
struct HostString {
  int32_t refCount;
  unsigned char* storage;  // text from its second byte
  uint32_t reserved;       // zero
  int32_t length;          // bytes of text
  uint32_t encoding;
  int32_t locks;  // REALLockString calls not yet matched
};
static_assert(offsetof(HostString, storage) == offsetof(REALstringStruct, storage));
static_assert(offsetof(HostString, length) == offsetof(REALstringStruct, length));

// The bytes of a live string, where they are.
inline std::string_view TextOf(const HostString* s) {
  return std::string_view(reinterpret_cast<const char*>(s->storage + 1), static_cast<size_t>(s->length));
}
inline std::string_view TextOf(REALstring s) { return TextOf(reinterpret_cast<const HostString*>(s)); }

// The host classes whose objects the host itself reads.
enum class Special { None, Array, Variant, Date, Dictionary, MemoryBlock };

// Instance data of the host's array class.
struct ArrayData {
  int32_t elementType;
  int32_t count;
  int32_t capacity;
  unsigned char* buffer;
};

// Array elements: the bytes of one, and whether they are object or string references.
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
inline bool HoldsStrings(int32_t type) { return type == kArrayString; }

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

// Text between encodings (CoreFoundation numbers); 0xFFFF on either side copies the bytes.
constexpr uint32_t kUtf8 = 0x08000100, kAscii = 0x600, kNoEncoding = 0xFFFF;
inline bool SameBytes(uint32_t from, uint32_t to) {
  return from == to || from == kNoEncoding || to == kNoEncoding;
}
// Whether text in this encoding is its UTF-8 already (UTF-8, ASCII, or no known encoding).
inline bool Utf8Encoding(uint32_t encoding) {
  return encoding == kUtf8 || encoding == kAscii || encoding == kNoEncoding;
}
std::optional<std::string> Convert(std::string_view bytes, uint32_t from, uint32_t to);

}  // namespace host
