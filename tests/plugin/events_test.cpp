// CGDisplayReconfigurationEventQVJ through the host: each living instance hears every
// reconfiguration through its own DisplayReconfiguration handler, on every host version.
#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;
using Event = std::pair<uint32_t, uint32_t>;  // display ID, flags

constexpr const char* kClass = "CGDisplayReconfigurationEventQVJ";

class EventsTest : public PluginTest {
 protected:
  Value NewEvents() {
    host::CallResult r = h().New(kClass);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.value.IsNil());
    return r.value;
  }
  // Attaches a handler that appends what it hears to `events`.
  void Listen(const Value& instance, std::vector<Event>* events) {
    ASSERT_TRUE(h().AddHandler(instance, "DisplayReconfiguration", [events](const std::vector<Value>& args) {
      ASSERT_EQ(args.size(), 2u);
      events->emplace_back(args[0].AsUInt(), args[1].AsUInt());
    }));
  }
  // A display the world does not have yet, to plug in.
  sim::Display NewDisplay(uint32_t id) {
    sim::Display d = sim::GetWorld().displays.at(1);
    d.id = id;
    d.mirrorOf = 0;
    return d;
  }
};

TEST_F(EventsTest, ConstantsAreQuartzsFlagBits) {
  Load();
  const std::pair<const char*, int32_t> constants[] = {
      {"kCGDisplayBeginConfigurationFlag", 1},
      {"kCGDisplayMovedFlag", 2},
      {"kCGDisplaySetMainFlag", 4},
      {"kCGDisplaySetModeFlag", 8},
      {"kCGDisplayAddFlag", 16},
      {"kCGDisplayRemoveFlag", 32},
      {"kCGDisplayEnabledFlag", 256},
      {"kCGDisplayDisabledFlag", 512},
      {"kCGDisplayMirrorFlag", 1024},
      {"kCGDisplayUnMirrorFlag", 2048},
      {"kCGDisplayDesktopShapeChangedFlag", 4096},
  };
  const host::ClassInfo* info = h().FindClass(kClass);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->constants.size(), std::size(constants));
  for (size_t i = 0; i < std::size(constants); ++i) {
    SCOPED_TRACE(constants[i].first);
    EXPECT_EQ(info->constants[i].declaration,
              std::string(constants[i].first) + " = " + std::to_string(constants[i].second));
    std::optional<Value> v = h().Constant(kClass, constants[i].first);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->AsInt(), constants[i].second);
  }
  ASSERT_EQ(info->events.size(), 1u);
  EXPECT_EQ(info->events[0].declaration, "DisplayReconfiguration(DisplayID as integer, flags as integer)");
  EXPECT_EQ(info->dataSize, 0u);
  EXPECT_EQ(info->flags, 4u);
}

// Plugging a display in reports, to every living instance, the begin flag for each display
// online before it, then 0 for each of those and the add flag for the new one, each
// unchanged; the same on a version 9 host, where the token is in the copy.
TEST_F(EventsTest, EveryInstanceHearsEveryCallbackOnEveryHostVersion) {
  for (double version : {2011.4, 2012.0, 2013.0, 2013.03}) {
    SCOPED_TRACE(version);
    host::Options options;
    options.version = version;
    Load(options);
    Value first = NewEvents(), second = NewEvents();
    std::vector<Event> heardFirst, heardSecond;
    Listen(first, &heardFirst);
    Listen(second, &heardSecond);
    std::vector<Event> added;
    for (const sim::Display& d : sim::GetWorld().displays)
      added.emplace_back(d.id, kCGDisplayBeginConfigurationFlag);
    for (const sim::Display& d : sim::GetWorld().displays) added.emplace_back(d.id, 0);
    added.emplace_back(0x7001, kCGDisplayAddFlag);
    ASSERT_TRUE(sim::AddDisplay(NewDisplay(0x7001)));
    EXPECT_EQ(heardFirst, added);
    EXPECT_EQ(heardSecond, added);

    // Each through its own handler: dropping one handler silences only that instance.
    h().RemoveHandler(first, "DisplayReconfiguration");
    ASSERT_TRUE(sim::RemoveDisplay(0x7001));
    EXPECT_EQ(heardFirst, added);
    EXPECT_EQ(heardSecond.size(), added.size() + 2 * sim::GetWorld().displays.size() + 2);
    EXPECT_EQ(heardSecond.back(), Event(0x7001, kCGDisplayRemoveFlag));
    first = second = Value();
    CheckAndEndHost();
    sim::Reset();
  }
}

TEST_F(EventsTest, FlagsReachTheHandlerBitForBit) {
  Load();
  Value events = NewEvents();
  std::vector<Event> heard;
  Listen(events, &heard);
  const uint32_t display = sim::GetWorld().displays.at(0).id;
  for (uint32_t flags : {0u, 1u, 16u, 0x1F3Fu, 0x80000001u, 0xFFFFFFFFu}) {
    sim::DeliverReconfigurationOnAnotherThread(display, flags);
  }
  h().DoEvents();
  const std::vector<Event> expected = {{display, 0u},      {display, 1u},          {display, 16u},
                                       {display, 0x1F3Fu}, {display, 0x80000001u}, {display, 0xFFFFFFFFu}};
  EXPECT_EQ(heard, expected);
}

// Script code runs on the host's main thread only. A callback on another thread waits for the
// main run loop's next turn; one on the main thread is delivered inside the call that made
// the change, behind whatever was waiting, so each handler hears everything in arrival order.
TEST_F(EventsTest, HandlersRunOnTheMainThreadInTheOrderQuartzCalled) {
  Load();
  Value events = NewEvents();
  std::vector<std::pair<Event, std::thread::id>> heard;
  ASSERT_TRUE(h().AddHandler(events, "DisplayReconfiguration", [&](const std::vector<Value>& args) {
    heard.push_back({{args[0].AsUInt(), args[1].AsUInt()}, std::this_thread::get_id()});
  }));
  const std::thread::id main = std::this_thread::get_id();
  EXPECT_NE(sim::DeliverReconfigurationOnAnotherThread(0x42, kCGDisplayMovedFlag), main);
  EXPECT_TRUE(heard.empty()) << "not on Quartz's thread";
  h().DoEvents();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_pair(Event(0x42, kCGDisplayMovedFlag), main));
  h().DoEvents();
  EXPECT_EQ(heard.size(), 1u) << "delivered once";

  // Waiting from another thread when the main thread makes a change of its own: both arrive,
  // the earlier first, without a turn of the run loop.
  // What the change reports on its own comes first, as the reference.
  const uint32_t sleeper = sim::GetWorld().displays.at(1).id;
  heard.clear();
  ASSERT_TRUE(sim::SetDisplayAsleep(sleeper, true));
  std::vector<Event> expected = {{0x43, kCGDisplayMirrorFlag}};
  for (const auto& [event, thread] : heard) expected.push_back(event);
  ASSERT_GE(expected.size(), 3u) << "the begin flag, then the change";
  ASSERT_TRUE(sim::SetDisplayAsleep(sleeper, false));
  heard.clear();
  sim::DeliverReconfigurationOnAnotherThread(0x43, kCGDisplayMirrorFlag);
  ASSERT_TRUE(sim::SetDisplayAsleep(sleeper, true));
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard[i].first, expected[i]) << i;
    EXPECT_EQ(heard[i].second, main) << i;
  }
  h().DoEvents();
  EXPECT_EQ(heard.size(), expected.size());
}

// When the delivery source cannot be made, a callback from another thread signals nothing:
// it waits in the queue, and the next callback on the main thread delivers both, in order.
TEST_F(EventsTest, WithoutADeliverySourceACallbackWaitsForTheMainThread) {
  Load();
  sim::FailCall("CFRunLoopSourceCreate", 0);
  Value events = NewEvents();
  sim::ClearFailures();
  std::vector<Event> heard;
  Listen(events, &heard);
  sim::DeliverReconfigurationOnAnotherThread(0x51, kCGDisplayMovedFlag);
  h().DoEvents();
  EXPECT_TRUE(heard.empty()) << "nothing on the run loop to deliver it";
  const uint32_t sleeper = sim::GetWorld().displays.at(1).id;
  ASSERT_TRUE(sim::SetDisplayAsleep(sleeper, true));
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0], Event(0x51, kCGDisplayMovedFlag)) << "the waiting one first";
  EXPECT_EQ(heard[1].second, kCGDisplayBeginConfigurationFlag);
}

// While an instance lives the plug-in keeps one source on the main run loop; it goes with the
// last instance, so the run loop holds nothing of a plug-in that no longer listens.
TEST_F(EventsTest, TheMainRunLoopHasWorkOnlyWhileAnInstanceLives) {
  Load();
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
  Value first = NewEvents(), second = NewEvents();
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
  std::vector<Event> heard;
  Listen(second, &heard);
  sim::DeliverReconfigurationOnAnotherThread(0x44, kCGDisplayMovedFlag);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(heard, std::vector<Event>({{0x44, kCGDisplayMovedFlag}}));
  first = Value();
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
  // Waiting when the last instance goes: nothing is left to deliver, nor to deliver it.
  sim::DeliverReconfigurationOnAnotherThread(0x45, kCGDisplayMovedFlag);
  second = Value();
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
  EXPECT_EQ(heard.size(), 1u);
}

// The instance is the user info of its registration; the registration goes with it.
TEST_F(EventsTest, ConstructorRegistersAndDestructorRemovesTheInstance) {
  Load();
  const size_t before = sim::ReconfigurationCallbackCount();
  Value events = NewEvents();
  const void* instance = events.object();
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), before + 1);
  std::vector<sim::Call> registered = sim::CallsTo("CGDisplayRegisterReconfigurationCallback");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args[1], sim::LogValue(instance));
  EXPECT_EQ(registered[0].result, sim::LogValue(int64_t{kCGErrorSuccess}));

  std::vector<Event> heard;
  Listen(events, &heard);
  events = Value();  // the host holds no other reference: the instance is freed now
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), before);
  std::vector<sim::Call> removed = sim::CallsTo("CGDisplayRemoveReconfigurationCallback");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].args, registered[0].args);
  EXPECT_EQ(removed[0].result, sim::LogValue(int64_t{kCGErrorSuccess}));

  ASSERT_TRUE(sim::AddDisplay(NewDisplay(0x7002)));
  sim::DeliverReconfigurationOnAnotherThread(0x7002, kCGDisplayMovedFlag);
  h().DoEvents();
  EXPECT_TRUE(heard.empty());
}

// One instance with a handler, one without: the one without is called back and does nothing.
TEST_F(EventsTest, AnInstanceWithoutAHandlerIsCalledBackQuietly) {
  Load();
  Value silent = NewEvents();
  Value listening = NewEvents();
  std::vector<Event> heard;
  Listen(listening, &heard);
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 2u);
  ASSERT_TRUE(sim::SetDisplayAsleep(sim::GetWorld().displays.at(1).id, true));
  EXPECT_EQ(heard.size(), 2 * sim::GetWorld().displays.size());
}

TEST_F(EventsTest, WithoutGetEventInstanceNothingIsDelivered) {
  Load({}, {"GetEventInstance"});
  Value events = NewEvents();
  std::vector<Event> heard;
  Listen(events, &heard);
  ASSERT_TRUE(sim::AddDisplay(NewDisplay(0x7003)));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 1u);
}

// Script code may ask Quartz anything from inside the event: before the change it still sees
// the display, afterwards it no longer does.
TEST_F(EventsTest, AHandlerMayListDisplaysFromInsideTheCallback) {
  Load();
  const uint32_t gone = sim::GetWorld().displays.at(1).id;
  Value events = NewEvents();
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> seen;  // flags, the online list then
  ASSERT_TRUE(h().AddHandler(events, "DisplayReconfiguration", [&](const std::vector<Value>& args) {
    if (args.at(0).AsUInt() != gone) return;
    Value list = Shared("GetOnlineDisplayList");
    seen.emplace_back(args.at(1).AsUInt(), Handles(list));
  }));
  ASSERT_TRUE(sim::RemoveDisplay(gone));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, kCGDisplayBeginConfigurationFlag);
  EXPECT_NE(std::find(seen[0].second.begin(), seen[0].second.end(), gone), seen[0].second.end());
  EXPECT_EQ(seen[1].first, kCGDisplayRemoveFlag);
  EXPECT_EQ(seen[1].second.size(), seen[0].second.size() - 1);
  EXPECT_EQ(std::find(seen[1].second.begin(), seen[1].second.end(), gone), seen[1].second.end());
}

// A handler that lets go of another instance mid-delivery: the freed one hears no more.
TEST_F(EventsTest, AnInstanceFreedByAnotherHandlerHearsNoMore) {
  Load();
  Value first = NewEvents();
  Value second = NewEvents();
  std::vector<Event> heardFirst, heardSecond;
  ASSERT_TRUE(h().AddHandler(first, "DisplayReconfiguration", [&](const std::vector<Value>& args) {
    heardFirst.emplace_back(args[0].AsUInt(), args[1].AsUInt());
    second = Value();
  }));
  Listen(second, &heardSecond);
  sim::DeliverReconfigurationOnAnotherThread(0x42, kCGDisplayMovedFlag);
  h().DoEvents();
  EXPECT_EQ(heardFirst.size(), 1u);
  EXPECT_TRUE(heardSecond.empty());
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 1u);
}

// A handler may drop the last reference to its own instance: it is freed right there, and
// the rest of the reconfiguration passes it by.
TEST_F(EventsTest, AHandlerMayFreeItsOwnInstance) {
  Load();
  Value events = NewEvents();
  int calls = 0;
  ASSERT_TRUE(h().AddHandler(events, "DisplayReconfiguration", [&](const std::vector<Value>&) {
    ++calls;
    events = Value();
  }));
  ASSERT_TRUE(sim::AddDisplay(NewDisplay(0x7004)));
  EXPECT_EQ(calls, 1) << "begin heard, add not";
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 0u);
}

// Quartz refuses to remove the registration of a freed instance: its callbacks keep coming
// with the freed address as user info, and reach neither the freed object nor, twice, a new
// instance that the host happens to put at that address.
TEST_F(EventsTest, ARegistrationQuartzKeepsReachesNoFreedInstance) {
  Load();
  Value doomed = NewEvents();
  const REALobject freed = doomed.object();
  std::vector<Event> heardDoomed;
  Listen(doomed, &heardDoomed);
  sim::FailCall("CGDisplayRemoveReconfigurationCallback");
  doomed = Value();
  ASSERT_EQ(sim::ReconfigurationCallbackCount(), 1u) << "Quartz still holds the freed instance";

  sim::DeliverReconfigurationOnAnotherThread(0x46, kCGDisplayMovedFlag);
  h().DoEvents();
  ASSERT_TRUE(sim::SetDisplayAsleep(sim::GetWorld().displays.at(1).id, true));
  EXPECT_TRUE(heardDoomed.empty());
  EXPECT_TRUE(h().Faults().empty()) << h().Faults().front();

  // New instances, one of which may land where the freed one was: each hears each event once.
  std::vector<Value> later;
  std::vector<std::vector<Event>> heard(8);
  bool reused = false;
  for (size_t i = 0; i < heard.size(); ++i) {
    later.push_back(NewEvents());
    reused = reused || later.back().object() == freed;
    Listen(later.back(), &heard[i]);
  }
  sim::DeliverReconfigurationOnAnotherThread(0x47, kCGDisplaySetMainFlag);
  h().DoEvents();
  for (size_t i = 0; i < heard.size(); ++i)
    EXPECT_EQ(heard[i], std::vector<Event>({{0x47, kCGDisplaySetMainFlag}}))
        << i << (reused ? " (an address reused)" : "");
  // A reused address took the lingering registration over rather than add one.
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 1u + later.size() - (reused ? 1 : 0));

  sim::ClearFailures();
  later.clear();
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), reused ? 0u : 1u);
  EXPECT_TRUE(h().Faults().empty());
}

// Quartz refuses the registration: the instance hears nothing, and freeing it leaves nothing
// behind that a later instance at its address could mistake for its own.
TEST_F(EventsTest, ARefusedRegistrationHearsNothing) {
  Load();
  sim::FailCall("CGDisplayRegisterReconfigurationCallback", kCGErrorIllegalArgument, 1);
  Value refused = NewEvents();
  Value accepted = NewEvents();
  std::vector<Event> heardRefused, heardAccepted;
  Listen(refused, &heardRefused);
  Listen(accepted, &heardAccepted);
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 1u);
  sim::DeliverReconfigurationOnAnotherThread(0x48, kCGDisplayMovedFlag);
  h().DoEvents();
  EXPECT_TRUE(heardRefused.empty());
  EXPECT_EQ(heardAccepted.size(), 1u);
  refused = Value();
  Value next = NewEvents();
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 2u) << "a new instance registers, whatever its address";
}

// Quartz calls from its own thread while script code runs on the main thread: instances come
// and go, handlers are attached and dropped, the main thread makes changes of its own and
// turns the run loop now and then. Every handler runs on the main thread, hears the other
// thread's events in the order they were sent and none twice, and one instance that lives
// throughout hears every one of them exactly once.
TEST_F(EventsTest, EventsFromAnotherThreadWhileScriptCodeRuns) {
  Load();
  constexpr uint32_t kSender = 0x5E4D;  // the other thread's display; its flags count up
  constexpr uint32_t kEvents = 2000;
  const std::thread::id main = std::this_thread::get_id();
  const uint32_t sleeper = sim::GetWorld().displays.at(1).id;

  // What one handler heard: the other thread's counts, and the main thread's changes.
  struct Heard {
    std::vector<uint32_t> counts;
    std::vector<Event> changes;
    size_t offMain = 0;
  };
  auto listen = [&](const Value& instance, Heard* heard) {
    ASSERT_TRUE(
        h().AddHandler(instance, "DisplayReconfiguration", [heard, main](const std::vector<Value>& args) {
          if (std::this_thread::get_id() != main) ++heard->offMain;
          if (args[0].AsUInt() == kSender)
            heard->counts.push_back(args[1].AsUInt());
          else
            heard->changes.emplace_back(args[0].AsUInt(), args[1].AsUInt());
        }));
  };

  Value steady = NewEvents();
  Heard heardSteady;
  listen(steady, &heardSteady);

  std::atomic<bool> done{false};
  std::thread quartz([&] {
    for (uint32_t n = 0; n < kEvents; ++n) sim::DeliverReconfigurationOnAnotherThread(kSender, n);
    done = true;
  });

  std::vector<std::unique_ptr<Heard>> heards;
  std::vector<Value> churn(4);
  std::vector<Heard*> churnHeard(4, nullptr);
  size_t round = 0, sleeps = 0;
  while (!done || round < 64) {
    const size_t slot = round % churn.size();
    switch (round % 5) {
      case 0:  // a new instance with a handler, in place of the old one
        churn[slot] = NewEvents();
        heards.push_back(std::make_unique<Heard>());
        churnHeard[slot] = heards.back().get();
        listen(churn[slot], churnHeard[slot]);
        break;
      case 1:  // its handler dropped
        if (!churn[slot].IsNil()) h().RemoveHandler(churn[slot], "DisplayReconfiguration");
        break;
      case 2:  // a change of the main thread's own, heard at once
        ASSERT_TRUE(sim::SetDisplayAsleep(sleeper, sleeps++ % 2 == 0));
        break;
      case 3:  // script code asks Quartz something
        EXPECT_FALSE(Shared("GetOnlineDisplayList").IsNil());
        break;
      case 4:  // the instance freed
        churn[slot] = Value();
        break;
    }
    if (round % 3 == 0) h().DoEvents();
    ++round;
    // The other thread's turn: where one thread runs at a time (under Valgrind), a loop that
    // never waits would otherwise run millions of rounds ahead of the 2,000 events.
    std::this_thread::yield();
  }
  quartz.join();
  h().DoEvents();

  std::vector<uint32_t> all(kEvents);
  for (uint32_t n = 0; n < kEvents; ++n) all[n] = n;
  EXPECT_EQ(heardSteady.counts, all);
  EXPECT_EQ(heardSteady.changes.size() % 2, 0u) << "each change: the begin flag, then what changed";
  EXPECT_GE(heardSteady.changes.size(), 2 * sleeps);
  EXPECT_EQ(heardSteady.offMain, 0u);
  for (size_t i = 0; i < heards.size(); ++i) {
    SCOPED_TRACE(i);
    const Heard& heard = *heards[i];
    EXPECT_EQ(heard.offMain, 0u);
    for (size_t k = 1; k < heard.counts.size(); ++k) ASSERT_LT(heard.counts[k - 1], heard.counts[k]) << k;
    // What a short-lived instance heard of the main thread's changes is what the steady one
    // heard over the same stretch: a run of it, in the same order.
    if (!heard.changes.empty()) {
      auto at = std::search(heardSteady.changes.begin(), heardSteady.changes.end(), heard.changes.begin(),
                            heard.changes.end());
      EXPECT_NE(at, heardSteady.changes.end());
    }
  }
  EXPECT_TRUE(h().Faults().empty()) << h().Faults().front();
  churn.clear();
  steady = Value();
  EXPECT_EQ(sim::ReconfigurationCallbackCount(), 0u);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
}

}  // namespace
}  // namespace qvj::test
