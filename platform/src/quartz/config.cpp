// Configuration transactions and reconfiguration callbacks. A transaction records changes;
// completing it applies them to the world and tells every registered callback, first with
// the begin flag for each display changed, then with what changed on it.
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "log.h"
#include "quartz/quartz.h"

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
  std::vector<std::pair<CGDisplayReconfigurationCallBack, void*>> callbacks;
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

bool Close(CGDisplayConfigRef config) {
  std::lock_guard lock(R().mutex);
  if (!config || !R().open.erase(config)) return false;
  return true;
}

}  // namespace

namespace platform::quartz {

void NotifyReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags) {
  std::vector<std::pair<CGDisplayReconfigurationCallBack, void*>> callbacks;
  {
    std::lock_guard lock(R().mutex);
    callbacks = R().callbacks;
  }
  for (auto& [cb, info] : callbacks) cb(display, flags, info);
}

CGError ConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display, CGDisplayModeRef mode,
                                        CFDictionaryRef options) {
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

CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y) {
  return LoggedCode("CGConfigureDisplayOrigin", {Arg(config), Arg(display), Arg(x), Arg(y)}, [&]() -> CGError {
    auto* change = ChangeOf(config, display);
    if (!change) return kCGErrorIllegalArgument;
    change->origin = {x, y};
    return kCGErrorSuccess;
  });
}

CGError CGConfigureDisplayStereoOperation(CGDisplayConfigRef config, CGDirectDisplayID display, boolean_t stereo,
                                          boolean_t forceBlueLine) {
  return LoggedCode("CGConfigureDisplayStereoOperation", {Arg(config), Arg(display), Arg(stereo), Arg(forceBlueLine)},
                    [&]() -> CGError {
                      auto* change = ChangeOf(config, display);
                      if (!change) return kCGErrorIllegalArgument;
                      change->stereo = stereo != 0;
                      return kCGErrorSuccess;
                    });
}

// A master of kCGNullDirectDisplay ends the display's mirroring.
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDirectDisplayID master) {
  return LoggedCode("CGConfigureDisplayMirrorOfDisplay", {Arg(config), Arg(display), Arg(master)}, [&]() -> CGError {
    auto* change = ChangeOf(config, display);
    if (!change || master == display || (master && !FindDisplay(master))) return kCGErrorIllegalArgument;
    change->mirrorOf = master;
    return kCGErrorSuccess;
  });
}

CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config) {
  return LoggedCode("CGCancelDisplayConfiguration", {Arg(config)}, [&]() -> CGError {
    if (!Close(config)) return kCGErrorIllegalArgument;
    delete config;
    return kCGErrorSuccess;
  });
}

CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option) {
  return LoggedCode("CGCompleteDisplayConfiguration", {Arg(config), Arg(option)}, [&]() -> CGError {
    if (!Close(config)) return kCGErrorIllegalArgument;
    std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> done;
    for (auto& [id, change] : config->changes) NotifyReconfiguration(id, kCGDisplayBeginConfigurationFlag);
    for (auto& [id, change] : config->changes) {
      auto* d = FindDisplay(id);
      if (!d) continue;
      CGDisplayChangeSummaryFlags flags = 0;
      if (change.mode && *change.mode != d->currentMode) {
        d->currentMode = *change.mode;
        flags |= kCGDisplaySetModeFlag | kCGDisplayDesktopShapeChangedFlag;
      }
      if (change.origin && (change.origin->first != d->x || change.origin->second != d->y)) {
        d->x = change.origin->first;
        d->y = change.origin->second;
        flags |= kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag;
      }
      if (change.mirrorOf && *change.mirrorOf != d->mirrorOf) {
        flags |= *change.mirrorOf ? kCGDisplayMirrorFlag : kCGDisplayUnMirrorFlag;
        d->mirrorOf = *change.mirrorOf;
        if (!d->mirrorOf) d->hardwareMirror = false;
      }
      if (change.stereo) d->stereo = *change.stereo;
      done.emplace_back(id, flags);
    }
    delete config;
    for (auto& [id, flags] : done) NotifyReconfiguration(id, flags);
    return kCGErrorSuccess;
  });
}

void CGRestorePermanentDisplayConfiguration(void) {
  LoggedVoid("CGRestorePermanentDisplayConfiguration", {}, [] {});
}

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  return LoggedCode("CGDisplayRegisterReconfigurationCallback", {Arg(callback), Arg(userInfo)}, [&]() -> CGError {
    if (!callback) return kCGErrorIllegalArgument;
    std::lock_guard lock(R().mutex);
    R().callbacks.emplace_back(callback, userInfo);
    return kCGErrorSuccess;
  });
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  return LoggedCode("CGDisplayRemoveReconfigurationCallback", {Arg(callback), Arg(userInfo)}, [&]() -> CGError {
    std::lock_guard lock(R().mutex);
    auto& cbs = R().callbacks;
    for (auto it = cbs.begin(); it != cbs.end(); ++it) {
      if (it->first == callback && it->second == userInfo) {
        cbs.erase(it);
        return kCGErrorSuccess;
      }
    }
    return kCGErrorIllegalArgument;
  });
}

}  // extern "C"
