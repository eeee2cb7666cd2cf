// Display attributes, screen images, the drawing context and the colour space, through the
// host as script code calls them.
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsTypes.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "display_test_support.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// Checks the plug-in's display attribute methods by calling them through a test host and comparing
// what comes back with the simulated system's own answers. A test sets up or edits the simulated
// world, loads the plug-in, makes a host object for a display ID, and calls its methods by name.
// Two things are then examined: the returned value, often down to the raw bytes of the instance,
// and the simulator's call log, which shows which system function was reached and with which
// arguments. The world and the log are shared state, so tests clear the log just before the call
// they measure. Objects, captures and hosts are let go in a set order, because several tests count
// references.
constexpr uint32_t kTag = 0x52424346;

class AttributesTest : public PluginTest {
 protected:
  // The ID is read from the world at the time of the call and not kept, and at(0) throws if the
  // world has no display.
  Value First() { return DisplayObject(h(), sim::GetWorld().displays.at(0).id); }

  // A CGRectQVJ of the sibling bundle holding these doubles.
  Value Rect(double x, double y, double w, double hgt) {
    Value r = h().NewInstance("CGRectQVJ");
    EXPECT_FALSE(r.IsNil());
    double v[4] = {x, y, w, hgt};
    // The four doubles fill the first 32 bytes of the instance: x at byte 0, y at 8, width at 16
    // and height at 24. DoubleAt reads returned rectangles at the same offsets.
    std::memcpy(host::Host::InstanceData(r.object()), v, sizeof v);
    return r;
  }

  // A host with no sibling bundle, holding the given stand-in classes and the plug-in.
  void LoadWithStandIns(std::vector<REALclassDefinition>& classes) {
    NewHost();
    // The host gets the address of each definition, not of a temporary, so the caller's vector has
    // to stay alive and must not reallocate while the host may use its classes. That is why the
    // tests that pass real definitions make the vector static.
    for (REALclassDefinition& d : classes) h().RegisterClass(&d);
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(h().LoadBundle(BundlePath("CGDisplay"), &error)) << error;
    Rebaseline();
  }
};

// Each angle is brought into 0 to 359 before a transform is picked: 450 - 360 gives 90, and -90 +
// 360 gives 270. The lower half of the options, 0x0400, is the same in each row, while the upper
// half is 0x0030, 0x0050 or 0x0060 for 90, 270 and 180. An angle that is not a quarter turn, such
// as 45, gets the same options as 0.
TEST_F(AttributesTest, SetRotationAsksTheServiceForTheTransform) {
  struct Case {
    int32_t angle;
    uint32_t options;
  };
  const Case cases[] = {
      {90, 0x00300400},
      {-90, 0x00500400},
      {270, 0x00500400},
      {450, 0x00300400},
      {45, 0x00000400},
      {360, 0x00000400},
      {-360, 0x00000400},
      {180, 0x00600400},
      {-180, 0x00600400},
      {0, 0x00000400},
      // The extremes: INT_MIN reduces to 232, INT_MAX to 127, INT_MIN + 38 to 270.
      {INT_MIN, 0x00000400},
      {INT_MAX, 0x00000400},
      {INT_MIN + 38, 0x00500400},
  };
  Load();
  const sim::Display first = sim::GetWorld().displays.at(0);  // a copy: a turn replaces the world
  Value display = First();
  // The turns follow one another on the same display, yet the expected options depend on the
  // requested angle alone: -90 after 90 still asks for the 270 transform, not for one relative to
  // the current state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // Without this, the calls logged for the preceding angle would still be there when OnlyCall
    // looks for this one's.
    sim::ClearCalls();
    EXPECT_EQ(Call(display, "SetRotation", {Value::Int(c.angle)}).AsInt(), 0);
    EXPECT_EQ(OnlyCall("CGDisplayIOServicePort"), (std::vector<sim::LogValue>{uint64_t{first.id}}));
    EXPECT_EQ(OnlyCall("IOServiceRequestProbe"),
              (std::vector<sim::LogValue>{uint64_t{first.servicePort}, uint64_t{c.options}}));
  }
}

// SetRotation(90) turns the display: it reads 90, stands portrait in its bounds and pixel
// sizes, and an event object hears the change; 180 and -180 (the same turn) lay it flat again.
TEST_F(AttributesTest, SetRotationTurnsTheDisplay) {
  Load();
  Value display = First();
  const CGDirectDisplayID id = sim::GetWorld().displays.at(0).id;
  const int64_t wide = Call(display, "PixelsWide").AsInt(), high = Call(display, "PixelsHigh").AsInt();
  // The test recognises a turn by the two sizes changing places, which would not show on a square
  // display.
  ASSERT_NE(wide, high);
  host::CallResult made = h().New("CGDisplayReconfigurationEventQVJ");
  ASSERT_TRUE(made.ok()) << made.error;
  std::vector<std::pair<uint32_t, uint32_t>> heard;
  ASSERT_TRUE(h().AddHandler(made.value, "DisplayReconfiguration", [&](const std::vector<Value>& args) {
    // The first argument is the display ID and the second the change flags; both are kept as
    // unsigned so that they compare directly with Quartz's types.
    heard.emplace_back(args.at(0).AsUInt(), args.at(1).AsUInt());
  }));

  struct Case {
    int32_t angle;
    double rotation;
    bool portrait;
  };
  // The order matters: portrait and landscape alternate, so each step has to swap the sizes again
  // and a turn that did nothing would be noticed. The last case puts the display back at 0.
  for (const Case& c : {Case{90, 90, true}, Case{180, 180, false}, Case{-90, 270, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.angle);
    // Events from the preceding turn would otherwise satisfy the searches below.
    heard.clear();
    ASSERT_EQ(Call(display, "SetRotation", {Value::Int(c.angle)}).AsInt(), 0);
    EXPECT_EQ(Call(display, "Rotation").AsDouble(), c.rotation);
    EXPECT_EQ(Call(display, "PixelsWide").AsInt(), c.portrait ? high : wide);
    EXPECT_EQ(Call(display, "PixelsHigh").AsInt(), c.portrait ? wide : high);
    Value bounds = Call(display, "Bounds");
    // Bytes 16 and 24 hold the width and height, which must swap together with the pixel sizes.
    EXPECT_EQ(DoubleAt(bounds, 16), static_cast<double>(c.portrait ? high : wide));
    EXPECT_EQ(DoubleAt(bounds, 24), static_cast<double>(c.portrait ? wide : high));
    const std::pair<uint32_t, uint32_t> begin{id, kCGDisplayBeginConfigurationFlag};
    EXPECT_NE(std::find(heard.begin(), heard.end(), begin), heard.end());
    // Finds the first event for this display other than the begin notice, which carries the begin
    // flag alone.
    auto after =
        std::find_if(heard.begin(), heard.end(), [&](auto& e) { return e.first == id && e != begin; });
    // This must be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(after, heard.end());
    // Only the one bit is tested, because the notice may carry other flags as well.
    EXPECT_NE(after->second & kCGDisplaySetModeFlag, 0u);
  }
}

// The probe's result is handed back to the script unchanged instead of being turned into a general
// failure or 0.
TEST_F(AttributesTest, SetRotationReturnsTheProbesCode) {
  Load();
  sim::FailCall("IOServiceRequestProbe", kIOReturnNotFound);
  EXPECT_EQ(Call(First(), "SetRotation", {Value::Int(90)}).AsInt(), kIOReturnNotFound);
}

// Every reader against Quartz's own answer, over displays that differ in each attribute, so
// a reader wired to the wrong function shows.
TEST_F(AttributesTest, ReadersGiveQuartzsAnswersBitForBit) {
  // Four displays on which every flag has a pattern of its own.
  sim::World w = sim::MakeWorld(4);
  // A reference into the local world w, which lives to the end of the test, so a.id can still be
  // read in the last checks.
  sim::Display& a = w.displays[0];
  // Numbers with the top bit set show how an unsigned 32-bit value comes out as a signed host
  // Integer: 0x80000001 reads as INT_MIN + 1, and 0xFFFFFFFF as -1.
  a.unitNumber = 0x80000001;
  a.vendorNumber = 0x12345678;
  a.modelNumber = 0xFFFFFFFE;
  a.serialNumber = 0xFFFFFFFF;
  a.openGLMask = 0x80000000;
  // Neither 331.7 nor 207.3 has an exact float form, so the narrowing in Quartz's CGSize is
  // visible in the result.
  a.widthMM = 331.7;
  a.heightMM = 207.3;
  a.rotation = 90;
  a.builtin = true;
  a.alwaysInMirrorSet = true;
  a.usesOpenGL = false;
  w.displays[1].stereo = true;
  w.displays[1].builtin = true;
  w.displays[1].asleep = true;
  w.displays[1].mirrorOf = a.id;  // a software mirror
  w.displays[2].online = false;
  w.displays[2].mirrorOf = a.id;
  w.displays[2].hardwareMirror = true;
  w.displays[2].modes[0].width = 800;
  w.displays[2].modes[0].height = 600;
  w.displays[3].asleep = true;
  w.displays[3].alwaysInMirrorSet = true;
  // The main display is the last one, so a reader that took the first display for the main one
  // would fail.
  w.mainDisplay = w.displays[3].id;
  sim::SetWorld(w);
  Load();

  using Reader = std::function<int64_t(CGDirectDisplayID)>;
  // The casts to int32_t give the expected values the same sign that the host's Integer has;
  // comparing the raw unsigned values would fail for those above INT_MAX.
  const std::vector<std::pair<const char*, Reader>> integers = {
      {"UnitNumber", [](CGDirectDisplayID d) { return static_cast<int32_t>(CGDisplayUnitNumber(d)); }},
      {"VendorNumber", [](CGDirectDisplayID d) { return static_cast<int32_t>(CGDisplayVendorNumber(d)); }},
      {"ModelNumber", [](CGDirectDisplayID d) { return static_cast<int32_t>(CGDisplayModelNumber(d)); }},
      {"SerialNumber", [](CGDirectDisplayID d) { return static_cast<int32_t>(CGDisplaySerialNumber(d)); }},
      {"OpenGLDisplayMask",
       [](CGDirectDisplayID d) { return static_cast<int32_t>(CGDisplayIDToOpenGLDisplayMask(d)); }},
      {"PixelsWide", [](CGDirectDisplayID d) { return static_cast<int64_t>(CGDisplayPixelsWide(d)); }},
      {"PixelsHigh", [](CGDirectDisplayID d) { return static_cast<int64_t>(CGDisplayPixelsHigh(d)); }},
  };
  using Flag = std::function<boolean_t(CGDirectDisplayID)>;
  // Quartz's functions are stored directly, and their boolean_t results are compared with zero
  // later, so the check does not depend on which nonzero number means true.
  const std::vector<std::pair<const char*, Flag>> flags = {
      {"IsStereo", CGDisplayIsStereo},
      {"IsInHWMirrorSet", CGDisplayIsInHWMirrorSet},
      {"IsAlwaysInMirrorSet", CGDisplayIsAlwaysInMirrorSet},
      {"IsInMirrorSet", CGDisplayIsInMirrorSet},
      {"IsOnline", CGDisplayIsOnline},
      {"IsMain", CGDisplayIsMain},
      {"IsBuiltin", CGDisplayIsBuiltin},
      {"IsAsleep", CGDisplayIsAsleep},
      {"IsActive", CGDisplayIsActive},
      {"UsesOpenGLAcceleration", CGDisplayUsesOpenGLAcceleration},
  };
  using Real = std::function<double(CGDirectDisplayID)>;
  const std::vector<std::pair<const char*, Real>> reals = {
      {"ScreenSizeWidth",
       [](CGDirectDisplayID d) { return static_cast<double>(CGDisplayScreenSize(d).width); }},
      {"ScreenSizeHeight",
       [](CGDirectDisplayID d) { return static_cast<double>(CGDisplayScreenSize(d).height); }},
      {"Rotation", CGDisplayRotation},
  };

  // The expected value is asked from Quartz for the same display right beside the plug-in's call,
  // so the table holds no fixed numbers that would have to follow changes to the world above.
  for (const sim::Display& d : sim::GetWorld().displays) {
    SCOPED_TRACE(d.id);
    Value display = DisplayObject(h(), d.id);
    for (const auto& [method, quartz] : integers)
      EXPECT_EQ(Call(display, method).AsInt(), quartz(d.id)) << method;
    for (const auto& [method, quartz] : flags)
      EXPECT_EQ(Call(display, method).AsBool(), quartz(d.id) != 0) << method;
    for (const auto& [method, quartz] : reals)
      EXPECT_EQ(Call(display, method).AsDouble(), quartz(d.id)) << method;
  }
  // No two flags agree on every display, so a reader wired to another flag's function shows.
  std::map<std::vector<bool>, std::string> patterns;
  // This guards the test's own data. Each flag's answers over the four displays form a key, and
  // emplace refuses a key that is already there. Four displays allow 16 patterns for the ten
  // flags, so whoever adds a flag or edits the world may have to adjust a display to keep them
  // distinct.
  for (const auto& [method, quartz] : flags) {
    std::vector<bool> pattern;
    for (const sim::Display& d : sim::GetWorld().displays) pattern.push_back(quartz(d.id) != 0);
    auto [it, fresh] = patterns.emplace(pattern, method);
    EXPECT_TRUE(fresh) << method << " reads like " << it->second;
  }

  Value first = DisplayObject(h(), a.id);
  EXPECT_EQ(Call(first, "SerialNumber").AsInt(), -1);
  EXPECT_EQ(Call(first, "UnitNumber").AsInt(), INT_MIN + 1);
  EXPECT_EQ(Call(first, "OpenGLDisplayMask").AsInt(), INT_MIN);
  // The expected value is the float nearest to 331.7, widened to double; comparing with the double
  // 331.7 would fail.
  EXPECT_EQ(Call(first, "ScreenSizeWidth").AsDouble(), static_cast<double>(331.7f));
}

// World values are changed after loading, so the plug-in has to ask for them when called; an
// answer remembered from load time would not match.
TEST_F(AttributesTest, ServicePortShieldingAndStereo) {
  Load();
  const sim::Display first = sim::GetWorld().displays.at(0);  // a copy: a turn replaces the world
  Value display = First();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Call(display, "IOServicePort").AsPtr()), first.servicePort);

  sim::GetWorld().shieldingWindowLevel = -5;
  // Called on the class through Shared, as the level belongs to no single display; a negative
  // value must keep its sign.
  EXPECT_EQ(Shared("ShieldingWindowLevel").AsInt(), -5);
  sim::GetWorld().displays.at(0).shieldingWindowID = 0xFFFFFFF0;
  // The display is captured before its shielding window is asked for, and released afterwards so
  // that the later checks run on an uncaptured display.
  ASSERT_EQ(CGDisplayCapture(first.id), kCGErrorSuccess);
  // Read as unsigned: the top bit is set, so a signed reading would give -16.
  EXPECT_EQ(Call(display, "ShieldingWindowID").AsUInt(), 0xFFFFFFF0u);
  CGDisplayRelease(first.id);

  sim::ClearCalls();
  EXPECT_EQ(
      Call(display, "SetStereoOperation", {Value::Bool(true), Value::Bool(false), Value::Int(2)}).AsInt(), 0);
  // The two Booleans arrive as 1 and 0 in the order given, which is why the call passes different
  // values for them: swapped arguments would show.
  EXPECT_EQ(OnlyCall("CGDisplaySetStereoOperation"),
            (std::vector<sim::LogValue>{uint64_t{first.id}, int64_t{1}, int64_t{0}, uint64_t{2}}));
  EXPECT_TRUE(Call(display, "IsStereo").AsBool());
  // The second call is refused, and Quartz's error code comes back as the method's result, not as
  // an exception.
  EXPECT_EQ(
      Call(display, "SetStereoOperation", {Value::Bool(false), Value::Bool(true), Value::Int(7)}).AsInt(),
      kCGErrorIllegalArgument);
}

// These answers are constant: False, 0 and -1. They are the same for a real display, for 0 and for
// an ID that no display has, and for line ranges that run backwards.
TEST_F(AttributesTest, PaletteAndBeamAnswerWithoutAskingQuartz) {
  Load();
  for (uint32_t id : {sim::GetWorld().displays.at(0).id, 0u, 12345u}) {
    SCOPED_TRACE(id);
    Value display = DisplayObject(h(), id);
    // Cleared after the object is made, so that the empty log below speaks for the four method
    // calls alone.
    sim::ClearCalls();
    EXPECT_FALSE(Call(display, "CanSetPalette").AsBool());
    EXPECT_EQ(Call(display, "BeamPosition").AsUInt(), 0u);
    EXPECT_EQ(Call(display, "WaitForBeamPositionOutsideLines", {Value::UInt(0), Value::UInt(0)}).AsInt(), -1);
    EXPECT_EQ(
        Call(display, "WaitForBeamPositionOutsideLines", {Value::UInt(0xFFFFFFFF), Value::UInt(5)}).AsInt(),
        -1);
    EXPECT_TRUE(sim::Calls().empty());
  }
}

// Display 0 goes to Quartz like any other; its answers come back, nil where nothing is made.
TEST_F(AttributesTest, HandleZeroStillAsksQuartz) {
  Load();
  Value zero = DisplayObject(h(), 0);
  // Pairs each method with the one Quartz function it must reach, so a shortcut that answered for
  // handle 0 without asking would fail.
  const std::pair<const char*, const char*> calls[] = {
      {"UnitNumber", "CGDisplayUnitNumber"},
      {"SerialNumber", "CGDisplaySerialNumber"},
      {"IsOnline", "CGDisplayIsOnline"},
      {"PixelsWide", "CGDisplayPixelsWide"},
      {"ScreenSizeWidth", "CGDisplayScreenSize"},
      {"Rotation", "CGDisplayRotation"},
      {"OpenGLDisplayMask", "CGDisplayIDToOpenGLDisplayMask"},
      {"ShieldingWindowID", "CGShieldingWindowID"},
      {"IOServicePort", "CGDisplayIOServicePort"},
      {"CreateImage", "CGDisplayCreateImage"},
      {"ColorSpace", "CGDisplayCopyColorSpace"},
      {"DrawingContext", "CGDisplayGetDrawingContext"},
      {"Bounds", "CGDisplayBounds"},
  };
  for (const auto& [method, function] : calls) {
    SCOPED_TRACE(method);
    sim::ClearCalls();
    Value v = Call(zero, method);
    // The display ID is the first logged argument for each of these functions, and it must arrive
    // as 0.
    EXPECT_EQ(OnlyCall(function).at(0), sim::LogValue(uint64_t{0}));
    // The check depends on the kind that came back. Bounds is the exception among the object
    // results: it is a real rectangle with four zeros, while the image, colour space and context
    // are nil.
    if (v.kind() == Value::Kind::Object || v.IsNil()) {
      if (std::string(method) == "Bounds") {
        ASSERT_FALSE(v.IsNil());
        for (size_t byte : {0, 8, 16, 24}) EXPECT_EQ(DoubleAt(v, byte), 0.0);
      } else {
        EXPECT_TRUE(v.IsNil());
      }
    } else if (v.kind() == Value::Kind::Ptr) {
      EXPECT_EQ(v.AsPtr(), nullptr);
    } else if (v.kind() == Value::Kind::Boolean) {
      EXPECT_FALSE(v.AsBool());
    } else {
      // Integer and floating-point results share this branch, since AsDouble reads both.
      EXPECT_EQ(v.AsDouble(), 0.0);
    }
  }
}

// Quartz's rectangle holds floats and the host's holds doubles. 0.1 becomes 0.1f and is then
// widened exactly, to about 0.100000001, so the test compares with 0.1f and not with 0.1.
TEST_F(AttributesTest, BoundsHoldQuartzsFloatsExactly) {
  sim::World w = sim::MakeWorld(2);
  w.displays[1].x = 0.1;
  w.displays[1].y = -2.7;
  sim::SetWorld(w);
  Load();
  const CGDirectDisplayID id = sim::GetWorld().displays[1].id;
  Value rect = Call(DisplayObject(h(), id), "Bounds");
  ASSERT_FALSE(rect.IsNil());
  EXPECT_TRUE(h().IsA(rect.object(), "CGRectQVJ"));
  const CGRect q = CGDisplayBounds(id);
  EXPECT_EQ(DoubleAt(rect, 0), static_cast<double>(q.origin.x));
  EXPECT_EQ(DoubleAt(rect, 0), static_cast<double>(0.1f));
  EXPECT_EQ(DoubleAt(rect, 8), static_cast<double>(q.origin.y));
  EXPECT_EQ(DoubleAt(rect, 16), static_cast<double>(q.size.width));
  EXPECT_EQ(DoubleAt(rect, 24), static_cast<double>(q.size.height));
}

// The rectangle object is made through this host entry; when the host does not offer it, the
// method returns nil instead of failing.
TEST_F(AttributesTest, BoundsWithoutNewInstanceIsNil) {
  Load({}, {"PluginNewInstance"});
  EXPECT_TRUE(Call(First(), "Bounds").IsNil());
}

// The nil test comes before the system test; nothing reaches Quartz on these paths.
TEST_F(AttributesTest, ImageExceptionsOnEverySystem) {
  struct Case {
    int minor;
    const char* method;
    bool nilRect;
    const char* className;  // null: no exception
    const char* message;
  };
  const Case cases[] = {
      {14, "CreateImageForRect", true, "NilObjectException", "Rectangle is nil"},
      {6, "CreateImageForRect", true, "NilObjectException", "Rectangle is nil"},
      {5, "CreateImageForRect", true, "NilObjectException", "Rectangle is nil"},
      {5, "CreateImageForRect", false, "PlatformNotSupportedException",
       "CreateImageForRect function requires Mac OS X 10.6 or newer"},
      {5, "CreateImage", false, "PlatformNotSupportedException",
       "CreateImage function requires Mac OS X 10.6 or newer"},
  };
  Load();
  Value display = First();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "10." << c.minor << " " << c.method << (c.nilRect ? "(nil)" : ""));
    // The plug-in is loaded once and the version changes between calls, so the version test has to
    // happen in the call and not at load time.
    sim::SetSystemVersion(10, c.minor);
    sim::ClearCalls();
    std::vector<Arg> args;
    if (std::string(c.method) == "CreateImageForRect")
      args.push_back(c.nilRect ? Value::AdoptObject(nullptr) : Rect(0, 0, 10, 10));
    host::CallResult r = h().Call(display, c.method, args);
    // The error text reports a call that could not be carried out, which is separate from an
    // exception the method raised; it must be empty before the exception means anything.
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.value.IsNil());
    ASSERT_TRUE(r.exception.has_value());
    EXPECT_EQ(r.exception->className, c.className);
    EXPECT_EQ(r.exception->message, c.message);
    EXPECT_EQ(r.exception->errorNumber, 0);
    // Both image functions are checked in each case, so falling back from one to the other would
    // be noticed too.
    EXPECT_TRUE(sim::CallsTo("CGDisplayCreateImageForRect").empty());
    EXPECT_TRUE(sim::CallsTo("CGDisplayCreateImage").empty());
  }
}

// With an entry RaiseException needs withdrawn, nothing is raised and nothing is left over.
TEST_F(AttributesTest, NilRectangleWithoutExceptionEntriesRaisesNothing) {
  for (const char* withdrawn : {"PluginNewInstance", "RuntimeRaiseException", "REALBuildString"}) {
    SCOPED_TRACE(withdrawn);
    Load({}, {withdrawn});
    host::CallResult r = h().Call(First(), "CreateImageForRect", {Value::AdoptObject(nullptr)});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.value.IsNil());
    // The message string is the one part the exception can do without: it is still raised, with
    // empty text. Without the entry that makes the object or the one that raises it, there is no
    // exception.
    if (std::string(withdrawn) == "REALBuildString") {
      ASSERT_TRUE(r.exception.has_value());  // raised, with a nil message
      EXPECT_EQ(r.exception->className, "NilObjectException");
      EXPECT_EQ(r.exception->message, "");
    } else {
      EXPECT_FALSE(r.exception.has_value());
    }
    // The result may still hold an exception from this host, so it is emptied before the host is
    // checked and ended.
    r = host::CallResult();
    CheckAndEndHost();
  }
}

// The size is judged after narrowing to float. 1e-50 is positive as a double but lies below the
// smallest float, so it becomes 0 and is refused like 0 itself. NaN must be refused as well, which
// a plain test for "less than or equal to 0" would miss, as comparisons with NaN are false.
TEST_F(AttributesTest, SizesThatAreNotPositiveAsFloatsGiveNilWithoutQuartz) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> sizes[] = {{0, 10},   {10, 0},     {-1, 10},    {10, -0.5},     {nan, 10},
                                             {10, nan}, {1e-50, 10}, {10, 1e-50}, {-1e-50, 1e-50}};
  Load();
  Value display = First();
  for (const auto& [w, hgt] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << hgt);
    sim::ClearCalls();
    host::CallResult r = h().Call(display, "CreateImageForRect", {Rect(0, 0, w, hgt)});
    // A size that is refused gives nil quietly: unlike a nil rectangle, it raises no exception.
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.value.IsNil());
    EXPECT_TRUE(sim::CallsTo("CGDisplayCreateImageForRect").empty());
  }
}

// The object holds the only reference to the image; the rectangle reaches Quartz narrowed,
// and Quartz images the whole points that cover it.
TEST_F(AttributesTest, ImagesAreHeldByTheirObjectAlone) {
  Load();
  const sim::Display first = sim::GetWorld().displays.at(0);  // a copy: a turn replaces the world
  const sim::Mode& mode = first.modes[first.currentMode];
  Value display = First();

  Value whole = Call(display, "CreateImage");
  ASSERT_FALSE(whole.IsNil());
  EXPECT_TRUE(h().IsA(whole.object(), "CGImageQVJ"));
  // The first 32-bit word of the instance is the image reference itself, read here without
  // retaining it, so the count below is the object's own.
  auto image = reinterpret_cast<CGImageRef>(static_cast<uintptr_t>(Word(whole, 0)));
  EXPECT_EQ(CFGetRetainCount(image), 1);
  // Images are measured in pixels and bounds in points, so the mode's pixelWidth is the right
  // measure and its width is not.
  EXPECT_EQ(CGImageGetWidth(image), mode.pixelWidth);

  sim::ClearCalls();
  Value part = Call(display, "CreateImageForRect", {Rect(0.1, 2.5, 100, 50)});
  ASSERT_FALSE(part.IsNil());
  EXPECT_EQ(OnlyCall("CGDisplayCreateImageForRect"),
            (std::vector<sim::LogValue>{uint64_t{first.id}, 0.1f, 2.5f, 100.0f, 50.0f}));
  auto piece = reinterpret_cast<CGImageRef>(static_cast<uintptr_t>(Word(part, 0)));
  EXPECT_EQ(CFGetRetainCount(piece), 1);
  // x runs from 0.1 to 100.1 and so covers 0 to 101, which is 101 points; y runs from 2.5 to 52.5
  // and covers 2 to 53, which is 51. The factor pixelWidth / width turns points into pixels,
  // multiplying first to keep integer division exact.
  EXPECT_EQ(CGImageGetWidth(piece), 101u * mode.pixelWidth / mode.width) << "x from 0 to 101";
  EXPECT_EQ(CGImageGetHeight(piece), 51u * mode.pixelHeight / mode.height) << "y from 2 to 53";

  // Smaller than a point, yet a point's worth of image.
  Value speck = Call(display, "CreateImageForRect", {Rect(1.2, 1.2, 0.1, 0.1)});
  // The rectangle runs from 1.2 to 1.3 on both axes and so covers the single point from 1 to 2.
  ASSERT_FALSE(speck.IsNil());
  auto dot = reinterpret_cast<CGImageRef>(static_cast<uintptr_t>(Word(speck, 0)));
  EXPECT_EQ(CGImageGetWidth(dot), mode.pixelWidth / mode.width);
  EXPECT_EQ(CGImageGetHeight(dot), mode.pixelHeight / mode.height);
  // Dropped before the count is taken, so that the difference of 2 below stands for the other two
  // images alone.
  speck = Value();

  const long live = sim::LiveObjects();
  whole = Value();
  part = Value();
  EXPECT_EQ(sim::LiveObjects(), live - 2) << "dropping the objects frees the images";
}

// Covers three separate ways to end with nil: Quartz makes no image, the host cannot make the
// object, or the image class does not exist.
TEST_F(AttributesTest, ImageFailuresGiveNilAndKeepNothing) {
  Load();
  sim::FailCall("CGDisplayCreateImage");
  EXPECT_TRUE(Call(First(), "CreateImage").IsNil());
  // The injected failure has to go before the next part, which needs the image to be made.
  sim::ClearFailures();
  CheckAndEndHost();  // each host's leaks are checked before the next one

  Load({}, {"PluginNewInstance"});  // the image is made, then given up again
  sim::ClearCalls();
  EXPECT_TRUE(Call(First(), "CreateImage").IsNil());
  // Shows that the image really was created, so the leak check that follows covers releasing it
  // when no object can take it over.
  EXPECT_EQ(sim::CallsTo("CGDisplayCreateImage").size(), 1u);
  CheckAndEndHost();

  std::vector<REALclassDefinition> none;
  LoadWithStandIns(none);  // no CGImageQVJ at all
  EXPECT_TRUE(Call(First(), "CreateImage").IsNil());
}

TEST_F(AttributesTest, ColorSpaceAndContextWrapTheirValues) {
  Load();
  const CGDirectDisplayID id = sim::GetWorld().displays.at(0).id;
  Value display = First();

  Value space = Call(display, "ColorSpace");
  ASSERT_FALSE(space.IsNil());
  EXPECT_TRUE(h().IsA(space.object(), "CGColorSpaceQVJ"));
  // The word at byte 8 marks the instance as a wrapper whose first word holds a CoreFoundation
  // reference.
  EXPECT_EQ(Word(space, 8), kTag);
  auto spaceRef = reinterpret_cast<CFTypeRef>(static_cast<uintptr_t>(Word(space, 0)));
  EXPECT_EQ(CFGetTypeID(spaceRef), CGColorSpaceGetTypeID());
  // ColorSpace uses a Copy function, which hands over a reference. The wrapper takes its own, so
  // the plug-in must release the one it was given; otherwise the count would be 2.
  EXPECT_EQ(CFGetRetainCount(spaceRef), 1) << "the copy's reference was given up";

  EXPECT_TRUE(Call(display, "DrawingContext").IsNil()) << "not captured: no context";
  ASSERT_EQ(CGDisplayCapture(id), kCGErrorSuccess);
  Value context = Call(display, "DrawingContext");
  ASSERT_FALSE(context.IsNil());
  EXPECT_TRUE(h().IsA(context.object(), "CGContextQVJ"));
  EXPECT_EQ(Word(context, 8), kTag);
  auto contextRef = reinterpret_cast<CGContextRef>(static_cast<uintptr_t>(Word(context, 0)));
  EXPECT_EQ(contextRef, CGDisplayGetDrawingContext(id));
  // A Get function hands over no reference, so here the wrapper's retain comes on top of Quartz's
  // own.
  EXPECT_EQ(CFGetRetainCount(contextRef), 2) << "Quartz's own and the object's";
  // The wrapper goes while the display is still captured, so the context still exists when its
  // count is read again.
  context = Value();
  EXPECT_EQ(CFGetRetainCount(CGDisplayGetDrawingContext(id)), 1);
  CGDisplayRelease(id);

  sim::FailCall("CGDisplayCopyColorSpace");
  EXPECT_TRUE(Call(display, "ColorSpace").IsNil());
}

TEST_F(AttributesTest, WrappersFallBackToCFObjectAndRefuseATaglessOne) {
  // Static, because the host is given the address of the definition and may still use it after the
  // test body has returned.
  static std::vector<REALclassDefinition> tagged = {StandInWrapper("CFObjectQVJ", true)};
  LoadWithStandIns(tagged);
  const CGDirectDisplayID id = sim::GetWorld().displays.at(0).id;
  Value display = First();
  Value space = Call(display, "ColorSpace");
  ASSERT_FALSE(space.IsNil());
  // With no CGColorSpaceQVJ or CGContextQVJ registered, the general class takes their place and
  // holds the same reference in its first word.
  EXPECT_TRUE(h().IsA(space.object(), "CFObjectQVJ"));
  EXPECT_EQ(CFGetTypeID(reinterpret_cast<CFTypeRef>(static_cast<uintptr_t>(Word(space, 0)))),
            CGColorSpaceGetTypeID());
  ASSERT_EQ(CGDisplayCapture(id), kCGErrorSuccess);
  Value context = Call(display, "DrawingContext");
  ASSERT_FALSE(context.IsNil());
  EXPECT_TRUE(h().IsA(context.object(), "CFObjectQVJ"));
  EXPECT_EQ(Word(context, 0),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CGDisplayGetDrawingContext(id))));
  // The wrappers and the display object belong to this host, so they are dropped before it is
  // checked and ended.
  space = Value();
  context = Value();
  display = Value();
  CGDisplayRelease(id);
  CheckAndEndHost();

  // A class whose instances lack the tag is no wrapper: nil, and the copy is still given up.
  static std::vector<REALclassDefinition> tagless = {StandInWrapper("CGColorSpaceQVJ", false),
                                                     StandInWrapper("CGContextQVJ", false)};
  LoadWithStandIns(tagless);
  EXPECT_TRUE(Call(First(), "ColorSpace").IsNil());
  // The ID from the first half is still good, because it belongs to the simulated world and not to
  // the host that was replaced. Capturing first makes sure a context exists, so nil can only come
  // from the refused wrapper.
  ASSERT_EQ(CGDisplayCapture(id), kCGErrorSuccess);
  EXPECT_TRUE(Call(First(), "DrawingContext").IsNil());
  CGDisplayRelease(id);
}

}  // namespace
}  // namespace qvj::test
