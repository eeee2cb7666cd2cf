// Reconfiguration callbacks and configuration transactions of the Quartz stand-in: what each
// kind of change reports, in which order, on which thread; the transaction error codes; the
// permanent arrangement.
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"

namespace {

using Event = std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>;

// Records every callback it hears, with the bounds Quartz gave for the display right then.
struct Recorder {
  // The three vectors grow together: entry i of bounds and threads belongs to entry i of events. A
  // test that clears just one of them can no longer match them by index.
  std::vector<Event> events;
  std::vector<CGRect> bounds;
  std::vector<std::thread::id> threads;
  // Runs after the callback has been recorded, so any callbacks it sets off are appended behind
  // the one that caused them. Left empty, it does nothing.
  std::function<void(CGDirectDisplayID, CGDisplayChangeSummaryFlags)> also;

  // Static, because the C interface takes a plain function pointer; the Recorder comes back
  // through userInfo. A registered Recorder therefore has to outlive its registration, which is
  // why tests call Remove before it goes out of scope.
  static void CallBack(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* userInfo) {
    auto* r = static_cast<Recorder*>(userInfo);
    r->events.emplace_back(display, flags);
    r->bounds.push_back(CGDisplayBounds(display));
    r->threads.push_back(std::this_thread::get_id());
    if (r->also) r->also(display, flags);
  }
  // A failed ASSERT returns from this method alone, so the calling test goes on after the failure
  // has been noted.
  void Register() { ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(CallBack, this), kCGErrorSuccess); }
  void Remove() { ASSERT_EQ(CGDisplayRemoveReconfigurationCallback(CallBack, this), kCGErrorSuccess); }
};

// Fixture for the tests below: it holds the IDs of the three default displays and wraps the steps
// they share. The IDs are read once, while the fixture is constructed, so tests that call
// sim::Reset and go on using them rely on the default world coming back with the same IDs.
class ReconfigureTest : public PlatformTest {
 protected:
  // The default world: a built-in main display, an external one, and a hardware mirror of it.
  const CGDirectDisplayID main_ = sim::GetWorld().displays.at(0).id;
  const CGDirectDisplayID external_ = sim::GetWorld().displays.at(1).id;
  const CGDirectDisplayID mirror_ = sim::GetWorld().displays.at(2).id;

  // Looks the display up in the live world at each call, so a test sees the state after the latest
  // change. The result refers into the world's own list: copy it before adding or removing
  // displays. An unknown ID fails the test and falls back to the first display, since a reference
  // has to refer to something.
  const sim::Display& D(CGDirectDisplayID id) {
    for (const sim::Display& d : sim::GetWorld().displays)
      if (d.id == id) return d;
    ADD_FAILURE() << "no display " << id;
    return sim::GetWorld().displays.front();
  }

  // Runs one transaction of recorded changes and completes it.
  CGError Transaction(const std::function<void(CGDisplayConfigRef)>& record,
                      CGConfigureOption option = kCGConfigureForSession) {
    // The result is that of the completing call. Errors from the recording calls are not seen
    // here; a test that cares about them has to check them inside its own lambda, as the mode
    // dictionary test does.
    CGDisplayConfigRef config = nullptr;
    EXPECT_EQ(CGBeginDisplayConfiguration(&config), kCGErrorSuccess);
    record(config);
    return CGCompleteDisplayConfiguration(config, option);
  }

  // Returns a mode the caller owns and must give back with CGDisplayModeRelease. The index is not
  // checked against the length of the list.
  CGDisplayModeRef ModeAt(CGDirectDisplayID display, CFIndex index) {
    CFArrayRef modes = CGDisplayCopyAllDisplayModes(display, nullptr);
    // The array owns its elements, so the mode is retained before the array is released; in the
    // other order the mode could be gone with it.
    auto mode = CGDisplayModeRetain((CGDisplayModeRef)CFArrayGetValueAtIndex(modes, index));
    CFRelease(modes);
    return mode;
  }
};

// What the callbacks hear for a change: the begin flag alone for each display online before
// it, then the after-round as given (every added, removed and online display).
std::vector<Event> Rounds(const std::vector<CGDirectDisplayID>& onlineBefore,
                          const std::vector<Event>& after) {
  // With three displays online before and four entries in the after-round, as when one is plugged
  // in, this gives seven events: three begin flags in the given order, then the four entries.
  std::vector<Event> out;
  for (CGDirectDisplayID id : onlineBefore) out.emplace_back(id, kCGDisplayBeginConfigurationFlag);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

// Table of changes, each made on a fresh default world with one Recorder listening. The whole list
// of events is compared, so a missing, extra or reordered callback fails as much as a wrong flag.
TEST_F(ReconfigureTest, EachKindOfChangeReportsItsFlags) {
  constexpr CGDisplayChangeSummaryFlags shape = kCGDisplayDesktopShapeChangedFlag;
  constexpr CGDisplayChangeSummaryFlags mode = kCGDisplaySetModeFlag, moved = kCGDisplayMovedFlag;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<Event> after;  // empty: nobody hears anything
  };
  // The lambdas capture by reference and run later in the loop, so they look at the world as it
  // stands after that case's reset, not at the world in which the table is built.
  const std::vector<Case> cases = {
      {"mode of another size: the mirror follows its master",
       [&] {
         // The mode is held across the transaction and released once it is complete. The external
         // display reports the shape flag besides the mode flag, while its mirror reports the mode
         // flag alone, as it adds no desktop area of its own.
         CGDisplayModeRef m = ModeAt(external_, 1);
         Transaction(
             [&](CGDisplayConfigRef c) { CGConfigureDisplayWithDisplayMode(c, external_, m, nullptr); });
         CGDisplayModeRelease(m);
       },
       {{main_, 0}, {external_, mode | shape}, {mirror_, mode}}},
      {"origin: the mirror goes along",
       [&] { Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, external_, -2560, 0); }); },
       {{main_, 0}, {external_, moved | shape}, {mirror_, moved}}},
      {"origin where it already is",
       [&] {
         // (1440, -270) is where the default world has the external display. Flags come from what
         // differs afterwards, not from what was asked for, so a request without effect gives no
         // begin round either.
         Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, external_, 1440, -270); });
       },
       {}},
      {"stereo alone",
       [&] {
         // The stereo state is part of the configuration and is put back by a restore, as a later
         // test shows, but no change flag stands for it. A transaction with nothing else in it is
         // therefore silent.
         Transaction(
             [&](CGDisplayConfigRef c) { CGConfigureDisplayStereoOperation(c, external_, true, false); });
       },
       {}},
      {"mirror: to the master's origin, in a mode that can show its desktop",
       [&] {
         // The external display already has a mirror of its own, which is carried along: it
         // reports the move and the mode, but no mirror flag, since it was a mirror before.
         Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayMirrorOfDisplay(c, external_, main_); });
       },
       {{main_, 0}, {external_, kCGDisplayMirrorFlag | moved | mode | shape}, {mirror_, moved | mode}}},
      {"unmirror: moved out from under its master",
       [&] {
         // The null display as master means mirroring nothing. Once separate, the display has a
         // desktop area of its own, hence the shape flag beside the unmirror and moved flags.
         Transaction([&](CGDisplayConfigRef c) {
           CGConfigureDisplayMirrorOfDisplay(c, mirror_, kCGNullDirectDisplay);
         });
       },
       {{main_, 0}, {external_, 0}, {mirror_, kCGDisplayUnMirrorFlag | moved | shape}}},
      {"main display moved: the others move with it",
       [&] {
         // Two changes in one transaction give one pair of rounds with the flags of both combined.
         // The main display is asked to go to (0, 100) but reports 0: it stays the origin of the
         // desktop, and the other two are shifted instead.
         CGDisplayModeRef m = ModeAt(external_, 3);
         Transaction([&](CGDisplayConfigRef c) {
           CGConfigureDisplayWithDisplayMode(c, external_, m, nullptr);
           CGConfigureDisplayOrigin(c, main_, 0, 100);
         });
         CGDisplayModeRelease(m);
       },
       {{main_, 0}, {external_, mode | moved | shape}, {mirror_, mode | moved}}},
      {"display added: no begin flag before it is there",
       [&] {
         // A copy, because adding to the world's list could move the display that D refers to. It
         // takes over usable modes and needs just a new ID and no master.
         sim::Display d = D(external_);
         d.id = 0x5A5A;
         d.mirrorOf = 0;
         EXPECT_TRUE(sim::AddDisplay(d));
       },
       {{main_, 0}, {external_, 0}, {mirror_, 0}, {0x5A5A, kCGDisplayAddFlag}}},
      {"mirrored display removed",
       [&] { EXPECT_TRUE(sim::RemoveDisplay(external_)); },
       {{main_, 0}, {external_, kCGDisplayRemoveFlag}, {mirror_, kCGDisplayUnMirrorFlag | shape}}},
      {"main display removed: the new main one moves to (0, 0)",
       [&] { EXPECT_TRUE(sim::RemoveDisplay(main_)); },
       {{main_, kCGDisplayRemoveFlag}, {external_, kCGDisplaySetMainFlag | moved | shape}, {mirror_, moved}}},
      {"display put to sleep",
       [&] { EXPECT_TRUE(sim::SetDisplayAsleep(external_, true)); },
       {{main_, 0}, {external_, kCGDisplayDisabledFlag | shape}, {mirror_, 0}}},
      {"waking a display that is awake", [&] { EXPECT_TRUE(sim::SetDisplayAsleep(external_, false)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset also forgets registered callbacks, so the Recorder has to be registered after it, not
    // before.
    sim::Reset();
    Recorder r;
    r.Register();
    c.change();
    // An empty after-list means complete silence. Passing it through Rounds would wrongly expect
    // three begin flags, so it is compared with an empty list instead.
    EXPECT_EQ(r.events,
              c.after.empty() ? std::vector<Event>{} : Rounds({main_, external_, mirror_}, c.after));
    r.Remove();
  }
}

// Only online displays are called before a change, asleep ones included; an offline display
// hears nothing, and one plugged in hears only its add flag.
TEST_F(ReconfigureTest, TheBeginRoundGoesToEveryOnlineDisplay) {
  // The expected events show the IDs running from 1. Display 3 is made asleep and display 4
  // offline, so 4 appears in neither round although it is in the world.
  sim::World w = sim::MakeWorld(4);
  w.displays[2].asleep = true;
  w.displays[3].online = false;
  sim::SetWorld(w);
  Recorder r;
  r.Register();
  sim::Display added = w.displays[0];
  added.id = 9;
  added.x = 3 * 1024;
  ASSERT_TRUE(sim::AddDisplay(added));
  EXPECT_EQ(r.events, Rounds({1, 2, 3}, {{1, 0}, {2, 0}, {3, 0}, {9, kCGDisplayAddFlag}}));

  // Clears the events but not the bounds and threads, which no longer line up with them from here
  // on. This test reads nothing but events.
  r.events.clear();
  // Display 9 was added by the step before and is now online, so it gets a begin flag this time.
  // Display 3 was asleep already and does not change, so it reports 0.
  ASSERT_TRUE(sim::SetDisplayAsleep(2, true));
  EXPECT_EQ(
      r.events,
      Rounds({1, 2, 3, 9},
             {{1, 0}, {2, kCGDisplayDisabledFlag | kCGDisplayDesktopShapeChangedFlag}, {3, 0}, {9, 0}}));
  r.Remove();
}

TEST_F(ReconfigureTest, WakingReportsEnabled) {
  // Put to sleep before the Recorder is registered, so that the list holds the waking alone.
  ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
  Recorder r;
  r.Register();
  ASSERT_TRUE(sim::SetDisplayAsleep(external_, false));
  EXPECT_EQ(r.events, Rounds({main_, external_, mirror_},
                             {{main_, 0},
                              {external_, kCGDisplayEnabledFlag | kCGDisplayDesktopShapeChangedFlag},
                              {mirror_, 0}}));
  EXPECT_FALSE(D(external_).asleep);
  r.Remove();
}

TEST_F(ReconfigureTest, ControlCallsRefuseWhatCannotBe) {
  Recorder r;
  r.Register();
  // Three displays that cannot be added: one whose ID is taken, one with the ID 0, and one given
  // an ID and nothing else.
  sim::Display taken = D(external_);
  EXPECT_FALSE(sim::AddDisplay(taken));
  taken.id = 0;
  EXPECT_FALSE(sim::AddDisplay(taken));
  sim::Display modeless;
  modeless.id = 77;
  EXPECT_FALSE(sim::AddDisplay(modeless));
  EXPECT_FALSE(sim::RemoveDisplay(12345));
  EXPECT_FALSE(sim::SetDisplayAsleep(12345, true));
  // A refusal comes before the begin round: callbacks are not told of a change that will not
  // happen.
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(sim::GetWorld().displays.size(), 3u);
  r.Remove();
}

// The begin round comes while the world is still as it was; the second round sees it changed.
TEST_F(ReconfigureTest, CallbacksSeeTheWorldBeforeAndAfter) {
  Recorder r;
  r.Register();
  // Read before the transaction, as the call answers for the world of the moment; read afterwards
  // it would give the new origin and the begin round would seem wrong.
  const CGRect before = CGDisplayBounds(external_);
  ASSERT_EQ(Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, external_, -2560, 50); }),
            kCGErrorSuccess);
  // Three displays in two rounds make six events. The external display is second in each round, so
  // index 1 is its begin callback and index 4 = 3 + 1 its after-callback. The checks below rest on
  // this order, and the ASSERTs keep a shorter list from being read past its end.
  ASSERT_EQ(r.events.size(), 6u);
  ASSERT_EQ(r.events[1].first, external_);
  EXPECT_EQ(r.bounds[1].origin.x, before.origin.x);
  EXPECT_EQ(r.bounds[1].origin.y, before.origin.y);
  ASSERT_EQ(r.events[4].first, external_);
  EXPECT_EQ(r.bounds[4].origin.x, -2560);
  EXPECT_EQ(r.bounds[4].origin.y, 50);
  for (auto id : r.threads) EXPECT_EQ(id, std::this_thread::get_id()) << "on the changing thread";
  r.Remove();
}

TEST_F(ReconfigureTest, RegistrationsArePairsOfFunctionAndUserInfo) {
  Recorder a, b;
  a.Register();
  b.Register();
  b.Register();  // twice: heard twice, removed one at a time
  // The count is of registrations, not of different pairs: one for a and two for b.
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 3u);
  sim::DeliverReconfigurationOnAnotherThread(main_, kCGDisplayMovedFlag);
  // The events are read without a lock right after the call, which relies on the other thread
  // having finished its delivery by the time the call returns.
  EXPECT_EQ(a.events.size(), 1u);
  EXPECT_EQ(b.events.size(), 2u);
  // One of b's two registrations goes. The next delivery therefore takes b from 2 events to 3, not
  // to 4, and a from 1 to 2.
  b.Remove();
  sim::DeliverReconfigurationOnAnotherThread(main_, kCGDisplayMovedFlag);
  EXPECT_EQ(a.events.size(), 2u);
  EXPECT_EQ(b.events.size(), 3u);
  b.Remove();
  a.Remove();
  // The pair is no longer registered, so removing it once more is an error and not a silent
  // success. A null function cannot be registered at all.
  EXPECT_EQ(CGDisplayRemoveReconfigurationCallback(Recorder::CallBack, &a), kCGErrorIllegalArgument);
  EXPECT_EQ(CGDisplayRegisterReconfigurationCallback(nullptr, &a), kCGErrorIllegalArgument);
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 0u);
}

// A callback that removes a later registration (its owner gone) keeps that one from being
// called with a user info that no longer stands for anything.
TEST_F(ReconfigureTest, ARegistrationRemovedDuringDeliveryIsNotCalled) {
  Recorder first, second;
  // Order matters: callbacks are called in the order of their registration, so first hears the
  // change before second and can still take it off the list.
  first.Register();
  second.Register();
  first.also = [&](CGDirectDisplayID, CGDisplayChangeSummaryFlags) {
    // The check on the count makes the removal happen once. The callback runs six times, and after
    // the first of them one registration is left; another Remove would fail its assertion.
    if (sim::ReconfigurationCallbackCount() == 2) second.Remove();
  };
  ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
  // The first Recorder still hears both rounds in full, 3 + 3 events, so removing a later
  // registration in the middle of a delivery does not cut the delivery short.
  EXPECT_EQ(first.events.size(), 6u);
  EXPECT_TRUE(second.events.empty());
  first.Remove();
}

TEST_F(ReconfigureTest, AnotherThreadDeliversTheFlagsAsGiven) {
  Recorder r;
  r.Register();
  // The value is handed through unchanged and is not derived from any change in the world. The
  // call returns the ID of the delivering thread, which must match the one the callback saw.
  std::thread::id other = sim::DeliverReconfigurationOnAnotherThread(external_, 0x80001234u);
  EXPECT_NE(other, std::this_thread::get_id());
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], Event(external_, 0x80001234u));
  EXPECT_EQ(r.threads[0], other);
  r.Remove();
}

// The thread that delivers leaves the caller's own thread data as it was, even once the
// caller has taken a signal since (qemu-user for i386 shares one descriptor table among
// threads, so there the last thread made would otherwise lend the caller its thread pointer
// when a handler returns).
[[gnu::noinline]] int& ThreadOwn() {
  // Kept out of line so that each call finds the variable through the current thread pointer.
  // Inlined, an address worked out before the signal could be used again after it, and the check
  // would pass even with a wrong thread pointer.
  static thread_local int own = 0;
  return own;
}
TEST_F(ReconfigureTest, AnotherThreadsDeliveryLeavesTheCallersThreadDataAlone) {
  // The thread's own variable, its pthread handle and its ID are all taken before the delivery, to
  // be compared after it and the signal.
  ThreadOwn() = 42;
  const pthread_t self = pthread_self();
  const std::thread::id id = std::this_thread::get_id();
  sim::DeliverReconfigurationOnAnotherThread(external_, 0);
  // The handler has nothing to do: what counts is the return from it, when the thread's saved
  // state is put back. std::raise returns only after the handler has run, so the checks below come
  // after that return. The earlier action is then restored for the tests that follow.
  struct sigaction quiet {
  }, was{};
  quiet.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &was), 0);
  std::raise(SIGUSR1);
  sigaction(SIGUSR1, &was, nullptr);
  EXPECT_TRUE(pthread_equal(self, pthread_self()));
  EXPECT_EQ(std::this_thread::get_id(), id);
  EXPECT_EQ(ThreadOwn(), 42);
}

TEST_F(ReconfigureTest, NullAndFinishedTransactionsAreRefused) {
  CGDisplayModeRef mode = ModeAt(external_, 1);
  // Makes the six calls that take a transaction and collects their results. A braced list is
  // evaluated from left to right, so the two calls that would end a transaction come last.
  auto everyCall = [&](CGDisplayConfigRef c) {
    return std::vector<CGError>{
        CGConfigureDisplayOrigin(c, external_, 0, 0),
        CGConfigureDisplayWithDisplayMode(c, external_, mode, nullptr),
        CGConfigureDisplayStereoOperation(c, external_, true, true),
        CGConfigureDisplayMirrorOfDisplay(c, external_, main_),
        CGCancelDisplayConfiguration(c),
        CGCompleteDisplayConfiguration(c, kCGConfigureForAppOnly),
    };
  };
  // One refusal for each of the six calls, so comparing the two vectors checks them together.
  const std::vector<CGError> refused(6, kCGErrorIllegalArgument);
  EXPECT_EQ(everyCall(nullptr), refused);

  // A transaction with nothing recorded completes without error. The old handle is then passed on
  // as a plain value and has to be recognised as finished.
  CGDisplayConfigRef completed = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&completed), kCGErrorSuccess);
  ASSERT_EQ(CGCompleteDisplayConfiguration(completed, kCGConfigureForAppOnly), kCGErrorSuccess);
  EXPECT_EQ(everyCall(completed), refused);

  CGDisplayConfigRef cancelled = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&cancelled), kCGErrorSuccess);
  ASSERT_EQ(CGCancelDisplayConfiguration(cancelled), kCGErrorSuccess);
  EXPECT_EQ(everyCall(cancelled), refused);

  EXPECT_EQ(CGBeginDisplayConfiguration(nullptr), kCGErrorIllegalArgument);
  // None of the refused calls may leave a transaction behind or open a new one.
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  CGDisplayModeRelease(mode);
}

TEST_F(ReconfigureTest, RecordingRefusesWhatCannotBeConfigured) {
  CGDisplayConfigRef c = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&c), kCGErrorSuccess);
  // A valid mode, but from the main display's list. Offered to the external display it is refused
  // below, as a mode belongs to the display it was copied from.
  CGDisplayModeRef otherDisplays = ModeAt(main_, 1);
  EXPECT_EQ(CGConfigureDisplayOrigin(c, 12345, 0, 0), kCGErrorIllegalArgument);
  // The null display is refused as the display to configure, while as a master it is accepted and
  // means mirroring nothing.
  EXPECT_EQ(CGConfigureDisplayOrigin(c, kCGNullDirectDisplay, 0, 0), kCGErrorIllegalArgument);
  EXPECT_EQ(CGConfigureDisplayWithDisplayMode(c, external_, nullptr, nullptr), kCGErrorIllegalArgument);
  EXPECT_EQ(CGConfigureDisplayWithDisplayMode(c, external_, otherDisplays, nullptr), kCGErrorIllegalArgument);
  EXPECT_EQ(CGConfigureDisplayMirrorOfDisplay(c, external_, external_), kCGErrorIllegalArgument);
  EXPECT_EQ(CGConfigureDisplayMirrorOfDisplay(c, external_, 12345), kCGErrorIllegalArgument);
  EXPECT_EQ(CGConfigureDisplayMode(c, external_, nullptr), kCGErrorIllegalArgument);
  // The refused calls leave the transaction open and usable: cancelling it still succeeds.
  EXPECT_EQ(CGCancelDisplayConfiguration(c), kCGErrorSuccess);
  CGDisplayModeRelease(otherDisplays);
}

TEST_F(ReconfigureTest, CancelDiscardsAndAnUnknownOptionEndsTheTransaction) {
  Recorder r;
  r.Register();
  // A full copy, so it keeps the old values whatever happens to the live world.
  const sim::World before = sim::GetWorld();
  CGDisplayConfigRef c = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&c), kCGErrorSuccess);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 1u);
  ASSERT_EQ(CGConfigureDisplayOrigin(c, external_, 0, 900), kCGErrorSuccess);
  EXPECT_EQ(CGCancelDisplayConfiguration(c), kCGErrorSuccess);
  EXPECT_EQ(D(external_).x, before.displays[1].x);
  EXPECT_EQ(D(external_).y, before.displays[1].y);

  // The options run from 0 to 2, so 3 is one past the last. The recording itself is valid;
  // completing fails, applies nothing and still closes the transaction, as the count of zero below
  // shows.
  EXPECT_EQ(Transaction([&](CGDisplayConfigRef c) { CGConfigureDisplayOrigin(c, external_, 0, 900); }, 3),
            kCGErrorIllegalArgument);
  EXPECT_EQ(D(external_).y, before.displays[1].y);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  // Covers both halves of the test: neither cancelling nor the failed completion gives so much as
  // a begin round.
  EXPECT_TRUE(r.events.empty());
  r.Remove();
}

// A mode dictionary is configured when it names one of the display's own modes, as
// CGDisplaySwitchToMode takes it.
TEST_F(ReconfigureTest, ModeDictionariesAreTheDisplaysOwn) {
  CFArrayRef externalModes = CGDisplayAvailableModes(external_);  // Quartz's own, not ours
  CFArrayRef mainModes = CGDisplayAvailableModes(main_);
  ASSERT_NE(externalModes, nullptr);
  // Returns a copy the test owns and may alter, released at the end. Altering the dictionaries in
  // the array would change what the display itself offers.
  auto own = [&](CFIndex i) {
    return CFDictionaryCreateMutableCopy(nullptr, 0,
                                         (CFDictionaryRef)CFArrayGetValueAtIndex(externalModes, i));
  };
  CFMutableDictionaryRef third = own(3);
  // A copy of mode 3 in which just the width is replaced by 1234. It shows that a single differing
  // value is enough for a refusal.
  CFMutableDictionaryRef resized = own(3);
  int32_t width = 1234;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &width);
  CFDictionarySetValue(resized, kCGDisplayWidth, number);
  CFRelease(number);
  // The same mode with one key taken out: an incomplete description is not filled in or matched by
  // what remains.
  CFMutableDictionaryRef partial = own(3);
  CFDictionaryRemoveValue(partial, kCGDisplayRefreshRate);
  CFMutableDictionaryRef another =
      CFDictionaryCreateMutableCopy(nullptr, 0, (CFDictionaryRef)CFArrayGetValueAtIndex(mainModes, 1));
  struct Case {
    const char* name;
    CFDictionaryRef mode;
    CGError result;
    // Index of the external display's mode afterwards: 3 when the dictionary was accepted, 0, the
    // default world's mode, when it was refused.
    size_t current;
  };
  const Case cases[] = {
      {"one of its own", third, kCGErrorSuccess, 3},
      {"resized", resized, kCGErrorIllegalArgument, 0},
      {"without its refresh rate", partial, kCGErrorIllegalArgument, 0},
      {"another display's", another, kCGErrorIllegalArgument, 0},
      {"none", nullptr, kCGErrorIllegalArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the mode set by the first case would still be current, and the cases that
    // expect 0 would fail.
    sim::SetWorld(sim::DefaultWorld());
    // Starts as an error that no case expects, so a lambda that was not run could not pass for a
    // result.
    CGError recorded = kCGErrorFailure;
    // The transaction completes successfully even when the recording was refused: a refused
    // request is simply not part of it, and the mode stays as it was.
    EXPECT_EQ(Transaction([&](CGDisplayConfigRef config) {
                recorded = CGConfigureDisplayMode(config, external_, c.mode);
              }),
              kCGErrorSuccess);
    EXPECT_EQ(recorded, c.result);
    EXPECT_EQ(D(external_).currentMode, c.current);
  }
  for (CFTypeRef v : {(CFTypeRef)third, (CFTypeRef)resized, (CFTypeRef)partial, (CFTypeRef)another})
    CFRelease(v);
}

TEST_F(ReconfigureTest, RestoringGoesBackToThePermanentArrangement) {
  const sim::World loaded = sim::GetWorld();
  CGDisplayModeRef mode = ModeAt(external_, 3);
  // Changes the mode, the origin, the mirroring and the stereo state together, so that a restore
  // has each of them to put back. The mode is used by three transactions and released at the end
  // of the test.
  auto change = [&](CGDisplayConfigRef c) {
    CGConfigureDisplayWithDisplayMode(c, external_, mode, nullptr);
    CGConfigureDisplayOrigin(c, external_, -1280, 0);
    CGConfigureDisplayMirrorOfDisplay(c, mirror_, kCGNullDirectDisplay);
    CGConfigureDisplayStereoOperation(c, main_, true, false);
  };
  // Neither option touches the permanent arrangement, so both rounds of the loop end where they
  // began, and the second can start without a reset.
  for (CGConfigureOption option : {kCGConfigureForAppOnly, kCGConfigureForSession}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(Transaction(change, option), kCGErrorSuccess);
    EXPECT_EQ(D(external_).currentMode, 3u);
    EXPECT_EQ(D(mirror_).mirrorOf, 0u);
    // Registered after the transaction, so that it hears the restore and not the change before it.
    Recorder r;
    r.Register();
    CGRestorePermanentDisplayConfiguration();
    EXPECT_EQ(D(external_).currentMode, loaded.displays[1].currentMode);
    EXPECT_EQ(D(external_).x, loaded.displays[1].x);
    EXPECT_EQ(D(mirror_).mirrorOf, external_);
    EXPECT_TRUE(D(mirror_).hardwareMirror);
    EXPECT_FALSE(D(main_).stereo);
    // The main display reports 0 although its stereo state was put back, in line with stereo
    // having no flag. The external display gets its mode and its origin back and reports both.
    EXPECT_EQ(
        r.events,
        Rounds({main_, external_, mirror_},
               {{main_, 0},
                {external_, kCGDisplaySetModeFlag | kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag},
                {mirror_, kCGDisplayMirrorFlag | kCGDisplayDesktopShapeChangedFlag}}));
    r.Remove();
  }

  // Saved permanently, the new arrangement is what a restore keeps.
  ASSERT_EQ(Transaction(change, kCGConfigurePermanently), kCGErrorSuccess);
  Recorder r;
  r.Register();
  CGRestorePermanentDisplayConfiguration();
  EXPECT_EQ(D(external_).currentMode, 3u);
  EXPECT_EQ(D(external_).x, -1280);
  EXPECT_EQ(D(mirror_).mirrorOf, 0u);
  // The world already stands as it was just saved, so the restore finds no difference and calls
  // nobody.
  EXPECT_TRUE(r.events.empty());
  r.Remove();
  CGDisplayModeRelease(mode);
}

// A world file may say what was saved permanently; a display it does not list keeps its own.
TEST_F(ReconfigureTest, AWorldFileCanGiveThePermanentArrangement) {
  // Display 7 has no permanent entry, display 9 gives each value but the hardware mirror, and
  // display 11 gives no mode and no origin. The restore should then turn mode 1 at (800, 0) into
  // mode 0 at (-640, 10) for display 9, and move display 11 from x 1824 to its master's 0.
  const char* json = R"({
    "displays": [
      { "id": 7, "modes": [ { "width": 800, "height": 600 } ] },
      { "id": 9, "x": 800, "currentMode": 1,
        "modes": [ { "width": 640, "height": 480 }, { "width": 1024, "height": 768 } ] },
      { "id": 11, "x": 1824, "modes": [ { "width": 640, "height": 480 } ] }
    ],
    "permanent": [ { "id": 9, "mode": 0, "x": -640, "y": 10, "mirrorOf": 0 },
                   { "id": 11, "mirrorOf": 7, "hardwareMirror": true } ]
  })";
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(json, &w, &error)) << error;
  sim::SetWorld(w);
  Recorder r;
  r.Register();
  CGRestorePermanentDisplayConfiguration();
  EXPECT_EQ(D(7).x, 0);
  EXPECT_EQ(D(9).currentMode, 0u);
  EXPECT_EQ(D(9).x, -640);
  EXPECT_EQ(D(9).y, 10);
  EXPECT_EQ(D(11).mirrorOf, 7u);
  EXPECT_EQ(D(11).currentMode, 0u) << "not listed: its own";
  EXPECT_EQ(D(11).x, 0) << "a mirror stands where its master does";
  EXPECT_EQ(CGDisplayPrimaryDisplay(11), 7u);
  EXPECT_EQ(r.events,
            Rounds({7, 9, 11},
                   {{7, 0},
                    {9, kCGDisplaySetModeFlag | kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag},
                    {11, kCGDisplayMirrorFlag | kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag}}));
  r.Remove();

  // One display with one mode, so 0 is the only mode index that exists and 7 the only ID an entry
  // can name. Each bad list below breaks one rule against this.
  const std::string displays = R"("displays": [{ "id": 7, "modes": [ { "width": 800, "height": 600 } ] }])";
  const std::pair<const char*, const char*> bad[] = {
      {R"([{ "mode": 0 }])", "permanent[0].id: missing"},
      {R"([{ "id": 8 }])", "permanent[0].id: no display has the ID 8"},
      {R"([{ "id": 7 }, { "id": 7 }])", "permanent[1].id: 7 is listed twice"},
      {R"([{ "id": 7, "mode": 1 }])", "permanent[0].mode: 1 is past the last of 1 modes"},
      {R"([{ "id": 7, "mirrorOf": 7 }])", "permanent[0].mirrorOf: a display cannot mirror itself"},
      {R"([{ "id": 7, "mirrorOf": 3 }])", "permanent[0].mirrorOf: no display has the ID 3"},
      {R"([{ "id": 7, "origin": 3 }])", "permanent[0].origin: unknown key"},
      {R"({ "id": 7 })", "permanent: expected an array"},
  };
  for (auto& [entries, expected] : bad) {
    SCOPED_TRACE(entries);
    std::string why;
    EXPECT_FALSE(sim::ParseWorld("{" + displays + R"(, "permanent": )" + entries + "}", &w, &why));
    // Compares the beginning of the message alone, so the parser may add detail after it. The full
    // message is printed on a mismatch.
    EXPECT_EQ(why.substr(0, std::string(expected).size()), expected) << why;
  }
}

TEST_F(ReconfigureTest, ResetForgetsCallbacksAndOpenTransactions) {
  Recorder r;
  r.Register();
  CGDisplayConfigRef c = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&c), kCGErrorSuccess);
  sim::Reset();
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 0u);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  // The handle is from before the reset and is answered like that of a finished transaction.
  EXPECT_EQ(CGCompleteDisplayConfiguration(c, kCGConfigureForAppOnly), kCGErrorIllegalArgument);
  // A change that would be heard if the registration were still there. The Recorder is not removed
  // afterwards, as Reset has already dropped it and Remove would fail.
  ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
  EXPECT_TRUE(r.events.empty());
}

// A change a callback makes while another is being told, in its begin round or its
// after-round, takes effect after it, with rounds of its own: it is neither written over
// nor told in the middle of the other's rounds.
TEST_F(ReconfigureTest, AChangeMadeByACallbackTakesEffectAfterTheOneBeingTold) {
  // The callback acts on the first event for the display in heard that carries at least these
  // flags, which picks the round in which the removal is asked for.
  struct Case {
    const char* round;
    CGDirectDisplayID heard;
    CGDisplayChangeSummaryFlags flags;
  };
  const Case cases[] = {
      {"begin round", main_, kCGDisplayBeginConfigurationFlag},
      {"after-round", external_, kCGDisplayDisabledFlag | kCGDisplayDesktopShapeChangedFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.round);
    sim::Reset();
    Recorder r;
    bool unplugged = false;
    r.also = [&](CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags) {
      if (unplugged || display != c.heard || (flags & c.flags) != c.flags) return;
      // Set before the removal, because its own rounds come back to this same callback and must
      // not ask for it again.
      unplugged = true;
      EXPECT_TRUE(sim::RemoveDisplay(mirror_));
    };
    r.Register();
    ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
    // By the time SetDisplayAsleep returns, the queued removal has been told too, so the Recorder
    // can go and its list is complete.
    r.Remove();
    ASSERT_TRUE(unplugged);
    EXPECT_TRUE(std::none_of(sim::GetWorld().displays.begin(), sim::GetWorld().displays.end(),
                             [&](const sim::Display& d) { return d.id == mirror_; }))
        << "the unplugged display stays gone";
    EXPECT_TRUE(D(external_).asleep);
    // The sleep is told to its end before the removal is begun.
    size_t slept = r.events.size(), removed = r.events.size();
    for (size_t i = 0; i < r.events.size(); ++i) {
      if (r.events[i].first == external_ && (r.events[i].second & kCGDisplayDisabledFlag)) slept = i;
      if (r.events[i].first == mirror_ && r.events[i].second == kCGDisplayRemoveFlag) removed = i;
    }
    ASSERT_LT(slept, r.events.size());
    ASSERT_LT(removed, r.events.size());
    ASSERT_LT(slept, removed);
    bool begun = false;
    // Between the last sleep event and the removal there has to be a begin flag. It cannot belong
    // to the sleep, whose begin round was over before its after-round started.
    for (size_t i = slept + 1; i < removed; ++i) {
      EXPECT_NE(r.events[i].first == mirror_ && r.events[i].second == kCGDisplayRemoveFlag, true);
      if (r.events[i].second == kCGDisplayBeginConfigurationFlag) begun = true;
    }
    EXPECT_TRUE(begun) << "the removal has a begin round of its own";
  }
}

// A display plugged in from every begin round of a change goes in once: the changes queued
// meanwhile apply to the world as it will stand, which has it after the first.
TEST_F(ReconfigureTest, ADisplayPluggedInFromEveryCallbackGoesInOnce) {
  Recorder r;
  sim::Display extra = D(external_);
  extra.id = 90;
  extra.mirrorOf = 0;
  // Far to the left, away from the place copied from the external display.
  extra.x = -10000;
  extra.openGLMask = 0;  // a free one is given
  r.also = [&](CGDirectDisplayID, CGDisplayChangeSummaryFlags flags) {
    // Runs for each begin flag: three times for the sleep, and again in the begin round of the
    // addition itself. Later calls find the ID taken, so the result is deliberately left
    // unchecked.
    if (flags == kCGDisplayBeginConfigurationFlag) sim::AddDisplay(extra);
  };
  r.Register();
  ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
  r.Remove();
  EXPECT_EQ(std::count_if(sim::GetWorld().displays.begin(), sim::GetWorld().displays.end(),
                          [](const sim::Display& d) { return d.id == 90; }),
            1);
  // Writing the world out and reading it back shows that what the queued changes left is still a
  // world the parser accepts.
  sim::World back;
  std::string error;
  EXPECT_TRUE(sim::ParseWorld(sim::WorldJSON(sim::GetWorld()), &back, &error)) << error;
}

// Loading another world ends the transactions open in the old one: completing one answers
// the error of a finished transaction and changes nothing of the new world.
TEST_F(ReconfigureTest, LoadingAWorldEndsTheOpenTransactions) {
  CGDisplayConfigRef config = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&config), kCGErrorSuccess);
  CGDisplayModeRef mode = ModeAt(main_, 2);
  // A valid change is recorded, so completing the transaction would have something to apply if it
  // were still open.
  ASSERT_EQ(CGConfigureDisplayWithDisplayMode(config, main_, mode, nullptr), kCGErrorSuccess);
  CGDisplayModeRelease(mode);
  sim::World loaded = sim::MakeWorld(2);
  sim::LoadWorld(loaded);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  Recorder r;
  // Registered after loading, so the list shows whether the refused completion told anyone
  // anything.
  r.Register();
  EXPECT_EQ(CGCompleteDisplayConfiguration(config, kCGConfigureForSession), kCGErrorIllegalArgument);
  r.Remove();
  EXPECT_TRUE(r.events.empty());
  ASSERT_EQ(sim::GetWorld().displays.size(), 2u);
  // The recorded mode 2 has reached no display: each is still in mode 0.
  for (const sim::Display& d : sim::GetWorld().displays) EXPECT_EQ(d.currentMode, 0u);
}

// A transaction a callback completes, in either round of another change, leaves the
// arrangement it made as the session's (and the permanent one when asked): what is recorded
// is the world once its own change has applied, not the world it was asked in.
TEST_F(ReconfigureTest, ATransactionCompletedByACallbackRecordsTheArrangementItLeaves) {
  struct Case {
    const char* round;
    bool beginRound;
    CGConfigureOption option;
  };
  const Case cases[] = {
      {"begin round, for the session", true, kCGConfigureForSession},
      {"after-round, for the session", false, kCGConfigureForSession},
      {"begin round, permanently", true, kCGConfigurePermanently},
      {"after-round, permanently", false, kCGConfigurePermanently},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.round);
    sim::Reset();
    CGDisplayModeRef mode = ModeAt(main_, 2);
    Recorder r;
    bool done = false;
    r.also = [&](CGDirectDisplayID, CGDisplayChangeSummaryFlags flags) {
      // Acts once, on the first event of the wanted round. An event is in the begin round exactly
      // when its flags are the begin flag alone; the comparison with c.beginRound turns away the
      // other round.
      if (done || (flags == kCGDisplayBeginConfigurationFlag) != c.beginRound) return;
      // Set first, since completing the transaction leads to further callbacks, which would
      // otherwise start another transaction.
      done = true;
      EXPECT_EQ(Transaction(
                    [&](CGDisplayConfigRef config) {
                      EXPECT_EQ(CGConfigureDisplayWithDisplayMode(config, main_, mode, nullptr),
                                kCGErrorSuccess);
                    },
                    c.option),
                kCGErrorSuccess);
    };
    r.Register();
    ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
    r.Remove();
    // The callback uses the mode, so it is released only when the rounds are over and the callback
    // is removed.
    CGDisplayModeRelease(mode);
    ASSERT_TRUE(done);
    ASSERT_EQ(D(main_).currentMode, 2u);
    // The session's arrangement is checked in each case, the permanent one just when the
    // transaction asked for it.
    std::vector<std::vector<sim::Arrangement>*> recorded = {&sim::GetWorld().session};
    if (c.option == kCGConfigurePermanently) recorded.push_back(&sim::GetWorld().permanent);
    for (const std::vector<sim::Arrangement>* arrangement : recorded) {
      auto it = std::find_if(arrangement->begin(), arrangement->end(),
                             [&](const sim::Arrangement& a) { return a.id == main_; });
      ASSERT_NE(it, arrangement->end());
      EXPECT_EQ(it->mode, 2u);
    }
    // Releasing the displays goes back to the session's modes: the one just chosen.
    EXPECT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
    // Had the session recorded the world in which the transaction was asked for, this release
    // would bring the old mode back.
    EXPECT_EQ(D(main_).currentMode, 2u);
  }
}

// What a callback changes outside the arrangement while another change is told (a display's
// gamma, its capture, the cursor) stays changed once that change, and any the callback
// queued, have taken effect: neither is applied over a world from before the callback.
TEST_F(ReconfigureTest, WhatACallbackChangesBesidesTheArrangementStays) {
  struct Case {
    const char* what;
    std::function<void()> make;
    // Looks at the live world when called, so it tells what is left after the whole change and not
    // what make saw.
    std::function<bool()> made;
  };
  const Case cases[] = {
      {"gamma",
       [&] { EXPECT_EQ(CGSetDisplayTransferByFormula(main_, 0, 1, 2, 0, 1, 2, 0, 1, 2), kCGErrorSuccess); },
       [&] { return D(main_).gammaFormula[2] == 2.0f; }},
      {"capture", [&] { EXPECT_EQ(CGDisplayCapture(main_), kCGErrorSuccess); },
       [&] { return D(main_).captured; }},
      {"cursor", [&] { EXPECT_EQ(CGDisplayMoveCursorToPoint(main_, CGPointMake(7, 9)), kCGErrorSuccess); },
       [&] {
         // The point is given relative to the display, so the expected desktop position is the
         // display's origin plus (7, 9).
         return sim::GetWorld().cursorX == D(main_).x + 7 && sim::GetWorld().cursorY == D(main_).y + 9;
       }},
  };
  for (const Case& c : cases) {
    for (bool beginRound : {true, false}) {
      // Three changes, two rounds and with or without a queued removal make twelve runs, each on a
      // fresh world.
      for (bool queuesAChange : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (beginRound ? ", begin round" : ", after-round") +
                     (queuesAChange ? ", after queueing a change" : ""));
        sim::Reset();
        Recorder r;
        bool done = false;
        r.also = [&](CGDirectDisplayID, CGDisplayChangeSummaryFlags flags) {
          if (done || (flags == kCGDisplayBeginConfigurationFlag) != beginRound) return;
          done = true;
          // Queued before the change is made, so the removal is already waiting when make runs. If
          // it worked on a copy of the world taken at this point, that later change would be lost.
          if (queuesAChange) {
            EXPECT_TRUE(sim::RemoveDisplay(mirror_));
          }
          c.make();
        };
        r.Register();
        ASSERT_TRUE(sim::SetDisplayAsleep(external_, true));
        r.Remove();
        ASSERT_TRUE(done);
        EXPECT_TRUE(D(external_).asleep);
        // Confirms that the queued removal took effect where there was one, and that the mirror is
        // still there where there was none.
        EXPECT_EQ(std::count_if(sim::GetWorld().displays.begin(), sim::GetWorld().displays.end(),
                                [&](const sim::Display& d) { return d.id == mirror_; }),
                  queuesAChange ? 0 : 1);
        EXPECT_TRUE(c.made());
        // Gives back the display the capture case took, so that it does not stay captured after
        // the test.
        CGReleaseAllDisplays();
      }
    }
  }
}

}  // namespace
