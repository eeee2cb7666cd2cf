#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

using WorldTest = PlatformTest;

namespace {

// Leaves out origins, service ports, OpenGL masks, the main display and one pixelHeight, so that
// loading it has to fill them in. currentMode counts from 0: the 1 on display 9 picks its 800 x
// 600 mode.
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
  // The file gives no service ports, so the parser must have handed out two different ones.
  EXPECT_NE(w.displays[0].servicePort, w.displays[1].servicePort);
  // Both masks come from the parser. ANDing two different single bits gives 0, which differs from
  // the first mask; if both displays had been given the same bit, the AND would return that mask
  // and the check would fail.
  EXPECT_NE(w.displays[0].openGLMask & w.displays[1].openGLMask, w.displays[0].openGLMask);
  sim::SetWorld(w);
  // No mainDisplay is named in the text, so this is the default choice: the master 7 and not its
  // mirror 9.
  EXPECT_EQ(CGMainDisplayID(), 7u);
  EXPECT_EQ(CGDisplayMirrorsDisplay(9), 7u);
}

// A mirror stands where its master does: without an origin of its own it takes the master's
// (through a chain of mirrors too), so a point or rectangle finds the whole set; another
// origin, or a chain that comes back to where it began, is refused.
TEST_F(WorldTest, AMirrorStandsAtItsMastersOrigin) {
  // Display 4 mirrors 3, which mirrors 2, so an origin has to travel two steps. Display 3 gives no
  // origin at all; display 4 gives an x that agrees with the master and leaves out y, so each
  // coordinate is taken over by itself.
  const char* chain = R"({ "displays": [
    { "id": 1, "modes": [ { "width": 800, "height": 600 } ] },
    { "id": 2, "x": 800, "y": -40, "modes": [ { "width": 1024, "height": 768 } ] },
    { "id": 3, "mirrorOf": 2, "modes": [ { "width": 1024, "height": 768 } ] },
    { "id": 4, "mirrorOf": 3, "x": 800, "modes": [ { "width": 1024, "height": 768 } ] } ] })";
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(chain, &w, &error)) << error;
  // Indexes 2 and 3 are the displays with the IDs 3 and 4.
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(w.displays[i].x, 800) << i;
    EXPECT_EQ(w.displays[i].y, -40) << i;
  }
  sim::SetWorld(w);
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  // Display 1 covers x from 0 to 800, so x = 900 misses it. Display 2 spans x 800 to 1824 and y
  // -40 to 728, which holds the point, and its two mirrors are found only if they took over that
  // place.
  ASSERT_EQ(CGGetDisplaysWithPoint(CGPointMake(900, 0), 8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n), (std::vector<CGDirectDisplayID>{2, 3, 4}));

  // This display is displays[0] in each refused file below, so a fragment of one object is
  // displays[1] and a fragment of two fills displays[1] and displays[2].
  const std::string one = R"({ "id": 1, "modes": [ { "width": 800, "height": 600 } ] })";
  // A coordinate that is written out counts even when it is 0: in the third row the mirror's "y":
  // 0 clashes with the master's -0.5, while the x it leaves out is simply taken over. In the
  // second row x agrees and y = 5 is the one reported.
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
    // Compares the start of the message alone, so the parser may add detail after it. A message
    // shorter than expected gives a shorter substring and fails without reading past its end.
    EXPECT_EQ(why.substr(0, std::string(expected).size()), expected) << why;
  }
}

// A fault in the values is placed by its path, such as displays[1].modes[0].width, and a fault in
// the JSON text by line and column, both counted from 1. In the second line of the doubled-comma
// row, the two spaces and {"id": 1, fill columns 1 to 11, so the stray comma is column 12. The
// 1e400 row also has an empty mode list, but the text fault wins because the values are looked at
// only once the text parses.
TEST_F(WorldTest, BadFilesNameThePlaceAndTheFault) {
  // Several rows sit just past a limit: 4294967296 is one more than a 32-bit ID can hold, and
  // currentMode 2 is refused where index 0 is the only mode.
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

// What a person who wrote a world file by hand most often meets, told so that the file can be
// mended without guessing: a key given twice (both places named), a misspelt key (the key
// meant), and displays placed with a gap between them.
TEST_F(WorldTest, CommonSlipsInAWorldFileAreToldWithWhatToMend) {
  const std::string mode = R"("modes": [{"width": 800, "height": 600}])";
  struct Case {
    std::string json;
    std::string expected;  // the whole error
  } cases[] = {
      {R"({"displays": [{"id": 1, "id": 2, )" + mode + "}]}",
       "displays[0].id: given twice, at line 1, column 16 and at line 1, column 25"},
      {"{\"mainDisplay\": 1,\n \"displays\": [{\"id\": 1, " + mode + "}],\n \"mainDisplay\": 1}",
       "mainDisplay: given twice, at line 1, column 2 and at line 3, column 2"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 8, "height": 8},
                                          {"width": 8, "height": 8, "width": 9}]}]})",
       "displays[0].modes[1].width: given twice, at line 2, column 44 and at line 2, column 69"},
      // The same key in two objects is no repeat, nor a key's name as a string value.
      {R"({"displays": [{"id": 1, "productName": "id", )" + mode + R"(}, {"id": 1, )" + mode + "}]}",
       "displays[1].id: 1 is the ID of displays[0] too"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 8, "height": 8, "refreshrate": 60}]}]})",
       "displays[0].modes[0].refreshrate: unknown key; did you mean \"refreshRate\"?"},
      {R"({"displays": [{"id": 1, "modes": [{"width": 8, "hieght": 8}]}]})",
       "displays[0].modes[0].hieght: unknown key; did you mean \"height\"?"},
      {R"({"display": [{"id": 1, )" + mode + "}]}", "world.display: unknown key; did you mean \"displays\"?"},
      {R"({"displays": [{"id": 1, "mirorOf": 2, )" + mode + "}]}",
       "displays[0].mirorOf: unknown key; did you mean \"mirrorOf\"?"},
      {R"({"displays": [{"id": 1, "colour": 2, )" + mode + "}]}", "displays[0].colour: unknown key"},
      {R"({"displays": [{"id": 1, )" + mode + R"(}, {"id": 2, "x": 5000, )" + mode + "}]}",
       "displays[1]: stands apart from displays[0] and the displays beside it; active displays lie side by "
       "side, edge to edge, with no gap between them"},
      // Corners that meet are no shared edge.
      {R"({"displays": [{"id": 1, )" + mode + R"(}, {"id": 2, "x": 800, "y": 600, )" + mode + "}]}",
       "displays[1]: stands apart from displays[0] and the displays beside it; active displays lie side by "
       "side, edge to edge, with no gap between them"},
      // A group of two, edge to edge, apart from the first display.
      {R"({"displays": [{"id": 1, )" + mode + R"(}, {"id": 2, "x": 2000, )" + mode +
           R"(}, {"id": 3, "x": 2800, )" + mode + "}]}",
       "displays[1]: stands apart from displays[0] and the displays beside it; active displays lie side by "
       "side, edge to edge, with no gap between them"},
  };
  for (const Case& c : cases) {
    sim::World w;
    std::string error;
    EXPECT_FALSE(sim::ParseWorld(c.json, &w, &error)) << c.json;
    EXPECT_EQ(error, c.expected) << c.json;
  }
  // A file that cannot be read says why, in the system's words.
  const std::string missing = "/nonexistent-folder/world.json";
  std::string error;
  EXPECT_FALSE(sim::LoadWorldFile(missing, &error));
  EXPECT_EQ(error, missing + ": cannot be read: " + std::strerror(ENOENT));
}

namespace {

// A world of the displays given (each a JSON object without its modes), every display with
// one 800 x 600 mode.
std::string WorldOf(std::initializer_list<const char*> displays) {
  std::string text = R"({"displays": [)";
  // Empty for the first display and ", " from then on, so the list has no leading or trailing
  // comma.
  const char* comma = "";
  for (const char* d : displays) {
    // The fragment must come without its closing brace, because the modes and the brace are added
    // here: {"id": 1 becomes {"id": 1, "modes": [...]}. Wrapping d in a std::string is what makes
    // the + join text, since two char pointers cannot be added.
    text += comma + std::string(d) + R"(, "modes": [{"width": 800, "height": 600}]})";
    comma = ", ";
  }
  return text + "]}";
}

}  // namespace

// What no Mac reports is refused, and the error names the place.
TEST_F(WorldTest, FilesRefuseWhatNoMacReports) {
  // The text is a std::string because WorldOf returns a temporary; a char pointer into it would
  // dangle once the row was built. Rows that need another top-level key put it in front and cut
  // WorldOf's opening brace off with substr(1), so that the two halves make one object.
  struct Case {
    std::string json;
    // The overlap rows in numbers: a display at (799, -599) reaches x 1599 and y 1, so it shares a
    // single 1 x 1 corner with the one at the origin. With three displays, the one at (100, 100)
    // ends at x 900, where the second begins, and so hits the first alone. The gamma value 1e39 is
    // finite as a double but above the largest float, about 3.4e38.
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
      {WorldOf({R"({"id": 1, "heightMM": 1e300)"}),
       "displays[0].heightMM: 1e+300 mm is larger than any display"},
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
      {WorldOf({R"({"id": 1, "rotation": 90)", R"({"id": 2, "x": 300, "y": 600)"}),
       "displays[1]: overlaps displays[0]"},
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
      // The farthest origin, on a display asleep (which takes no place beside the others).
      WorldOf({R"({"id": 1, "widthMM": 0, "heightMM": 65535)",
               R"({"id": 2, "x": 8388608, "y": -8388608, "asleep": true)"}),
      R"({"displays": [{"id": 1, "modes": [{"width": 65535, "height": 65535, "pixelWidth": 65535}]}]})",
      WorldOf({R"({"id": 1, "rotation": 270)", R"({"id": 2, "rotation": 180, "x": 600)"}),
      // Edges that touch are no overlap.
      WorldOf({R"({"id": 1)", R"({"id": 2, "x": 800)", R"({"id": 3, "y": -600)"}),
      // A hardware mirror and a software mirror on their master.
      WorldOf({R"({"id": 1)", R"({"id": 2, "mirrorOf": 1, "hardwareMirror": true)",
               R"({"id": 3, "mirrorOf": 1)"}),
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
  // The origins lie 800 apart, one display width, so the four stand side by side and no overlap
  // gets the file refused.
  ASSERT_TRUE(sim::ParseWorld(WorldOf({R"({"id": 1)", R"({"id": 2, "x": 800, "openGLMask": 1)",
                                       R"({"id": 3, "x": 1600)", R"({"id": 4, "x": 2400, "openGLMask": 4)"}),
                              &w, &error))
      << error;
  std::vector<uint32_t> masks;
  for (const sim::Display& d : w.displays) masks.push_back(d.openGLMask);
  // Displays 2 and 4 name the bits 1 and 4. Display 1 comes earlier in the file but must not take
  // 1, so given masks have to be known before free ones are dealt out: it gets 2, and display 3
  // gets the next free bit, 8.
  EXPECT_EQ(masks, (std::vector<uint32_t>{2, 1, 8, 4}));
  sim::SetWorld(w);
  // Looks the display up by its mask; with no bit shared, each mask leads back to its own ID.
  for (const sim::Display& d : w.displays) EXPECT_EQ(CGOpenGLDisplayMaskToDisplayID(d.openGLMask), d.id);
}

TEST_F(WorldTest, TheDefaultWorldIsItsOwnJSON) {
  sim::World parsed;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(sim::DefaultWorldJSON(), &parsed, &error)) << error;
  EXPECT_EQ(parsed.displays.size(), sim::DefaultWorld().displays.size());
  // Compares with the current world and not with DefaultWorld(), so setting another world earlier
  // in this test would change what is being checked.
  EXPECT_EQ(parsed.mainDisplay, sim::GetWorld().mainDisplay);
}

TEST_F(WorldTest, SystemVersionsParseWithinTheRange) {
  // The accepted range is 10.5 to 10.14, tested at both ends and one step outside each. A minor
  // number with no digits or with text after it is refused. In refused rows the 0 is filler, since
  // the outputs are read only on success.
  struct Case {
    const char* text;
    bool ok;
    int minor;
  } cases[] = {{"10.5", true, 5},  {"10.14", true, 14}, {"10.4", false, 0}, {"10.15", false, 0},
               {"11.0", false, 0}, {"10.", false, 0},   {"10.6x", false, 0}};
  for (auto& c : cases) {
    int major = 0, minor = 0;
    EXPECT_EQ(sim::ParseSystemVersion(c.text, &major, &minor), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(minor, c.minor) << c.text;
    }
  }
}

namespace {

// Every key a file may give, none at its default, so a key the writer forgets shows.
const char kEveryKey[] = R"({
  "mainDisplay": 9, "cursorX": 12.5, "cursorY": -3, "cursorHideLevel": 2,
  "mouseDeltaX": -4, "mouseDeltaY": 5, "shieldingWindowLevel": 1000,
  "displays": [
    { "id": 7, "x": -640.25, "y": 0, "online": false, "asleep": true, "builtin": true, "stereo": true,
      "usesOpenGL": false, "alwaysInMirrorSet": true, "unitNumber": 3, "vendorNumber": 1552,
      "modelNumber": 40000, "serialNumber": 77, "openGLMask": 16, "widthMM": 330.5, "heightMM": 206,
      "rotation": 90, "servicePort": 8195, "productName": "Panel", "captured": true,
      "captureOptions": 1, "shieldingWindowID": 12, "gamma": [0.1, 0.9, 1.8, 0, 1, 2.2, 0.05, 0.95, 1],
      "gammaCapacity": 1024, "currentMode": 1,
      "modes": [ { "width": 640, "height": 480 },
                 { "width": 800, "height": 600, "pixelWidth": 1600, "pixelHeight": 1200, "refreshRate": 59.94,
                   "ioFlags": 3, "ioModeID": -2, "pixelEncoding": "--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB",
                   "usableForDesktopGUI": false, "bitsPerPixel": 30, "bitsPerSample": 10, "samplesPerPixel": 4 } ] },
    { "id": 9, "x": 0, "y": 0, "modes": [ { "width": 1024, "height": 768 } ] },
    { "id": 11, "x": 0, "y": 0, "mirrorOf": 9, "hardwareMirror": true, "modes": [ { "width": 1024, "height": 768 } ] }
  ],
  "permanent": [ { "id": 9, "x": 100, "y": -50 }, { "id": 11, "mirrorOf": 0, "x": 1124, "stereo": true } ]
})";

// Returns a value, so it has to use EXPECT_TRUE: gtest's ASSERT macros work only in functions
// returning void. A refused text is therefore recorded as a failure while the caller carries on
// with whatever the parser left in w.
sim::World Loaded(std::string_view text) {
  sim::World w;
  std::string error;
  EXPECT_TRUE(sim::ParseWorld(text, &w, &error)) << error;
  return w;
}

// What a world saved as text loads back as.
sim::World RoundTrip(const sim::World& w) {
  // Starts from a fresh world, so a field that the writer drops comes back at its default and the
  // caller's comparison fails.
  sim::World back;
  std::string error;
  std::string text = sim::WorldJSON(w);
  EXPECT_TRUE(sim::ParseWorld(text, &back, &error)) << error << "\n" << text;
  return back;
}

}  // namespace

TEST_F(WorldTest, AWorldSavedLoadsBackTheSame) {
  // The small file matters for what it leaves out: values the parser filled in must be written so
  // that they load back unchanged. 33 displays are one more than a 32-bit mask has bits, so they
  // cannot all own one, and such a world must survive the trip as well.
  struct Case {
    const char* name;
    sim::World world;
  } cases[] = {
      {"the default world", sim::DefaultWorld()},
      {"a small file", Loaded(kGood)},
      {"every key away from its default", Loaded(kEveryKey)},
      {"33 plain displays", sim::MakeWorld(33)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoundTrip(c.world), c.world) << sim::WorldJSON(c.world);
  }
}

TEST_F(WorldTest, EveryWorldFileOfTheProjectLoadsBackTheSame) {
  int loaded = 0;
  for (const char* folder : {"/tests", "/examples", "/platform/src"}) {
    // Passing an error code makes a folder that cannot be opened yield an empty range, where the
    // other constructor would throw.
    std::error_code ec;
    for (auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(QVJ_SOURCE_DIR) + folder, ec)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      sim::World w;
      std::string error;
      if (!sim::ParseWorld(text.str(), &w, &error)) continue;  // a file made to be refused
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(RoundTrip(w), w);
      ++loaded;
    }
  }
  // Without this floor a wrong source folder would visit no file and the test would pass having
  // checked nothing. Refused files are skipped without a word, so the count is also what notices
  // when too few still load.
  EXPECT_GE(loaded, 2);  // the default world's file and the test worlds at least
}

// The world as a run leaves it: a display plugged in, one asleep, one unplugged, the mode and
// places changed for good, the cursor moved.
TEST_F(WorldTest, AWorldChangedByARunLoadsBackTheSame) {
  sim::SetWorld(Loaded(kGood));
  sim::Display added;
  added.id = 20;
  // At x = -1024 and 1024 wide it ends at x = 0, where display 7 begins, so the two touch without
  // overlapping.
  added.x = -1024;
  added.modes.push_back(
      sim::Mode{.width = 1024, .height = 768, .pixelWidth = 1024, .pixelHeight = 768, .refreshRate = 75});
  ASSERT_TRUE(sim::AddDisplay(added));
  ASSERT_TRUE(sim::SetDisplayAsleep(7, true));
  // Display 9 is the mirror of 7, so taking it away leaves no display mirroring a missing one.
  ASSERT_TRUE(sim::RemoveDisplay(9));
  CGDisplayConfigRef config = nullptr;
  // The configuration reference is valid from Begin to Complete. The new origin is only staged
  // until Complete applies it, and the permanent option stores it in the arrangement that a file
  // can carry.
  ASSERT_EQ(CGBeginDisplayConfiguration(&config), kCGErrorSuccess);
  ASSERT_EQ(CGConfigureDisplayOrigin(config, 20, -2048, 100), kCGErrorSuccess);
  ASSERT_EQ(CGCompleteDisplayConfiguration(config, kCGConfigurePermanently), kCGErrorSuccess);
  sim::GetWorld().cursorX = -2000;
  sim::GetWorld().mouseDeltaY = 3;
  // A file starts a new session, which begins from the permanent arrangement.
  sim::World w = sim::GetWorld();
  // Cleared in the copy alone. The text does not carry the session, so leaving entries here would
  // make the comparison fail.
  w.session.clear();
  EXPECT_EQ(RoundTrip(w), w) << sim::WorldJSON(w);
}

TEST_F(WorldTest, SavingAWorldToAPlaceThatCannotBeWrittenSaysSo) {
  std::string error;
  // The folder does not exist, so the file cannot be created, and the message has to name the path
  // that was tried.
  EXPECT_FALSE(sim::SaveWorldFile("/nonexistent-folder/world.json", &error));
  EXPECT_NE(error.find("/nonexistent-folder/world.json"), std::string::npos) << error;
  // The process ID keeps test runs going on at the same time from writing to one another's file.
  std::string path =
      (std::filesystem::temp_directory_path() / ("saved-world-" + std::to_string(getpid()) + ".json"))
          .string();
  ASSERT_TRUE(sim::SaveWorldFile(path, &error)) << error;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // SaveWorldFile takes no world: it writes the current one, which is why the file is compared
  // with GetWorld().
  EXPECT_EQ(Loaded(text.str()), sim::GetWorld());
  std::filesystem::remove(path);
}

namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check what
// they get before they rely on it.
std::string Document(const char* relative) {
  std::ifstream in(std::string(QVJ_SOURCE_DIR) + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The keys the document's tables list, by section: "display.rotation" for the row of
// `rotation` under "## Displays"; a row may list several keys (`x`, `y`).
std::set<std::string> DocumentedKeys(const std::string& doc) {
  // The whole heading line has to match. Under a heading that is not listed here the prefix
  // becomes empty, and the rows below it are passed over.
  const std::map<std::string, std::string> sections = {{"## Top level", "world."},
                                                       {"## Displays", "display."},
                                                       {"## Modes", "mode."},
                                                       {"## Permanent arrangement", "permanent."}};
  std::set<std::string> keys;
  std::string prefix;
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests whether the line starts with the text. A "### " heading does not
    // match, so a subsection stays in the section around it.
    if (line.rfind("## ", 0) == 0) {
      auto it = sections.find(line);
      prefix = it == sections.end() ? "" : it->second;
    }
    // Table rows count only if their first cell opens with a backtick, which leaves out the title
    // row and the row of dashes.
    if (prefix.empty() || line.rfind("| `", 0) != 0) continue;
    // Takes the first cell without its borders: from "| `x`, `y` | number |" it keeps "`x`, `y`".
    // Key names quoted in later cells are not read.
    std::string cell = line.substr(2, line.find(" |", 2) - 2);
    // Walks the backticks in pairs, so they must be balanced within the cell. For "`x`, `y`" the
    // first pair is at 0 and 2 and gives x; the search goes on from 3, finds the pair at 5 and 7
    // and gives y.
    for (size_t open = cell.find('`'); open != std::string::npos;
         open = cell.find('`', cell.find('`', open + 1) + 1))
      keys.insert(prefix + cell.substr(open + 1, cell.find('`', open + 1) - open - 1));
  }
  return keys;
}

}  // namespace

TEST_F(WorldTest, TheDocumentListsEveryKeyTheParserTakesAndNoOther) {
  const std::string doc = Document("/docs/worlds.md");
  ASSERT_FALSE(doc.empty());
  std::vector<std::string> parsed = sim::WorldFileKeys();
  // The sets keep both lists sorted, as set_difference needs, and drop duplicates.
  std::set<std::string> taken(parsed.begin(), parsed.end());
  EXPECT_GT(taken.size(), 40u);  // the tables were read
  std::set<std::string> documented = DocumentedKeys(doc);
  std::vector<std::string> missing, extra;
  // One difference is taken in each direction, and comparing with an empty vector makes a failure
  // print the keys concerned.
  std::set_difference(taken.begin(), taken.end(), documented.begin(), documented.end(),
                      std::back_inserter(missing));
  std::set_difference(documented.begin(), documented.end(), taken.begin(), taken.end(),
                      std::back_inserter(extra));
  EXPECT_EQ(missing, std::vector<std::string>{}) << "keys the parser takes and the document does not list";
  EXPECT_EQ(extra, std::vector<std::string>{}) << "keys the document lists and the parser refuses";
}

TEST_F(WorldTest, TheDocumentsExampleIsAWorldThatLoads) {
  const std::string doc = Document("/docs/worlds.md");
  size_t start = doc.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  // Skips the 8 characters of the opening fence, its newline included; the example then runs to
  // the next fence.
  start += 8;
  std::string example = doc.substr(start, doc.find("```", start) - start);
  sim::World w = Loaded(example);
  EXPECT_EQ(w.displays.size(), 3u);
  // Every key of the document's tables is in its example, so the example shows them all.
  for (const std::string& key : sim::WorldFileKeys()) {
    // Drops the section, so "display.rotation" is looked for as "rotation" in quotes. The quotes
    // keep a short name such as x from matching inside a longer one. A name used in two sections
    // counts as shown if either has it.
    std::string name = key.substr(key.find('.') + 1);
    EXPECT_NE(example.find("\"" + name + "\""), std::string::npos) << key;
  }
}

// The README shows the embedded default world as it is, not a sketch of it.
TEST_F(WorldTest, TheReadmeShowsTheEmbeddedDefaultWorld) {
  const std::string readme = Document("/README.md");
  const std::string lead = "is the embedded default";
  size_t start = readme.find("```json\n", readme.find(lead));
  ASSERT_NE(readme.find(lead), std::string::npos);
  ASSERT_NE(start, std::string::npos);
  start += 8;
  EXPECT_EQ(readme.substr(start, readme.find("```", start) - start), std::string(sim::DefaultWorldJSON()));
}

// Whether a world of displays that may overlap or stand apart is refused agrees with comparing
// every pair: random layouts on a small grid, with software mirrors (which share their master's place)
// and displays asleep or offline (which take none).
TEST_F(WorldTest, OverlappingAndSeparatedDisplaysAreFoundWhereverTheyLie) {
  std::mt19937 random(27);
  int refused = 0, separated = 0, taken = 0;
  for (int round = 0; round < 400; ++round) {
    struct Placed {
      int x, y, w, h;
      int master;  // index of the set's master
      bool active;
    };
    std::vector<Placed> placed;
    std::string json = R"({"displays": [)";
    const int n = 2 + static_cast<int>(random() % 10);
    for (int i = 0; i < n; ++i) {
      Placed p{static_cast<int>(random() % 8) * 100,
               static_cast<int>(random() % 8) * 100,
               100 * (1 + static_cast<int>(random() % 3)),
               100 * (1 + static_cast<int>(random() % 3)),
               i,
               true};
      const bool mirror = i > 0 && random() % 4 == 0;
      if (mirror) {
        p.master = placed[random() % placed.size()].master;
        p.x = placed[p.master].x;
        p.y = placed[p.master].y;
      }
      const int state = static_cast<int>(random() % 8);  // 0: asleep, 1: offline
      p.active = state > 1;
      placed.push_back(p);
      json += std::string(i ? ", " : "") + R"({"id": )" + std::to_string(i + 1) + R"(, "x": )" +
              std::to_string(p.x) + R"(, "y": )" + std::to_string(p.y) +
              (mirror ? R"(, "mirrorOf": )" + std::to_string(p.master + 1) : "") +
              (state == 0   ? R"(, "asleep": true)"
               : state == 1 ? R"(, "online": false)"
                            : "") +
              R"(, "modes": [{"width": )" + std::to_string(p.w) + R"(, "height": )" + std::to_string(p.h) +
              "}]}";
    }
    json += "]}";
    bool overlap = false;
    for (size_t i = 0; i < placed.size(); ++i)
      for (size_t j = i + 1; j < placed.size(); ++j) {
        const Placed &a = placed[i], &b = placed[j];
        if (a.active && b.active && a.master != b.master && a.x < b.x + b.w && b.x < a.x + a.w &&
            a.y < b.y + b.h && b.y < a.y + a.h)
          overlap = true;
      }
    // The active displays are one group when each is reached from the first through displays
    // that share an edge (a point's length of it at least) or a mirror set.
    auto shared = [](int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0) >= 1; };
    auto joined = [&](const Placed& a, const Placed& b) {
      if (a.master == b.master) return true;
      if (a.x + a.w == b.x || b.x + b.w == a.x) return shared(a.y, a.y + a.h, b.y, b.y + b.h);
      if (a.y + a.h == b.y || b.y + b.h == a.y) return shared(a.x, a.x + a.w, b.x, b.x + b.w);
      return false;
    };
    std::vector<size_t> reached, next;
    for (size_t i = 0; i < placed.size() && reached.empty(); ++i)
      if (placed[i].active) reached.push_back(i);
    for (size_t at = 0; at < reached.size(); ++at)
      for (size_t j = 0; j < placed.size(); ++j)
        if (placed[j].active && std::find(reached.begin(), reached.end(), j) == reached.end() &&
            joined(placed[reached[at]], placed[j]))
          reached.push_back(j);
    size_t active = 0;
    for (const Placed& p : placed) active += p.active;
    const bool apart = reached.size() < active;
    sim::World w;
    std::string error;
    const bool parsed = sim::ParseWorld(json, &w, &error);
    EXPECT_EQ(parsed, !overlap && !apart) << json << "\n" << error;
    if (overlap) {
      EXPECT_NE(error.find("overlaps"), std::string::npos) << json << "\n" << error;
      ++refused;
    } else if (apart) {
      EXPECT_NE(error.find("stands apart from"), std::string::npos) << json << "\n" << error;
      ++separated;
    } else {
      ++taken;
    }
  }
  EXPECT_GT(separated, 40);
  EXPECT_GT(taken, 40);
  EXPECT_GT(refused, 40);
}
