// CFData: an immutable or mutable run of bytes.
#include <cstring>
#include <vector>

#include "cf/object.h"
#include "log.h"

using namespace platform::cf;

namespace {

constexpr CFTypeID DataType() { return IdOf(Type::CFData); }

}  // namespace

struct __CFData final : Object {
  __CFData(const UInt8* b, CFIndex n, bool isMutable)
      : Object(DataType()), bytes(b, b + n), mutable_(isMutable) {}
  bool Equal(const Object& other) const override {
    return bytes == static_cast<const __CFData&>(other).bytes;
  }
  CFHashCode Hash() const override {
    CFHashCode h = 2166136261u;
    for (UInt8 c : bytes) h = (h ^ c) * 16777619u;
    return h;
  }
  std::vector<UInt8> bytes;
  bool mutable_;
};

namespace {

const __CFData* Data(CFDataRef d, const char* caller) { return As<__CFData>(d, DataType(), caller); }

}  // namespace

extern "C" {

CFTypeID CFDataGetTypeID(void) { return DataType(); }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (platform::Fails("CFDataCreate")) return nullptr;
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  return new __CFData(bytes, length, false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  if (capacity < 0) return nullptr;
  return new __CFData(nullptr, 0, true);
}

CFIndex CFDataGetLength(CFDataRef theData) {
  return static_cast<CFIndex>(Data(theData, "CFDataGetLength")->bytes.size());
}

// As the framework's: data made whole answers a pointer to its bytes even when it holds none
// (they live in the object), so a reader must look at the length too; mutable data that has
// never held a byte has no storage yet and answers null.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
  auto* d = Data(theData, "CFDataGetBytePtr");
  if (!d->bytes.empty()) return d->bytes.data();
  static const UInt8 kNoBytes[1] = {0};
  return d->mutable_ ? nullptr : kNoBytes;
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
  auto* d = AsMutable<__CFData>(theData, DataType(), "CFDataAppendBytes");
  if (!d->mutable_) Fatal("CFDataAppendBytes", "data is immutable");
  if (length <= 0 || !bytes) return;
  d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

}  // extern "C"
