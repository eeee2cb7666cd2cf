// Run loops: one per thread, made on first request; the main thread's lives for the process,
// another thread's goes when the thread ends. A version 0 source is performed only by the
// loop it is scheduled on, on that loop's own thread, while that thread runs the loop in a
// mode the source is in. Signalling marks a source; only waking the loop ends its wait.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cf/object.h"
#include "log.h"

using namespace platform;

namespace {

constexpr CFTypeID RunLoopType() { return cf::IdOf(cf::Type::CFRunLoop); }

constexpr CFTypeID SourceType() { return cf::IdOf(cf::Type::CFRunLoopSource); }

struct RunLoop final : cf::Object {
  explicit RunLoop(Kind kind) : Object(RunLoopType(), kind) {}
  ~RunLoop() override;
  bool woken = false;  // a wake-up not yet seen by a waiting run
  // What a run that waits for nothing found in `quietMode` when the schedule stood at
  // change `quietAt`: it finds the same while nothing changes. Only the loop's own thread
  // reads and writes these.
  uint64_t quietAt = UINT64_MAX;
  CFStringRef quietMode = nullptr;
  SInt32 quietAnswer = 0;
};

struct Source final : cf::Object {
  Source(CFIndex order, const CFRunLoopSourceContext& context)
      : Object(SourceType()), order(order), context(context) {
    if (context.retain != nullptr) this->context.info = const_cast<void*>(context.retain(context.info));
  }
  ~Source() override {
    if (context.release != nullptr) context.release(context.info);
  }
  CFIndex order;
  CFRunLoopSourceContext context;
  bool signalled = false;
  bool valid = true;
};

// Which source is in which loop's which mode; each entry holds a reference to its source
// and to the mode's name.
struct Scheduled {
  RunLoop* loop;
  Source* source;
  CFStringRef mode;
};

struct State {
  std::mutex mutex;
  std::condition_variable woken;  // every loop's: each waiting run looks at its own flag
  std::vector<Scheduled> scheduled;
  // Counts every change of the schedule, of a source's signal or validity, and every
  // wake-up, made under the mutex; read without it, so that a run that waits for nothing
  // (a host turning its loop between statements) costs one atomic load while no other
  // thread has done anything.
  std::atomic<uint64_t> changes{0};
  void Changed() { changes.store(changes.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};
State& S() {
  static State* s = new State;  // reachable from threads that end during exit
  return *s;
}

bool SameMode(CFStringRef a, CFStringRef b) {
  return a == b || (a != nullptr && b != nullptr && CFEqual(a, b));
}

// The default mode is the one common mode there is, so the common modes mean it.
CFStringRef ScheduledMode(CFStringRef mode) {
  return SameMode(mode, kCFRunLoopCommonModes) ? kCFRunLoopDefaultMode : mode;
}

RunLoop* AsLoop(CFRunLoopRef rl, const char* caller) {
  return const_cast<RunLoop*>(cf::As<RunLoop>(rl, RunLoopType(), caller));
}

Source* AsSource(CFRunLoopSourceRef source, const char* caller) {
  return const_cast<Source*>(cf::As<Source>(source, SourceType(), caller));
}

// Takes the entries out of the schedule that `match` picks; the caller cancels and releases
// them outside the lock.
template <typename Match>
std::vector<Scheduled> Unschedule(Match match) {
  std::vector<Scheduled> out;
  auto& list = S().scheduled;
  for (auto it = list.begin(); it != list.end();) {
    if (match(*it)) {
      out.push_back(*it);
      it = list.erase(it);
      S().Changed();
    } else {
      ++it;
    }
  }
  return out;
}

void Cancel(const std::vector<Scheduled>& entries) {
  for (const Scheduled& e : entries) {
    if (e.source->context.cancel != nullptr)
      e.source->context.cancel(e.source->context.info, reinterpret_cast<CFRunLoopRef>(e.loop), e.mode);
    e.source->Release();
    CFRelease(e.mode);
  }
}

RunLoop::~RunLoop() {
  std::vector<Scheduled> gone;
  {
    std::lock_guard lock(S().mutex);
    gone = Unschedule([this](const Scheduled& e) { return e.loop == this; });
  }
  for (const Scheduled& e : gone) {
    e.source->Release();
    CFRelease(e.mode);
  }
}

// Whether this thread is the process's first: asked of the kernel once per thread, and again
// in the child of a fork, whose one thread is the one that forked.
thread_local int tMainThread = -1;
bool OnMainThread() {
  static const bool forgetsAtFork = pthread_atfork(nullptr, nullptr, [] { tMainThread = -1; }) == 0;
  (void)forgetsAtFork;
  if (tMainThread < 0) tMainThread = syscall(SYS_gettid) == getpid();
  return tMainThread != 0;
}

RunLoop* MainLoop() {
  static RunLoop* loop = new RunLoop(cf::Object::Kind::Constant);
  return loop;
}

// Another thread's loop: not counted among the caller's objects, let go when the thread ends.
struct ThreadLoop {
  RunLoop* loop = nullptr;
  ~ThreadLoop() {
    if (loop != nullptr) loop->Release();
  }
};

bool HasSourcesIn(RunLoop* loop, CFStringRef mode) {
  return std::any_of(S().scheduled.begin(), S().scheduled.end(),
                     [&](const Scheduled& e) { return e.loop == loop && SameMode(e.mode, mode); });
}

}  // namespace

extern "C" {

const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFTypeID CFRunLoopGetTypeID(void) { return RunLoopType(); }
CFTypeID CFRunLoopSourceGetTypeID(void) { return SourceType(); }

CFRunLoopRef CFRunLoopGetMain(void) { return reinterpret_cast<CFRunLoopRef>(MainLoop()); }

CFRunLoopRef CFRunLoopGetCurrent(void) {
  if (OnMainThread()) return CFRunLoopGetMain();
  thread_local ThreadLoop mine;
  if (mine.loop == nullptr) mine.loop = new RunLoop(cf::Object::Kind::Held);
  return reinterpret_cast<CFRunLoopRef>(mine.loop);
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context) {
  // Version 1 sources wait on Mach ports, which there are none of here.
  if (context == nullptr || context->version != 0 || platform::Fails("CFRunLoopSourceCreate")) return nullptr;
  return reinterpret_cast<CFRunLoopSourceRef>(new Source(order, *context));
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  RunLoop* loop = AsLoop(rl, "CFRunLoopAddSource");
  Source* s = AsSource(source, "CFRunLoopAddSource");
  CFStringRef name = ScheduledMode(mode);
  if (name == nullptr) return;
  {
    std::lock_guard lock(S().mutex);
    if (!s->valid) return;
    for (const Scheduled& e : S().scheduled)
      if (e.loop == loop && e.source == s && SameMode(e.mode, name)) return;  // already there
    s->Retain();
    S().scheduled.push_back({loop, s, static_cast<CFStringRef>(CFRetain(name))});
    S().Changed();
  }
  if (s->context.schedule != nullptr) s->context.schedule(s->context.info, rl, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  RunLoop* loop = AsLoop(rl, "CFRunLoopRemoveSource");
  Source* s = AsSource(source, "CFRunLoopRemoveSource");
  CFStringRef name = ScheduledMode(mode);
  std::vector<Scheduled> gone;
  {
    std::lock_guard lock(S().mutex);
    gone = Unschedule(
        [&](const Scheduled& e) { return e.loop == loop && e.source == s && SameMode(e.mode, name); });
  }
  Cancel(gone);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
  RunLoop* loop = AsLoop(rl, "CFRunLoopContainsSource");
  Source* s = AsSource(source, "CFRunLoopContainsSource");
  CFStringRef name = ScheduledMode(mode);
  std::lock_guard lock(S().mutex);
  return std::any_of(S().scheduled.begin(), S().scheduled.end(), [&](const Scheduled& e) {
    return e.loop == loop && e.source == s && SameMode(e.mode, name);
  });
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  Source* s = AsSource(source, "CFRunLoopSourceSignal");
  std::lock_guard lock(S().mutex);
  if (s->valid) s->signalled = true;
  S().Changed();
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  Source* s = AsSource(source, "CFRunLoopSourceInvalidate");
  s->Retain();  // the schedule's references may be the last ones
  std::vector<Scheduled> gone;
  {
    std::lock_guard lock(S().mutex);
    s->valid = false;
    s->signalled = false;
    S().Changed();
    gone = Unschedule([s](const Scheduled& e) { return e.source == s; });
  }
  Cancel(gone);
  s->Release();
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
  Source* s = AsSource(source, "CFRunLoopSourceIsValid");
  std::lock_guard lock(S().mutex);
  return s->valid;
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
  RunLoop* loop = AsLoop(rl, "CFRunLoopWakeUp");
  std::lock_guard lock(S().mutex);
  loop->woken = true;
  S().Changed();
  S().woken.notify_all();
}

SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  RunLoop* loop = AsLoop(CFRunLoopGetCurrent(), "CFRunLoopRunInMode");
  CFStringRef name = mode;
  // A run of no time (or a nonsense time) makes one pass and waits for nothing.
  const bool once = !(seconds > 0);
  if (once && mode == loop->quietMode && S().changes.load(std::memory_order_acquire) == loop->quietAt)
    return loop->quietAnswer;
  const auto deadline = once ? std::chrono::steady_clock::time_point{}
                             : std::chrono::steady_clock::now() +
                                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(std::min(seconds, 1e6)));
  std::unique_lock lock(S().mutex);
  for (;;) {
    const uint64_t at = S().changes.load(std::memory_order_relaxed);
    auto quiet = [&](SInt32 answer) {
      if (once) {
        loop->quietAt = at;
        loop->quietMode = name;
        loop->quietAnswer = answer;
      }
      return answer;
    };
    if (!HasSourcesIn(loop, name)) return quiet(kCFRunLoopRunFinished);
    std::vector<Source*> ready;
    for (const Scheduled& e : S().scheduled) {
      if (e.loop == loop && SameMode(e.mode, name) && e.source->signalled &&
          std::find(ready.begin(), ready.end(), e.source) == ready.end()) {
        e.source->Retain();  // a perform may invalidate and release this or another source
        ready.push_back(e.source);
      }
    }
    if (ready.empty() && once) return quiet(kCFRunLoopRunTimedOut);
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Source* a, const Source* b) { return a->order < b->order; });
    bool handled = false;
    for (Source* s : ready) {
      if (handled && returnAfterSourceHandled) break;
      // A source invalidated by an earlier perform of this pass is not performed any more.
      if (!s->valid || !s->signalled) continue;
      s->signalled = false;
      handled = true;
      lock.unlock();
      if (s->context.perform != nullptr) s->context.perform(s->context.info);
      lock.lock();
    }
    lock.unlock();
    for (Source* s : ready) s->Release();
    if (handled && returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
    if (once) return kCFRunLoopRunTimedOut;
    lock.lock();
    if (std::chrono::steady_clock::now() >= deadline) return kCFRunLoopRunTimedOut;
    S().woken.wait_until(lock, deadline, [loop] { return loop->woken; });
    loop->woken = false;
  }
}

}  // extern "C"
