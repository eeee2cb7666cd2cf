// The world loader: any text either loads as a world Quartz can report, or is refused with
// a message; never a crash, a hang or an exception escaping.
#include <ApplicationServices/ApplicationServices.h>
#include <sim/sim.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::World world;
  std::string error;
  if (!sim::ParseWorld(text, &world, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  sim::SetWorld(world);
  // A loaded world answers every question of the display lists consistently.
  CGDirectDisplayID ids[64];
  uint32_t count = 0;
  if (CGGetOnlineDisplayList(64, ids, &count) != kCGErrorSuccess) std::abort();
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    CGRect b = CGDisplayBounds(ids[i]);
    if (b.size.width < 0 || b.size.height < 0) std::abort();
    CGDisplayPixelsWide(ids[i]);
    CGDisplayRotation(ids[i]);
    if (CFArrayRef modes = CGDisplayAvailableModes(ids[i])) (void)CFArrayGetCount(modes);
    if (CGDisplayCopyAllDisplayModes != nullptr) {
      if (CFArrayRef modes = CGDisplayCopyAllDisplayModes(ids[i], nullptr)) CFRelease(modes);
    }
  }
  uint32_t matching = 0;
  CGGetDisplaysWithRect(CGRectMake(-1e4f, -1e4f, 2e4f, 2e4f), 0, nullptr, &matching);
  sim::Reset();
  return 0;
}
