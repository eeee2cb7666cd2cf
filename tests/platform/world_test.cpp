#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

using WorldTest = PlatformTest;

namespace {

const char kGood[] = R"({
  "displays": [
    { "id": 7, "modes": [ { "width": 800, "height": 600 } ] },
    { "id": 9, "mirrorOf": 7, "currentMode": 1,
      "modes": [ { "width": 640, "height": 480 }, { "width": 800, "height": 600, "pixelWidth": 1600 } ] }
  ]
})";

}  // namespace

TEST_F(WorldTest, AGoodFileLoadsWithDefaults) {
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(kGood, &w, &error)) << error;
  ASSERT_EQ(w.displays.size(), 2u);
  EXPECT_EQ(w.displays[1].currentMode, 1u);
  EXPECT_EQ(w.displays[1].modes[1].pixelWidth, 1600u);
  EXPECT_EQ(w.displays[1].modes[1].pixelHeight, 600u);  // defaults to the height
  EXPECT_NE(w.displays[0].servicePort, w.displays[1].servicePort);
  EXPECT_NE(w.displays[0].openGLMask & w.displays[1].openGLMask, w.displays[0].openGLMask);
  sim::SetWorld(w);
  EXPECT_EQ(CGMainDisplayID(), 7u);
  EXPECT_EQ(CGDisplayMirrorsDisplay(9), 7u);
}

// A mirror stands where its master does: without an origin of its own it takes the master's
// (through a chain of mirrors too), so a point or rectangle finds the whole set; another
// origin, or a chain that comes back to where it began, is refused.
TEST_F(WorldTest, AMirrorStandsAtItsMastersOrigin) {
  const char* chain = R"({ "displays": [
    { "id": 1, "modes": [ { "width": 800, "height": 600 } ] },
    { "id": 2, "x": 800, "y": -40, "modes": [ { "width": 1024, "height": 768 } ] },
    { "id": 3, "mirrorOf": 2, "modes": [ { "width": 1024, "height": 768 } ] },
    { "id": 4, "mirrorOf": 3, "x": 800, "modes": [ { "width": 1024, "height": 768 } ] } ] })";
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(chain, &w, &error)) << error;
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(w.displays[i].x, 800) << i;
    EXPECT_EQ(w.displays[i].y, -40) << i;
  }
  sim::SetWorld(w);
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  ASSERT_EQ(CGGetDisplaysWithPoint(CGPointMake(900, 0), 8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n), (std::vector<CGDirectDisplayID>{2, 3, 4}));

  const std::string one = R"({ "id": 1, "modes": [ { "width": 800, "height": 600 } ] })";
  const std::pair<std::string, const char*> bad[] = {
      {R"({ "id": 2, "mirrorOf": 1, "x": 800, "modes": [ { "width": 800, "height": 600 } ] })",
       "displays[1].x: a mirror stands at its master's origin (0, 0), displays[0]"},
      {R"({ "id": 2, "mirrorOf": 1, "x": 0, "y": 5, "modes": [ { "width": 800, "height": 600 } ] })",
       "displays[1].y: a mirror stands at its master's origin (0, 0), displays[0]"},
      {R"({ "id": 2, "mirrorOf": 3, "modes": [ { "width": 1, "height": 1 } ] },
          { "id": 3, "mirrorOf": 2, "modes": [ { "width": 1, "height": 1 } ] })",
       "displays[1].mirrorOf: its chain of mirrors comes back to displays[1]"},
  };
  for (const auto& [displays, expected] : bad) {
    SCOPED_TRACE(expected);
    std::string why;
    EXPECT_FALSE(sim::ParseWorld(R"({ "displays": [ )" + one + ", " + displays + " ] }", &w, &why));
    EXPECT_EQ(why.substr(0, std::string(expected).size()), expected) << why;
  }
}

TEST_F(WorldTest, BadFilesNameThePlaceAndTheFault) {
  struct Case {
    const char* json;
    const char* expected;  // the start of the error
  } cases[] = {
      {R"({"displays": [{"id": 1, "modes": [{"width": 10, "height": 10}]},
                        {"id": 2, "modes": [{"width": "wide", "height": 1}]}]})",
       "displays[1].modes[0].width: expected an integer, got \"wide\""},
      {R"({"displays": [{"id": 1, "modes": [{"width": 10}]}]})", "displays[0].modes[0].height: missing"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 10, "height": 5, "colour": 1}]}]})",
       "displays[0].modes[0].colour: unknown key"},
      {R"({"displays": [{"id": 1, "modes": []}]})", "displays[0].modes: a display needs at least one mode"},
      {R"({"displays": [{"id": 1, "currentMode": 2, "modes": [{"width": 1, "height": 1}]}]})",
       "displays[0].currentMode: 2 is past the last of 1 modes"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 1, "height": 1}]}, {"id": 1, "modes": [{"width": 1, "height": 1}]}]})",
       "displays[1].id: 1 is the ID of displays[0] too"},
      {R"({"displays": [{"id": 1, "mirrorOf": 5, "modes": [{"width": 1, "height": 1}]}]})",
       "displays[0].mirrorOf: no display has the ID 5"},
      {R"({"displays": [{"id": 4294967296, "modes": [{"width": 1, "height": 1}]}]})",
       "displays[0].id: 4294967296 is out of range"},
      {R"({"mainDisplay": 3, "displays": [{"id": 1, "modes": [{"width": 1, "height": 1}]}]})",
       "mainDisplay: no display has the ID 3"},
      {"{\"displays\": [\n  {\"id\": 1,,}\n]}", "line 2, column 12: "},
      {"", "line 1, column 1: "},
  };
  for (auto& c : cases) {
    sim::World w;
    std::string error;
    EXPECT_FALSE(sim::ParseWorld(c.json, &w, &error)) << c.json;
    EXPECT_EQ(error.substr(0, std::string(c.expected).size()), c.expected) << error;
  }
}

TEST_F(WorldTest, TheDefaultWorldIsItsOwnJSON) {
  sim::World parsed;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(sim::DefaultWorldJSON(), &parsed, &error)) << error;
  EXPECT_EQ(parsed.displays.size(), sim::DefaultWorld().displays.size());
  EXPECT_EQ(parsed.mainDisplay, sim::GetWorld().mainDisplay);
}

TEST_F(WorldTest, SystemVersionsParseWithinTheRange) {
  struct Case {
    const char* text;
    bool ok;
    int minor;
  } cases[] = {{"10.5", true, 5}, {"10.14", true, 14}, {"10.4", false, 0}, {"10.15", false, 0},
               {"11.0", false, 0}, {"10.", false, 0},   {"10.6x", false, 0}};
  for (auto& c : cases) {
    int major = 0, minor = 0;
    EXPECT_EQ(sim::ParseSystemVersion(c.text, &major, &minor), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(minor, c.minor) << c.text;
    }
  }
}
