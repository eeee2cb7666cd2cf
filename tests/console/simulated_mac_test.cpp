// SimulatedMac's members reach Quartz's own paths: what a registered callback hears, on which
// thread, and what the world holds afterwards.
#include "simulated_mac.h"

#include <ApplicationServices/ApplicationServices.h>
#include <gtest/gtest.h>
#include <host/host.h>
#include <sim/sim.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One call of the callback as Listen saw it. The thread id is kept because the tests tell a change
// made inside the caller's own call from a delivery made elsewhere by comparing it with the test's
// thread.
struct Heard {
  uint32_t display, flags;
  std::thread::id thread;
};
// Held while Listen appends, since the callback can be run on a thread other than the test's.
std::mutex gMutex;
std::vector<Heard> gHeard;

void Listen(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void*) {
  std::lock_guard lock(gMutex);
  gHeard.push_back({display, flags, std::this_thread::get_id()});
}

// Each test starts from a reset simulator with SimulatedMac registered on its own host and Listen
// hooked into Quartz, so a change made through Call comes back through gHeard.
class SimulatedMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    console::RegisterSimulatedMac(host_);
    gHeard.clear();
    ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(Listen, nullptr), kCGErrorSuccess);
  }
  // Quartz matches a callback by function and user pointer together, so the removal passes the
  // same pair that SetUp registered.
  void TearDown() override {
    CGDisplayRemoveReconfigurationCallback(Listen, nullptr);
    sim::Reset();
  }
  // Runs a shared method by name, as a script would. A failure comes back in the result, as an
  // error text or an exception, so callers check ok() themselves.
  host::CallResult Call(const char* method, std::vector<host::Arg> args) {
    return host_.CallShared("SimulatedMac", method, std::move(args));
  }
  host::Host host_;
};

// 0x1002 has two bits set, so flags cut down to a single bit on the way would show here.
TEST_F(SimulatedMacTest, AReconfigurationDeliveredComesOnAnotherThreadUnchanged) {
  host::CallResult r = Call("DeliverReconfiguration", {host::Value::Int(1234), host::Value::Int(0x1002)});
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].display, 1234u);
  EXPECT_EQ(gHeard[0].flags, 0x1002u);
  EXPECT_NE(gHeard[0].thread, std::this_thread::get_id());
}

// Each change is told as Quartz tells of a change of its own: the begin flag, then the
// change, on the calling thread; the world holds the change.
TEST_F(SimulatedMacTest, PluggingSleepingAndUnpluggingAreToldAsQuartzTellsThem) {
  struct Step {
    const char* method;
    std::vector<host::Value> args;
    uint32_t flag;  // the flag display 77 hears after the begin flag
  };
  // The order matters: PlugIn brings display 77 into the world, the next two steps act on it, and
  // Unplug takes it away. At x = -800 with a width of 800 it spans -800 to 0, ending where x = 0
  // begins.
  const std::vector<Step> steps = {
      {"PlugIn",
       {host::Value::Int(77), host::Value::Str("800x600@60"), host::Value::Double(-800),
        host::Value::Double(0)},
       kCGDisplayAddFlag},
      {"Sleep", {host::Value::Int(77)}, kCGDisplayDisabledFlag},
      {"Wake", {host::Value::Int(77)}, kCGDisplayEnabledFlag},
      {"Unplug", {host::Value::Int(77)}, kCGDisplayRemoveFlag},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method);
    // Without this, a begin flag left from the step before could stand in for one this step never
    // sent.
    gHeard.clear();
    std::vector<host::Arg> args(step.args.begin(), step.args.end());
    host::CallResult r = Call(step.method, std::move(args));
    ASSERT_TRUE(r.ok()) << r.error << (r.exception ? r.exception->message : "");
    bool begun = false, told = false;
    for (const Heard& h : gHeard) {
      EXPECT_EQ(h.thread, std::this_thread::get_id());
      // The begin flag must come alone, hence the equality; the change itself is tested by mask,
      // as it may carry further flags.
      if (h.flags == kCGDisplayBeginConfigurationFlag)
        begun = true;  // heard by those online before
      else if (h.display == 77 && (h.flags & step.flag))
        told = begun;
    }
    EXPECT_TRUE(told) << "no begin flag, then the change on display 77";
  }
  EXPECT_FALSE(CGDisplayIsOnline(77));
}

// PlugIn's other form takes one JSON text and answers the id it was given. Sizes in points and
// pixels differ (768 against 1536 high), so a mix-up of the two would be caught.
TEST_F(SimulatedMacTest, APluggedDisplayHasWhatItsDescriptionGives) {
  host::CallResult r =
      Call("PlugIn",
           {host::Value::Str(
               R"({"id": 88, "x": -1024, "y": 0, "builtin": true, "widthMM": 300,)"
               R"( "modes": [{"width": 1024, "height": 768, "pixelWidth": 2048, "pixelHeight": 1536}]})")});
  ASSERT_TRUE(r.ok()) << (r.exception ? r.exception->message : r.error);
  EXPECT_EQ(r.value.AsInt(), 88);
  EXPECT_TRUE(CGDisplayIsBuiltin(88));
  EXPECT_EQ(CGDisplayScreenSize(88).width, 300);
  // A Copy function hands over a reference, which the release below gives back.
  CGDisplayModeRef mode = CGDisplayCopyDisplayMode(88);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(CGDisplayModeGetWidth(mode), 1024u);
  CGDisplayModeRelease(mode);
  EXPECT_EQ(sim::GetWorld().displays.back().modes[0].pixelHeight, 1536u);
  // Its I/O Kit service is its own, though displays were unplugged before it came.
  std::vector<uint32_t> ports;
  for (const sim::Display& d : sim::GetWorld().displays) ports.push_back(d.servicePort);
  std::sort(ports.begin(), ports.end());
  // Once sorted, equal ports would be neighbours, so finding no adjacent pair means that all
  // differ.
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
}

// A port worked out from the number of displays would fail here: with ports 1 and 2, say, dropping
// the first leaves one display, and one plus one gives 2 again.
TEST_F(SimulatedMacTest, APortFreedByAnUnpluggedDisplayIsNotGivenTwice) {
  const uint32_t first = sim::GetWorld().displays[0].id;
  ASSERT_TRUE(Call("Unplug", {host::Value::Int(static_cast<int32_t>(first))}).ok());
  ASSERT_TRUE(Call("PlugIn", {host::Value::Int(99), host::Value::Str("640x480"), host::Value::Double(-5000),
                              host::Value::Double(0)})
                  .ok());
  std::vector<uint32_t> ports;
  for (const sim::Display& d : sim::GetWorld().displays) ports.push_back(d.servicePort);
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
}

TEST_F(SimulatedMacTest, FailuresAndTheSystemVersionReachQuartz) {
  // The arguments are the function's name, how many calls fail and the code they return: two calls
  // answer 1003 and the third succeeds.
  ASSERT_TRUE(
      Call("FailNext", {host::Value::Str("CGDisplayHideCursor"), host::Value::Int(2), host::Value::Int(1003)})
          .ok());
  EXPECT_EQ(CGDisplayHideCursor(CGMainDisplayID()), 1003);
  EXPECT_EQ(CGDisplayHideCursor(CGMainDisplayID()), 1003);
  EXPECT_EQ(CGDisplayHideCursor(CGMainDisplayID()), kCGErrorSuccess);
  // Evens out the one hide that succeeded, as Quartz counts hides against shows.
  CGDisplayShowCursor(CGMainDisplayID());

  ASSERT_TRUE(Call("FailNext", {host::Value::Str("CGDisplayCopyDisplayMode"), host::Value::Int(1)}).ok());
  EXPECT_EQ(CGDisplayCopyDisplayMode(CGMainDisplayID()), nullptr);  // no code to give: nothing

  ASSERT_TRUE(Call("SetSystemVersion", {host::Value::Str("10.6")}).ok());
  EXPECT_EQ(sim::SystemVersion(), std::make_pair(10, 6));
  EXPECT_EQ(Call("SystemVersion", {}).value.AsString(), "10.6");
}

// Whatever a script does through SimulatedMac, or through Quartz's own functions with the
// farthest values they take, leaves a world that is written in a form that reads back as
// the same world.
TEST_F(SimulatedMacTest, EveryCallLeavesAWorldThatReadsBack) {
  using host::Value;
  const double kNaN = std::nan("");
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  // All steps act on one world in turn: Sleep and Unplug need the display 70 of the first step,
  // and LoadWorld replaces whatever the earlier ones left. Their results are not checked, since a
  // refused call is fine as long as the world still reads back.
  const std::vector<Step> steps = {
      {"PlugIn far out",
       [&] {
         Call("PlugIn", {Value::Int(70), Value::Str("65535x65535@1e300"), Value::Double(8388608),
                         Value::Double(-8388608)});
       }},
      {"PlugIn at NaN",
       [&] {
         Call("PlugIn", {Value::Int(71), Value::Str("800x600"), Value::Double(kNaN), Value::Double(kNaN)});
       }},
      {"PlugIn at infinity",
       [&] {
         Call("PlugIn", {Value::Int(72), Value::Str("800x600"), Value::Double(INFINITY), Value::Double(0)});
       }},
      {"MoveCursor to the edge",
       [&] {
         Call("MoveCursor", {Value::Double(8388608), Value::Double(-8388608)});
       }},
      {"MoveCursor to NaN",
       [&] {
         Call("MoveCursor", {Value::Double(kNaN), Value::Double(1e300)});
       }},
      {"SetMouseDelta",
       [&] {
         Call("SetMouseDelta", {Value::Int(INT32_MIN), Value::Int(INT32_MAX)});
       }},
      {"Sleep", [&] { Call("Sleep", {Value::Int(70)}); }},
      {"Unplug", [&] { Call("Unplug", {Value::Int(70)}); }},
      {"SetSystemVersion", [&] { Call("SetSystemVersion", {Value::Str("10.5")}); }},
      {"LoadWorld", [&] { Call("LoadWorld", {Value::Str(std::string(sim::DefaultWorldJSON()))}); }},
      {"MoveCursorToPoint far",
       [&] { CGDisplayMoveCursorToPoint(CGMainDisplayID(), CGPointMake(1e30f, -1e30f)); }},
      {"MoveCursorToPoint NaN",
       [&] { CGDisplayMoveCursorToPoint(CGMainDisplayID(), CGPointMake(std::nanf(""), 0)); }},
      {"MoveCursorToPoint infinity",
       [&] { CGDisplayMoveCursorToPoint(CGMainDisplayID(), CGPointMake(INFINITY, -INFINITY)); }},
      {"a far origin",
       [&] {
         CGDisplayConfigRef config = nullptr;
         CGBeginDisplayConfiguration(&config);
         // The origin is only staged here; the world can change when the configuration is
         // completed.
         CGConfigureDisplayOrigin(config, CGMainDisplayID(), INT32_MAX, INT32_MIN);
         CGCompleteDisplayConfiguration(config, kCGConfigureForSession);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    // Checked after each step rather than once at the end, so the trace names the call that left
    // an unreadable world.
    const std::string written = sim::WorldJSON(sim::GetWorld());
    sim::World back;
    std::string error;
    ASSERT_TRUE(sim::ParseWorld(written, &back, &error)) << error;
    EXPECT_TRUE(back.displays == sim::GetWorld().displays);
    // NaN equals nothing, itself included, so a cursor left at NaN would fail here even if it were
    // written and read faithfully.
    EXPECT_EQ(back.cursorX, sim::GetWorld().cursorX);
    EXPECT_EQ(back.cursorY, sim::GetWorld().cursorY);
  }
}

}  // namespace
