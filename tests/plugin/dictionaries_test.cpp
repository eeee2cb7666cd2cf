// The information dictionary, the mode dictionaries and their key constants on CGDisplayQVJ.
#include <IOKit/graphics/IOGraphicsLib.h>
#include <IOKit/graphics/IOGraphicsTypes.h>

#include <cstring>

#include "support_values.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// Compares the dictionaries that CGDisplayQVJ hands to script code with those the simulated Quartz
// and I/O Kit calls return, and sends one back through SwitchToMode. The fixture adds ways to
// obtain a display and ExpectSame, which walks a Quartz dictionary and checks the host Dictionary
// pair by pair. Each test calls Load() before it uses the host. The shared state is the simulated
// world: tests change its modes and flags, make calls fail with sim::FailCall, and then read the
// call log and the host's log of method loads to see how a result came about.
class DictionariesTest : public ValuesTest {
 protected:
  // Index 1 of the online list is the display that tests also reach as
  // sim::GetWorld().displays.at(1), so a change made there shows in this object.
  Value SecondDisplay() {
    Value list = Shared("GetOnlineDisplayList");
    return h().ArrayElement(list, 1);
  }
  // Makes a display object for any ID, including one no display has, such as the 12345 used below,
  // without going through the class's shared methods.
  Value DisplayWithID(uint32_t id) {
    Value display = h().NewInstance("CGDisplayQVJ");
    // Relies on the display ID being the first four bytes of the instance data. If the plug-in's
    // instance layout changes, this write must change with it.
    std::memcpy(host::Host::InstanceData(display.object()), &id, sizeof id);
    return display;
  }
  // Every pair of Quartz's dictionary is in the host Dictionary, with an equal value.
  void ExpectSame(CFDictionaryRef quartz, const Value& dictionary) {
    // An ASSERT here returns only from ExpectSame; the calling test records the failure and
    // carries on.
    ASSERT_FALSE(dictionary.IsNil());
    // Equal counts, together with the lookup of each Quartz key below, rule out extra keys in the
    // host Dictionary.
    EXPECT_EQ(Count(dictionary), CFDictionaryGetCount(quartz));
    CFIndex n = CFDictionaryGetCount(quartz);
    std::vector<const void*> keys(n), values(n);
    CFDictionaryGetKeysAndValues(quartz, keys.data(), values.data());
    for (CFIndex i = 0; i < n; ++i) {
      char key[256];
      CFStringGetCString(static_cast<CFStringRef>(keys[i]), key, sizeof key, kCFStringEncodingUTF8);
      SCOPED_TRACE(key);
      Value v = h().Unbox(Item(dictionary, key));
      // CFBoolean is a type of its own, not a CFNumber, so it is sorted out first. Any value that
      // is neither stops the comparison at the type assertion, so this helper suits flat mode
      // dictionaries, not the nested one that Info returns.
      if (CFGetTypeID(values[i]) == CFBooleanGetTypeID()) {
        EXPECT_EQ(v.AsBool(), CFBooleanGetValue(static_cast<CFBooleanRef>(values[i])) != 0);
      } else {
        double d = 0;
        ASSERT_EQ(CFGetTypeID(values[i]), CFNumberGetTypeID());
        // Reading as double covers integer and floating-point numbers alike, and 32-bit integers
        // convert exactly, so the equality test needs no tolerance.
        CFNumberGetValue(static_cast<CFNumberRef>(values[i]), kCFNumberDoubleType, &d);
        EXPECT_EQ(v.AsDouble(), d);
      }
    }
  }
};

TEST_F(DictionariesTest, ModeKeyConstantsFollowTheCaptureOptions) {
  Load();
  // The order of the rows matters: row i is compared with the i-th constant of the class's last
  // block, so a new key goes in the same position here as in the class.
  const std::pair<const char*, const char*> keys[] = {
      {"kCGDisplayWidth", "Width"},
      {"kCGDisplayHeight", "Height"},
      {"kCGDisplayMode", "Mode"},
      {"kCGDisplayBitsPerPixel", "BitsPerPixel"},
      {"kCGDisplayBitsPerSample", "BitsPerSample"},
      {"kCGDisplaySamplesPerPixel", "SamplesPerPixel"},
      {"kCGDisplayRefreshRate", "RefreshRate"},
      {"kCGDisplayModeUsableForDesktopGUI", "UsableForDesktopGUI"},
      {"kCGDisplayIOFlags", "IOFlags"},
      {"kCGDisplayBytesPerRow", "kCGDisplayBytesPerRow"},
      {"kCGIODisplayModeID", "IODisplayModeID"},
      {"kCGDisplayModeIsSafeForHardware", "kCGDisplayModeIsSafeForHardware"},
      {"kCGDisplayModeIsInterlaced", "kCGDisplayModeIsInterlaced"},
      {"kCGDisplayModeIsStretched", "kCGDisplayModeIsStretched"},
      {"kCGDisplayModeIsTelevisionOutput", "kCGDisplayModeIsTelevisionOutput"},
  };
  // The four optional keys appear only for a mode whose flags say they apply.
  sim::Display& main = sim::GetWorld().displays.at(0);
  // Set before the loop, because the loop asks Quartz for the current mode and expects all the
  // keys in it, the optional ones included. The |= keeps the mode's other flags.
  main.modes[main.currentMode].ioFlags |= kDisplayModeSafeFlag | kDisplayModeInterlacedFlag |
                                          kDisplayModeStretchedFlag | kDisplayModeTelevisionFlag;
  const std::vector<host::ConstantInfo>& constants = h().FindClass("CGDisplayQVJ")->constants;
  ASSERT_GE(constants.size(), std::size(keys));
  // The mode keys must be the last constants of the class. With 15 rows and, say, 17 constants,
  // first is 2. The assertion above keeps this unsigned subtraction from wrapping around.
  size_t first = constants.size() - std::size(keys);  // after the capture options
  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i].first);
    EXPECT_EQ(constants[first + i].declaration, std::string(keys[i].first) + " = \"" + keys[i].second + "\"");
    std::optional<Value> value = h().Constant("CGDisplayQVJ", keys[i].first);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->AsString(), keys[i].second);
    // Quartz's own keys are spelled the same.
    EXPECT_TRUE(CFDictionaryContainsKey(CGDisplayCurrentMode(CGMainDisplayID()),
                                        CFHolder(Str(keys[i].second)).get()));
  }
}

TEST_F(DictionariesTest, CurrentModeIsQuartzsDictionary) {
  Load();
  CFDictionaryRef quartz = CGDisplayCurrentMode(CGMainDisplayID());
  // Baseline for the check after the call: a higher count then would mean a leaked reference, a
  // lower one a release of something the plug-in does not own.
  CFIndex retained = CFGetRetainCount(quartz);
  // The log of method loads keeps growing, so its present size marks where this call's entries
  // begin.
  size_t from = h().MethodLoads().size();
  Value mode = Call(Main(), "CurrentMode");
  ExpectSame(quartz, mode);
  const sim::Display& main = sim::GetWorld().displays.at(0);
  // Checks against the simulated world directly, so the test does not rest only on two
  // dictionaries agreeing with each other.
  EXPECT_EQ(h().Unbox(Item(mode, "Width")).AsInt(), static_cast<int32_t>(main.modes[main.currentMode].width));
  EXPECT_EQ(h().Unbox(Item(mode, "Height")).AsInt(),
            static_cast<int32_t>(main.modes[main.currentMode].height));
  EXPECT_EQ(DictionaryMethodLoads(from), 3u) << "once per walk, not once per pair";
  EXPECT_EQ(CFGetRetainCount(quartz), retained) << "Quartz keeps its dictionary";
  // The walk left the cache empty: handing the same Dictionary back loads its methods anew.
  from = h().MethodLoads().size();
  EXPECT_EQ(Call(Main(), "SwitchToMode", {mode}).AsInt(), kCGErrorSuccess);
  EXPECT_EQ(DictionaryMethodLoads(from), 3u);

  // A null from Quartz becomes nil here, whereas AvailableModes below answers the same failure
  // with an empty array.
  sim::FailCall("CGDisplayCurrentMode");
  EXPECT_TRUE(Call(Main(), "CurrentMode").IsNil());
}

// The optional keys are in a mode Dictionary only when they apply, and then hold True: script
// code must ask HasKey first, as on a Mac.
TEST_F(DictionariesTest, OptionalModeKeysAreThereOnlyWhenTheyApply) {
  const std::pair<const char*, uint32_t> optional[] = {
      {"kCGDisplayModeIsSafeForHardware", kDisplayModeSafeFlag},
      {"kCGDisplayModeIsInterlaced", kDisplayModeInterlacedFlag},
      {"kCGDisplayModeIsStretched", kDisplayModeStretchedFlag},
      {"kCGDisplayModeIsTelevisionOutput", kDisplayModeTelevisionFlag},
  };
  Load();
  sim::Display& main = sim::GetWorld().displays.at(0);
  for (const auto& [key, flag] : optional) {
    SCOPED_TRACE(key);
    // Plain assignment, not |=, so that exactly one optional flag is set in each round and none is
    // left over from the round before.
    main.modes[main.currentMode].ioFlags = kDisplayModeValidFlag | flag;
    Value mode = Call(Main(), "CurrentMode");
    ASSERT_FALSE(mode.IsNil());
    // Eleven keys that are present in any case plus the one optional key; with no optional flag
    // the count is 11, as checked after the loop.
    EXPECT_EQ(Count(mode), 12);
    for (const auto& [other, otherFlag] : optional) {
      Value value = Item(mode, other);
      // Compares pointers, not text. That is enough because both come from the same array, so they
      // are equal only for the same row.
      if (other == key) {
        ASSERT_FALSE(value.IsNil()) << other;
        EXPECT_TRUE(h().Unbox(value).AsBool());
      } else {
        EXPECT_TRUE(value.IsNil()) << other;
      }
    }
  }
  main.modes[main.currentMode].ioFlags = kDisplayModeValidFlag;
  Value plain = Call(Main(), "CurrentMode");
  EXPECT_EQ(Count(plain), 11);
  for (const auto& [key, flag] : optional) EXPECT_TRUE(Item(plain, key).IsNil()) << key;
}

TEST_F(DictionariesTest, AvailableModesAreOneDictionaryEach) {
  Load();
  Value display = SecondDisplay();
  CFArrayRef quartz = CGDisplayAvailableModes(static_cast<CGDirectDisplayID>(Handle(display)));
  size_t from = h().MethodLoads().size();
  Value modes = Call(display, "AvailableModes");
  // UBound is the last index, so the count is one more, and an empty array has -1. The assertion
  // also keeps the loop from reading past the end of Quartz's array.
  ASSERT_EQ(h().UBound(modes) + 1, CFArrayGetCount(quartz));
  for (int32_t i = 0; i <= h().UBound(modes); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(quartz, i)), h().ArrayElement(modes, i));
  }
  // The cost is three loads for each dictionary built: four modes would make 12, however many
  // pairs each one holds.
  EXPECT_EQ(DictionaryMethodLoads(from), 3u * CFArrayGetCount(quartz));

  // No modes from Quartz: an empty array, not nil.
  for (bool failed : {true, false}) {
    // The two rounds reach the empty result differently: first a real display whose Quartz call
    // fails, then an unknown ID with no failure set.
    if (failed) sim::FailCall("CGDisplayAvailableModes");
    Value none = Call(failed ? display : DisplayWithID(12345), "AvailableModes");
    ASSERT_FALSE(none.IsNil());
    EXPECT_EQ(h().UBound(none), -1);
    sim::ClearFailures();
  }
}

TEST_F(DictionariesTest, InfoIsTheIOKitDictionary) {
  Load();
  const sim::Display& main = sim::GetWorld().displays.at(0);
  Value info = Call(Main(), "Info");
  ASSERT_FALSE(info.IsNil());
  EXPECT_EQ(h().Unbox(Item(info, kDisplayVendorID)).AsInt(), static_cast<int32_t>(main.vendorNumber));
  EXPECT_EQ(h().Unbox(Item(info, kDisplayProductID)).AsInt(), static_cast<int32_t>(main.modelNumber));
  // The product name is itself a dictionary keyed by locale, so Info has to convert nested
  // dictionaries as well as plain values.
  Value names = Item(info, kDisplayProductName);
  ASSERT_TRUE(h().IsA(names.object(), "Dictionary"));
  EXPECT_FALSE(h().Unbox(Item(names, "en_US")).AsString().empty());
  // The EDID is binary data that arrives as a string, so its length is checked in bytes; a basic
  // EDID block has 128.
  Value edid = h().Unbox(Item(info, "IODisplayEDID"));
  EXPECT_EQ(h().StringBytes(edid).size(), 128u);
  EXPECT_EQ(h().StringEncoding(edid), 0xFFFFu);
  auto calls = sim::CallsTo("IODisplayCreateInfoDictionary");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], sim::LogValue(uint64_t{main.servicePort}));
  EXPECT_EQ(calls[0].args[1], sim::LogValue(uint64_t{0})) << "no option bits";
}

// The dictionary the I/O Kit made is the plug-in's to release on every path; the fixture
// sees any that is not.
TEST_F(DictionariesTest, InfoIsNilWithoutDictionaryAndReleasesItsOwn) {
  Load();
  sim::FailCall("IODisplayCreateInfoDictionary");
  EXPECT_TRUE(Call(Main(), "Info").IsNil());
  EXPECT_TRUE(Call(DisplayWithID(12345), "Info").IsNil());
  // Ends the first host and runs its checks before the second Load starts another.
  CheckAndEndHost();

  Load({}, {"PluginNewInstance"});
  sim::ClearCalls();
  // Goes through h().Call to get the whole CallResult, so that a call which succeeded and returned
  // nil can be told from one that failed. The single logged call shows that the I/O Kit dictionary
  // had been created by then, so this path has one to release.
  host::CallResult r = h().Call(DisplayWithID(CGMainDisplayID()), "Info");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.IsNil());
  EXPECT_EQ(sim::CallsTo("IODisplayCreateInfoDictionary").size(), 1u);
}

struct BestCase {
  const char* name;
  bool withRate;
  // Rows with withRate set need the fourth element, because the test reads args[3] for them.
  std::vector<int32_t> args;  // bits per pixel, width, height[, refresh rate]
  // Where Quartz is expected to write the flag, this is the opposite of exactOut, so a lost write
  // shows. Where Quartz answers null the two are equal, so a stray write shows.
  bool exactIn;
  bool failQuartz;
  bool unknownDisplay;
  // Expected: a mode of this width (0: nil), and the flag afterwards.
  int32_t width;
  bool exactOut;
};

// ExactMatch comes back as Quartz left it, in every case: set on a match, cleared on a near
// mode, untouched where Quartz did not write it.
TEST_F(DictionariesTest, BestModesWriteExactMatchBackInEveryCase) {
  const BestCase cases[] = {
      {"exact", false, {32, 1920, 1080}, false, false, false, 1920, true},
      {"near", false, {32, 1000, 700}, true, false, false, 1280, false},
      {"deeper than any mode: the current one", false, {64, 1920, 1080}, true, false, false, 1280, false},
      {"larger than any mode: the current one", false, {32, 4000, 1080}, true, false, false, 1280, false},
      {"Quartz answers null", false, {32, 1920, 1080}, true, true, false, 0, true},
      {"Quartz answers null, flag clear", false, {32, 1920, 1080}, false, true, false, 0, false},
      {"unknown display", false, {32, 1920, 1080}, true, false, true, 0, true},
      {"exact rate", true, {32, 1920, 1080, 50}, false, false, false, 1920, true},
      {"near rate", true, {32, 1920, 1080, 55}, true, false, false, 1920, false},
      {"rate, Quartz answers null", true, {32, 1920, 1080, 60}, true, true, false, 0, true},
  };
  Load();
  // The rows that fall back to the current mode expect width 1280. As the display also has a 1920
  // x 1080 mode, choosing the largest instead would give 1920 and fail.
  sim::GetWorld().displays.at(1).currentMode = 3;  // 1280 x 720, not the largest
  for (const BestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* method = c.withRate ? "BestModeForParametersAndRefreshRate" : "BestModeForParameters";
    const char* quartz =
        c.withRate ? "CGDisplayBestModeForParametersAndRefreshRate" : "CGDisplayBestModeForParameters";
    sim::ClearCalls();
    if (c.failQuartz) sim::FailCall(quartz);
    Value exact = Value::Bool(c.exactIn);
    std::vector<Arg> args;
    for (int32_t a : c.args) args.push_back(Value::Int(a));
    // The flag goes last and by reference; after the call, exact holds whatever the method left in
    // it.
    args.push_back(Arg::ByRef(exact));
    Value display = c.unknownDisplay ? DisplayWithID(12345) : SecondDisplay();
    Value mode = Call(display, method, args);
    // Clears the failure before any assertion can leave the test, and before the next row runs.
    sim::ClearFailures();
    EXPECT_EQ(exact.AsBool(), c.exactOut);
    if (c.width == 0) {
      EXPECT_TRUE(mode.IsNil());
    } else {
      ASSERT_FALSE(mode.IsNil());
      EXPECT_EQ(h().Unbox(Item(mode, "Width")).AsInt(), c.width);
      // Only an exact match promises the requested height; for a near mode the table gives just
      // the width.
      if (c.exactOut) {
        EXPECT_EQ(h().Unbox(Item(mode, "Height")).AsInt(), c.args[2]);
      }
    }
    auto calls = sim::CallsTo(quartz);
    ASSERT_EQ(calls.size(), 1u);
    // Argument 0 of the Quartz call is the display, so the script's arguments are shifted by one:
    // bits per pixel at 1, width at 2, height at 3 and the rate at 4.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[0].args[1 + i], sim::LogValue(uint64_t(c.args[i]))) << i;
    if (c.withRate) {
      // The script passes the rate as an integer but Quartz takes a double, so 50 must be logged
      // as 50.0.
      EXPECT_EQ(calls[0].args[4], sim::LogValue(static_cast<double>(c.args[3])));
    }
  }
}

TEST_F(DictionariesTest, BestModeWithPropertyIsAlwaysNil) {
  Load();
  // Tries both starting values, since a method that wrote a fixed value into the flag would pass
  // with one of them.
  for (bool exactIn : {true, false}) {
    Value exact = Value::Bool(exactIn);
    Value mode = Call(SecondDisplay(), "BestModeForParametersAndRefreshRateWithProperty",
                      {Value::Int(32), Value::Int(1920), Value::Int(1080), Value::Int(60), Value::Str("x"),
                       Arg::ByRef(exact)});
    EXPECT_TRUE(mode.IsNil());
    EXPECT_EQ(exact.AsBool(), exactIn);
  }
  for (const char* f : {"CGDisplayBestModeForParameters", "CGDisplayBestModeForParametersAndRefreshRate"}) {
    EXPECT_TRUE(sim::CallsTo(f).empty()) << f;
  }
}

// A mode Dictionary from AvailableModes goes back to Quartz as a dictionary with the same
// keys, values and number types as Quartz's own, and the display changes to that mode.
TEST_F(DictionariesTest, AvailableModeRoundTripsThroughSwitchToMode) {
  Load();
  Value display = SecondDisplay();
  auto id = static_cast<CGDirectDisplayID>(Handle(display));
  Value modes = Call(display, "AvailableModes");
  ASSERT_GE(h().UBound(modes), 1);
  CFDictionaryRef own = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(CGDisplayAvailableModes(id), 1));

  CFTypeRef seen = nullptr;
  bool equalWhenSeen = false;
  std::vector<std::pair<CFNumberType, CFNumberType>> numberTypes;
  // The comparison happens inside the call, while the dictionary handed over is certain to exist.
  // Afterwards seen is used only as an address and must not be read through.
  sim::SetTraceSink([&](const sim::Call& call) {
    if (call.function != "CGDisplaySwitchToMode") return;
    seen = std::get<const void*>(call.args[1]);
    auto handed = static_cast<CFDictionaryRef>(seen);
    equalWhenSeen = CFEqual(handed, own);
    CFIndex n = CFDictionaryGetCount(own);
    std::vector<const void*> keys(n), values(n);
    CFDictionaryGetKeysAndValues(own, keys.data(), values.data());
    for (CFIndex i = 0; i < n; ++i) {
      const void* theirs = CFDictionaryGetValue(handed, keys[i]);
      // CFNumberGetType is valid only for numbers. A key that is missing or has another type adds
      // no pair, which the count of 10 below would reveal.
      if (CFGetTypeID(values[i]) == CFNumberGetTypeID() && theirs &&
          CFGetTypeID(theirs) == CFNumberGetTypeID()) {
        numberTypes.emplace_back(CFNumberGetType(static_cast<CFNumberRef>(values[i])),
                                 CFNumberGetType(static_cast<CFNumberRef>(theirs)));
      }
    }
  });
  size_t from = h().MethodLoads().size();
  Value result = Call(display, "SwitchToMode", {h().ArrayElement(modes, 1)});
  // The sink refers to local variables, so it must be removed before they go out of scope.
  sim::SetTraceSink(nullptr);
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen, own) << "a new dictionary";
  EXPECT_TRUE(equalWhenSeen);
  EXPECT_EQ(numberTypes.size(), 10u);
  // CFEqual compares numbers by value and can accept different storage types, so the types need
  // this check of their own.
  for (auto& [quartzType, handedType] : numberTypes) EXPECT_EQ(handedType, quartzType);
  EXPECT_EQ(result.AsInt(), kCGErrorSuccess);
  EXPECT_EQ(sim::GetWorld().displays.at(1).currentMode, 1u);
  EXPECT_EQ(DictionaryMethodLoads(from), 3u) << "once per walk, not once per pair";
  ExpectSame(own, Call(display, "CurrentMode"));

  // Quartz's own result code comes back as it is.
  Value changed = h().ArrayElement(modes, 0);
  // A width of 1 matches none of the display's modes, so Quartz itself refuses the dictionary.
  Put(changed, Value::Str("Width"), Value::Int(1));
  EXPECT_EQ(Call(display, "SwitchToMode", {changed}).AsInt(), kCGErrorIllegalArgument);
  sim::FailCall("CGDisplaySwitchToMode", kCGErrorCannotComplete);
  EXPECT_EQ(Call(display, "SwitchToMode", {h().ArrayElement(modes, 0)}).AsInt(), kCGErrorCannotComplete);
  // Neither refused switch may move the display away from mode 1, which the successful one
  // selected.
  EXPECT_EQ(sim::GetWorld().displays.at(1).currentMode, 1u);
}

}  // namespace
}  // namespace qvj::test
