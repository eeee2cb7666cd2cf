// UUIDs as bytes and as text, for CFUUID and for the display UUIDs of the world.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cf {

using UUIDBytes = std::array<uint8_t, 16>;

// The bytes of "68753A44-4D6F-1226-9C60-0050E4C00067" (digits of either case); nothing for
// text of any other shape.
std::optional<UUIDBytes> ParseUUID(std::string_view text);
// The text of the bytes, in upper case, as CFUUIDCreateString writes it.
std::string UUIDText(const UUIDBytes& bytes);
// A new CFUUID of these bytes (create rule).
CFUUIDRef MakeUUID(const UUIDBytes& bytes);

}  // namespace platform::cf
