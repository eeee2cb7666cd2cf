// The platform's text converter, which the simulated host converts its strings with, as a
// host on the Mac uses the system's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Bytes in one encoding to bytes in another (CoreFoundation's encoding numbers); nothing
// when the bytes are not valid in the first or a character has no form in the second. No
// byte-order marks are read or written; UTF-16 and UTF-32 without an order are in host order.
std::optional<std::string> ConvertText(std::string_view bytes, uint32_t from, uint32_t to);

}  // namespace sim
