// Display lists, identity and attributes over the simulated world.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace platform::quartz {

// The live world may be changed by anyone holding it (sim::GetWorld), so the index is only
// a guess: a display found through it is checked, and an ID it does not place, or places
// wrong, is looked for again in a fresh index. Each thread keeps its own.
sim::Display* FindDisplay(CGDirectDisplayID id) {
  // Zero is also what mirrorOf holds for a display that mirrors nothing, so callers can pass
  // d.mirrorOf straight in and get null back.
  if (id == kCGNullDirectDisplay) return nullptr;
  std::vector<sim::Display>& displays = sim::GetWorld().displays;
  // A short list is scanned directly and never touches the index. The first display with the ID
  // wins.
  if (displays.size() <= kFewDisplays) {
    for (auto& d : displays)
      if (d.id == id) return &d;
    return nullptr;
  }
  // Being per thread, the index needs no lock of its own. The data pointer may outlive the vector
  // it came from, so it is only compared, never followed.
  thread_local struct {
    const sim::Display* data = nullptr;
    size_t size = 0;
    std::unordered_map<CGDirectDisplayID, size_t> at;
  } index;
  // Positions are stored rather than pointers, and both the range and the ID are checked before
  // one is used. If the index puts ID 7 at position 3 and that slot now holds ID 9, the answer is
  // null and the caller rebuilds.
  auto placed = [&]() -> sim::Display* {
    auto it = index.at.find(id);
    return it != index.at.end() && it->second < displays.size() && displays[it->second].id == id
               ? &displays[it->second]
               : nullptr;
  };
  // The same buffer and size do not prove the same contents, since displays can be edited in
  // place; placed() catches that case. With a different buffer or size the old index is not
  // consulted at all. An ID that no display has costs a rebuild on every call.
  const bool current = index.data == displays.data() && index.size == displays.size();
  if (sim::Display* d = current ? placed() : nullptr) return d;
  index.data = displays.data();
  index.size = displays.size();
  index.at.clear();
  index.at.reserve(displays.size());
  // emplace keeps the first of two equal IDs, which matches the direct scan of a short list.
  for (size_t i = 0; i < displays.size(); ++i) index.at.emplace(displays[i].id, i);
  return placed();
}

// The world's chosen main display counts only while it is still in the list; otherwise the first
// display stands in for it. Whether the display is online or asleep plays no part. With no
// displays the result is the null ID.
CGDirectDisplayID MainDisplay() {
  auto& w = sim::GetWorld();
  if (w.mainDisplay && FindDisplay(w.mainDisplay)) return w.mainDisplay;
  return w.displays.empty() ? kCGNullDirectDisplay : w.displays.front().id;
}

}  // namespace platform::quartz

namespace {

bool IsHardwareMirrorSecondary(const sim::Display& d) { return d.mirrorOf != 0 && d.hardwareMirror; }
// A software mirror stays active, and so does the master of a hardware set; only the hardware
// mirrors themselves drop out.
bool IsActive(const sim::Display& d) { return d.online && !d.asleep && !IsHardwareMirrorSecondary(d); }

// Looks for displays that name this one directly as their master. In a chain where C mirrors B and
// B mirrors A, A is mirrored because of B, not C.
bool IsMirrored(const sim::Display& d, bool hardwareOnly) {
  for (auto& other : sim::GetWorld().displays)
    if (other.mirrorOf == d.id && (!hardwareOnly || other.hardwareMirror)) return true;
  return false;
}

// A display turned a quarter is as high as its mode is wide (DesktopSize).
CGRect Bounds(const sim::Display& d) {
  auto [w, h] = DesktopSize(d);
  return CGRectMake(static_cast<CGFloat>(d.x), static_cast<CGFloat>(d.y), static_cast<CGFloat>(w),
                    static_cast<CGFloat>(h));
}

// The displays in list order: the main display first, the others in world order.
std::vector<const sim::Display*> Ordered() {
  // The pointers lead into the world's own vector, so they hold only until that list changes. Two
  // passes keep the world order of the rest: with displays 1, 2, 3 and main 3, the result is 3, 1,
  // 2.
  std::vector<const sim::Display*> out;
  CGDirectDisplayID main = MainDisplay();
  for (auto& d : sim::GetWorld().displays)
    if (d.id == main) out.push_back(&d);
  for (auto& d : sim::GetWorld().displays)
    if (d.id != main) out.push_back(&d);
  return out;
}

// The count is the number of displays that match, which may be more than the buffer holds;
// at most `max` IDs are written. With no buffer, or a max of 0, only the count is answered.
template <class Pred>
CGError List(uint32_t max, CGDirectDisplayID* ids, uint32_t* count, Pred pred) {
  // The count is required even when a buffer is given; without it nothing is written.
  if (!count) return kCGErrorIllegalArgument;
  uint32_t n = 0;
  for (auto* d : Ordered()) {
    if (!pred(*d)) continue;
    // n keeps rising once the buffer is full. With three matches and a max of 2, ids[0] and ids[1]
    // are written and the count is 3, so a caller can ask for the size first and then allocate.
    if (ids && n < max) ids[n] = d->id;
    ++n;
  }
  *count = n;
  return kCGErrorSuccess;
}

// Shared path of the simple getters: log the call, find the display, read one value. An unknown
// display gives T{}, which is 0, false or an empty rectangle, so such an answer does not tell a
// missing display from a real zero.
template <class T, class F>
T Attribute(const char* function, CGDirectDisplayID display, F get) {
  return Logged<T>(function, {Arg(display)}, [&]() -> T {
    auto* d = FindDisplay(display);
    return d ? static_cast<T>(get(*d)) : T{};
  });
}

}  // namespace

extern "C" {

// In C++ a namespace-scope const has internal linkage, even inside an extern "C" block, unless an
// earlier declaration made it extern. Other files can link to these three only through such a
// declaration.
const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};

// An awake hardware mirror set shows up through its master alone, as IsActive leaves its mirrors
// out.
CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                               uint32_t* displayCount) {
  return LoggedCode("CGGetActiveDisplayList", {Arg(maxDisplays), Arg(activeDisplays), Arg(displayCount)},
                    [&] { return List(maxDisplays, activeDisplays, displayCount, IsActive); });
}

// Unlike the active list, this one includes sleeping displays and hardware mirrors.
CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays,
                               uint32_t* displayCount) {
  return LoggedCode("CGGetOnlineDisplayList", {Arg(maxDisplays), Arg(onlineDisplays), Arg(displayCount)},
                    [&] {
                      return List(maxDisplays, onlineDisplays, displayCount,
                                  [](const sim::Display& d) { return d.online; });
                    });
}

CGError CGGetDisplaysWithPoint(CGPoint point, uint32_t maxDisplays, CGDirectDisplayID* displays,
                               uint32_t* matchingDisplayCount) {
  return LoggedCode("CGGetDisplaysWithPoint",
                    {Arg(point.x), Arg(point.y), Arg(maxDisplays), Arg(displays), Arg(matchingDisplayCount)},
                    [&] {
                      return List(maxDisplays, displays, matchingDisplayCount, [&](const sim::Display& d) {
                        CGRect b = Bounds(d);
                        // The right and bottom edges are excluded, so neighbours never share a
                        // point. With a display 1920 wide at x 0 and another at x 1920, the point
                        // x 1920 belongs to the second only. Displays with the same bounds, such
                        // as mirrors, are both listed.
                        return d.online && point.x >= b.origin.x && point.x < b.origin.x + b.size.width &&
                               point.y >= b.origin.y && point.y < b.origin.y + b.size.height;
                      });
                    });
}

// A rectangle meets a display when the two share some area; an empty rectangle meets none.
CGError CGGetDisplaysWithRect(CGRect rect, uint32_t maxDisplays, CGDirectDisplayID* displays,
                              uint32_t* matchingDisplayCount) {
  return LoggedCode("CGGetDisplaysWithRect",
                    {Arg(rect.origin.x), Arg(rect.origin.y), Arg(rect.size.width), Arg(rect.size.height),
                     Arg(maxDisplays), Arg(displays), Arg(matchingDisplayCount)},
                    [&] {
                      // The test below takes the origin as the low edge of each axis, so it must
                      // not be given negative sizes.
                      CGRect r = Standard(rect);
                      return List(maxDisplays, displays, matchingDisplayCount, [&](const sim::Display& d) {
                        CGRect b = Bounds(d);
                        // On each axis the shared part runs from the larger low edge to the
                        // smaller high edge, and must be longer than zero. A rectangle ending at x
                        // 200 beside a display starting there compares 200 < 200 and does not
                        // match.
                        return d.online &&
                               std::max(r.origin.x, b.origin.x) <
                                   std::min(r.origin.x + r.size.width, b.origin.x + b.size.width) &&
                               std::max(r.origin.y, b.origin.y) <
                                   std::min(r.origin.y + r.size.height, b.origin.y + b.size.height);
                      });
                    });
}

CGError CGGetDisplaysWithOpenGLDisplayMask(CGOpenGLDisplayMask mask, uint32_t maxDisplays,
                                           CGDirectDisplayID* displays, uint32_t* matchingDisplayCount) {
  return LoggedCode("CGGetDisplaysWithOpenGLDisplayMask",
                    {Arg(mask), Arg(maxDisplays), Arg(displays), Arg(matchingDisplayCount)}, [&] {
                      return List(maxDisplays, displays, matchingDisplayCount, [&](const sim::Display& d) {
                        // The mask may carry several bits; a display matches when it has any of
                        // them. A mask of 0 matches none.
                        return d.online && (d.openGLMask & mask) != 0;
                      });
                    });
}

CGDirectDisplayID CGMainDisplayID(void) {
  return Logged<CGDirectDisplayID>("CGMainDisplayID", {}, [] { return MainDisplay(); });
}

// The master of a hardware mirror set; any other display is its own primary.
CGDirectDisplayID CGDisplayPrimaryDisplay(CGDirectDisplayID display) {
  return Logged<CGDirectDisplayID>("CGDisplayPrimaryDisplay", {Arg(display)}, [&] {
    auto* d = FindDisplay(display);
    // Follows hardware mirroring up to its master and stops at a software mirror. The hop limit
    // ends the walk if displays mirror each other in a loop, and a master missing from the world
    // leaves the last display found as the answer.
    for (int hops = 0; d && IsHardwareMirrorSecondary(*d) && hops < 64; ++hops) {
      auto* master = FindDisplay(d->mirrorOf);
      if (!master) break;
      d = master;
    }
    // An unknown ID is handed back unchanged rather than as 0, which is why this does not go
    // through Attribute.
    return d ? d->id : display;
  });
}

CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display) {
  return Attribute<CGDirectDisplayID>("CGDisplayMirrorsDisplay", display, [](const sim::Display& d) {
    // Gives the direct master, for software and hardware mirrors alike, not the end of a chain. A
    // master no longer in the world is reported as none.
    return FindDisplay(d.mirrorOf) ? d.mirrorOf : 0;
  });
}

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  return Attribute<CGRect>("CGDisplayBounds", display, Bounds);
}

// Sizes in the mode's own units: points on a HiDPI mode, as Quartz reports them.
size_t CGDisplayPixelsWide(CGDirectDisplayID display) {
  // Read from the bounds so that rotation is included: a 1920 by 1080 mode turned a quarter is
  // 1080 wide.
  return Attribute<size_t>("CGDisplayPixelsWide", display,
                           [](const sim::Display& d) { return Bounds(d).size.width; });
}

size_t CGDisplayPixelsHigh(CGDirectDisplayID display) {
  return Attribute<size_t>("CGDisplayPixelsHigh", display,
                           [](const sim::Display& d) { return Bounds(d).size.height; });
}

CGSize CGDisplayScreenSize(CGDirectDisplayID display) {
  return Attribute<CGSize>("CGDisplayScreenSize", display, [](const sim::Display& d) {
    // Without a size from the display's EDID, Quartz estimates one from the bounds at 72 dpi.
    if (d.widthMM == 0 && d.heightMM == 0) {
      // 72 dots per inch over 25.4 mm is about 2.835 dots per mm, so a width of 1440 comes out
      // near 508 mm.
      auto [w, h] = DesktopSize(d);
      return CGSizeMake(static_cast<CGFloat>(w / 2.835), static_cast<CGFloat>(h / 2.835));
    }
    // Reached when at least one of the two sizes is known. They are returned as stored, without
    // regard to rotation.
    return CGSizeMake(static_cast<CGFloat>(d.widthMM), static_cast<CGFloat>(d.heightMM));
  });
}

double CGDisplayRotation(CGDirectDisplayID display) {
  return Attribute<double>("CGDisplayRotation", display, [](const sim::Display& d) { return d.rotation; });
}

CGOpenGLDisplayMask CGDisplayIDToOpenGLDisplayMask(CGDirectDisplayID display) {
  return Attribute<CGOpenGLDisplayMask>("CGDisplayIDToOpenGLDisplayMask", display,
                                        [](const sim::Display& d) { return d.openGLMask; });
}

CGDirectDisplayID CGOpenGLDisplayMaskToDisplayID(CGOpenGLDisplayMask mask) {
  return Logged<CGDirectDisplayID>("CGOpenGLDisplayMaskToDisplayID", {Arg(mask)}, [&]() -> CGDirectDisplayID {
    // When the mask fits several displays the main one wins, then the earliest in world order.
    // Offline displays are passed over.
    for (auto* d : Ordered())
      if (d->online && (d->openGLMask & mask)) return d->id;
    return kCGNullDirectDisplay;
  });
}

uint32_t CGDisplayUnitNumber(CGDirectDisplayID display) {
  return Attribute<uint32_t>("CGDisplayUnitNumber", display,
                             [](const sim::Display& d) { return d.unitNumber; });
}
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display) {
  return Attribute<uint32_t>("CGDisplayVendorNumber", display,
                             [](const sim::Display& d) { return d.vendorNumber; });
}
uint32_t CGDisplayModelNumber(CGDirectDisplayID display) {
  return Attribute<uint32_t>("CGDisplayModelNumber", display,
                             [](const sim::Display& d) { return d.modelNumber; });
}
uint32_t CGDisplaySerialNumber(CGDirectDisplayID display) {
  return Attribute<uint32_t>("CGDisplaySerialNumber", display,
                             [](const sim::Display& d) { return d.serialNumber; });
}

boolean_t CGDisplayIsActive(CGDirectDisplayID display) {
  // The same predicate filters CGGetActiveDisplayList, so the two agree on what active means.
  return Attribute<boolean_t>("CGDisplayIsActive", display, IsActive);
}
boolean_t CGDisplayIsAsleep(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsAsleep", display, [](const sim::Display& d) { return d.asleep; });
}
boolean_t CGDisplayIsOnline(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsOnline", display, [](const sim::Display& d) { return d.online; });
}
boolean_t CGDisplayIsMain(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsMain", display,
                              [](const sim::Display& d) { return d.id == MainDisplay(); });
}
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsBuiltin", display, [](const sim::Display& d) { return d.builtin; });
}
boolean_t CGDisplayIsInMirrorSet(CGDirectDisplayID display) {
  // True for the master as well as its mirrors, whether the mirroring is hardware or software.
  return Attribute<boolean_t>("CGDisplayIsInMirrorSet", display,
                              [](const sim::Display& d) { return d.mirrorOf != 0 || IsMirrored(d, false); });
}
boolean_t CGDisplayIsAlwaysInMirrorSet(CGDirectDisplayID display) {
  // Reports the fixed trait, not whether the display is mirroring at the moment.
  return Attribute<boolean_t>("CGDisplayIsAlwaysInMirrorSet", display,
                              [](const sim::Display& d) { return d.alwaysInMirrorSet; });
}
boolean_t CGDisplayIsInHWMirrorSet(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsInHWMirrorSet", display, [](const sim::Display& d) {
    // Judged per display, not per set. If a master has one hardware and one software mirror, the
    // master and the hardware mirror answer true and the software mirror false.
    return IsHardwareMirrorSecondary(d) || IsMirrored(d, true);
  });
}
boolean_t CGDisplayIsStereo(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayIsStereo", display, [](const sim::Display& d) { return d.stereo; });
}
boolean_t CGDisplayUsesOpenGLAcceleration(CGDirectDisplayID display) {
  return Attribute<boolean_t>("CGDisplayUsesOpenGLAcceleration", display,
                              [](const sim::Display& d) { return d.usesOpenGL; });
}
io_service_t CGDisplayIOServicePort(CGDirectDisplayID display) {
  return Attribute<io_service_t>("CGDisplayIOServicePort", display,
                                 [](const sim::Display& d) { return d.servicePort; });
}

}  // extern "C"
