// The run loop stand-in: each thread's own loop, version 0 sources performed only on the
// thread that runs the loop they are in, signalling, waking, ordering and invalidation.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

// Counts what the run loop does with a source's context.
struct Probe {
  std::vector<std::thread::id> performs;
  int retains = 0, releases = 0, schedules = 0, cancels = 0;
  std::vector<int>* order = nullptr;  // shared among probes: who was performed when
  int name = 0;
  std::function<void()> also;  // run inside perform

  static const void* Retain(const void* info) {
    ++static_cast<Probe*>(const_cast<void*>(info))->retains;
    return info;
  }
  static void Release(const void* info) { ++static_cast<Probe*>(const_cast<void*>(info))->releases; }
  static void Schedule(void* info, CFRunLoopRef, CFStringRef) { ++static_cast<Probe*>(info)->schedules; }
  static void Cancel(void* info, CFRunLoopRef, CFStringRef) { ++static_cast<Probe*>(info)->cancels; }
  static void Perform(void* info) {
    auto* p = static_cast<Probe*>(info);
    p->performs.push_back(std::this_thread::get_id());
    if (p->order) p->order->push_back(p->name);
    if (p->also) p->also();
  }

  CFRunLoopSourceRef NewSource(CFIndex order = 0) {
    CFRunLoopSourceContext context = {0,       this,    Retain,   Release, nullptr,
                                      nullptr, nullptr, Schedule, Cancel,  Perform};
    return CFRunLoopSourceCreate(nullptr, order, &context);
  }
};

using RunLoopTest = PlatformTest;

TEST_F(RunLoopTest, EachThreadHasItsOwnLoopAndTheMainOneIsTheSameEverywhere) {
  CFRunLoopRef main = CFRunLoopGetMain();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(CFRunLoopGetCurrent(), main) << "the test runs on the main thread";
  EXPECT_EQ(CFGetTypeID(main), CFRunLoopGetTypeID());
  CFRunLoopRef other = nullptr, otherAgain = nullptr, mainThere = nullptr;
  std::thread([&] {
    other = CFRunLoopGetCurrent();
    otherAgain = CFRunLoopGetCurrent();
    mainThere = CFRunLoopGetMain();
  }).join();
  EXPECT_NE(other, main);
  EXPECT_EQ(other, otherAgain);
  EXPECT_EQ(mainThere, main);
  // The fixture checks that the other thread's loop went with its thread.
}

TEST_F(RunLoopTest, ASourceSignalledAnywhereIsPerformedOnceByTheThreadRunningItsLoop) {
  Probe probe;
  CFRunLoopSourceRef source = probe.NewSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(probe.retains, 1) << "the source keeps its info";
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished) << "nothing to run";
  CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  EXPECT_EQ(probe.schedules, 1);
  EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode)) << "a common mode";
  CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  EXPECT_EQ(probe.schedules, 1) << "added once";

  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
  EXPECT_TRUE(probe.performs.empty()) << "not signalled";
  std::thread([&] {
    CFRunLoopSourceSignal(source);
    CFRunLoopSourceSignal(source);  // signals do not add up
    // Running its own loop, the other thread does not perform a source of the main loop's.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
  }).join();
  EXPECT_TRUE(probe.performs.empty());
  EXPECT_EQ(CFRunLoopRunInMode(CFSTR("another mode"), 0, false), kCFRunLoopRunFinished);
  EXPECT_TRUE(probe.performs.empty()) << "not in that mode";
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
  ASSERT_EQ(probe.performs.size(), 1u);
  EXPECT_EQ(probe.performs[0], std::this_thread::get_id());
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunTimedOut);
  EXPECT_EQ(probe.performs.size(), 1u);

  CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  EXPECT_EQ(probe.cancels, 1);
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode));
  CFRelease(source);
  EXPECT_EQ(probe.releases, 1) << "the info goes with the source";
}

// A loop waiting for its sources: a signal alone leaves it waiting, a wake-up ends the wait.
TEST_F(RunLoopTest, WakingTheLoopEndsItsWait) {
  Probe probe;
  CFRunLoopSourceRef source = probe.NewSource();
  CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
  std::atomic<bool> started{false};
  std::thread other([&] {
    while (!started) std::this_thread::yield();
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(CFRunLoopGetMain());
  });
  started = true;
  // Returns on the wake-up; the generous limit only keeps a broken stand-in from hanging.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true), kCFRunLoopRunHandledSource);
  other.join();
  EXPECT_EQ(probe.performs.size(), 1u);
  CFRunLoopSourceInvalidate(source);
  CFRelease(source);
}

TEST_F(RunLoopTest, LowerOrdersArePerformedFirst) {
  std::vector<int> order;
  Probe late, early, middle;
  late.name = 3, early.name = 1, middle.name = 2;
  late.order = early.order = middle.order = &order;
  CFRunLoopSourceRef sources[] = {late.NewSource(30), early.NewSource(-5), middle.NewSource(0)};
  for (CFRunLoopSourceRef s : sources) {
    CFRunLoopAddSource(CFRunLoopGetMain(), s, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(s);
  }
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
  for (CFRunLoopSourceRef s : sources) {
    CFRunLoopSourceInvalidate(s);
    CFRelease(s);
  }
}

// Invalidating takes a source out of every loop; signalling it does nothing from then on, and
// a perform may invalidate and let go of its own source, or of another one signalled too.
TEST_F(RunLoopTest, InvalidatedSourcesAreNotPerformed) {
  Probe first, second;
  CFRunLoopSourceRef a = first.NewSource(0);
  CFRunLoopSourceRef b = second.NewSource(1);
  CFRunLoopAddSource(CFRunLoopGetMain(), a, kCFRunLoopDefaultMode);
  CFRunLoopAddSource(CFRunLoopGetMain(), b, kCFRunLoopDefaultMode);
  first.also = [&] {
    CFRunLoopSourceInvalidate(a);
    CFRelease(a);
    CFRunLoopSourceInvalidate(b);
    CFRelease(b);
  };
  CFRunLoopSourceSignal(a);
  CFRunLoopSourceSignal(b);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished) << "both gone";
  EXPECT_EQ(first.performs.size(), 1u);
  EXPECT_TRUE(second.performs.empty()) << "invalidated before its turn";
  EXPECT_EQ(first.cancels, 1);
  EXPECT_EQ(second.cancels, 1);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);

  Probe third;
  CFRunLoopSourceRef c = third.NewSource();
  CFRunLoopAddSource(CFRunLoopGetMain(), c, kCFRunLoopDefaultMode);
  CFRunLoopSourceInvalidate(c);
  EXPECT_FALSE(CFRunLoopSourceIsValid(c));
  CFRunLoopSourceSignal(c);
  CFRunLoopAddSource(CFRunLoopGetMain(), c, kCFRunLoopDefaultMode);
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), c, kCFRunLoopDefaultMode)) << "no way back";
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
  EXPECT_TRUE(third.performs.empty());
  CFRelease(c);
}

// A child forked from another thread runs on that thread, which is the child's main one.
TEST_F(RunLoopTest, TheThreadThatForksIsTheChildsMainThread) {
  int status = -1;
  std::thread([&] {
    ASSERT_NE(CFRunLoopGetCurrent(), CFRunLoopGetMain());
    const pid_t child = fork();
    if (child == 0) _exit(CFRunLoopGetCurrent() == CFRunLoopGetMain() ? 0 : 1);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }).join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw another thread's loop";
}

// A run of no time that found nothing to do finds the same again only while nothing changes:
// after every kind of change, from this thread or another, it sees it at once.
TEST_F(RunLoopTest, ARunOfNoTimeSeesEveryChangeAtOnce) {
  Probe probe, other;
  CFRunLoopSourceRef source = probe.NewSource(), elsewhere = other.NewSource();
  CFRunLoopRef main = CFRunLoopGetMain();
  auto fromAnotherThread = [](std::function<void()> f) { std::thread(std::move(f)).join(); };
  struct Step {
    const char* name;
    std::function<void()> change;
    SInt32 answer;  // of two runs of no time in the default mode, the second returning at once
    size_t performs;
  };
  const Step steps[] = {
      {"nothing scheduled", [] {}, kCFRunLoopRunFinished, 0},
      {"a source added", [&] { CFRunLoopAddSource(main, source, kCFRunLoopDefaultMode); },
       kCFRunLoopRunTimedOut, 0},
      {"signalled on another thread", [&] { fromAnotherThread([&] { CFRunLoopSourceSignal(source); }); },
       kCFRunLoopRunHandledSource, 1},
      {"woken, with nothing signalled", [&] { fromAnotherThread([&] { CFRunLoopWakeUp(main); }); },
       kCFRunLoopRunTimedOut, 1},
      {"a source of another mode signalled",
       [&] {
         CFRunLoopAddSource(main, elsewhere, CFSTR("another mode"));
         CFRunLoopSourceSignal(elsewhere);
       },
       kCFRunLoopRunTimedOut, 1},
      {"signalled, then removed",
       [&] {
         CFRunLoopSourceSignal(source);
         CFRunLoopRemoveSource(main, source, kCFRunLoopDefaultMode);
       },
       kCFRunLoopRunFinished, 1},
      {"added again and signalled",
       [&] {
         CFRunLoopAddSource(main, source, kCFRunLoopDefaultMode);
         CFRunLoopSourceSignal(source);
       },
       kCFRunLoopRunHandledSource, 2},
      {"invalidated on another thread",
       [&] { fromAnotherThread([&] { CFRunLoopSourceInvalidate(source); }); }, kCFRunLoopRunFinished, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), step.answer);
    const SInt32 again = step.answer == kCFRunLoopRunHandledSource ? kCFRunLoopRunTimedOut : step.answer;
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), again);
    EXPECT_EQ(probe.performs.size(), step.performs);
  }
  EXPECT_TRUE(other.performs.empty());
  EXPECT_EQ(CFRunLoopRunInMode(CFSTR("another mode"), 0, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(other.performs.size(), 1u);
  CFRunLoopSourceInvalidate(elsewhere);
  CFRelease(elsewhere);
  CFRelease(source);
}

TEST_F(RunLoopTest, OnlyVersionZeroSourcesAreMade) {
  Probe probe;
  CFRunLoopSourceContext context = {1,       &probe,  nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, &context), nullptr);
  EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
}

}  // namespace
