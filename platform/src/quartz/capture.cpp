// Capture, shielding windows, the drawing context of a captured display, the cursor and the
// mouse, over the simulated world.
#include <algorithm>
#include <cmath>
#include <map>

#include "cf/object.h"
#include "log.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using namespace platform;
using namespace platform::quartz;

struct CGContext final : cf::Object {
  explicit CGContext(CGDirectDisplayID d) : Object(CGContextGetTypeID()), display(d) {}
  CGDirectDisplayID display;
};

namespace {

// Quartz owns a captured display's context until the display is released (get rule for the
// caller). Kept apart from the world so that a world replaced under a capture cannot lose it.
std::map<CGDirectDisplayID, CGContext*>& Contexts() {
  static auto* contexts = new std::map<CGDirectDisplayID, CGContext*>;
  return *contexts;
}

void DropContext(CGDirectDisplayID display) {
  auto it = Contexts().find(display);
  if (it == Contexts().end()) return;
  it->second->Release();
  Contexts().erase(it);
}

uint32_t gNextShieldingWindow = 0x100;

void Capture(sim::Display& d, CGCaptureOptions options) {
  if (!d.captured && d.shieldingWindowID == 0) d.shieldingWindowID = gNextShieldingWindow++;
  d.captured = true;
  d.captureOptions = options;
}

void Release(sim::Display& d) {
  d.captured = false;
  DropContext(d.id);
}

CGError CaptureOne(CGDirectDisplayID display, CGCaptureOptions options) {
  sim::Display* d = FindDisplay(display);
  if (d == nullptr) return kCGErrorIllegalArgument;
  Capture(*d, options);
  return kCGErrorSuccess;
}

}  // namespace

namespace platform::quartz {

void ForgetDrawingContexts() {
  while (!Contexts().empty()) DropContext(Contexts().begin()->first);
  gNextShieldingWindow = 0x100;
}

}  // namespace platform::quartz

extern "C" {

CGError CGDisplayCapture(CGDirectDisplayID display) {
  return LoggedCode("CGDisplayCapture", {Arg(display)},
                    [&] { return CaptureOne(display, kCGCaptureNoOptions); });
}

CGError CGDisplayCaptureWithOptions(CGDirectDisplayID display, CGCaptureOptions options) {
  return LoggedCode("CGDisplayCaptureWithOptions", {Arg(display), Arg(options)},
                    [&] { return CaptureOne(display, options); });
}

CGError CGDisplayRelease(CGDirectDisplayID display) {
  return LoggedCode("CGDisplayRelease", {Arg(display)}, [&] {
    sim::Display* d = FindDisplay(display);
    if (d == nullptr) return kCGErrorIllegalArgument;
    Release(*d);
    return kCGErrorSuccess;
  });
}

// Every online display; an offline one cannot be drawn on, so there is nothing to capture.
CGError CGCaptureAllDisplaysWithOptions(CGCaptureOptions options) {
  return LoggedCode("CGCaptureAllDisplaysWithOptions", {Arg(options)}, [&] {
    for (sim::Display& d : sim::GetWorld().displays)
      if (d.online) Capture(d, options);
    return kCGErrorSuccess;
  });
}

CGError CGCaptureAllDisplays(void) {
  return LoggedCode("CGCaptureAllDisplays", {}, [&] {
    for (sim::Display& d : sim::GetWorld().displays)
      if (d.online) Capture(d, kCGCaptureNoOptions);
    return kCGErrorSuccess;
  });
}

// Also puts back the modes the user prefers (the session's), as a game that switched modes
// while it held the displays expects.
CGError CGReleaseAllDisplays(void) {
  return LoggedCode("CGReleaseAllDisplays", {}, [&] {
    for (sim::Display& d : sim::GetWorld().displays) Release(d);
    while (!Contexts().empty())
      DropContext(Contexts().begin()->first);  // of displays gone from the world too
    ReconfigureWorld([](sim::World& world) {
      for (const sim::Arrangement& a : world.session.empty() ? world.permanent : world.session) {
        for (sim::Display& d : world.displays)
          if (d.id == a.id && a.mode < d.modes.size()) d.currentMode = a.mode;
      }
    });
    return kCGErrorSuccess;
  });
}

boolean_t CGDisplayIsCaptured(CGDirectDisplayID display) {
  return Logged<boolean_t>("CGDisplayIsCaptured", {Arg(display)}, [&] {
    sim::Display* d = FindDisplay(display);
    return d != nullptr && d->captured;
  });
}

CGWindowID CGShieldingWindowID(CGDirectDisplayID display) {
  return Logged<CGWindowID>("CGShieldingWindowID", {Arg(display)}, [&]() -> CGWindowID {
    sim::Display* d = FindDisplay(display);
    return d != nullptr && d->captured ? d->shieldingWindowID : 0;
  });
}

CGWindowLevel CGShieldingWindowLevel(void) {
  return Logged<CGWindowLevel>("CGShieldingWindowLevel", {},
                               [] { return sim::GetWorld().shieldingWindowLevel; });
}

// Only a captured display has one; the same context until the display is released.
CGContextRef CGDisplayGetDrawingContext(CGDirectDisplayID display) {
  return Logged<CGContextRef>("CGDisplayGetDrawingContext", {Arg(display)}, [&]() -> CGContextRef {
    sim::Display* d = FindDisplay(display);
    if (d == nullptr || !d->captured) {
      DropContext(display);  // left from a world that was replaced under its capture
      return nullptr;
    }
    CGContext*& context = Contexts()[display];
    if (context == nullptr) context = new CGContext(display);
    return context;
  });
}

// The cursor is one for all displays: the display argument only has to name one.
CGError CGDisplayHideCursor(CGDirectDisplayID display) {
  return LoggedCode("CGDisplayHideCursor", {Arg(display)}, [&] {
    ++sim::GetWorld().cursorHideLevel;
    return kCGErrorSuccess;
  });
}

CGError CGDisplayShowCursor(CGDirectDisplayID display) {
  return LoggedCode("CGDisplayShowCursor", {Arg(display)}, [&] {
    sim::World& w = sim::GetWorld();
    if (w.cursorHideLevel > 0) --w.cursorHideLevel;
    return kCGErrorSuccess;
  });
}

// The point is in the display's own coordinates, its origin at the display's top left. A
// target off the desktop is pinned to the desktop's edge: the nearest point of the displays
// online (their last pixel inclusive). A coordinate that is not a number stays where the
// display's own origin is on that axis.
CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point) {
  return LoggedCode("CGDisplayMoveCursorToPoint", {Arg(display), Arg(point.x), Arg(point.y)}, [&] {
    sim::Display* d = FindDisplay(display);
    if (d == nullptr) return kCGErrorIllegalArgument;
    sim::World& w = sim::GetWorld();
    const double x = d->x + (std::isnan(point.x) ? 0.0 : static_cast<double>(point.x));
    const double y = d->y + (std::isnan(point.y) ? 0.0 : static_cast<double>(point.y));
    double bestX = d->x, bestY = d->y, bestDistance = INFINITY;
    for (const sim::Display& on : w.displays) {
      if (!on.online) continue;
      auto [width, height] = DesktopSize(on);
      const double px = std::clamp(x, on.x, on.x + std::max(width - 1, 0.0));
      const double py = std::clamp(y, on.y, on.y + std::max(height - 1, 0.0));
      const double distance = std::min(std::fabs(px - x), 1e300) + std::min(std::fabs(py - y), 1e300);
      if (distance < bestDistance) {
        bestDistance = distance;
        bestX = px;
        bestY = py;
      }
    }
    w.cursorX = bestX;
    w.cursorY = bestY;
    return kCGErrorSuccess;
  });
}

void CGGetLastMouseDelta(int32_t* deltaX, int32_t* deltaY) {
  LoggedVoid("CGGetLastMouseDelta", {Arg(deltaX), Arg(deltaY)}, [&] {
    const sim::World& w = sim::GetWorld();
    if (deltaX) *deltaX = w.mouseDeltaX;
    if (deltaY) *deltaY = w.mouseDeltaY;
  });
}

}  // extern "C"
