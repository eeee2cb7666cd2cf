// Display mode objects and the display's mode methods, through the host.
#include <ApplicationServices/ApplicationServices.h>

#include <cstring>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// Changes just the one flag and leaves the other options at their defaults. The tests on the pixel
// getters need it, because those answers depend on this flag as well as on the system version.
host::Options InRuntime(bool inRuntime) {
  host::Options options;
  options.inRuntime = inRuntime;
  return options;
}

// Each test loads the plug-in into a simulated host, calls methods as script code would, and
// compares the answers with the simulated world and its log of Quartz calls. Modes are matched by
// position, so element i of a returned array has to be mode i of that display in the world.
class ModesTest : public PluginTest {
 protected:
  // A display object for the world's display `index`.
  Value Display(size_t index) {
    // The ID is written straight into the instance data, so this relies on the display class
    // keeping its 32-bit display ID at the very start of that data.
    Value display = h().NewInstance("CGDisplayQVJ");
    *reinterpret_cast<uint32_t*>(host::Host::InstanceData(display.object())) =
        sim::GetWorld().displays.at(index).id;
    return display;
  }
  CGDisplayModeRef ModeRef(const Value& mode) {
    // The handle passes through uint32_t before it is widened. A negative 32-bit value such as
    // -2147483648 would otherwise sign-extend to 0xFFFFFFFF80000000 in a 64-bit uintptr_t and no
    // longer match the reference.
    return reinterpret_cast<CGDisplayModeRef>(static_cast<uintptr_t>(static_cast<uint32_t>(Handle(mode))));
  }
  // The attributes script code reads, checked against a mode of the world.
  void ExpectMode(const Value& mode, const sim::Mode& m) {
    EXPECT_EQ(Call(mode, "Width").AsInt(), static_cast<int32_t>(m.width));
    EXPECT_EQ(Call(mode, "Height").AsInt(), static_cast<int32_t>(m.height));
    // Compared exactly, not within a tolerance: the rate has to come through without any
    // arithmetic or narrowing to float.
    EXPECT_EQ(Call(mode, "RefreshRate").AsDouble(), m.refreshRate);
    EXPECT_EQ(Call(mode, "IOFlags").AsUInt(), m.ioFlags);
    EXPECT_EQ(Call(mode, "IODisplayModeID").AsInt(), m.ioModeID);
    EXPECT_EQ(Call(mode, "IsUsableForDesktopGUI").AsBool(), m.usableForDesktopGUI);
    EXPECT_EQ(Call(mode, "PixelEncoding").AsString(), m.pixelEncoding);
  }
};

TEST_F(ModesTest, AllDisplayModesStandInQuartzOrderAndOutliveTheQuartzArray) {
  Load();
  const sim::World& world = sim::GetWorld();
  for (size_t d = 0; d < world.displays.size(); ++d) {
    SCOPED_TRACE(d);
    // Log and baseline are renewed for each display, so the single copy call and the object count
    // below belong to this display alone.
    sim::ClearCalls();
    long before = sim::LiveObjects();
    Value modes = Call(Display(d), "AllDisplayModes");
    ASSERT_FALSE(modes.IsNil());
    const std::vector<sim::Mode>& expected = world.displays[d].modes;
    // UBound is the last index, not the size: four modes give 3, and an empty array gives -1.
    ASSERT_EQ(h().UBound(modes), static_cast<int32_t>(expected.size()) - 1);
    // The Quartz array is gone; each mode lives on in its object alone.
    EXPECT_EQ(sim::LiveObjects(), before + static_cast<long>(expected.size()));
    std::vector<sim::Call> copies = sim::CallsTo("CGDisplayCopyAllDisplayModes");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args[0], sim::LogValue(uint64_t{world.displays[d].id}));
    EXPECT_EQ(copies[0].args[1], sim::LogValue(static_cast<const void*>(nullptr))) << "no options";
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      Value mode = h().ArrayElement(modes, static_cast<int32_t>(i));
      EXPECT_TRUE(h().IsA(mode.object(), "CGDisplayModeQVJ"));
      EXPECT_EQ(CFGetRetainCount(ModeRef(mode)), 1) << "one retain, the object's";
      ExpectMode(mode, expected[i]);
    }
    // The element values were local to the loop and are already gone, so the array is the last
    // holder of the mode objects.
    modes = Value();
    EXPECT_EQ(sim::LiveObjects(), before) << "dropping the array releases every mode";
  }
}

TEST_F(ModesTest, DisplayModeIsTheCurrentModeWithOneRetain) {
  Load();
  // currentMode is an index into the display's modes. It changes after the load, so a current mode
  // remembered from load time would fail here.
  sim::GetWorld().displays[1].currentMode = 3;
  Value mode = Call(Display(1), "DisplayMode");
  ASSERT_FALSE(mode.IsNil());
  ExpectMode(mode, sim::GetWorld().displays[1].modes[3]);

  // Hold a reference of our own: destroying the object takes back exactly its one retain.
  CGDisplayModeRef ref = ModeRef(mode);
  std::vector<sim::Call> copy = sim::CallsTo("CGDisplayCopyDisplayMode");
  ASSERT_EQ(copy.size(), 1u);
  // The handle is the very pointer Quartz returned, not a copy or a second look-up.
  EXPECT_EQ(copy[0].result, sim::LogValue(static_cast<const void*>(ref)));
  EXPECT_EQ(CFGetRetainCount(ref), 1);
  // The count goes from 1 to 2 here and back to 1 when the object dies. Without this retain the
  // mode would be freed with the object, and the next count would be read through a dangling
  // pointer.
  CFRetain(ref);
  mode = Value();
  EXPECT_EQ(CFGetRetainCount(ref), 1);
  CFRelease(ref);
}

TEST_F(ModesTest, PixelSizeNeedsThePixelFunctions) {
  // Both conditions have to hold: 10.14 outside the runtime finds no pixel functions, and neither
  // does 10.7 inside it. Only the last case, 10.8 inside the runtime, does.
  struct Case {
    bool inRuntime;
    int minor;
    bool pixels;  // the pixel functions were found
  } cases[] = {{false, 14, false}, {true, 7, false}, {true, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "inRuntime " << c.inRuntime << ", 10." << c.minor);
    sim::SetSystemVersion(10, c.minor);
    Load(InRuntime(c.inRuntime));
    Value modes = Call(Display(0), "AllDisplayModes");
    const sim::Mode& hiDPI = sim::GetWorld().displays[0].modes[0];
    // If both sizes were equal, the fallback and the real pixel answer could not be told apart.
    ASSERT_NE(hiDPI.pixelWidth, hiDPI.width) << "the world's first mode is a HiDPI one";
    for (int32_t i = 0; i <= h().UBound(modes); ++i) {
      Value mode = h().ArrayElement(modes, i);
      const sim::Mode& m = sim::GetWorld().displays[0].modes[i];
      // Without the pixel functions the getter falls back to the plain width, not to 0.
      EXPECT_EQ(Call(mode, "PixelWidth").AsInt(), static_cast<int32_t>(c.pixels ? m.pixelWidth : m.width))
          << i;
      EXPECT_EQ(Call(mode, "PixelHeight").AsInt(), static_cast<int32_t>(c.pixels ? m.pixelHeight : m.height))
          << i;
    }
    // The array would otherwise live to the end of the loop body, past the host that made it.
    modes = Value();
    CheckAndEndHost();
  }
}

TEST_F(ModesTest, WithoutModeObjectsTheEmptyAnswers) {
  // Quartz has its display mode objects from 10.6 on, so this system lacks every function the
  // three methods need.
  sim::SetSystemVersion(10, 5);
  Load();
  sim::ClearCalls();
  Value modes = Call(Display(0), "AllDisplayModes");
  ASSERT_FALSE(modes.IsNil()) << "an empty array, not nil";
  EXPECT_EQ(h().UBound(modes), -1);
  EXPECT_TRUE(Call(Display(0), "DisplayMode").IsNil());
  // This -1 is the plug-in's own answer, as the empty call log below confirms. Where the functions
  // exist, a nil mode goes on to Quartz and its error code comes back instead.
  EXPECT_EQ(Call(Display(0), "SetDisplayMode", {Value::AdoptObject(nullptr)}).AsInt(), -1);
  EXPECT_TRUE(sim::Calls().empty());
}

TEST_F(ModesTest, NullQuartzAnswersGiveEmptyArrayAndNil) {
  Load();
  // The functions exist here but answer null. Script code sees the same results as on a system
  // without them.
  sim::FailCall("CGDisplayCopyAllDisplayModes");
  sim::FailCall("CGDisplayCopyDisplayMode");
  Value modes = Call(Display(0), "AllDisplayModes");
  ASSERT_FALSE(modes.IsNil());
  EXPECT_EQ(h().UBound(modes), -1);
  EXPECT_TRUE(Call(Display(0), "DisplayMode").IsNil());
}

TEST_F(ModesTest, WithoutHostObjectsNothingLeaks) {
  Load({}, {"PluginNewInstance"});
  Value display = h().NewInstance("CGDisplayQVJ");
  Value modes = Call(display, "AllDisplayModes");
  ASSERT_FALSE(modes.IsNil());
  EXPECT_EQ(h().UBound(modes), -1);
  EXPECT_TRUE(Call(display, "DisplayMode").IsNil());
  // Quartz was asked before the object could not be made, so whatever it returned has to be given
  // back by the method itself.
  EXPECT_EQ(sim::CallsTo("CGDisplayCopyDisplayMode").size(), 1u);
  display = Value();
  modes = Value();
  CheckAndEndHost();

  Load({}, {"RuntimeArrayCreateSingleDimBoundedArray"});
  // The first part of the test has already logged copy calls, which would spoil the check for none
  // below.
  sim::ClearCalls();
  EXPECT_TRUE(Call(Display(0), "AllDisplayModes").IsNil());
  // The host array is created before Quartz is asked. When that fails the method returns nil at
  // once, with nothing to release.
  EXPECT_TRUE(sim::CallsTo("CGDisplayCopyAllDisplayModes").empty());
  CheckAndEndHost();

  // Each object is made and given up again when the array cannot take it.
  Load({}, {"RuntimeArrayDirectGetInsertProc"});
  modes = Call(Display(0), "AllDisplayModes");
  ASSERT_FALSE(modes.IsNil());
  EXPECT_EQ(h().UBound(modes), -1);
}

TEST_F(ModesTest, SetDisplayModeSwitchesTheDisplay) {
  Load();
  Value display = Display(1);
  Value modes = Call(display, "AllDisplayModes");
  Value target = h().ArrayElement(modes, 2);
  CGDisplayModeRef ref = ModeRef(target);
  sim::ClearCalls();
  EXPECT_EQ(Call(display, "SetDisplayMode", {target}).AsInt(), kCGErrorSuccess);
  EXPECT_EQ(sim::GetWorld().displays[1].currentMode, 2u);
  std::vector<sim::Call> set = sim::CallsTo("CGDisplaySetDisplayMode");
  ASSERT_EQ(set.size(), 1u);
  // Argument 1 is the mode and argument 2 the options, which stay null.
  EXPECT_EQ(set[0].args[1], sim::LogValue(static_cast<const void*>(ref)));
  EXPECT_EQ(set[0].args[2], sim::LogValue(static_cast<const void*>(nullptr)));
  EXPECT_EQ(CFGetRetainCount(ref), 1) << "borrowed for the call only";
  ExpectMode(Call(display, "DisplayMode"), sim::GetWorld().displays[1].modes[2]);

  // A mode of another display is Quartz's to refuse.
  Value foreign = Call(Display(0), "DisplayMode");
  EXPECT_EQ(Call(display, "SetDisplayMode", {foreign}).AsInt(), kCGErrorIllegalArgument);
  // The refused switch leaves the display on mode 2, set above.
  EXPECT_EQ(sim::GetWorld().displays[1].currentMode, 2u);
}

TEST_F(ModesTest, SetDisplayModeHandsANilModeToQuartz) {
  Load();
  sim::ClearCalls();
  // The plug-in does not screen out nil: the call still reaches Quartz with a null mode, and the
  // refusal is Quartz's.
  EXPECT_EQ(Call(Display(0), "SetDisplayMode", {Value::AdoptObject(nullptr)}).AsInt(),
            kCGErrorIllegalArgument);
  std::vector<sim::Call> set = sim::CallsTo("CGDisplaySetDisplayMode");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].args[1], sim::LogValue(static_cast<const void*>(nullptr)));
  // Quartz's own code comes back unchanged.
  sim::FailCall("CGDisplaySetDisplayMode", 1004 /* kCGErrorNotImplemented */);
  // The mode is valid this time, and 1004 differs from both the plug-in's -1 and the illegal
  // argument code, so it can only be the forced failure passed through.
  EXPECT_EQ(Call(Display(0), "SetDisplayMode", {Call(Display(0), "DisplayMode")}).AsInt(), 1004);
}

TEST_F(ModesTest, PixelEncodingOfAnEmptyOrMissingString) {
  // Display 0 starts on its mode 0, so this is the mode DisplayMode returns below.
  sim::GetWorld().displays[0].modes[0].pixelEncoding = "";
  Load();
  Value mode = Call(Display(0), "DisplayMode");
  EXPECT_TRUE(Call(mode, "PixelEncoding").IsNil());
  sim::FailCall("CGDisplayModeCopyPixelEncoding");
  EXPECT_TRUE(Call(Call(Display(1), "DisplayMode"), "PixelEncoding").IsNil());
  sim::ClearFailures();
  Value encoding = Call(Call(Display(1), "DisplayMode"), "PixelEncoding");
  EXPECT_EQ(encoding.AsString(), sim::GetWorld().displays[1].modes[0].pixelEncoding);
  // This is the CoreFoundation constant for UTF-8.
  EXPECT_EQ(h().StringEncoding(encoding), 0x08000100u);
}

// An object without a mode answers every getter with its empty value and calls nothing.
TEST_F(ModesTest, AnObjectWithoutAModeCallsNoQuartz) {
  // This version and runtime are the combination in which the pixel functions are found. On
  // another one the pixel getters would have no such function to call, and their silence would
  // prove little.
  sim::SetSystemVersion(10, 8);
  Load(InRuntime(true));
  // The host makes the instance directly, without the constructor that script code is refused, so
  // no mode is ever put in it.
  Value empty = h().NewInstance("CGDisplayModeQVJ");
  ASSERT_FALSE(empty.IsNil());
  sim::ClearCalls();
  for (const char* getter : {"PixelWidth", "PixelHeight", "Width", "Height", "IODisplayModeID"}) {
    EXPECT_EQ(Call(empty, getter).AsInt(), 0) << getter;
  }
  EXPECT_EQ(Call(empty, "IOFlags").AsUInt(), 0u);
  EXPECT_EQ(Call(empty, "RefreshRate").AsDouble(), 0.0);
  EXPECT_FALSE(Call(empty, "IsUsableForDesktopGUI").AsBool());
  EXPECT_TRUE(Call(empty, "PixelEncoding").IsNil());
  EXPECT_EQ(Call(Display(0), "SetDisplayMode", {empty}).AsInt(), kCGErrorIllegalArgument);
  // Destroyed before the log is read, so a Quartz call made on its way out would show up too.
  empty = Value();
  for (const sim::Call& call : sim::Calls()) {
    EXPECT_EQ(call.function, "CGDisplaySetDisplayMode") << sim::Format(call);
  }
}

// A mode object let go of after the system has lost the mode functions still gives its mode
// back: nothing leaks when the version changes under live objects.
TEST_F(ModesTest, AModeLetGoOfAfterTheSystemLostModesIsStillReleased) {
  Load();
  const long before = sim::LiveObjects();
  {
    Value mode = Call(Display(0), "DisplayMode");
    ASSERT_FALSE(mode.IsNil());
    Value all = Call(Display(0), "AllDisplayModes");
    ASSERT_GE(h().UBound(all), 0);
    EXPECT_GT(sim::LiveObjects(), before);
    // The version has to change before the scope closes, since both the single mode and the array
    // are destroyed at the closing brace, under the new version.
    sim::SetSystemVersion(10, 5);
  }
  EXPECT_EQ(sim::LiveObjects(), before);
}

TEST_F(ModesTest, ScriptCodeCannotCreateModes) {
  Load();
  host::CallResult made = h().New("CGDisplayModeQVJ");
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.error, host::PrivateConstructorMessage("CGDisplayModeQVJ"));
  Value mode = Call(Display(0), "DisplayMode");
  // Overwriting the handle would lose the object's only pointer to the mode it has to release.
  EXPECT_FALSE(h().Set(mode, "Handle", Value::Int(0)).ok()) << "Handle is read-only";
}

TEST_F(ModesTest, ClassTables) {
  Load();
  const host::ClassInfo* info = h().FindClass("CGDisplayModeQVJ");
  ASSERT_NE(info, nullptr);
  ExpectHandleClass(*info);
  const char* const declarations[] = {"PixelWidth as integer",
                                      "PixelHeight as integer",
                                      "IsUsableForDesktopGUI as boolean",
                                      "Width as integer",
                                      "Height as integer",
                                      "RefreshRate as double",
                                      "PixelEncoding as string",
                                      "IOFlags as UInt32",
                                      "IODisplayModeID as Int32",
                                      "IsHiDPI as boolean",
                                      "Constructor"};
  // Stops the test on a mismatch, because the loop indexes both tables together. Order counts as
  // well as content.
  ASSERT_EQ(info->methods.size(), std::size(declarations));
  for (size_t i = 0; i < std::size(declarations); ++i) {
    EXPECT_EQ(info->methods[i].declaration, declarations[i]);
    // The constructor comes last and alone carries 132; the ten methods before it carry 4.
    EXPECT_EQ(info->methods[i].flags, i + 1 == std::size(declarations) ? 132u : 4u) << declarations[i];
  }
  EXPECT_TRUE(info->sharedMethods.empty());

  // The display's mode methods, in their place after the first six.
  const host::ClassInfo* display = h().FindClass("CGDisplayQVJ");
  ASSERT_NE(display, nullptr);
  std::vector<std::string> names;
  for (const host::MethodInfo& m : display->methods) names.push_back(m.declaration);
  auto at = std::find(names.begin(), names.end(), "AllDisplayModes as CGDisplayModeQVJ()");
  ASSERT_NE(at, names.end());
  // At least three entries must remain from the match on, or at[1] and at[2] would read past the
  // end.
  ASSERT_GE(names.end() - at, 3);
  EXPECT_EQ(at[1], "DisplayMode as CGDisplayModeQVJ");
  EXPECT_EQ(at[2], "SetDisplayMode(mode as CGDisplayModeQVJ) as integer");
}

// The registration order puts the mode class after the display class.
TEST_F(ModesTest, RegisteredAfterTheDisplayClass) {
  Load();
  std::vector<std::string> order;
  for (const host::ClassInfo* c : h().Classes()) {
    if (!c->builtin) order.push_back(c->name);
  }
  auto display = std::find(order.begin(), order.end(), "CGDisplayQVJ");
  auto mode = std::find(order.begin(), order.end(), "CGDisplayModeQVJ");
  // Only the mode class needs this check. A missing display class would leave its iterator at the
  // end, and the comparison below would then fail by itself.
  ASSERT_NE(mode, order.end());
  EXPECT_LT(display, mode);
}

}  // namespace
}  // namespace qvj::test
