// CGDisplayConfigQVJ through the host: a transaction begun by creating the object, changes
// recorded, completed or cancelled; every Quartz result code in Lasterror.
#include <ApplicationServices/ApplicationServices.h>

#include <utility>
#include <vector>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;
using Event = std::pair<uint32_t, uint32_t>;  // display ID, flags

constexpr const char* kClass = "CGDisplayConfigQVJ";
// Differs from kCGErrorSuccess (0), so a test that first sees Lasterror at 0 can tell "the method
// returned without asking Quartz" from "Quartz agreed".
constexpr int32_t kNoCall = -1;

// The IDs stay 0 until LoadWorld has run, so each test calls it before using them. In between, the
// helpers go through the host as script code would, while the sim functions show what reached
// Quartz and what became of the displays.
class ConfigTest : public PluginTest {
 protected:
  // The default world: a built-in main display, an external one, and a hardware mirror of it.
  uint32_t main_ = 0, external_ = 0, mirror_ = 0;

  // The IDs come from fixed positions in the world, so at least three displays must exist and keep
  // their order; at() throws otherwise. The call log is cleared last, so that counts such as "one
  // begin" start from the test's own actions. A test that needs another system version sets it
  // before calling this.
  void LoadWorld(host::Options options = {}) {
    Load(options);
    main_ = sim::GetWorld().displays.at(0).id;
    external_ = sim::GetWorld().displays.at(1).id;
    mirror_ = sim::GetWorld().displays.at(2).id;
    sim::ClearCalls();
  }

  // A begin that Quartz refuses does not make New fail; it shows up in Lasterror instead. EXPECT
  // is used because the ASSERT macros cannot return from a function that has a result.
  Value NewConfig() {
    host::CallResult r = h().New(kClass);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
  }
  // Writes the ID straight into the first four bytes of the instance data, so the display class
  // must keep its ID at offset 0. Nothing is looked up, so the number need not belong to a display
  // in the world.
  Value Display(uint32_t id) {
    Value display = h().NewInstance("CGDisplayQVJ");
    *reinterpret_cast<uint32_t*>(host::Host::InstanceData(display.object())) = id;
    return display;
  }
  int32_t Lasterror(const Value& config) {
    host::CallResult r = h().Get(config, "Lasterror");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.AsInt();
  }
  // Handle is compared as a 32-bit word. Tests that match it against a logged pointer widen it
  // back through uintptr_t, which works only while the reference fits in 32 bits.
  uint32_t HandleWord(const Value& config) { return static_cast<uint32_t>(Handle(config)); }
  // The configuration reference Quartz received in the last call of `function`.
  const void* LastConfigPassedTo(const char* function) {
    std::vector<sim::Call> calls = sim::CallsTo(function);
    if (calls.empty()) {
      // The pointer 1 returned after this matches neither null nor a real reference, so a test
      // expecting nullptr cannot pass merely because the call never happened.
      ADD_FAILURE() << "no call of " << function;
      return reinterpret_cast<const void*>(1);
    }
    return std::get<const void*>(calls.back().args.at(0));
  }
  int64_t LastResultOf(const char* function) {
    std::vector<sim::Call> calls = sim::CallsTo(function);
    // -12345 is neither a result code used here nor kNoCall, so comparing it with Lasterror fails
    // when the function was never called.
    return calls.empty() ? -12345 : std::get<int64_t>(calls.back().result);
  }
  // Looks the display up anew on each call, so calling it again after Complete shows the changed
  // state. An unknown ID is reported as a failure, and the first display stands in so that the
  // test can go on.
  const sim::Display& D(uint32_t id) {
    for (const sim::Display& d : sim::GetWorld().displays)
      if (d.id == id) return d;
    ADD_FAILURE() << "no display " << id;
    return sim::GetWorld().displays.front();
  }
  // An event object whose handler appends what it hears to `events`.
  Value Listener(std::vector<Event>* events) {
    host::CallResult r = h().New("CGDisplayReconfigurationEventQVJ");
    EXPECT_TRUE(r.ok()) << r.error;
    // The lambda keeps the raw pointer, so the vector must outlive the event object. The tests
    // declare the vector before the listener, and locals are destroyed in reverse order.
    EXPECT_TRUE(h().AddHandler(r.value, "DisplayReconfiguration", [events](const std::vector<Value>& args) {
      events->emplace_back(args.at(0).AsUInt(), args.at(1).AsUInt());
    }));
    return r.value;
  }
};

TEST_F(ConfigTest, ClassLayoutAndConstants) {
  LoadWorld();
  const host::ClassInfo* info = h().FindClass(kClass);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dataSize, 16u);
  EXPECT_EQ(info->flags, 4u);
  ASSERT_EQ(info->properties.size(), 2u);
  EXPECT_EQ(info->properties[0].name, "Handle");
  EXPECT_EQ(info->properties[0].param, 0u);
  EXPECT_EQ(info->properties[1].name, "Lasterror");
  EXPECT_EQ(info->properties[1].param, 4u);
  const char* methods[] = {
      "Mode(display as CGDisplayQVJ, mode as Dictionary)",
      "DisplayMode(display as CGDisplayQVJ, mode as CGDisplayModeQVJ)",
      "StereoOperation(display as CGDisplayQVJ, stereo as Boolean, forceBlueLine as Boolean)",
      "MirrorOfDisplay(display as CGDisplayQVJ, master as CGDisplayQVJ)",
      "Origin(display as CGDisplayQVJ, x as integer, y as integer)",
      "Cancel",
      "Complete(options as integer)"};
  // An ASSERT, because the loop below indexes both lists by the same i and would run past the end
  // of the shorter one.
  ASSERT_EQ(info->methods.size(), std::size(methods));
  for (size_t i = 0; i < std::size(methods); ++i) {
    // Declarations are matched by position and character for character, so reordering methods or
    // renaming a parameter fails here too.
    EXPECT_EQ(info->methods[i].declaration, methods[i]);
    EXPECT_EQ(info->methods[i].flags, 0u);
  }
  ASSERT_EQ(info->sharedMethods.size(), 1u);
  EXPECT_EQ(info->sharedMethods[0].declaration, "RestorePermanentDisplayConfiguration");
  const std::pair<const char*, int32_t> constants[] = {
      {"kCGConfigureForAppOnly", 0}, {"kCGConfigureForSession", 1}, {"kCGConfigurePermanently", 2}};
  ASSERT_EQ(info->constants.size(), std::size(constants));
  for (size_t i = 0; i < std::size(constants); ++i) {
    // The declaration carries the value as text, for example "kCGConfigureForSession = 1"; the
    // next check asks the host for the same constant as a number.
    EXPECT_EQ(info->constants[i].declaration,
              std::string(constants[i].first) + " = " + std::to_string(constants[i].second));
    EXPECT_EQ(h().Constant(kClass, constants[i].first)->AsInt(), constants[i].second);
  }

  Value config = NewConfig();
  // Both properties are read-only to script code: a written Handle would part the object from its
  // transaction, and a written Lasterror would hide Quartz's answer.
  EXPECT_FALSE(h().Set(config, "Handle", Value::Int(0)).ok());
  EXPECT_FALSE(h().Set(config, "Lasterror", Value::Int(5)).ok());
}

TEST_F(ConfigTest, CreatingTheObjectBeginsATransaction) {
  LoadWorld();
  Value config = NewConfig();
  EXPECT_NE(HandleWord(config), 0u);
  EXPECT_EQ(Lasterror(config), 0);
  EXPECT_EQ(sim::CallsTo("CGBeginDisplayConfiguration").size(), 1u);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 1u);

  // Handle is the transaction Quartz knows: recording through it succeeds.
  Call(config, "Origin", {Display(external_), Value::Int(0), Value::Int(900)});
  EXPECT_EQ(LastConfigPassedTo("CGConfigureDisplayOrigin"),
            reinterpret_cast<const void*>(static_cast<uintptr_t>(HandleWord(config))));
  EXPECT_EQ(Lasterror(config), 0);
}

// A failed begin leaves Handle 0 and its code in Lasterror; every method still asks Quartz,
// with a null transaction, and keeps what it answers.
TEST_F(ConfigTest, ABeginThatFailsLeavesNoTransaction) {
  LoadWorld();
  // Must be set up before NewConfig, since the begin happens while the object is being created.
  sim::FailCall("CGBeginDisplayConfiguration", kCGErrorCannotComplete, 1);
  Value config = NewConfig();
  EXPECT_EQ(HandleWord(config), 0u);
  EXPECT_EQ(Lasterror(config), kCGErrorCannotComplete);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  // The display exists and the object is whole, so the null transaction is what Quartz refuses.
  // The code also changes from kCGErrorCannotComplete to kCGErrorIllegalArgument, which shows that
  // the later answer replaces the one from the begin.
  Call(config, "Origin", {Display(external_), Value::Int(0), Value::Int(0)});
  EXPECT_EQ(LastConfigPassedTo("CGConfigureDisplayOrigin"), nullptr);
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
  Call(config, "Complete", {Value::Int(kCGConfigureForSession)});
  EXPECT_EQ(LastConfigPassedTo("CGCompleteDisplayConfiguration"), nullptr);
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
  EXPECT_EQ(HandleWord(config), 0u);
}

TEST_F(ConfigTest, ATransactionChangesModeOriginAndMirrorSetAtOnce) {
  LoadWorld();
  std::vector<Event> heard;
  // Registered before the object exists, so an event sent by the begin or by a recording call
  // would be heard as well.
  Value listener = Listener(&heard);
  Value external = Display(external_);
  Value modes = Call(external, "AllDisplayModes");
  ASSERT_GT(h().UBound(modes), 1);
  Value mode = h().ArrayElement(modes, 1);
  // A copy, so the expected mode does not depend on the world that Complete is about to change.
  // Index 1 must mean the same mode here as in the script array above.
  const sim::Mode wanted = D(external_).modes.at(1);

  Value config = NewConfig();
  Call(config, "DisplayMode", {external, mode});
  EXPECT_EQ(Lasterror(config), 0);
  Call(config, "Origin", {external, Value::Int(-1920), Value::Int(0)});
  // Read after each step, because the next method overwrites it and an earlier refusal would be
  // lost.
  EXPECT_EQ(Lasterror(config), 0);
  Call(config, "MirrorOfDisplay", {Display(mirror_), Display(main_)});
  EXPECT_EQ(Lasterror(config), 0);
  EXPECT_TRUE(heard.empty()) << "nothing changes before Complete";
  EXPECT_EQ(D(external_).currentMode, 0u);

  Call(config, "Complete", {Value::Int(kCGConfigureForSession)});
  EXPECT_EQ(HandleWord(config), 0u);
  EXPECT_EQ(Lasterror(config), 0);
  std::vector<sim::Call> complete = sim::CallsTo("CGCompleteDisplayConfiguration");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].args[1], sim::LogValue(uint64_t{kCGConfigureForSession}));

  const sim::Display& d = D(external_);
  // currentMode is an index into modes, so the mode is identified by its ioModeID rather than by
  // position.
  EXPECT_EQ(d.modes.at(d.currentMode).ioModeID, wanted.ioModeID);
  EXPECT_EQ(d.x, -1920);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(D(mirror_).mirrorOf, main_);
  // The same outcome is asked for through the public Quartz functions, which is how other code
  // would see it.
  CGRect bounds = CGDisplayBounds(external_);
  EXPECT_EQ(bounds.size.width, wanted.width);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), main_);

  // Every online display hears both rounds. The new mirror moves to its master's origin and
  // to a mode that can show the master's desktop.
  EXPECT_EQ(CGDisplayBounds(mirror_).origin.x, 0);
  // Order and number both count: the begin flag for all three displays comes first, then one
  // change event for each. The main display was not altered, so its second event has flags 0. The
  // external one has a new mode and a new origin. The mirror, which had been mirroring the
  // external display, now has the main display as its master.
  const std::vector<Event> expected = {
      {main_, kCGDisplayBeginConfigurationFlag},
      {external_, kCGDisplayBeginConfigurationFlag},
      {mirror_, kCGDisplayBeginConfigurationFlag},
      {main_, 0},
      {external_, kCGDisplaySetModeFlag | kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag},
      {mirror_, kCGDisplayMirrorFlag | kCGDisplayMovedFlag | kCGDisplaySetModeFlag},
  };
  EXPECT_EQ(heard, expected);
}

TEST_F(ConfigTest, AfterCompleteEveryCallPassesANullTransaction) {
  LoadWorld();
  Value config = NewConfig();
  Call(config, "Complete", {Value::Int(kCGConfigureForAppOnly)});
  ASSERT_EQ(Lasterror(config), 0);
  ASSERT_EQ(sim::OpenDisplayConfigurations(), 0u);

  Call(config, "Complete", {Value::Int(kCGConfigureForSession)});
  EXPECT_EQ(LastConfigPassedTo("CGCompleteDisplayConfiguration"), nullptr);
  // The first comparison shows that Lasterror is Quartz's own answer and not a code made up by the
  // plugin; the next one pins down which answer it is.
  EXPECT_EQ(Lasterror(config), LastResultOf("CGCompleteDisplayConfiguration"));
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
  EXPECT_EQ(HandleWord(config), 0u);

  Call(config, "Origin", {Display(external_), Value::Int(1), Value::Int(2)});
  EXPECT_EQ(LastConfigPassedTo("CGConfigureDisplayOrigin"), nullptr);
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
  Call(config, "Cancel");
  EXPECT_EQ(LastConfigPassedTo("CGCancelDisplayConfiguration"), nullptr);
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
}

// Quartz refusing to complete still ends the object's transaction.
TEST_F(ConfigTest, AFailedCompleteClosesTheObjectAllTheSame) {
  LoadWorld();
  Value config = NewConfig();
  sim::FailCall("CGCompleteDisplayConfiguration", kCGErrorCannotComplete, 1);
  Call(config, "Complete", {Value::Int(kCGConfigurePermanently)});
  EXPECT_EQ(HandleWord(config), 0u);
  EXPECT_EQ(Lasterror(config), kCGErrorCannotComplete);
}

TEST_F(ConfigTest, CancelDiscardsTheRecordedChanges) {
  LoadWorld();
  std::vector<Event> heard;
  Value listener = Listener(&heard);
  // A full copy, so it still holds the old origin if the live world changes.
  const sim::World before = sim::GetWorld();
  Value config = NewConfig();
  Call(config, "Origin", {Display(external_), Value::Int(-5000), Value::Int(0)});
  Call(config, "Cancel");
  EXPECT_EQ(HandleWord(config), 0u);
  EXPECT_EQ(Lasterror(config), 0);
  EXPECT_EQ(D(external_).x, before.displays.at(1).x);
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  // The first Cancel set Handle to 0, so this one hands Quartz a null reference and is refused.
  Call(config, "Cancel");
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
  // Beginning, recording and cancelling are all silent; listeners do not even get the begin flag.
  EXPECT_TRUE(heard.empty());
}

TEST_F(ConfigTest, DestroyingAnOpenTransactionCancelsIt) {
  LoadWorld();
  std::vector<Event> heard;
  Value listener = Listener(&heard);
  const sim::World before = sim::GetWorld();
  Value config = NewConfig();
  // Saved now because the object will be gone when the logged reference is checked.
  const uint32_t handle = HandleWord(config);
  Call(config, "Origin", {Display(external_), Value::Int(-5000), Value::Int(0)});
  Call(config, "MirrorOfDisplay", {Display(mirror_), Value::AdoptObject(nullptr)});
  // Drops the last reference to the object, so its destructor runs here and not at the end of the
  // test.
  config = Value();

  std::vector<sim::Call> cancels = sim::CallsTo("CGCancelDisplayConfiguration");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].args[0], sim::LogValue(reinterpret_cast<const void*>(static_cast<uintptr_t>(handle))));
  EXPECT_EQ(cancels[0].result, sim::LogValue(int64_t{kCGErrorSuccess}));
  EXPECT_EQ(sim::OpenDisplayConfigurations(), 0u);
  EXPECT_EQ(D(external_).x, before.displays.at(1).x);
  // The recorded call asked for the mirroring to end, so the mirror still following the external
  // display shows that the change was discarded.
  EXPECT_EQ(D(mirror_).mirrorOf, external_);
  EXPECT_TRUE(heard.empty());

  // A completed one is cancelled with a null reference.
  config = NewConfig();
  Call(config, "Complete", {Value::Int(kCGConfigureForAppOnly)});
  config = Value();
  // The earlier cancel in this test carried a non-zero handle, so a null here can only come from a
  // second cancel, made when the completed object was destroyed.
  EXPECT_EQ(LastConfigPassedTo("CGCancelDisplayConfiguration"), nullptr);
}

TEST_F(ConfigTest, NilDisplaysAndMastersReachQuartzAsDisplayZero) {
  LoadWorld();
  Value config = NewConfig();
  Call(config, "MirrorOfDisplay", {Display(mirror_), Value::AdoptObject(nullptr)});
  std::vector<sim::Call> mirror = sim::CallsTo("CGConfigureDisplayMirrorOfDisplay");
  ASSERT_EQ(mirror.size(), 1u);
  EXPECT_EQ(mirror[0].args[1], sim::LogValue(uint64_t{mirror_}));
  EXPECT_EQ(mirror[0].args[2], sim::LogValue(uint64_t{0}));
  EXPECT_EQ(Lasterror(config), 0) << "master 0 ends the mirroring";

  Call(config, "Origin", {Value::AdoptObject(nullptr), Value::Int(0), Value::Int(0)});
  EXPECT_EQ(sim::CallsTo("CGConfigureDisplayOrigin").at(0).args[1], sim::LogValue(uint64_t{0}));
  // Zero is valid as a master but not as the display to be configured.
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);

  // The refused Origin does not spoil the transaction: the mirroring change recorded before it is
  // still applied.
  Call(config, "Complete", {Value::Int(kCGConfigureForSession)});
  EXPECT_EQ(Lasterror(config), 0);
  EXPECT_EQ(D(mirror_).mirrorOf, 0u);
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror_), 0u);
}

TEST_F(ConfigTest, StereoBooleansAreWidenedToWords) {
  LoadWorld();
  Value config = NewConfig();
  // The two calls use opposite pairs, true/false and then false/true, so swapped arguments or one
  // value used twice would show up.
  Call(config, "StereoOperation", {Display(external_), Value::Bool(true), Value::Bool(false)});
  Call(config, "StereoOperation", {Display(main_), Value::Bool(false), Value::Bool(true)});
  std::vector<sim::Call> calls = sim::CallsTo("CGConfigureDisplayStereoOperation");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[2], sim::LogValue(int64_t{1}));
  EXPECT_EQ(calls[0].args[3], sim::LogValue(int64_t{0}));
  EXPECT_EQ(calls[1].args[2], sim::LogValue(int64_t{0}));
  EXPECT_EQ(calls[1].args[3], sim::LogValue(int64_t{1}));
  EXPECT_EQ(Lasterror(config), 0);
  Call(config, "Complete", {Value::Int(kCGConfigureForAppOnly)});
  EXPECT_TRUE(CGDisplayIsStereo(external_));
  EXPECT_FALSE(CGDisplayIsStereo(main_));
}

TEST_F(ConfigTest, DisplayModeWithANilModePassesANullMode) {
  LoadWorld();
  Value config = NewConfig();
  Call(config, "DisplayMode", {Display(external_), Value::AdoptObject(nullptr)});
  std::vector<sim::Call> calls = sim::CallsTo("CGConfigureDisplayWithDisplayMode");
  ASSERT_EQ(calls.size(), 1u);
  // The cast makes LogValue hold a const void*, the type that a logged pointer argument has; a
  // bare nullptr has a type of its own.
  EXPECT_EQ(calls[0].args[2], sim::LogValue(static_cast<const void*>(nullptr)));
  EXPECT_EQ(calls[0].args[3], sim::LogValue(static_cast<const void*>(nullptr))) << "no options";
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);
}

// Before 10.6 there are no mode objects, and no Quartz call is made for one.
TEST_F(ConfigTest, DisplayModeOnTenFiveMakesNoCall) {
  // Comes before LoadWorld so that the plugin is loaded into a 10.5 system.
  sim::SetSystemVersion(10, 5);
  LoadWorld();
  Value config = NewConfig();
  Call(config, "Origin", {Display(external_), Value::Int(0), Value::Int(900)});
  ASSERT_EQ(Lasterror(config), 0);
  // On the default system the same nil mode does reach Quartz as null, so it is the version, not
  // the nil, that stops the call here.
  Call(config, "DisplayMode", {Display(external_), Value::AdoptObject(nullptr)});
  EXPECT_EQ(Lasterror(config), kNoCall);
  EXPECT_TRUE(sim::CallsTo("CGConfigureDisplayWithDisplayMode").empty());
}

TEST_F(ConfigTest, ModeWithANilDictionaryMakesNoCall) {
  LoadWorld();
  Value config = NewConfig();
  // Leaves a known 0 in Lasterror, so the kNoCall seen below must have been stored by Mode.
  Call(config, "Origin", {Display(external_), Value::Int(0), Value::Int(900)});
  ASSERT_EQ(Lasterror(config), 0);
  // Unlike a nil mode object in DisplayMode, a nil dictionary stops the method before Quartz is
  // asked.
  Call(config, "Mode", {Display(external_), Value::AdoptObject(nullptr)});
  EXPECT_EQ(Lasterror(config), kNoCall);
  EXPECT_TRUE(sim::CallsTo("CGConfigureDisplayMode").empty());
}

// A mode dictionary script code got from AvailableModes goes to Quartz as a CFDictionary of
// its own for the one call; an empty one still reaches Quartz, which refuses it.
TEST_F(ConfigTest, ModeTakesADictionaryFromAvailableModes) {
  LoadWorld();
  Value external = Display(external_);
  Value modes = Call(external, "AvailableModes");
  ASSERT_GT(h().UBound(modes), 3);
  Value third = h().ArrayElement(modes, 3);
  // Counted once the mode arrays exist, so the comparison below shows only what creating the
  // object and calling Mode leave alive.
  const long live = sim::LiveObjects();

  Value config = NewConfig();
  Call(config, "Mode", {external, third});
  EXPECT_EQ(Lasterror(config), 0);
  EXPECT_EQ(sim::LiveObjects(), live) << "the CFDictionary lives for the one call";
  std::vector<sim::Call> calls = sim::CallsTo("CGConfigureDisplayMode");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0],
            sim::LogValue(reinterpret_cast<const void*>(static_cast<uintptr_t>(HandleWord(config)))));
  EXPECT_EQ(calls[0].args[1], sim::LogValue(uint64_t{external_}));

  host::CallResult empty = h().New("Dictionary");
  ASSERT_TRUE(empty.ok()) << empty.error;
  Call(config, "Mode", {external, empty.value});
  EXPECT_EQ(sim::CallsTo("CGConfigureDisplayMode").size(), 2u);
  EXPECT_EQ(Lasterror(config), kCGErrorIllegalArgument);

  Call(config, "Complete", {Value::Int(kCGConfigureForAppOnly)});
  EXPECT_EQ(Lasterror(config), 0);
  // The refused empty dictionary did not replace the mode recorded first: element 3 of
  // AvailableModes is index 3 in the display's own list.
  EXPECT_EQ(D(external_).currentMode, 3u);
}

TEST_F(ConfigTest, RestoringThePermanentConfigurationNeedsNoObject) {
  LoadWorld();
  const sim::World loaded = sim::GetWorld();
  {
    Value config = NewConfig();
    Call(config, "Origin", {Display(external_), Value::Int(-2560), Value::Int(0)});
    // A session change moves the display now but leaves the permanent configuration as it was,
    // which gives the restore something to undo.
    Call(config, "Complete", {Value::Int(kCGConfigureForSession)});
    ASSERT_EQ(Lasterror(config), 0);
  }
  ASSERT_EQ(D(external_).x, -2560);
  std::vector<Event> heard;
  // Created after the move to -2560, so it hears only the events of the restore.
  Value listener = Listener(&heard);
  host::CallResult r = h().CallShared(kClass, "RestorePermanentDisplayConfiguration");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(sim::CallsTo("CGRestorePermanentDisplayConfiguration").size(), 1u);
  EXPECT_EQ(D(external_).x, loaded.displays.at(1).x);
  EXPECT_EQ(D(external_).y, loaded.displays.at(1).y);
  // Only the origin goes back, so there is no mode flag, and the main display again gets flags 0
  // in the second round.
  const std::vector<Event> expected = {
      {main_, kCGDisplayBeginConfigurationFlag},
      {external_, kCGDisplayBeginConfigurationFlag},
      {mirror_, kCGDisplayBeginConfigurationFlag},
      {main_, 0},
      {external_, kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag},
      {mirror_, kCGDisplayMovedFlag},  // a mirror goes where its master goes
  };
  EXPECT_EQ(heard, expected);

  // Completed permanently, the change is what a restore keeps.
  {
    Value config = NewConfig();
    Call(config, "Origin", {Display(external_), Value::Int(-2560), Value::Int(0)});
    // This time the permanent configuration takes the new origin, so the restore below leaves x at
    // -2560 instead of returning it to the loaded value.
    Call(config, "Complete", {Value::Int(kCGConfigurePermanently)});
  }
  ASSERT_TRUE(h().CallShared(kClass, "RestorePermanentDisplayConfiguration").ok());
  EXPECT_EQ(D(external_).x, -2560);
}

}  // namespace
}  // namespace qvj::test
