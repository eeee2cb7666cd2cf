// A display's lasting identity: the UUID ColorSync keeps for it, which outlives its display ID.
#include "cf/uuid.h"
#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace {

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

cf::UUIDBytes BytesOf(const sim::Display& d) {
  if (auto bytes = cf::ParseUUID(d.uuid)) return *bytes;
  // Only what the display itself reports goes in, never its ID or its place.
  uint64_t high = Mix((uint64_t{d.vendorNumber} << 32 | d.modelNumber) + 0x9E3779B97F4A7C15u);
  uint64_t low = Mix(high ^ (uint64_t{d.serialNumber} + 0x632BE59BD9B4E019u));
  cf::UUIDBytes bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  }
  return bytes;
}

}  // namespace

namespace sim {

std::string DisplayUUID(const Display& display) { return cf::UUIDText(BytesOf(display)); }

}  // namespace sim

extern "C" {

CFUUIDRef PlatformDisplayCreateUUIDFromDisplayID(uint32_t display) {
  return Logged<CFUUIDRef>("CGDisplayCreateUUIDFromDisplayID", {Arg(display)}, [&]() -> CFUUIDRef {
    const sim::Display* d = FindDisplay(display);
    return d ? cf::MakeUUID(BytesOf(*d)) : nullptr;
  });
}

// Only a display online now answers: one unplugged has no ID to give.
uint32_t PlatformDisplayGetDisplayIDFromUUID(CFUUIDRef uuid) {
  return Logged<uint32_t>("CGDisplayGetDisplayIDFromUUID", {Arg(uuid)}, [&]() -> uint32_t {
    if (!uuid) return kCGNullDirectDisplay;
    CFUUIDBytes wanted = CFUUIDGetUUIDBytes(uuid);
    for (const sim::Display& d : sim::GetWorld().displays) {
      cf::UUIDBytes bytes = BytesOf(d);
      if (d.online && std::memcmp(bytes.data(), &wanted, sizeof wanted) == 0) return d.id;
    }
    return kCGNullDirectDisplay;
  });
}

const CFStringRef PlatformDisplayShowDuplicateLowResolutionModes =
    CFSTR("kCGDisplayShowDuplicateLowResolutionModes");

}  // extern "C"
