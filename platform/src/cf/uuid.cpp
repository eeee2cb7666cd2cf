// CFUUID: an object holding sixteen bytes, equal to any other of the same bytes.
#include "cf/uuid.h"

#include <atomic>
#include <cstring>

#include "cf/object.h"
#include "cf/string.h"
#include "log.h"

using namespace platform;
using namespace platform::cf;

namespace {

constexpr CFTypeID UUIDType() { return IdOf(Type::CFUUID); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHyphenAt(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

struct __CFUUID final : Object {
  explicit __CFUUID(const UUIDBytes& b) : Object(UUIDType()), bytes(b) {}
  bool Equal(const Object& other) const override {
    return bytes == static_cast<const __CFUUID&>(other).bytes;
  }
  CFHashCode Hash() const override {
    CFHashCode h = 0;
    for (uint8_t b : bytes) h = h * 31 + b;
    return h;
  }
  UUIDBytes bytes;
};

namespace platform::cf {

std::optional<UUIDBytes> ParseUUID(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUIDBytes bytes{};
  size_t nibble = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHyphenAt(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int digit = HexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | digit);
    ++nibble;
  }
  return bytes;
}

std::string UUIDText(const UUIDBytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

CFUUIDRef MakeUUID(const UUIDBytes& bytes) { return new __CFUUID(bytes); }

}  // namespace platform::cf

namespace {

const __CFUUID* UUID(CFUUIDRef uuid, const char* caller) { return As<__CFUUID>(uuid, UUIDType(), caller); }

}  // namespace

extern "C" {

CFTypeID CFUUIDGetTypeID(void) { return UUIDType(); }

// A new UUID each time: random in its version-4 bits, from a counter mixed to look random.
CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  if (Fails("CFUUIDCreate")) return nullptr;
  static std::atomic<uint64_t> serial{0};
  uint64_t x = ++serial;
  UUIDBytes bytes{};
  for (size_t half = 0; half < 2; ++half) {
    uint64_t z = (x += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    std::memcpy(&bytes[half * 8], &z, 8);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return new __CFUUID(bytes);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
  if (!uuidStr || Fails("CFUUIDCreateFromString")) return nullptr;
  std::optional<UUIDBytes> bytes = ParseUUID(ToUTF8(uuidStr));
  return bytes ? new __CFUUID(*bytes) : nullptr;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  if (!uuid || Fails("CFUUIDCreateString")) return nullptr;
  return MakeStringUTF8(UUIDText(UUID(uuid, "CFUUIDCreateString")->bytes));
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  if (Fails("CFUUIDCreateFromUUIDBytes")) return nullptr;
  UUIDBytes b;
  std::memcpy(b.data(), &bytes, sizeof bytes);
  return new __CFUUID(b);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  CFUUIDBytes out;
  std::memcpy(&out, UUID(uuid, "CFUUIDGetUUIDBytes")->bytes.data(), sizeof out);
  return out;
}

}  // extern "C"
