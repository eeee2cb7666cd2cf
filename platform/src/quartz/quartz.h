// Internals of the Quartz stand-in shared between its sources.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "sim/sim.h"

namespace platform::quartz {

// Up to this many displays, a look-up reads them all: quicker than any index.
constexpr size_t kFewDisplays = 8;

// The displays of a world by ID (the first, should two share one), for work that looks up
// displays once per display. The world's list of displays must not change size or order
// while the index is in use. World is sim::World or const sim::World.
template <class World>
class DisplaysByID {
 public:
  using Display = std::conditional_t<std::is_const_v<World>, const sim::Display, sim::Display>;
  explicit DisplaysByID(World& world) : world_(world) {
    if (world.displays.size() <= kFewDisplays) return;  // a few are found as quickly one by one
    index_.reserve(world.displays.size());
    for (size_t i = 0; i < world.displays.size(); ++i) index_.emplace(world.displays[i].id, i);
  }
  Display* Find(CGDirectDisplayID id) const {
    if (world_.displays.size() <= kFewDisplays) {
      for (Display& d : world_.displays)
        if (d.id == id) return &d;
      return nullptr;
    }
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &world_.displays[it->second];
  }
  // The main display: the world's own when it has one, else the first.
  CGDirectDisplayID MainOf() const {
    if (world_.mainDisplay && Find(world_.mainDisplay)) return world_.mainDisplay;
    return world_.displays.empty() ? kCGNullDirectDisplay : world_.displays.front().id;
  }

 private:
  World& world_;
  std::unordered_map<CGDirectDisplayID, size_t> index_;
};
using ByID = DisplaysByID<const sim::World>;

// A display of the live world by ID; null for kCGNullDirectDisplay or an unknown ID.
sim::Display* FindDisplay(CGDirectDisplayID id);
CGDirectDisplayID MainDisplay();
// Width and height the display takes on the desktop: its current mode's, turned a quarter
// when the display is rotated by 90 or 270 degrees.
std::pair<double, double> DesktopSize(const sim::Display& display);
// Where the display's list holds this mode; nothing for a null mode or one of another display.
std::optional<size_t> ModeIndex(const sim::Display& display, CGDisplayModeRef mode);
// Where the display's list holds the mode a mode dictionary names: its mode ID, size, depth
// and refresh rate must all be those of one of the display's own modes.
std::optional<size_t> ModeIndexForDictionary(CGDirectDisplayID display, CFDictionaryRef mode);
// Quartz geometry takes rectangles with negative sizes as reaching the other way.
CGRect Standard(CGRect r);
// Why CGSetDisplayTransferByFormula refuses one channel's minimum, maximum and gamma; null
// when it takes them.
const char* FormulaFault(double min, double max, double gamma);
// Tells every registered reconfiguration callback.
void NotifyReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags);

// The functions behind the weak pointers (see ApplicationServices.h); the pointers answer
// these or null according to the simulated system.
CFTypeID DisplayModeGetTypeID();
CFArrayRef DisplayCopyAllDisplayModes(CGDirectDisplayID display, CFDictionaryRef options);
CGDisplayModeRef DisplayCopyDisplayMode(CGDirectDisplayID display);
CGError DisplaySetDisplayMode(CGDirectDisplayID display, CGDisplayModeRef mode, CFDictionaryRef options);
size_t DisplayModeGetWidth(CGDisplayModeRef mode);
size_t DisplayModeGetHeight(CGDisplayModeRef mode);
CFStringRef DisplayModeCopyPixelEncoding(CGDisplayModeRef mode);
double DisplayModeGetRefreshRate(CGDisplayModeRef mode);
uint32_t DisplayModeGetIOFlags(CGDisplayModeRef mode);
int32_t DisplayModeGetIODisplayModeID(CGDisplayModeRef mode);
bool DisplayModeIsUsableForDesktopGUI(CGDisplayModeRef mode);
CGDisplayModeRef DisplayModeRetain(CGDisplayModeRef mode);
void DisplayModeRelease(CGDisplayModeRef mode);
CGError ConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display,
                                        CGDisplayModeRef mode, CFDictionaryRef options);
CGImageRef DisplayCreateImage(CGDirectDisplayID display);
CGImageRef DisplayCreateImageForRect(CGDirectDisplayID display, CGRect rect);

// Gives up the drawing contexts Quartz holds for captured displays (sim::Reset).
void ForgetDrawingContexts();

// Sets every weak pointer for the system version now simulated and the functions withdrawn.
void UpdateWeakImports();
// Whether the simulated system exports a function: true for every function but the newer
// ones, which need their version and must not be withdrawn.
bool SystemExports(const char* symbol);
// Makes a newer function absent or present again; false for a function every system has.
bool WithdrawSystemFunction(const char* symbol, bool withdrawn);
void RestoreSystemFunctions();

}  // namespace platform::quartz

// The pixel-size functions the ApplicationServices stand-in forwards to; named apart so that
// only the framework answers a look-up by the Quartz name.
extern "C" {
size_t PlatformDisplayModeGetPixelWidth(CGDisplayModeRef mode);
size_t PlatformDisplayModeGetPixelHeight(CGDisplayModeRef mode);
// The run-delegate type ID, which CTRunDelegateGetTypeID answers where the system has it.
CFTypeID PlatformRunDelegateGetTypeID(void);
// ColorSync's display UUIDs, which CGDisplayCreateUUIDFromDisplayID and
// CGDisplayGetDisplayIDFromUUID answer where the system has them.
CFUUIDRef PlatformDisplayCreateUUIDFromDisplayID(uint32_t display);
uint32_t PlatformDisplayGetDisplayIDFromUUID(CFUUIDRef uuid);
// The option of CGDisplayCopyAllDisplayModes that lists the HiDPI duplicates too; the
// ApplicationServices stand-in exports it as kCGDisplayShowDuplicateLowResolutionModes.
extern const CFStringRef PlatformDisplayShowDuplicateLowResolutionModes;
}
