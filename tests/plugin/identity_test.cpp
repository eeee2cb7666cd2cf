// A display's lasting identity (UUID, DisplayWithUUID) and the HiDPI duplicates of its modes
// (AllDisplayModes(includeDuplicateLowResolution), IsHiDPI), on each system that changes the
// answer and on each host layout.
#include <cctype>

#include "display_test_support.h"

namespace qvj::test {
namespace {

using host::Value;

struct Host {
  const char* label;
  host::Options options;
  bool builtApp;  // the plug-in looks up what ApplicationServices has by name
};
std::vector<Host> Hosts() {
  return {{"version-9 host", HostVersion(2011.4), false},
          {"current host", HostVersion(2013.03), false},
          {"built application", BuiltApp(), true}};
}
constexpr int kMinors[] = {5, 6, 7, 8};

class IdentityTest : public PluginTest {
 protected:
  Value Display(uint32_t id) { return DisplayObject(h(), id); }
  std::string UUIDOf(uint32_t id) {
    for (const sim::Display& d : sim::GetWorld().displays)
      if (d.id == id) return sim::DisplayUUID(d);
    return "";
  }
  Value WithUUID(const std::string& text) { return Shared("DisplayWithUUID", {Value::Str(text)}); }
};

TEST_F(IdentityTest, UUIDAndBackOnEverySystemAndHost) {
  for (const Host& host : Hosts()) {
    for (int minor : kMinors) {
      SCOPED_TRACE(testing::Message() << host.label << ", 10." << minor);
      sim::SetSystemVersion(10, minor);
      Load(host.options);
      const bool present = minor >= 7;
      for (const sim::Display& d : sim::GetWorld().displays) {
        SCOPED_TRACE(d.id);
        sim::ClearCalls();
        Value uuid = Call(Display(d.id), "UUID");
        if (!present) {
          EXPECT_EQ(uuid.AsString(), "");
          EXPECT_TRUE(WithUUID(sim::DisplayUUID(d)).IsNil());
          EXPECT_TRUE(sim::Calls().empty()) << "no ColorSync call where the system has none";
          continue;
        }
        EXPECT_EQ(uuid.AsString(), sim::DisplayUUID(d));
        EXPECT_EQ(OnlyCall("CGDisplayCreateUUIDFromDisplayID")[0], sim::LogValue(uint64_t{d.id}));
        Value back = WithUUID(uuid.AsString());
        ASSERT_FALSE(back.IsNil());
        EXPECT_EQ(Handle(back), d.id);
      }
      CheckAndEndHost();
    }
  }
}

// What Quartz's UUID text looks like, and that each display of the world has its own.
TEST_F(IdentityTest, TheTextIsCFUUIDCreateStringsAndDiffersByDisplay) {
  Load();
  std::set<std::string> seen;
  for (const sim::Display& d : sim::GetWorld().displays) {
    std::string text = Call(Display(d.id), "UUID").AsString();
    ASSERT_EQ(text.size(), 36u) << text;
    for (size_t i = 0; i < text.size(); ++i) {
      bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      EXPECT_TRUE(hyphen ? text[i] == '-'
                         : std::isxdigit(static_cast<unsigned char>(text[i])) &&
                               !std::islower(static_cast<unsigned char>(text[i])))
          << text;
    }
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), sim::GetWorld().displays.size());
}

TEST_F(IdentityTest, DisplayWithUUIDIsNilForTextThatNamesNoAttachedDisplay) {
  sim::GetWorld().displays[2].online = false;
  Load();
  const std::string main = UUIDOf(sim::GetWorld().displays[0].id);
  std::string lower = main;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* label;
    std::string text;
    bool reachesQuartz;  // the text is a UUID, so Quartz is asked
    uint32_t expected;   // 0: Nil
  } cases[] = {
      {"the main display's", main, true, sim::GetWorld().displays[0].id},
      {"in lower case", lower, true, sim::GetWorld().displays[0].id},
      {"an offline display's", UUIDOf(sim::GetWorld().displays[2].id), true, 0},
      {"no display's", "00000000-0000-0000-0000-000000000000", true, 0},
      {"empty", "", false, 0},
      {"in braces", "{" + main + "}", false, 0},
      {"without hyphens",
       main.substr(0, 8) + main.substr(9, 4) + main.substr(14, 4) + main.substr(19, 4) + main.substr(24),
       false, 0},
      {"one digit short", main.substr(0, 35), false, 0},
      {"a letter past F", "G" + main.substr(1), false, 0},
      {"a hyphen moved", main.substr(0, 7) + "-" + main.substr(7, 1) + main.substr(9), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::ClearCalls();
    Value found = WithUUID(c.text);
    EXPECT_EQ(sim::CallsTo("CGDisplayGetDisplayIDFromUUID").size(), c.reachesQuartz ? 1u : 0u);
    if (c.expected == 0) {
      EXPECT_TRUE(found.IsNil());
    } else {
      ASSERT_FALSE(found.IsNil());
      EXPECT_EQ(Handle(found), c.expected);
    }
  }
}

TEST_F(IdentityTest, NullAnswersGiveTheEmptyAnswers) {
  Load();
  const uint32_t main = sim::GetWorld().displays[0].id;
  EXPECT_EQ(Call(Display(0), "UUID").AsString(), "") << "display 0 has no UUID";
  const std::string text = UUIDOf(main);
  for (const char* function : {"CGDisplayCreateUUIDFromDisplayID", "CFUUIDCreateString"}) {
    SCOPED_TRACE(function);
    sim::FailCall(function);
    EXPECT_EQ(Call(Display(main), "UUID").AsString(), "");
    sim::ClearFailures();
  }
  for (const char* function : {"CGDisplayGetDisplayIDFromUUID", "CFUUIDCreateFromString"}) {
    SCOPED_TRACE(function);
    sim::FailCall(function);
    EXPECT_TRUE(WithUUID(text).IsNil());
    sim::ClearFailures();
  }
  EXPECT_FALSE(WithUUID(text).IsNil());
}

// The same display plugged back in under another ID keeps its UUID; one the world names has
// that one instead.
TEST_F(IdentityTest, TheUUIDOutlastsTheDisplayID) {
  Load();
  sim::Display external = sim::GetWorld().displays[1];
  const std::string before = Call(Display(external.id), "UUID").AsString();
  ASSERT_TRUE(sim::RemoveDisplay(external.id));
  EXPECT_TRUE(WithUUID(before).IsNil()) << "unplugged";
  external.id = 0x5A5A0001;
  ASSERT_TRUE(sim::AddDisplay(external));
  EXPECT_EQ(Call(Display(external.id), "UUID").AsString(), before);
  Value back = WithUUID(before);
  ASSERT_FALSE(back.IsNil());
  EXPECT_EQ(Handle(back), 0x5A5A0001u);

  // A different serial number is a different display.
  sim::GetWorld().displays.back().serialNumber += 1;
  EXPECT_NE(Call(Display(external.id), "UUID").AsString(), before);
  sim::GetWorld().displays.back().uuid = "0123ABCD-4567-89EF-0123-456789ABCDEF";
  EXPECT_EQ(Call(Display(external.id), "UUID").AsString(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
}

// ---- The HiDPI duplicates ----

class DuplicatesTest : public IdentityTest {
 protected:
  // The external display gains the HiDPI twin of its 1280 x 720 mode at 60 Hz (four times
  // the pixels), which a Mac from 10.8 lists only when asked.
  void AddTwin() {
    sim::Display& external = sim::GetWorld().displays[1];
    sim::Mode twin = external.modes[3];
    ASSERT_EQ(twin.width, 1280u);
    ASSERT_EQ(twin.pixelWidth, 1280u);
    ASSERT_EQ(twin.refreshRate, 60);
    twin.pixelWidth = 2 * twin.width;
    twin.pixelHeight = 2 * twin.height;
    twin.ioModeID = 8199;
    external.modes.push_back(twin);
  }
  // The I/O mode IDs of a list of modes, in order.
  std::vector<int32_t> IDs(const Value& modes) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i <= h().UBound(modes); ++i)
      ids.push_back(Call(h().ArrayElement(modes, i), "IODisplayModeID").AsInt());
    return ids;
  }
};

TEST_F(DuplicatesTest, ListedWhenAskedWhereTheKeyIsFound) {
  for (const Host& host : Hosts()) {
    for (int minor : kMinors) {
      SCOPED_TRACE(testing::Message() << host.label << ", 10." << minor);
      sim::Reset();
      sim::SetSystemVersion(10, minor);
      AddTwin();
      Load(host.options);
      const sim::Display& external = sim::GetWorld().displays[1];
      std::vector<int32_t> all, plain;
      for (const sim::Mode& m : external.modes) all.push_back(m.ioModeID);
      plain = all;
      plain.pop_back();
      // Before 10.8 every mode is listed; from 10.8 the twin only with the key, which only a
      // built application looks up.
      const bool keyFound = host.builtApp && minor >= 8;
      const std::vector<int32_t> empty;
      const std::vector<int32_t>& asPlain = minor < 6 ? empty : minor < 8 ? all : plain;
      const std::vector<int32_t>& asked = minor < 6 ? empty : keyFound || minor < 8 ? all : plain;

      Value display = Display(external.id);
      sim::ClearCalls();
      EXPECT_EQ(IDs(Call(display, "AllDisplayModes")), asPlain);
      EXPECT_EQ(IDs(Call(display, "AllDisplayModes", {Value::Bool(false)})), asPlain);
      EXPECT_EQ(IDs(Call(display, "AllDisplayModes", {Value::Bool(true)})), asked);
      std::vector<sim::Call> copies = sim::CallsTo("CGDisplayCopyAllDisplayModes");
      ASSERT_EQ(copies.size(), minor < 6 ? 0u : 3u);
      if (minor >= 6) {
        const sim::LogValue none(static_cast<const void*>(nullptr));
        EXPECT_EQ(copies[0].args[1], none);
        EXPECT_EQ(copies[1].args[1], none) << "False asks as the plain form does";
        EXPECT_EQ(copies[2].args[1] != none, keyFound) << "options only with the key";
      }
      display = Value();
      CheckAndEndHost();
    }
  }
}

TEST_F(DuplicatesTest, IsHiDPIWhereThePixelsCanBeRead) {
  for (const Host& host : Hosts()) {
    for (int minor : {6, 7, 8}) {
      SCOPED_TRACE(testing::Message() << host.label << ", 10." << minor);
      sim::Reset();
      sim::SetSystemVersion(10, minor);
      AddTwin();
      Load(host.options);
      const bool pixels = host.builtApp && minor >= 8;
      for (size_t d = 0; d < 2; ++d) {
        const sim::Display& display = sim::GetWorld().displays[d];
        Value modes = Call(Display(display.id), "AllDisplayModes", {Value::Bool(true)});
        // The twin, last of the external display's, is left out where the key is not found.
        const size_t listed = display.modes.size() - (d == 1 && minor >= 8 && !host.builtApp ? 1 : 0);
        ASSERT_EQ(h().UBound(modes), static_cast<int32_t>(listed) - 1);
        for (size_t i = 0; i < listed; ++i) {
          const sim::Mode& m = display.modes[i];
          EXPECT_EQ(Call(h().ArrayElement(modes, static_cast<int32_t>(i)), "IsHiDPI").AsBool(),
                    pixels && m.pixelWidth > m.width)
              << d << ", mode " << i;
        }
      }
      CheckAndEndHost();
    }
  }
}

// A duplicate found with the key is a mode like any other: switched to, it is the current one.
TEST_F(DuplicatesTest, AListedDuplicateCanBeSwitchedTo) {
  sim::SetSystemVersion(10, 8);
  AddTwin();
  Load(BuiltApp());
  Value display = Display(sim::GetWorld().displays[1].id);
  Value modes = Call(display, "AllDisplayModes", {Value::Bool(true)});
  Value twin = h().ArrayElement(modes, h().UBound(modes));
  ASSERT_TRUE(Call(twin, "IsHiDPI").AsBool());
  EXPECT_EQ(Call(display, "SetDisplayMode", {twin}).AsInt(), kCGErrorSuccess);
  Value current = Call(display, "DisplayMode");
  EXPECT_TRUE(Call(current, "IsHiDPI").AsBool());
  EXPECT_EQ(Call(current, "PixelWidth").AsInt(), 2560);
  EXPECT_EQ(Call(current, "Width").AsInt(), 1280);
  // The plain list still leaves it out, current or not.
  EXPECT_EQ(h().UBound(Call(display, "AllDisplayModes")), h().UBound(modes) - 1);
}

// Without the options dictionary nothing is listed, rather than a list without what was asked.
TEST_F(DuplicatesTest, NoOptionsNoList) {
  sim::SetSystemVersion(10, 8);
  AddTwin();
  Load(BuiltApp());
  sim::FailCall("CFDictionaryCreate");
  sim::ClearCalls();
  Value modes = Call(Display(sim::GetWorld().displays[1].id), "AllDisplayModes", {Value::Bool(true)});
  ASSERT_FALSE(modes.IsNil());
  EXPECT_EQ(h().UBound(modes), -1);
  EXPECT_TRUE(sim::CallsTo("CGDisplayCopyAllDisplayModes").empty());
}

}  // namespace
}  // namespace qvj::test
