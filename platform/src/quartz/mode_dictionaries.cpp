// The older, dictionary-based mode interface. Quartz keeps one dictionary per mode and one
// array per display and hands out those, unowned; they stay valid until the display's modes
// change. They are held objects: not the caller's, so they do not count as live, yet a
// caller that releases one more time than it retained frees it under Quartz's feet.
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsTypes.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "cf/object.h"
#include "log.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using namespace platform;
using namespace platform::quartz;

namespace {

bool Same(const sim::Mode& a, const sim::Mode& b) {
  return a.width == b.width && a.height == b.height && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight && a.refreshRate == b.refreshRate && a.ioFlags == b.ioFlags &&
         a.ioModeID == b.ioModeID && a.pixelEncoding == b.pixelEncoding &&
         a.usableForDesktopGUI == b.usableForDesktopGUI && a.bitsPerPixel == b.bitsPerPixel &&
         a.bitsPerSample == b.bitsPerSample && a.samplesPerPixel == b.samplesPerPixel;
}

void Hold(CFTypeRef object) { const_cast<cf::Object*>(cf::AsObject(object, "Hold"))->Hold(); }

void PutInt(CFMutableDictionaryRef d, CFStringRef key, int32_t value) {
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
  Hold(n);
  CFDictionarySetValue(d, key, n);
  CFRelease(n);
}

void PutFlag(CFMutableDictionaryRef d, CFStringRef key, bool value) {
  CFDictionarySetValue(d, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

CFDictionaryRef MakeModeDictionary(const sim::Mode& m, size_t index) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 16, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  Hold(d);
  uint32_t pixelWidth = m.pixelWidth ? m.pixelWidth : m.width;
  PutInt(d, kCGDisplayWidth, static_cast<int32_t>(m.width));
  PutInt(d, kCGDisplayHeight, static_cast<int32_t>(m.height));
  PutInt(d, kCGDisplayMode, static_cast<int32_t>(index));
  PutInt(d, kCGDisplayBitsPerPixel, static_cast<int32_t>(m.bitsPerPixel));
  PutInt(d, kCGDisplayBitsPerSample, static_cast<int32_t>(m.bitsPerSample));
  PutInt(d, kCGDisplaySamplesPerPixel, static_cast<int32_t>(m.samplesPerPixel));
  CFNumberRef rate = CFNumberCreate(nullptr, kCFNumberFloat64Type, &m.refreshRate);
  Hold(rate);
  CFDictionarySetValue(d, kCGDisplayRefreshRate, rate);
  CFRelease(rate);
  PutFlag(d, kCGDisplayModeUsableForDesktopGUI, m.usableForDesktopGUI);
  PutInt(d, kCGDisplayIOFlags, static_cast<int32_t>(m.ioFlags));
  PutInt(d, kCGDisplayBytesPerRow, static_cast<int32_t>(pixelWidth * ((m.bitsPerPixel + 7) / 8)));
  PutInt(d, kCGIODisplayModeID, m.ioModeID);
  // The four optional keys are there only when the I/O Kit flag says the property applies.
  const std::pair<CFStringRef, uint32_t> optional[] = {
      {kCGDisplayModeIsSafeForHardware, kDisplayModeSafeFlag},
      {kCGDisplayModeIsInterlaced, kDisplayModeInterlacedFlag},
      {kCGDisplayModeIsStretched, kDisplayModeStretchedFlag},
      {kCGDisplayModeIsTelevisionOutput, kDisplayModeTelevisionFlag},
  };
  for (const auto& [key, flag] : optional)
    if (m.ioFlags & flag) CFDictionarySetValue(d, key, kCFBooleanTrue);
  return d;
}

// Quartz's dictionaries for one display, made again when its modes change.
struct DisplayModes {
  std::vector<sim::Mode> snapshot;
  CFArrayRef array = nullptr;  // holds the dictionaries
  ~DisplayModes() {
    if (array) CFRelease(array);
  }
};

struct Cache {
  std::mutex mutex;
  std::map<CGDirectDisplayID, DisplayModes> displays;
};
Cache& C() {
  static Cache* c = new Cache;  // reachable for good: Quartz never gives its dictionaries back
  return *c;
}

// The display's mode array, brought up to date; null for an unknown display.
CFArrayRef ModesOf(CGDirectDisplayID display) {
  auto* d = FindDisplay(display);
  if (!d) return nullptr;
  std::lock_guard lock(C().mutex);
  DisplayModes& entry = C().displays[display];
  bool fresh = entry.array && entry.snapshot.size() == d->modes.size();
  for (size_t i = 0; fresh && i < d->modes.size(); ++i) fresh = Same(entry.snapshot[i], d->modes[i]);
  if (!fresh) {
    if (entry.array) CFRelease(entry.array);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Hold(array);
    for (size_t i = 0; i < d->modes.size(); ++i) {
      CFDictionaryRef mode = MakeModeDictionary(d->modes[i], i);
      CFArrayAppendValue(array, mode);
      CFRelease(mode);
    }
    entry.array = array;
    entry.snapshot = d->modes;
  }
  return entry.array;
}

CFDictionaryRef ModeAt(CGDirectDisplayID display, size_t index) {
  CFArrayRef modes = ModesOf(display);
  if (!modes || index >= static_cast<size_t>(CFArrayGetCount(modes))) return nullptr;
  return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, static_cast<CFIndex>(index)));
}

struct Wanted {
  size_t bitsPerPixel, width, height;
  bool withRate;
  double refreshRate;
};

// Among the modes at least as large as asked for, the one of the depth asked for, else of the
// next larger depth; among those the smallest, then the one nearest the refresh rate asked for.
// When no mode is deep and large enough, the current mode. Exact: same depth, width and height
// (and refresh rate, to half a hertz, when asked for).
CFDictionaryRef BestMode(CGDirectDisplayID display, const Wanted& w, boolean_t* exactMatch) {
  auto* d = FindDisplay(display);
  if (!d || d->modes.empty()) return nullptr;
  auto rateGap = [&](const sim::Mode& m) {
    return w.withRate ? std::fabs(m.refreshRate - w.refreshRate) : 0.0;
  };
  size_t best = d->currentMode;
  bool found = false;
  double bestScore[3] = {0, 0, 0};
  for (size_t i = 0; i < d->modes.size(); ++i) {
    const sim::Mode& m = d->modes[i];
    if (m.bitsPerPixel < w.bitsPerPixel || m.width < w.width || m.height < w.height) continue;
    const double score[3] = {static_cast<double>(m.bitsPerPixel - w.bitsPerPixel),
                             static_cast<double>(m.width) * m.height, rateGap(m)};
    if (found && !std::lexicographical_compare(score, score + 3, bestScore, bestScore + 3)) continue;
    found = true;
    best = i;
    std::copy(score, score + 3, bestScore);
  }
  const sim::Mode& m = d->modes[best];
  const bool exact = found && m.bitsPerPixel == w.bitsPerPixel && m.width == w.width &&
                     m.height == w.height && rateGap(m) < 0.5;
  if (exactMatch) *exactMatch = exact;
  return ModeAt(display, best);
}

}  // namespace

namespace platform::quartz {

std::optional<size_t> ModeIndexForDictionary(CGDirectDisplayID display, CFDictionaryRef mode) {
  if (!mode || CFGetTypeID(mode) != CFDictionaryGetTypeID()) return std::nullopt;
  CFArrayRef modes = ModesOf(display);
  if (!modes) return std::nullopt;
  const CFStringRef keys[] = {kCGIODisplayModeID, kCGDisplayWidth, kCGDisplayHeight, kCGDisplayBitsPerPixel,
                              kCGDisplayRefreshRate};
  for (CFIndex i = 0; i < CFArrayGetCount(modes); ++i) {
    auto own = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, i));
    bool match = true;
    for (CFStringRef key : keys) {
      const void* given = CFDictionaryGetValue(mode, key);
      if (!given || !CFEqual(given, CFDictionaryGetValue(own, key))) {
        match = false;
        break;
      }
    }
    if (match) return static_cast<size_t>(i);
  }
  return std::nullopt;
}

}  // namespace platform::quartz

extern "C" {

CFArrayRef CGDisplayAvailableModes(CGDirectDisplayID display) {
  return Logged<CFArrayRef>("CGDisplayAvailableModes", {Arg(display)}, [&] { return ModesOf(display); });
}

CFDictionaryRef CGDisplayCurrentMode(CGDirectDisplayID display) {
  return Logged<CFDictionaryRef>("CGDisplayCurrentMode", {Arg(display)}, [&]() -> CFDictionaryRef {
    auto* d = FindDisplay(display);
    return d ? ModeAt(display, d->currentMode) : nullptr;
  });
}

CFDictionaryRef CGDisplayBestModeForParameters(CGDirectDisplayID display, size_t bitsPerPixel, size_t width,
                                               size_t height, boolean_t* exactMatch) {
  return Logged<CFDictionaryRef>(
      "CGDisplayBestModeForParameters",
      {Arg(display), Arg(bitsPerPixel), Arg(width), Arg(height), Arg(exactMatch)}, [&] {
        return BestMode(display, {bitsPerPixel, width, height, false, 0}, exactMatch);
      });
}

CFDictionaryRef CGDisplayBestModeForParametersAndRefreshRate(CGDirectDisplayID display, size_t bitsPerPixel,
                                                             size_t width, size_t height,
                                                             CGRefreshRate refreshRate,
                                                             boolean_t* exactMatch) {
  return Logged<CFDictionaryRef>(
      "CGDisplayBestModeForParametersAndRefreshRate",
      {Arg(display), Arg(bitsPerPixel), Arg(width), Arg(height), Arg(refreshRate), Arg(exactMatch)}, [&] {
        return BestMode(display, {bitsPerPixel, width, height, true, refreshRate}, exactMatch);
      });
}

CGError CGDisplaySwitchToMode(CGDirectDisplayID display, CFDictionaryRef mode) {
  return LoggedCode("CGDisplaySwitchToMode", {Arg(display), Arg(mode)}, [&]() -> CGError {
    auto index = ModeIndexForDictionary(display, mode);
    if (!index) return kCGErrorIllegalArgument;
    size_t mode = *index;
    ReconfigureDisplay(display, [mode](sim::Display& d) { d.currentMode = mode; });
    return kCGErrorSuccess;
  });
}

}  // extern "C"
