// Reconfiguration callbacks and the one way the world changes: ReconfigureWorld compares the
// world before and after a change and tells every callback, display by display, what
// changed.
#include "quartz/reconfigure.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <tuple>

#if defined(__i386__) && defined(__linux__)
#include <asm/ldt.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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
  std::vector<Registration> list;       // in registration order; a pair may stand twice
  std::atomic<unsigned long> heard{0};  // callbacks called so far
};
Callbacks& C() {
  static Callbacks* c = new Callbacks;  // reachable from callbacks that run during exit
  return *c;
}

bool StillRegistered(const Registration& r) {
  std::lock_guard lock(C().mutex);
  return std::find(C().list.begin(), C().list.end(), r) != C().list.end();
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
  const ByID was(before), is(after);
  const CGDirectDisplayID mainBefore = was.MainOf(), mainAfter = is.MainOf();
  auto setMain = [&](CGDirectDisplayID id) -> CGDisplayChangeSummaryFlags {
    return id == mainAfter && mainAfter != mainBefore ? kCGDisplaySetMainFlag : 0;
  };
  for (const sim::Display& then : before.displays) {
    const sim::Display* now = is.Find(then.id);
    if (!now) {
      changes.push_back({then.id, kCGDisplayRemoveFlag});
      continue;
    }
    CGDisplayChangeSummaryFlags flags = 0;
    // A turn is a new mode of the same hardware: the picture is laid out anew.
    if (now->currentMode != then.currentMode || now->rotation != then.rotation)
      flags |= kCGDisplaySetModeFlag;
    if (now->x != then.x || now->y != then.y) flags |= kCGDisplayMovedFlag;
    if (now->mirrorOf != then.mirrorOf)
      flags |= now->mirrorOf ? kCGDisplayMirrorFlag : kCGDisplayUnMirrorFlag;
    if (Enabled(*now) != Enabled(then))
      flags |= Enabled(*now) ? kCGDisplayEnabledFlag : kCGDisplayDisabledFlag;
    if (FootprintOf(*now) != FootprintOf(then)) flags |= kCGDisplayDesktopShapeChangedFlag;
    flags |= setMain(then.id);
    if (flags || now->online) changes.push_back({then.id, flags});
  }
  for (const sim::Display& added : after.displays) {
    if (!was.Find(added.id)) changes.push_back({added.id, kCGDisplayAddFlag | setMain(added.id)});
  }
  return changes;
}

#if defined(__i386__) && defined(__linux__)
// Keeps the calling thread's thread pointer through the life of a thread it makes. qemu-user
// for i386 keeps one descriptor table for all the threads it runs: a thread made leaves its
// own thread pointer in the entry the caller's %gs names, and a signal handler's return
// loads it, so the caller would run on another thread's data (its pthread_self, errno, every
// thread_local). So the caller takes no signal while the other thread lives (what arrives
// meanwhile waits), and its own entry is written back before it takes one again: this
// also mends the entry after threads made elsewhere. On a
// kernel, where each thread has its own entry, this changes nothing.
class KeepThreadPointer {
 public:
  KeepThreadPointer() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mask_);
    uint16_t gs = 0;
    asm("mov %%gs, %0" : "=r"(gs));
    desc_.entry_number = gs >> 3;
    known_ = gs != 0 && syscall(SYS_get_thread_area, &desc_) == 0;
    // The table may hold another thread's pointer already (one made without this guard);
    // the caller's own is where its thread control block says it is: %gs:0.
    uint32_t self = 0;
    if (known_) asm("mov %%gs:0, %0" : "=r"(self));
    desc_.base_addr = self;
  }
  ~KeepThreadPointer() {
    if (known_) syscall(SYS_set_thread_area, &desc_);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  KeepThreadPointer(const KeepThreadPointer&) = delete;
  KeepThreadPointer& operator=(const KeepThreadPointer&) = delete;

 private:
  sigset_t mask_;
  user_desc desc_{};
  bool known_ = false;
};
#else
struct KeepThreadPointer {};
#endif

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
    if (!StillRegistered(r)) continue;
    C().heard.fetch_add(1, std::memory_order_relaxed);
    r.callback(display, flags, r.userInfo);
  }
}

}  // namespace platform::quartz

namespace {

// A change waiting for its turn, and what is written on the world it leaves once arranged.
struct Queued {
  std::function<void(sim::World&)> change, settle;
};

// The reconfiguration being told, if any. A change asked for meanwhile (from a callback, in
// either round) is not applied under it but queued, and each queued change is applied and
// told in turn, in the order asked, once the change before it has been told to the end; it
// applies to the world as it stands then, so it keeps what the callbacks did meanwhile. On a
// Mac a change asked for from a callback takes effect after the one being reported; in which
// order several do is not documented, so the order they were asked for is kept.
struct Round {
  bool active = false;
  std::vector<Queued> queued;
  unsigned generation = 0;  // counts worlds put in place of the live one (ReplaceWorld)
};
Round& TheRound() {
  static Round* r = new Round;
  return *r;
}

// The live world as `c` leaves it, arranged.
sim::World Worked(const Queued& c) {
  sim::World after = sim::GetWorld();
  c.change(after);
  Arrange(sim::GetWorld(), after);
  if (c.settle) c.settle(after);
  return after;
}

// Applies `c` to the live world and tells it. False when the world was replaced meanwhile (a
// callback loaded another one): the rest of the change is then dropped.
bool ApplyAndTell(const Queued& c) {
  Round& round = TheRound();
  const unsigned generation = round.generation;
  sim::World after = Worked(c);
  std::vector<DisplayChange> changes = DescribeChange(sim::GetWorld(), after);
  if (std::none_of(changes.begin(), changes.end(), [](const DisplayChange& c) { return c.flags != 0; })) {
    sim::SetWorld(std::move(after));  // what Quartz does not report may still have changed
    return true;
  }
  std::vector<CGDirectDisplayID> online;
  for (const sim::Display& d : sim::GetWorld().displays)
    if (d.online) online.push_back(d.id);
  const unsigned long heard = C().heard;
  for (CGDirectDisplayID id : online) NotifyReconfiguration(id, kCGDisplayBeginConfigurationFlag);
  if (round.generation != generation) return false;
  // A callback may have changed what the change does not (a gamma table, a capture, the
  // cursor): the change applies to the world as the callbacks left it.
  if (C().heard != heard) {
    after = Worked(c);
    changes = DescribeChange(sim::GetWorld(), after);
  }
  sim::SetWorld(std::move(after));
  for (const DisplayChange& d : changes) NotifyReconfiguration(d.display, d.flags);
  return round.generation == generation;
}

}  // namespace

namespace platform::quartz {

void ReconfigureWorld(std::function<void(sim::World&)> change, std::function<void(sim::World&)> settle) {
  Round& round = TheRound();
  Queued c{std::move(change), std::move(settle)};
  if (round.active) {
    round.queued.push_back(std::move(c));
    return;
  }
  round.active = true;
  struct EndRound {
    Round& round;
    ~EndRound() {
      round.active = false;
      round.queued.clear();
    }
  } end{round};
  bool whole = ApplyAndTell(c);
  for (size_t i = 0; whole && i < round.queued.size(); ++i) {
    Queued next = round.queued[i];  // the queue may grow while it is told
    whole = ApplyAndTell(next);
  }
}

void ReplaceWorld(sim::World world) {
  Round& round = TheRound();
  ++round.generation;
  round.queued.clear();
  DiscardOpenConfigurations();
  sim::SetWorld(std::move(world));
}

void ReconfigureDisplay(CGDirectDisplayID display, std::function<void(sim::Display&)> change) {
  ReconfigureWorld([display, change = std::move(change)](sim::World& w) {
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
  ReconfigureWorld([display = std::move(display)](World& w) {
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
  {
    const KeepThreadPointer mine;
    std::thread thread([&] {
      id = std::this_thread::get_id();
      NotifyReconfiguration(display, flags);
    });
    thread.join();
  }
  return id;
}

void LoadWorld(World world) { ReplaceWorld(std::move(world)); }

size_t ReconfigurationCallbackCount() {
  std::lock_guard lock(C().mutex);
  return C().list.size();
}

}  // namespace sim
