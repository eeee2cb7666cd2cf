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
      {R"({ "id": 3, "x": 8388608, "y": -0.5, "modes": [ { "width": 800, "height": 600 } ] },
          { "id": 2, "mirrorOf": 3, "y": 0, "modes": [ { "width": 800, "height": 600 } ] })",
       "displays[2].y: a mirror stands at its master's origin (8388608, -0.5), displays[1]"},
      {R"({ "id": 2, "mirrorOf": 3, "modes": [ { "width": 1, "height": 1 } ] },
          { "id": 3, "mirrorOf": 2, "modes": [ { "width": 1, "height": 1 } ] })",
       "displays[1].mirrorOf: the displays it leads to mirror each other round in a loop"},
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
      // A number no double holds is a fault of the text, told like the others.
      {"{\"displays\": [\n  {\"id\": 1, \"x\": 1e400, \"modes\": []}]}",
       "line 2, column 22: number overflow parsing '1e400'"},
      {"", "line 1, column 1: "},
  };
  for (auto& c : cases) {
    sim::World w;
    std::string error;
    EXPECT_FALSE(sim::ParseWorld(c.json, &w, &error)) << c.json;
    EXPECT_EQ(error.substr(0, std::string(c.expected).size()), c.expected) << error;
  }
}

namespace {

// A world of the displays given (each a JSON object without its modes), every display with
// one 800 x 600 mode.
std::string WorldOf(std::initializer_list<const char*> displays) {
  std::string text = R"({"displays": [)";
  const char* comma = "";
  for (const char* d : displays) {
    text += comma + std::string(d) + R"(, "modes": [{"width": 800, "height": 600}]})";
    comma = ", ";
  }
  return text + "]}";
}

}  // namespace

// What no Mac reports is refused, and the error names the place.
TEST_F(WorldTest, FilesRefuseWhatNoMacReports) {
  struct Case {
    std::string json;
    const char* expected;
  } cases[] = {
      {WorldOf({R"({"id": 1, "x": 1e308)"}), "displays[0].x: 1e+308 is outside the global display space"},
      {WorldOf({R"({"id": 1, "y": -8388609)"}), "displays[0].y: -8388609 is outside"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 4294967295, "height": 1}]}]})",
       "displays[0].modes[0].width: 4294967295 is larger than any display"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 8, "height": 65536}]}]})",
       "displays[0].modes[0].height: 65536 is larger than any display"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 8, "height": 8, "pixelWidth": 100000}]}]})",
       "displays[0].modes[0].pixelWidth: 100000 is larger"},
      {WorldOf({R"({"id": 1, "widthMM": -1)"}), "displays[0].widthMM: a physical size cannot be negative"},
      {WorldOf({R"({"id": 1, "heightMM": 1e300)"}), "displays[0].heightMM: 1e+300 mm is larger than any display"},
      {WorldOf({R"({"id": 1, "rotation": 45)"}), "displays[0].rotation: 45 is no quarter turn"},
      {WorldOf({R"({"id": 1, "rotation": 360)"}), "displays[0].rotation: 360 is no quarter turn"},
      {WorldOf({R"({"id": 1, "rotation": -90)"}), "displays[0].rotation: -90 is no quarter turn"},
      {WorldOf({R"({"id": 1, "openGLMask": 3)"}), "displays[0].openGLMask: 3 has several bits set"},
      {WorldOf({R"({"id": 1, "openGLMask": 4)", R"({"id": 2, "x": 800, "openGLMask": 4)"}),
       "displays[1].openGLMask: 4 is the mask of displays[0] too"},
      {WorldOf({R"({"id": 1)", R"({"id": 2, "x": 799, "y": -599)"}), "displays[1]: overlaps displays[0]"},
      {WorldOf({R"({"id": 1)", R"({"id": 2, "x": 900)", R"({"id": 3, "x": 100, "y": 100)"}),
       "displays[2]: overlaps displays[0]"},
      // Turned a quarter, an 800 x 600 panel is 600 wide and 800 high.
      {WorldOf({R"({"id": 1, "rotation": 90)", R"({"id": 2, "x": 300, "y": 600)"}), "displays[1]: overlaps displays[0]"},
      // A mirror shares its master's place and no other.
      {WorldOf({R"({"id": 1)", R"({"id": 2, "x": 800)", R"({"id": 3, "x": 0, "mirrorOf": 2)"}),
       "displays[2].x: a mirror stands at its master's origin (800, 0), displays[1]"},
      {WorldOf({R"({"id": 1, "mirrorOf": 2)", R"({"id": 2, "x": 800, "mirrorOf": 1)"}),
       "displays[0].mirrorOf: the displays it leads to mirror each other round in a loop"},
      {WorldOf({R"({"id": 1, "gamma": [0, 1, 1, 0.5, 0.4, 1, 0, 1, 1])"}),
       "displays[0].gamma: green: the minimum must lie below the maximum"},
      {WorldOf({R"({"id": 1, "gamma": [0, 1, 1, 0, 1, 1, 0, 1, 1e39])"}),
       "displays[0].gamma: blue: the gamma must be a finite number above 0"},
      {R"({"cursorX": 1e20, )" + WorldOf({R"({"id": 1)"}).substr(1), "world.cursorX: 1e+20 is outside"},
      {R"({"permanent": [{"id": 1, "x": -1e10}], )" + WorldOf({R"({"id": 1)"}).substr(1),
       "permanent[0].x: -10000000000.0 is outside"},
  };
  for (const Case& c : cases) {
    sim::World w;
    std::string error;
    EXPECT_FALSE(sim::ParseWorld(c.json, &w, &error)) << c.json;
    EXPECT_EQ(error.substr(0, std::string(c.expected).size()), c.expected) << c.json;
  }
}

// The edges of what a Mac reports load, and displays share their place only where they may.
TEST_F(WorldTest, FilesTakeTheEdgesOfWhatAMacReports) {
  const std::string cases[] = {
      WorldOf({R"({"id": 1, "widthMM": 0, "heightMM": 65535)", R"({"id": 2, "x": 8388608, "y": -8388608)"}),
      R"({"displays": [{"id": 1, "modes": [{"width": 65535, "height": 65535, "pixelWidth": 65535}]}]})",
      WorldOf({R"({"id": 1, "rotation": 270)", R"({"id": 2, "rotation": 180, "x": 600)"}),
      // Edges that touch are no overlap.
      WorldOf({R"({"id": 1)", R"({"id": 2, "x": 800)", R"({"id": 3, "y": -600)"}),
      // A hardware mirror and a software mirror on their master.
      WorldOf({R"({"id": 1)", R"({"id": 2, "mirrorOf": 1, "hardwareMirror": true)", R"({"id": 3, "mirrorOf": 1)"}),
      // Displays that are not active do not hold their place.
      WorldOf({R"({"id": 1)", R"({"id": 2, "asleep": true)", R"({"id": 3, "online": false)"}),
      WorldOf({R"({"id": 1, "gamma": [0, 1, 1e-3, 0.99, 1, 5, 0, 0.01, 1])"}),
  };
  for (const std::string& json : cases) {
    sim::World w;
    std::string error;
    EXPECT_TRUE(sim::ParseWorld(json, &w, &error)) << json << "\n" << error;
  }
}

// Each display has one OpenGL bit of its own; those a file leaves out are given free ones.
TEST_F(WorldTest, OpenGLMasksAreOneBitEach) {
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(WorldOf({R"({"id": 1)", R"({"id": 2, "x": 800, "openGLMask": 1)",
                                       R"({"id": 3, "x": 1600)", R"({"id": 4, "x": 2400, "openGLMask": 4)"}),
                              &w, &error))
      << error;
  std::vector<uint32_t> masks;
  for (const sim::Display& d : w.displays) masks.push_back(d.openGLMask);
  EXPECT_EQ(masks, (std::vector<uint32_t>{2, 1, 8, 4}));
  sim::SetWorld(w);
  for (const sim::Display& d : w.displays) EXPECT_EQ(CGOpenGLDisplayMaskToDisplayID(d.openGLMask), d.id);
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
