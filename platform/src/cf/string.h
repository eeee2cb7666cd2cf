// CFString internals shared with the other CoreFoundation types and the display code.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <string_view>

#include "cf/object.h"

struct __CFString final : platform::cf::Object {
  __CFString(std::u16string text, Kind kind, bool isMutable)
      : Object(CFStringGetTypeID(), kind), chars(std::move(text)), mutable_(isMutable) {}
  bool Equal(const Object& other) const override {
    return chars == static_cast<const __CFString&>(other).chars;
  }
  CFHashCode Hash() const override;

  std::u16string chars;  // UTF-16, as the framework keeps it
  bool mutable_;
};

namespace platform::cf {

const std::u16string& Chars(CFStringRef s, const char* caller);
std::string ToUTF8(CFStringRef s);
CFStringRef MakeString(std::u16string text);  // owned, counted
CFStringRef MakeStringUTF8(std::string_view utf8);

// Conversions between an encoding's bytes and UTF-16; nothing when the bytes or characters
// have no form in the other.
std::optional<std::u16string> Decode(std::string_view bytes, CFStringEncoding encoding);
std::optional<std::string> Encode(std::u16string_view chars, CFStringEncoding encoding);
// As CFString creation reads bytes: a UTF-8 byte-order mark is skipped; in an external
// representation a UTF-16 or UTF-32 mark gives the byte order and is dropped, and without one
// the bytes are big-endian.
std::optional<std::u16string> DecodeString(std::string_view bytes, CFStringEncoding encoding, bool external);

}  // namespace platform::cf
