// CGDisplayReconfigurationEventQVJ through the host: each living instance hears every
// reconfiguration through its own DisplayReconfiguration handler, on every host version.
#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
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
    for (const sim::Display& d : sim::GetWorld().displays) added.emplace_back(d.id, kCGDisplayBeginConfigurationFlag);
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
    TearDown();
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
  const std::vector<Event> expected = {{display, 0u},      {display, 1u},          {display, 16u},
                                       {display, 0x1F3Fu}, {display, 0x80000001u}, {display, 0xFFFFFFFFu}};
  EXPECT_EQ(heard, expected);
}

TEST_F(EventsTest, TheHandlerRunsOnTheThreadQuartzCallsOn) {
  Load();
  Value events = NewEvents();
  std::vector<std::thread::id> threads;
  ASSERT_TRUE(h().AddHandler(events, "DisplayReconfiguration", [&](const std::vector<Value>&) {
    threads.push_back(std::this_thread::get_id());
  }));
  std::thread::id other = sim::DeliverReconfigurationOnAnotherThread(0x42, kCGDisplayMovedFlag);
  ASSERT_TRUE(sim::SetDisplayAsleep(sim::GetWorld().displays.at(1).id, true));
  ASSERT_EQ(threads.size(), 1 + 2 * sim::GetWorld().displays.size());  // both rounds, every display
  EXPECT_EQ(threads[0], other);
  EXPECT_NE(other, std::this_thread::get_id());
  for (size_t i = 1; i < threads.size(); ++i) EXPECT_EQ(threads[i], std::this_thread::get_id()) << i;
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

}  // namespace
}  // namespace qvj::test
