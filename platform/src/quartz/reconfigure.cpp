// Reconfiguration callbacks and the one way the world changes: ReconfigureWorld compares the
// world before and after a change and tells every callback, display by display, what
// changed.
#include "quartz/reconfigure.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>

#include "log.h"
#include "quartz/quartz.h"

using namespace platform;
using namespace platform::quartz;

namespace {

struct Registration {
  CGDisplayReconfigurationCallBack callback;
  void* userInfo;
  bool operator==(const Registration&) const = default;
};

struct Callbacks {
  std::mutex mutex;
  std::vector<Registration> list;  // in registration order; a pair may stand twice
};
Callbacks& C() {
  static Callbacks* c = new Callbacks;  // reachable from callbacks that run during exit
  return *c;
}

bool StillRegistered(const Registration& r) {
  std::lock_guard lock(C().mutex);
  return std::find(C().list.begin(), C().list.end(), r) != C().list.end();
}

const sim::Display* Find(const sim::World& world, CGDirectDisplayID id) {
  for (auto& d : world.displays)
    if (d.id == id) return &d;
  return nullptr;
}

CGDirectDisplayID MainOf(const sim::World& world) {
  if (world.mainDisplay && Find(world, world.mainDisplay)) return world.mainDisplay;
  return world.displays.empty() ? kCGNullDirectDisplay : world.displays.front().id;
}

bool Enabled(const sim::Display& d) { return d.online && !d.asleep; }

// The part of the desktop a display draws: none while it is off, asleep or a mirror.
using Footprint = std::optional<std::tuple<double, double, double, double>>;
Footprint FootprintOf(const sim::Display& d) {
  if (!Enabled(d) || d.mirrorOf != 0 || d.currentMode >= d.modes.size()) return std::nullopt;
  auto [w, h] = DesktopSize(d);
  return std::make_tuple(d.x, d.y, w, h);
}

// What a change reports, display by display, in the order the callbacks hear it.
struct DisplayChange {
  CGDirectDisplayID display;
  CGDisplayChangeSummaryFlags flags;
};

// The after-round: each display of the world before, in its order (a removed one says so
// alone), then the displays added, each with its own flag (and set main when it becomes
// main). Displays offline before and after are not called; an online one the change left
// alone is, with 0.
std::vector<DisplayChange> DescribeChange(const sim::World& before, const sim::World& after) {
  std::vector<DisplayChange> changes;
  const CGDirectDisplayID mainBefore = MainOf(before), mainAfter = MainOf(after);
  auto setMain = [&](CGDirectDisplayID id) -> CGDisplayChangeSummaryFlags {
    return id == mainAfter && mainAfter != mainBefore ? kCGDisplaySetMainFlag : 0;
  };
  for (const sim::Display& was : before.displays) {
    const sim::Display* is = Find(after, was.id);
    if (!is) {
      changes.push_back({was.id, kCGDisplayRemoveFlag});
      continue;
    }
    CGDisplayChangeSummaryFlags flags = 0;
    // A turn is a new mode of the same hardware: the picture is laid out anew.
    if (is->currentMode != was.currentMode || is->rotation != was.rotation) flags |= kCGDisplaySetModeFlag;
    if (is->x != was.x || is->y != was.y) flags |= kCGDisplayMovedFlag;
    if (is->mirrorOf != was.mirrorOf) flags |= is->mirrorOf ? kCGDisplayMirrorFlag : kCGDisplayUnMirrorFlag;
    if (Enabled(*is) != Enabled(was)) flags |= Enabled(*is) ? kCGDisplayEnabledFlag : kCGDisplayDisabledFlag;
    if (FootprintOf(*is) != FootprintOf(was)) flags |= kCGDisplayDesktopShapeChangedFlag;
    flags |= setMain(was.id);
    if (flags || is->online) changes.push_back({was.id, flags});
  }
  for (const sim::Display& is : after.displays) {
    if (!Find(before, is.id)) changes.push_back({is.id, kCGDisplayAddFlag | setMain(is.id)});
  }
  return changes;
}

}  // namespace

namespace platform::quartz {

void NotifyReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags) {
  std::vector<Registration> snapshot;
  {
    std::lock_guard lock(C().mutex);
    snapshot = C().list;
  }
  // A callback may remove another registration (its owner destroyed): that one is skipped.
  for (const Registration& r : snapshot) {
    if (StillRegistered(r)) r.callback(display, flags, r.userInfo);
  }
}

}  // namespace platform::quartz

namespace {

// The reconfiguration being told, if any. A change made meanwhile (from a callback, in either
// round) is not applied under it: it is worked out at once on the world as it will stand
// (the change being told and those queued before it: Pending) and queued, and each queued
// change is then applied and told in turn, in the order made, once the change before it has
// been told to the end. On a Mac a change asked for from a callback takes effect after the
// one being reported; in which order several do is not documented, so the order they were
// asked for is kept.
struct Round {
  bool active = false;
  // The world the change being told leaves: its own until it is put in place, then the live
  // one. No copy is made unless a callback changes something.
  const sim::World* told = nullptr;
  std::vector<sim::World> queued;
  unsigned generation = 0;  // counts worlds put in place of the live one (ReplaceWorld)
  const sim::World& Pending() const { return queued.empty() ? *told : queued.back(); }
};
Round& TheRound() {
  static Round* r = new Round;
  return *r;
}

// Puts `after` in place of the live world and tells it. False when the world was replaced
// meanwhile (a callback loaded another one): the rest of the change is then dropped.
bool ApplyAndTell(sim::World after) {
  Round& round = TheRound();
  const unsigned generation = round.generation;
  const sim::World& before = sim::GetWorld();
  std::vector<DisplayChange> changes = DescribeChange(before, after);
  if (std::none_of(changes.begin(), changes.end(), [](const DisplayChange& c) { return c.flags != 0; })) {
    sim::SetWorld(std::move(after));  // what Quartz does not report may still have changed
    return true;
  }
  std::vector<CGDirectDisplayID> online;
  for (const sim::Display& d : before.displays)
    if (d.online) online.push_back(d.id);
  round.told = &after;
  for (CGDirectDisplayID id : online) NotifyReconfiguration(id, kCGDisplayBeginConfigurationFlag);
  round.told = &sim::GetWorld();
  if (round.generation != generation) return false;
  sim::SetWorld(std::move(after));
  for (const DisplayChange& c : changes) NotifyReconfiguration(c.display, c.flags);
  return round.generation == generation;
}

}  // namespace

namespace platform::quartz {

void ReconfigureWorld(const std::function<void(sim::World&)>& change) {
  Round& round = TheRound();
  if (round.active) {
    sim::World next = round.Pending();
    change(next);
    Arrange(round.Pending(), next);
    round.queued.push_back(std::move(next));
    return;
  }
  sim::World after = sim::GetWorld();
  change(after);
  Arrange(sim::GetWorld(), after);
  round.active = true;
  round.told = &sim::GetWorld();
  struct EndRound {
    Round& round;
    ~EndRound() {
      round.active = false;
      round.queued.clear();
      round.told = nullptr;
    }
  } end{round};
  bool whole = ApplyAndTell(std::move(after));
  for (size_t i = 0; whole && i < round.queued.size(); ++i) whole = ApplyAndTell(round.queued[i]);
}

void ReplaceWorld(sim::World world) {
  Round& round = TheRound();
  ++round.generation;
  round.queued.clear();
  DiscardOpenConfigurations();
  sim::SetWorld(std::move(world));
  if (round.active) round.told = &sim::GetWorld();
}

void ReconfigureDisplay(CGDirectDisplayID display, const std::function<void(sim::Display&)>& change) {
  ReconfigureWorld([&](sim::World& w) {
    for (sim::Display& d : w.displays)
      if (d.id == display) change(d);
  });
}

std::vector<sim::Arrangement> ArrangementOf(const sim::World& world) {
  std::vector<sim::Arrangement> out;
  for (const sim::Display& d : world.displays) {
    out.push_back({d.id, d.currentMode, d.x, d.y, d.mirrorOf, d.hardwareMirror, d.stereo});
  }
  return out;
}

void ResetReconfiguration() {
  {
    std::lock_guard lock(C().mutex);
    C().list.clear();
  }
  DiscardOpenConfigurations();
}

}  // namespace platform::quartz

extern "C" {

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  return LoggedCode("CGDisplayRegisterReconfigurationCallback", {Arg(callback), Arg(userInfo)},
                    [&]() -> CGError {
                      if (!callback) return kCGErrorIllegalArgument;
                      std::lock_guard lock(C().mutex);
                      C().list.push_back({callback, userInfo});
                      return kCGErrorSuccess;
                    });
}

// Removes one registration of exactly this pair.
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  return LoggedCode("CGDisplayRemoveReconfigurationCallback", {Arg(callback), Arg(userInfo)},
                    [&]() -> CGError {
                      std::lock_guard lock(C().mutex);
                      auto& list = C().list;
                      auto it = std::find(list.begin(), list.end(), Registration{callback, userInfo});
                      if (it == list.end()) return kCGErrorIllegalArgument;
                      list.erase(it);
                      return kCGErrorSuccess;
                    });
}

}  // extern "C"

namespace sim {

bool AddDisplay(Display display) {
  if (display.id == kCGNullDirectDisplay || display.modes.empty() || FindDisplay(display.id)) return false;
  if (display.currentMode >= display.modes.size()) display.currentMode = 0;
  // Checked again on the world the change applies to: one made from a callback applies to
  // the world as it will stand, which may have the display already.
  ReconfigureWorld([&](World& w) {
    if (std::none_of(w.displays.begin(), w.displays.end(),
                     [&](const Display& d) { return d.id == display.id; }))
      w.displays.push_back(display);
  });
  return true;
}

bool RemoveDisplay(uint32_t id) {
  if (!FindDisplay(id)) return false;
  ReconfigureWorld([id](World& w) {
    std::erase_if(w.displays, [id](const Display& d) { return d.id == id; });
    // Mirrors of the display go back to the desktop on their own.
    for (Display& d : w.displays) {
      if (d.mirrorOf == id) {
        d.mirrorOf = 0;
        d.hardwareMirror = false;
      }
    }
    if (w.mainDisplay == id) w.mainDisplay = 0;
  });
  return true;
}

bool SetDisplayAsleep(uint32_t id, bool asleep) {
  if (!FindDisplay(id)) return false;
  ReconfigureDisplay(id, [asleep](Display& d) { d.asleep = asleep; });
  return true;
}

std::thread::id DeliverReconfigurationOnAnotherThread(uint32_t display, uint32_t flags) {
  std::thread::id id;
  std::thread thread([&] {
    id = std::this_thread::get_id();
    NotifyReconfiguration(display, flags);
  });
  thread.join();
  return id;
}

void LoadWorld(World world) { ReplaceWorld(std::move(world)); }

size_t ReconfigurationCallbackCount() {
  std::lock_guard lock(C().mutex);
  return C().list.size();
}

}  // namespace sim
