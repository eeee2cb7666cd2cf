// Capture, the cursor and the mouse through the host: Quartz alone keeps the state.
#include <climits>

#include "display_test_support.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// Drives the plugin's capture, cursor and mouse methods through the host and checks each in up to
// three places: the code the method returns, the arguments the simulated Quartz logged, and the
// state left in the simulated world. Methods of one display go through Call on an object from
// DisplayObject, those for all displays through Shared. The call log and the world are shared by
// all steps of a test, so a test empties the log with ClearCalls before it looks for a single
// call.
class CaptureTest : public PluginTest {
 protected:
  // A world without displays makes at() throw here instead of reading past the end of the vector.
  CGDirectDisplayID FirstID() { return sim::GetWorld().displays.at(0).id; }
};

TEST_F(CaptureTest, CaptureConstantsAreTheFirstTwo) {
  Load();
  const host::ClassInfo* c = h().FindClass("CGDisplayQVJ");
  ASSERT_NE(c, nullptr);
  // Stops the test when there are fewer than two constants, because the next lines index the
  // vector directly.
  ASSERT_GE(c->constants.size(), 2u);
  EXPECT_EQ(c->constants[0].declaration, "kCGCaptureNoOptions = 0");
  EXPECT_EQ(c->constants[1].declaration, "kCGCaptureNoFill = 1");
  EXPECT_EQ(h().Constant("CGDisplayQVJ", "kCGCaptureNoFill")->AsInt(), 1);
  EXPECT_EQ(h().Constant("CGDisplayQVJ", "kCGCaptureNoOptions")->AsInt(), 0);
}

// Captured through one object, seen and released through another with the same Handle; an
// object going away releases nothing.
TEST_F(CaptureTest, CaptureBelongsToTheDisplayNotTheObject) {
  Load();
  Value one = DisplayObject(h(), FirstID());
  Value other = DisplayObject(h(), FirstID());
  EXPECT_FALSE(Call(other, "IsCaptured").AsBool());
  EXPECT_EQ(Call(one, "Capture").AsInt(), 0);
  EXPECT_TRUE(Call(other, "IsCaptured").AsBool());
  // Giving the variable an empty Value drops the test's reference to the object that captured;
  // Quartz itself is then asked, not the other object.
  one = Value();
  EXPECT_TRUE(CGDisplayIsCaptured(FirstID())) << "dropping the capturing object leaves the capture";
  EXPECT_EQ(Call(other, "Release").AsInt(), 0);
  EXPECT_FALSE(Call(other, "IsCaptured").AsBool());
  EXPECT_FALSE(CGDisplayIsCaptured(FirstID()));
}

TEST_F(CaptureTest, OptionsPassUnchanged) {
  Load();
  Value display = DisplayObject(h(), FirstID());
  for (int32_t options : {0, 1, -1, INT_MIN, 0x1234}) {
    SCOPED_TRACE(options);
    // Without this the calls of the previous options value would still be in the log.
    sim::ClearCalls();
    EXPECT_EQ(Call(display, "CaptureWithOptions", {Value::Int(options)}).AsInt(), 0);
    // The log holds arguments as 64-bit numbers. The cast to uint32_t comes first so that -1 is
    // expected as 4294967295 and INT_MIN as 2147483648, not as sign-extended 64-bit values.
    EXPECT_EQ(OnlyCall("CGDisplayCaptureWithOptions"),
              (std::vector<sim::LogValue>{uint64_t{FirstID()}, uint64_t{static_cast<uint32_t>(options)}}));
    EXPECT_EQ(Shared("CaptureAllDisplaysWithOptions", {Value::Int(options)}).AsInt(), 0);
    EXPECT_EQ(OnlyCall("CGCaptureAllDisplaysWithOptions"),
              (std::vector<sim::LogValue>{uint64_t{static_cast<uint32_t>(options)}}));
    EXPECT_EQ(sim::GetWorld().displays.at(0).captureOptions, static_cast<uint32_t>(options));
  }
  // One release ends the ten captures made above, two for each of the five options values.
  EXPECT_EQ(Shared("ReleaseAllDisplays").AsInt(), 0);
}

TEST_F(CaptureTest, AllDisplaysAtOnce) {
  Load();
  EXPECT_EQ(Shared("CaptureAllDisplays").AsInt(), 0);
  for (const sim::Display& d : sim::GetWorld().displays) {
    SCOPED_TRACE(d.id);
    // An offline display has to stay uncaptured, so the expected answer is the display's own
    // online flag and not simply true.
    EXPECT_EQ(Call(DisplayObject(h(), d.id), "IsCaptured").AsBool(), d.online);
  }
  EXPECT_EQ(Shared("ReleaseAllDisplays").AsInt(), 0);
  for (const sim::Display& d : sim::GetWorld().displays) EXPECT_FALSE(d.captured) << d.id;
}

// Quartz's codes come back as they are, for display 0 too.
TEST_F(CaptureTest, QuartzCodesComeBackAsTheyAre) {
  Load();
  Value zero = DisplayObject(h(), 0);
  sim::ClearCalls();
  EXPECT_EQ(Call(zero, "Capture").AsInt(), kCGErrorIllegalArgument);
  // The logged 0 shows that the method still asks Quartz about display 0, so the error code is
  // Quartz's and not one made up by the plugin.
  EXPECT_EQ(OnlyCall("CGDisplayCapture"), (std::vector<sim::LogValue>{uint64_t{0}}));
  EXPECT_FALSE(Call(zero, "IsCaptured").AsBool());
  EXPECT_EQ(Call(zero, "MoveCursorToPoint", {Value::Double(1), Value::Double(1)}).AsInt(),
            kCGErrorIllegalArgument);

  Value display = DisplayObject(h(), FirstID());
  const std::pair<const char*, const char*> calls[] = {
      {"Capture", "CGDisplayCapture"},
      {"Release", "CGDisplayRelease"},
      {"HideCursor", "CGDisplayHideCursor"},
      {"ShowCursor", "CGDisplayShowCursor"},
  };
  for (const auto& [method, function] : calls) {
    SCOPED_TRACE(method);
    // The failure is set anew for each function just before its method runs, so that code can only
    // come from the matching Quartz call.
    sim::FailCall(function, kCGErrorCannotComplete, 1);
    EXPECT_EQ(Call(display, method).AsInt(), kCGErrorCannotComplete);
  }
  for (const char* function : {"CGCaptureAllDisplays", "CGReleaseAllDisplays"}) {
    sim::FailCall(function, kCGErrorNoneAvailable, 1);
  }
  EXPECT_EQ(Shared("CaptureAllDisplays").AsInt(), kCGErrorNoneAvailable);
  EXPECT_EQ(Shared("ReleaseAllDisplays").AsInt(), kCGErrorNoneAvailable);
}

TEST_F(CaptureTest, CursorHidesShowsAndMovesToTheNearestFloats) {
  Load();
  Value display = DisplayObject(h(), FirstID());
  EXPECT_EQ(Call(display, "HideCursor").AsInt(), 0);
  EXPECT_EQ(sim::GetWorld().cursorHideLevel, 1);
  EXPECT_EQ(Call(display, "ShowCursor").AsInt(), 0);
  EXPECT_EQ(sim::GetWorld().cursorHideLevel, 0);

  sim::ClearCalls();
  EXPECT_EQ(Call(display, "MoveCursorToPoint", {Value::Double(0.1), Value::Double(2.5)}).AsInt(), 0);
  EXPECT_EQ(OnlyCall("CGDisplayMoveCursorToPoint"),
            (std::vector<sim::LogValue>{uint64_t{FirstID()}, 0.1f, 2.5f}));
  // The point is relative to the display, so its x is added. The fraction was narrowed to a float
  // on the way: 0.1 arrives as about 0.1000000015, while 2.5 is exact in both types.
  EXPECT_EQ(sim::GetWorld().cursorX, sim::GetWorld().displays.at(0).x + static_cast<double>(0.1f));
}

TEST_F(CaptureTest, LastMouseDeltaZeroesItsOutputsFirst) {
  Load();
  sim::GetWorld().mouseDeltaX = -12;
  sim::GetWorld().mouseDeltaY = INT_MAX;
  // Start values other than zero and other than the expected deltas show that both outputs are
  // really written.
  Value dx = Value::Int(7), dy = Value::Int(9);
  Shared("GetLastMouseDelta", {Arg::ByRef(dx), Arg::ByRef(dy)});
  EXPECT_EQ(dx.AsInt(), -12);
  EXPECT_EQ(dy.AsInt(), INT_MAX);

  // A Quartz that writes nothing leaves the zeros.
  sim::FailCall("CGGetLastMouseDelta");
  dx = Value::Int(7);
  dy = Value::Int(9);
  Shared("GetLastMouseDelta", {Arg::ByRef(dx), Arg::ByRef(dy)});
  EXPECT_EQ(dx.AsInt(), 0);
  EXPECT_EQ(dy.AsInt(), 0);
  // The log was not cleared in between, so both calls count, the failing one included.
  EXPECT_EQ(sim::CallsTo("CGGetLastMouseDelta").size(), 2u);
}

}  // namespace
}  // namespace qvj::test
