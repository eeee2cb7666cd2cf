// Configuration transactions. A transaction records changes; completing it applies them to
// the world in one reconfiguration (see ReconfigureWorld), which arranges the result and
// tells every registered callback, first with the begin flag for each online display, then
// with what changed on each. A null or finished transaction is refused with
// kCGErrorIllegalArgument.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "log.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"

using namespace platform;
using namespace platform::quartz;

struct _CGDisplayConfigRef {
  struct Change {
    std::optional<size_t> mode;
    std::optional<std::pair<int32_t, int32_t>> origin;
    std::optional<CGDirectDisplayID> mirrorOf;  // 0: unmirror
    std::optional<bool> stereo;
  };
  std::map<CGDirectDisplayID, Change> changes;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::set<CGDisplayConfigRef> open;
};
Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

// The change record of an open transaction for a known display, or null.
_CGDisplayConfigRef::Change* ChangeOf(CGDisplayConfigRef config, CGDirectDisplayID display) {
  {
    std::lock_guard lock(R().mutex);
    if (!config || !R().open.count(config)) return nullptr;
  }
  return FindDisplay(display) ? &config->changes[display] : nullptr;
}

// Ends an open transaction: the caller owns it from now on. Null when it was not open.
std::unique_ptr<_CGDisplayConfigRef> Close(CGDisplayConfigRef config) {
  std::lock_guard lock(R().mutex);
  if (!config || !R().open.erase(config)) return nullptr;
  return std::unique_ptr<_CGDisplayConfigRef>(config);
}

using Index = DisplaysByID<sim::World>;

// The master at the end of a display's chain of mirrors (the display itself when it mirrors
// nothing); a chain that loops ends where it started.
CGDirectDisplayID MasterIn(const Index& displays, size_t count, CGDirectDisplayID id) {
  CGDirectDisplayID at = id;
  for (size_t hops = 0; hops < count; ++hops) {
    const sim::Display* d = displays.Find(at);
    if (!d || !d->mirrorOf) break;
    at = d->mirrorOf;
  }
  return at;
}

// Ends the mirroring of `d`. The master of a set leaves it to its first mirror, which becomes
// the master of the others. A display always in its mirror set stays in it.
void EndMirroring(sim::World& world, sim::Display& d) {
  if (d.alwaysInMirrorSet) return;
  if (d.mirrorOf) {
    d.mirrorOf = 0;
    d.hardwareMirror = false;
    return;
  }
  sim::Display* heir = nullptr;
  for (sim::Display& m : world.displays) {
    if (m.mirrorOf != d.id) continue;
    if (!heir) {
      heir = &m;
      m.mirrorOf = 0;
      m.hardwareMirror = false;
    } else {
      m.mirrorOf = heir->id;
    }
  }
}

// The recorded changes, made to `world`; Quartz then arranges the result (ReconfigureWorld).
// Displays gone since they were recorded are passed over, and so is mirroring onto a master
// that is gone or that already mirrors the display. A new mirror set is a hardware one, as
// Quartz prefers.
void Apply(const _CGDisplayConfigRef& config, sim::World& world) {
  const Index displays(world);
  for (auto& [id, change] : config.changes) {
    sim::Display* d = displays.Find(id);
    if (!d) continue;
    if (change.mode && *change.mode < d->modes.size()) d->currentMode = *change.mode;
    if (change.origin) {
      d->x = change.origin->first;
      d->y = change.origin->second;
    }
    if (change.mirrorOf && *change.mirrorOf == 0) {
      EndMirroring(world, *d);
    } else if (change.mirrorOf && displays.Find(*change.mirrorOf) &&
               MasterIn(displays, world.displays.size(), *change.mirrorOf) != id) {
      d->mirrorOf = *change.mirrorOf;
      d->hardwareMirror = true;
    }
    if (change.stereo) d->stereo = *change.stereo;
  }
}

}  // namespace

namespace platform::quartz {

void DiscardOpenConfigurations() {
  std::set<CGDisplayConfigRef> open;
  {
    std::lock_guard lock(R().mutex);
    open.swap(R().open);
  }
  for (CGDisplayConfigRef config : open) delete config;
}

CGError ConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display,
                                        CGDisplayModeRef mode, CFDictionaryRef options) {
  return LoggedCode("CGConfigureDisplayWithDisplayMode", {Arg(config), Arg(display), Arg(mode), Arg(options)},
                    [&]() -> CGError {
                      auto* change = ChangeOf(config, display);
                      auto index = change ? ModeIndex(*FindDisplay(display), mode) : std::nullopt;
                      if (!index) return kCGErrorIllegalArgument;
                      change->mode = index;
                      return kCGErrorSuccess;
                    });
}

}  // namespace platform::quartz

namespace sim {

size_t OpenDisplayConfigurations() {
  std::lock_guard lock(R().mutex);
  return R().open.size();
}

}  // namespace sim

extern "C" {

CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config) {
  return LoggedCode("CGBeginDisplayConfiguration", {Arg(config)}, [&]() -> CGError {
    if (!config) return kCGErrorIllegalArgument;
    *config = new _CGDisplayConfigRef;
    std::lock_guard lock(R().mutex);
    R().open.insert(*config);
    return kCGErrorSuccess;
  });
}

CGError CGConfigureDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display, CFDictionaryRef mode) {
  return LoggedCode("CGConfigureDisplayMode", {Arg(config), Arg(display), Arg(mode)}, [&]() -> CGError {
    auto* change = ChangeOf(config, display);
    auto index = change ? ModeIndexForDictionary(display, mode) : std::nullopt;
    if (!index) return kCGErrorIllegalArgument;
    change->mode = index;
    return kCGErrorSuccess;
  });
}

CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y) {
  return LoggedCode("CGConfigureDisplayOrigin", {Arg(config), Arg(display), Arg(x), Arg(y)},
                    [&]() -> CGError {
                      auto* change = ChangeOf(config, display);
                      if (!change) return kCGErrorIllegalArgument;
                      change->origin = {x, y};
                      // A mirror placed on its own leaves its set, and one asked for earlier
                      // is not made: a mirror stands where its master does.
                      if (FindDisplay(display)->mirrorOf)
                        change->mirrorOf = kCGNullDirectDisplay;
                      else if (change->mirrorOf.value_or(0))
                        change->mirrorOf.reset();
                      return kCGErrorSuccess;
                    });
}

CGError CGConfigureDisplayStereoOperation(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          boolean_t stereo, boolean_t forceBlueLine) {
  return LoggedCode("CGConfigureDisplayStereoOperation",
                    {Arg(config), Arg(display), Arg(stereo), Arg(forceBlueLine)}, [&]() -> CGError {
                      auto* change = ChangeOf(config, display);
                      if (!change) return kCGErrorIllegalArgument;
                      change->stereo = stereo != 0;
                      return kCGErrorSuccess;
                    });
}

// A master of kCGNullDirectDisplay ends the display's mirroring.
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDirectDisplayID master) {
  return LoggedCode("CGConfigureDisplayMirrorOfDisplay", {Arg(config), Arg(display), Arg(master)},
                    [&]() -> CGError {
                      auto* change = ChangeOf(config, display);
                      if (!change || master == display || (master && !FindDisplay(master)))
                        return kCGErrorIllegalArgument;
                      change->mirrorOf = master;
                      if (master) change->origin.reset();  // it goes where its master is
                      return kCGErrorSuccess;
                    });
}

CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config) {
  return LoggedCode("CGCancelDisplayConfiguration", {Arg(config)},
                    [&]() -> CGError { return Close(config) ? kCGErrorSuccess : kCGErrorIllegalArgument; });
}

// An option Quartz does not know is refused, and the transaction is over all the same.
CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option) {
  return LoggedCode("CGCompleteDisplayConfiguration", {Arg(config), Arg(option)}, [&]() -> CGError {
    std::shared_ptr<const _CGDisplayConfigRef> closed = Close(config);
    if (!closed || option > kCGConfigurePermanently) return kCGErrorIllegalArgument;
    // The session's arrangement is what the user's preferences hold until the next login:
    // the one this change leaves, once arranged (a change made from a callback applies later).
    ReconfigureWorld([closed](sim::World& world) { Apply(*closed, world); },
                     [option](sim::World& world) {
                       if (option != kCGConfigureForAppOnly) world.session = ArrangementOf(world);
                       if (option == kCGConfigurePermanently) world.permanent = world.session;
                     });
    return kCGErrorSuccess;
  });
}

// Back to the arrangement saved permanently, for the displays that are still there.
void CGRestorePermanentDisplayConfiguration(void) {
  LoggedVoid("CGRestorePermanentDisplayConfiguration", {}, [] {
    ReconfigureWorld(
        [](sim::World& world) {
          const Index displays(world);
          for (const sim::Arrangement& a : world.permanent) {
            sim::Display* d = displays.Find(a.id);
            if (!d) continue;
            if (a.mode < d->modes.size()) d->currentMode = a.mode;
            d->x = a.x;
            d->y = a.y;
            if (a.mirrorOf == 0 || displays.Find(a.mirrorOf)) {
              d->mirrorOf = a.mirrorOf;
              d->hardwareMirror = a.mirrorOf != 0 && a.hardwareMirror;
            }
            d->stereo = a.stereo;
          }
        },
        [](sim::World& world) { world.session.clear(); });  // the permanent one again
  });
}

}  // extern "C"
