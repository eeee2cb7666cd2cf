// Host strings and dates to and from CoreFoundation.
#include "bridge/strings.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/host.h"
#include "plugin/owned.h"
#include "plugin/state.h"
#include "plugin/versions.h"

namespace {

// The smallest CFString length whose UTF-8 goes into a heap block instead of the stack.
constexpr CFIndex kHeapLength = 100;
constexpr CFIndex kStackCapacity = 600;
// UTF-8 bytes reserved for each UTF-16 unit in the heap block.
constexpr int64_t kBytesPerUnit = 6;

// Gives a string-data record back to whoever filled it, on every way out.
class StringDataRecord {
 public:
  StringDataRecord() = default;
  StringDataRecord(const StringDataRecord&) = delete;
  StringDataRecord& operator=(const StringDataRecord&) = delete;
  ~StringDataRecord() {
    if (filled_) REALDisposeStringData(&record_);
  }
  // Fills the record with a copy of the string's bytes; false when none could be made.
  bool Fill(REALstring string) { return filled_ = REALGetStringData(string, kUnknownEncoding, &record_); }
  const REALstringData& record() const { return record_; }

 private:
  REALstringData record_ = {};
  bool filled_ = false;
};

struct FreeGuard {
  void* block;
  ~FreeGuard() {
    if (block != nullptr) free(block);
  }
};

// A copy of `n` bytes at `bytes` in a new block of n + 4 bytes whose last four are zero,
// so that the text ends with a zero of any character width; null when out of memory.
void* CopyTerminated(const char* bytes, int32_t n) {
  void* block = malloc(static_cast<size_t>(n) + 4);
  if (block == nullptr) return nullptr;
  if (n > 0) memcpy(block, bytes, static_cast<size_t>(n));
  memset(static_cast<char*>(block) + n, 0, 4);
  return block;
}

// The string's bytes, as StringGetCString and LenB tell them, in a new terminated block.
// False when either service is missing or memory runs out.
bool CopyStringBytes(REALstring string, void** block, int32_t* length) {
  bool hasLenB = entry::HasLenB();
  if (!entry::HasStringGetCString() || !hasLenB || string == nullptr) return false;
  int32_t n = entry::LenB(string);
  if (n < 0) return false;  // no byte count to size a block with
  const char* bytes = n > 0 ? entry::StringGetCString(string) : "";
  if (bytes == nullptr) return false;
  *block = CopyTerminated(bytes, n);
  *length = n;
  return *block != nullptr;
}

// A CFString from `length` bytes in `encoding`. UTF-16 in host order is taken as whole
// characters (an odd last byte is dropped); every other encoding ends at the first zero
// byte, and never past `length` (the bytes need not be terminated).
CFRef<CFStringRef> CreateFromBytes(const unsigned char* bytes, uint32_t length, uint32_t encoding) {
  typedef CFRef<CFStringRef> Made;
  if (encoding == kCFStringEncodingUnicode) {
    CFIndex count = static_cast<CFIndex>(length >> 1);
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(UniChar) == 0) {
      return Made::Adopt(
          CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar*>(bytes), count));
    }
    // The record's text starts one byte into its block: hand the characters on aligned.
    if (count == 0) return Made::Adopt(CFStringCreateWithCharacters(kCFAllocatorDefault, nullptr, 0));
    FreeGuard chars{malloc(static_cast<size_t>(count) * sizeof(UniChar))};
    if (chars.block == nullptr) return Made();
    memcpy(chars.block, bytes, static_cast<size_t>(count) * sizeof(UniChar));
    return Made::Adopt(
        CFStringCreateWithCharacters(kCFAllocatorDefault, static_cast<const UniChar*>(chars.block), count));
  }
  const void* end = length > 0 ? memchr(bytes, 0, length) : bytes;
  CFIndex n = end != nullptr ? static_cast<const unsigned char*>(end) - bytes : static_cast<CFIndex>(length);
  return Made::Adopt(CFStringCreateWithBytes(kCFAllocatorDefault, bytes, n, encoding, false));
}

}  // namespace

// The host's own CFString, when it makes one, is the caller's (create rule).
CFRef<CFStringRef> RBString2CFString(REALstring string) {
  if (string == nullptr) return CFRef<CFStringRef>();
  if (!(rbversion < host_version::kFirstWithCopiedCFString)) {
    if (CFStringRef copy = entry::REALCopyStringCFString(string, false))
      return CFRef<CFStringRef>::Adopt(copy);
  }
  if (CFStringRef copy = entry::REALGetStringCFString(string, false)) return CFRef<CFStringRef>::Adopt(copy);

  uint32_t encoding = entry::REALGetStringEncoding(string);
  if (encoding == kUnknownEncoding) encoding = kCFStringEncodingMacRoman;

  const bool opaque = rbversion > host_version::kLastWithStringRecord;
  StringDataRecord data;
  // The string record is read without a lock of the plug-in's own: the caller holds the
  // string throughout, and a host whose lock takes nothing while its unlock still releases
  // would free it under the caller.
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  if (opaque) {
    if (!data.Fill(string)) return CFRef<CFStringRef>();
    bytes = static_cast<const unsigned char*>(data.record().data);
    length = data.record().length;
  } else {
    const REALstringStruct* text = string;
    if (text->storage != nullptr && text->length > 0) {
      bytes = text->storage + 1;
      length = static_cast<uint32_t>(text->length);
    }
  }
  if (bytes == nullptr) {
    static const unsigned char kNothing[4] = {};
    bytes = kNothing;
    length = 0;
  }
  return CreateFromBytes(bytes, length, encoding);
}

HostString CFString2RBString(CFStringRef string) {
  if (string == nullptr) return HostString();
  CFIndex length = CFStringGetLength(string);
  if (length <= 0) return HostString();

  char stack[kStackCapacity + 1];
  FreeGuard heap{nullptr};
  char* buffer = stack;
  CFIndex capacity = kStackCapacity;
  if (length < kHeapLength) {
    memset(stack, 0, sizeof stack);
  } else {
    int64_t size = static_cast<int64_t>(length) * kBytesPerUnit;
    if (size <= 0 || size > INT32_MAX) return HostString();
    heap.block = calloc(static_cast<size_t>(size), 1);
    if (heap.block == nullptr) return HostString();
    buffer = static_cast<char*>(heap.block);
    capacity = static_cast<CFIndex>(size);
  }
  if (!CFStringGetCString(string, buffer, capacity, kCFStringEncodingUTF8)) return HostString();
  size_t bytes = strlen(buffer);
  if (bytes == 0) return HostString();

  HostString result = HostString::Adopt(entry::REALBuildString(buffer, static_cast<int32_t>(bytes)));
  if (result) entry::REALSetStringEncoding(result.Get(), kCFStringEncodingUTF8);
  return result;
}

CFRef<CFDateRef> RBDate2CFDate(REALobject date) {
  if (date == nullptr) return CFRef<CFDateRef>();
  static const char* const kFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  int32_t values[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (!entry::REALGetPropValueInt(date, kFields[i], &values[i])) return CFRef<CFDateRef>();
  }
  CFGregorianDate fields;
  fields.year = values[0];
  fields.month = static_cast<SInt8>(values[1] & 0xFF);
  fields.day = static_cast<SInt8>(values[2] & 0xFF);
  fields.hour = static_cast<SInt8>(values[3] & 0xFF);
  fields.minute = static_cast<SInt8>(values[4] & 0xFF);
  fields.second = static_cast<double>(values[5]);
  return CFRef<CFDateRef>::Adopt(
      CFDateCreate(kCFAllocatorDefault, CFGregorianDateGetAbsoluteTime(fields, nullptr)));
}

bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData* data) {
  if (entry::HasPluginGetStringData()) return entry::PluginGetStringData(string, encoding, data);

  void* block = nullptr;
  int32_t length = 0;
  if (encoding == kUnknownEncoding ||
      (string != nullptr && entry::REALGetStringEncoding(string) == encoding)) {
    if (!CopyStringBytes(string, &block, &length)) return false;
  } else {
    if (!entry::HasStringGetCString() || !entry::HasLenB() || string == nullptr) return false;
    HostString converted = HostString::Adopt(entry::REALConvertString(string, encoding));
    if (!converted) return false;
    if (!CopyStringBytes(converted.Get(), &block, &length)) return false;
  }
  data->data = block;
  data->length = static_cast<uint32_t>(length);
  data->encoding = encoding;
  return true;
}

void REALDisposeStringData(REALstringData* data) {
  // The record goes back to whoever filled it: the host when it has its own copier.
  if (entry::HasPluginGetStringData()) {
    entry::PluginDisposeStringData(data);
    return;
  }
  free(const_cast<void*>(data->data));
  data->data = nullptr;
}
