// Display mode objects: CF objects holding a snapshot of one mode of one display.
#include "cf/object.h"
#include "cf/string.h"
#include "log.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using namespace platform;
using namespace platform::quartz;

namespace {

constexpr CFTypeID ModeType() { return cf::IdOf(cf::Type::CGDisplayMode); }

}  // namespace

// The mode is held by value, so the object keeps its numbers after the world it was copied from is
// replaced or the display is removed. The display ID is kept beside it because modes of two
// displays can look alike.
struct CGDisplayMode final : cf::Object {
  CGDisplayMode(CGDirectDisplayID d, const sim::Mode& m) : Object(ModeType()), display(d), mode(m) {}
  // The cast needs `other` to be a mode object too. Pixel size is not compared here, while
  // SameMode does compare it.
  bool Equal(const Object& other) const override {
    auto& o = static_cast<const CGDisplayMode&>(other);
    return display == o.display && mode.ioModeID == o.mode.ioModeID && mode.width == o.mode.width &&
           mode.height == o.mode.height && mode.refreshRate == o.mode.refreshRate;
  }
  // Equal compares the mode ID, so equal objects hash alike; modes of two displays sharing an ID
  // merely collide.
  CFHashCode Hash() const override { return static_cast<CFHashCode>(mode.ioModeID); }

  CGDirectDisplayID display;
  sim::Mode mode;
};

namespace {

// The result points into the object, so it is good only while the caller's reference lasts.
// `caller` names the function on whose behalf the type is checked.
const sim::Mode* ModeOf(CGDisplayModeRef mode, const char* caller) {
  if (!mode) return nullptr;  // Quartz answers zero for a null mode
  return &cf::As<CGDisplayMode>(mode, ModeType(), caller)->mode;
}

// Shared body of the getters: logs the call under its Quartz name, reads one field and converts it
// to the public type. A null mode gives T{}, that is 0, 0.0, false or a null string.
template <class T, class F>
T Getter(const char* function, CGDisplayModeRef mode, F get) {
  return Logged<T>(function, {Arg(mode)}, [&]() -> T {
    auto* m = ModeOf(mode, function);
    return m ? static_cast<T>(get(*m)) : T{};
  });
}

// Pixel size counts, so a 1440 x 900 mode drawn with 2880 x 1800 pixels differs from one drawn
// with 1440 x 900. The refresh rate can be compared exactly because a snapshot carries an
// unchanged copy of it.
bool SameMode(const sim::Mode& a, const sim::Mode& b) {
  return a.ioModeID == b.ioModeID && a.width == b.width && a.height == b.height &&
         a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.refreshRate == b.refreshRate;
}

// A HiDPI mode (twice as many pixels as points each way) that duplicates, in points and
// refresh rate, a mode of one pixel a point of the same display: the pair a Retina display
// lists for every size it offers. A HiDPI mode without such a twin stands for its size alone.
bool IsDuplicateLowResolution(const sim::Display& display, const sim::Mode& m) {
  if (m.pixelWidth != 2 * m.width || m.pixelHeight != 2 * m.height) return false;
  for (const sim::Mode& other : display.modes)
    if (other.width == m.width && other.height == m.height && other.pixelWidth == other.width &&
        other.pixelHeight == other.height && other.refreshRate == m.refreshRate)
      return true;
  return false;
}

// Whether the list holds the HiDPI duplicates. From 10.8 they are left out unless the options
// map kCGDisplayShowDuplicateLowResolutionModes to true; we assume that before 10.8, which has
// no such key, they are listed like any other mode.
bool ListsDuplicates(CFDictionaryRef options) {
  if (sim::SystemVersion().second < 8) return true;
  if (!options) return false;
  const void* value = CFDictionaryGetValue(options, PlatformDisplayShowDuplicateLowResolutionModes);
  return value != nullptr && CFEqual(value, kCFBooleanTrue);
}

}  // namespace

namespace platform::quartz {

// Looks the mode up by value, since each copy call makes new objects and pointers would not match.
// The first match wins.
std::optional<size_t> ModeIndex(const sim::Display& display, CGDisplayModeRef mode) {
  auto* m = ModeOf(mode, "ModeIndex");
  // The test of `m` must come first: it keeps a null mode from being dereferenced for its display
  // ID.
  if (!m || mode->display != display.id) return std::nullopt;
  for (size_t i = 0; i < display.modes.size(); ++i)
    if (SameMode(display.modes[i], *m)) return i;
  return std::nullopt;
}

CFTypeID DisplayModeGetTypeID() { return ModeType(); }

CFArrayRef DisplayCopyAllDisplayModes(CGDirectDisplayID display, CFDictionaryRef options) {
  return Logged<CFArrayRef>(
      "CGDisplayCopyAllDisplayModes", {Arg(display), Arg(options)}, [&]() -> CFArrayRef {
        auto* d = FindDisplay(display);
        if (!d) return nullptr;
        CFMutableArrayRef modes = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        const bool duplicates = ListsDuplicates(options);
        for (auto& m : d->modes) {
          if (!duplicates && IsDuplicateLowResolution(*d, m)) continue;
          auto* mode = new CGDisplayMode(display, m);
          CFArrayAppendValue(modes, mode);
          CFRelease(mode);  // the array holds it now
        }
        return modes;
      });
}

CGDisplayModeRef DisplayCopyDisplayMode(CGDirectDisplayID display) {
  return Logged<CGDisplayModeRef>("CGDisplayCopyDisplayMode", {Arg(display)}, [&]() -> CGDisplayModeRef {
    auto* d = FindDisplay(display);
    // Guards the indexing below: with three modes, a current mode of 3 gives null.
    if (!d || d->currentMode >= d->modes.size()) return nullptr;
    return new CGDisplayMode(display, d->modes[d->currentMode]);
  });
}

// The mode must be one of the display's own; a mode of another display or no mode is refused.
CGError DisplaySetDisplayMode(CGDirectDisplayID display, CGDisplayModeRef mode, CFDictionaryRef options) {
  return LoggedCode("CGDisplaySetDisplayMode", {Arg(display), Arg(mode), Arg(options)}, [&]() -> CGError {
    auto* d = FindDisplay(display);
    auto index = d ? ModeIndex(*d, mode) : std::nullopt;
    if (!index) return kCGErrorIllegalArgument;
    ReconfigureDisplay(display, [mode = *index](sim::Display& target) { target.currentMode = mode; });
    return kCGErrorSuccess;
  });
}

size_t DisplayModeGetWidth(CGDisplayModeRef mode) {
  return Getter<size_t>("CGDisplayModeGetWidth", mode, [](const sim::Mode& m) { return m.width; });
}
size_t DisplayModeGetHeight(CGDisplayModeRef mode) {
  return Getter<size_t>("CGDisplayModeGetHeight", mode, [](const sim::Mode& m) { return m.height; });
}
// A string returned here is the caller's to release; a null mode gives null, which CFRelease does
// not accept.
CFStringRef DisplayModeCopyPixelEncoding(CGDisplayModeRef mode) {
  return Getter<CFStringRef>("CGDisplayModeCopyPixelEncoding", mode,
                             [](const sim::Mode& m) { return cf::MakeStringUTF8(m.pixelEncoding); });
}
double DisplayModeGetRefreshRate(CGDisplayModeRef mode) {
  return Getter<double>("CGDisplayModeGetRefreshRate", mode,
                        [](const sim::Mode& m) { return m.refreshRate; });
}
uint32_t DisplayModeGetIOFlags(CGDisplayModeRef mode) {
  return Getter<uint32_t>("CGDisplayModeGetIOFlags", mode, [](const sim::Mode& m) { return m.ioFlags; });
}
int32_t DisplayModeGetIODisplayModeID(CGDisplayModeRef mode) {
  return Getter<int32_t>("CGDisplayModeGetIODisplayModeID", mode,
                         [](const sim::Mode& m) { return m.ioModeID; });
}
bool DisplayModeIsUsableForDesktopGUI(CGDisplayModeRef mode) {
  return Getter<bool>("CGDisplayModeIsUsableForDesktopGUI", mode,
                      [](const sim::Mode& m) { return m.usableForDesktopGUI; });
}

// Null passes through both, as in Quartz.
CGDisplayModeRef DisplayModeRetain(CGDisplayModeRef mode) {
  return Logged<CGDisplayModeRef>("CGDisplayModeRetain", {Arg(mode)}, [&] {
    // CFRetain does not accept null, hence the test; the same holds for CFRelease below.
    if (mode) CFRetain(mode);
    return mode;
  });
}
void DisplayModeRelease(CGDisplayModeRef mode) {
  LoggedVoid("CGDisplayModeRelease", {Arg(mode)}, [&] {
    if (mode) CFRelease(mode);
  });
}

}  // namespace platform::quartz

extern "C" {

// Logged under the Quartz name, not this function's own, so the log reads as if Quartz had been
// called.
size_t PlatformDisplayModeGetPixelWidth(CGDisplayModeRef mode) {
  return Getter<size_t>("CGDisplayModeGetPixelWidth", mode, [](const sim::Mode& m) { return m.pixelWidth; });
}
size_t PlatformDisplayModeGetPixelHeight(CGDisplayModeRef mode) {
  return Getter<size_t>("CGDisplayModeGetPixelHeight", mode,
                        [](const sim::Mode& m) { return m.pixelHeight; });
}

}  // extern "C"
