/*
 * Checks how displays are listed, found by point, rectangle or mask, and described by bounds,
 * mirroring and physical size. A test builds a world or edits the current one, queries it through
 * the CG calls, and compares IDs and counts with what was set up. Worlds from MakeWorld number
 * their displays from 1 and lay them in a row, which the expected values rely on. A list's count
 * can exceed its buffer, so results are read up to the count only where the buffer is known to be
 * large enough.
 */
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "fixture.h"

using DisplaysTest = PlatformTest;

namespace {

// Null when no display has the ID. The pointer goes into the live world's own vector, so it must
// not be kept across a SetWorld or a change to the list.
sim::Display* Find(uint32_t id) {
  for (auto& d : sim::GetWorld().displays)
    if (d.id == id) return &d;
  return nullptr;
}

std::vector<CGDirectDisplayID> AtPoint(float x, float y) {
  CGDirectDisplayID ids[8];
  // Starts at a value no query here would return, so a call that failed to write the count would
  // be noticed.
  uint32_t n = 99;
  EXPECT_EQ(CGGetDisplaysWithPoint(CGPointMake(x, y), 8, ids, &n), kCGErrorSuccess);
  // Two pointers select the vector's range constructor. The range is valid while at most 8
  // displays match, because n counts all matches and not those written.
  return {ids, ids + n};
}

}  // namespace

TEST_F(DisplaysTest, ThirtyThreeDisplaysListedUpToTheBuffer) {
  // One display more than the 32 places offered below.
  sim::SetWorld(sim::MakeWorld(33));
  uint32_t n = 0;
  EXPECT_EQ(CGGetOnlineDisplayList(0, nullptr, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 33u);  // no buffer: the whole count, whatever the limit

  // The count is every display that matches, more than the buffer holds; only the buffer's
  // worth is written.
  CGDirectDisplayID ids[33] = {};
  // The array has a 33rd place that the call is not told about; a marker there shows whether it
  // was written.
  ids[32] = 0xDEADBEEF;
  EXPECT_EQ(CGGetOnlineDisplayList(32, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 33u);
  EXPECT_EQ(ids[32], 0xDEADBEEFu) << "wrote past maxDisplays";
  EXPECT_EQ(ids[0], CGMainDisplayID());
  // Runs over the full count, so the marker in the last place is compared too; it differs from the
  // IDs written.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) EXPECT_NE(ids[i], ids[j]);
}

TEST_F(DisplaysTest, MainDisplayComesFirst) {
  auto& w = sim::GetWorld();
  // Changes which display is main without moving any. The list then starts with the main one and
  // goes on in world order: second, first.
  w.mainDisplay = w.displays[1].id;
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  ASSERT_EQ(CGGetActiveDisplayList(8, ids, &n), kCGErrorSuccess);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(ids[0], w.displays[1].id);
  EXPECT_EQ(ids[1], w.displays[0].id);
  EXPECT_EQ(CGMainDisplayID(), w.displays[1].id);
}

// Each display has one state: the first is plain, the second asleep, the third a hardware mirror,
// the fourth offline. Active gives the first alone, online the first three.
TEST_F(DisplaysTest, ActiveLeavesOutSleepersAndHardwareMirrorsOnlineDoesNot) {
  sim::World w = sim::MakeWorld(4);
  w.displays[1].asleep = true;
  w.displays[2].mirrorOf = w.displays[0].id;
  w.displays[2].hardwareMirror = true;
  w.displays[3].online = false;
  sim::SetWorld(w);
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  ASSERT_EQ(CGGetActiveDisplayList(8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n), std::vector<CGDirectDisplayID>{w.displays[0].id});
  ASSERT_EQ(CGGetOnlineDisplayList(8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n),
            (std::vector<CGDirectDisplayID>{w.displays[0].id, w.displays[1].id, w.displays[2].id}));
}

TEST_F(DisplaysTest, APointIsInsideFromTheMinimumUpToButNotIncludingTheMaximum) {
  sim::SetWorld(sim::MakeWorld(2));  // 1024 x 768 each, side by side
  const CGDirectDisplayID a = 1, b = 2;
  // The shared edge at x = 1024 belongs to the right display alone, so no point is counted twice
  // in a row of displays. The far edges, 2048 and 768, belong to none.
  struct Case {
    float x, y;
    std::vector<CGDirectDisplayID> expected;
  } cases[] = {
      {0, 0, {a}},   {1023.5f, 767.5f, {a}}, {1024, 0, {b}}, {2047.9f, 0, {b}},
      {2048, 0, {}}, {-0.01f, 10, {}},       {10, 768, {}},  {10, -1, {}},
  };
  for (auto& c : cases) EXPECT_EQ(AtPoint(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F(DisplaysTest, RectanglesMeetTheDisplaysTheyOverlap) {
  sim::SetWorld(sim::MakeWorld(3));
  // Displays start at x = 0, 1024 and 2048. The first rectangle spans 1000 to 1100 and crosses one
  // edge; the one of width -200 runs from 2100 back to 1900 and crosses another. Touching an edge
  // is not overlap: a start at 1024 leaves out display 1, and a start at y = 768 misses all.
  struct Case {
    CGRect rect;
    std::vector<CGDirectDisplayID> expected;
  } cases[] = {
      {CGRectMake(1000, 10, 100, 10), {1, 2}}, {CGRectMake(1024, 0, 1, 1), {2}},
      {CGRectMake(1024, 0, 0, 0), {}},          // empty
      {CGRectMake(2100, 10, -200, 5), {2, 3}},  // reaching left
      {CGRectMake(0, 768, 3000, 10), {}},
  };
  for (auto& c : cases) {
    CGDirectDisplayID ids[8];
    uint32_t n = 0;
    ASSERT_EQ(CGGetDisplaysWithRect(c.rect, 8, ids, &n), kCGErrorSuccess);
    EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n), c.expected) << c.rect.origin.x;
  }
}

TEST_F(DisplaysTest, OpenGLMaskSelectsByBit) {
  sim::SetWorld(sim::MakeWorld(3));
  CGDirectDisplayID ids[8];
  uint32_t n = 0;
  uint32_t mask = CGDisplayIDToOpenGLDisplayMask(1) | CGDisplayIDToOpenGLDisplayMask(3);
  ASSERT_EQ(CGGetDisplaysWithOpenGLDisplayMask(mask, 8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(std::vector<CGDirectDisplayID>(ids, ids + n), (std::vector<CGDirectDisplayID>{1, 3}));
  // An empty mask is a valid question with no matches, not an error.
  EXPECT_EQ(CGGetDisplaysWithOpenGLDisplayMask(0, 8, ids, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 0u);
}

TEST_F(DisplaysTest, MirroringAnswersTheMasterOrNothing) {
  auto& w = sim::GetWorld();
  const sim::Display* mirror = nullptr;
  // Searches for the mirror instead of fixing its place, so the default world can be rearranged
  // without breaking the test.
  for (auto& d : w.displays)
    if (d.mirrorOf) mirror = &d;
  ASSERT_NE(mirror, nullptr) << "the default world has a mirror set";
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror->id), mirror->mirrorOf);
  EXPECT_EQ(CGDisplayPrimaryDisplay(mirror->id), mirror->mirrorOf);
  // The two calls differ for a display that mirrors nothing: one answers 0, the other the display
  // itself.
  EXPECT_EQ(CGDisplayMirrorsDisplay(mirror->mirrorOf), 0u);
  EXPECT_EQ(CGDisplayPrimaryDisplay(mirror->mirrorOf), mirror->mirrorOf);
  EXPECT_EQ(CGDisplayMirrorsDisplay(CGMainDisplayID()), 0u);
  EXPECT_EQ(CGDisplayPrimaryDisplay(CGMainDisplayID()), CGMainDisplayID());
  EXPECT_TRUE(CGDisplayIsInHWMirrorSet(mirror->mirrorOf));
  EXPECT_FALSE(CGDisplayIsActive(mirror->id));
}

TEST_F(DisplaysTest, BoundsAreTheCurrentModeAtTheOrigin) {
  auto& d = sim::GetWorld().displays[1];
  // An index into modes, set directly. Bounds and pixel sizes are expected to follow it with no
  // further call.
  d.currentMode = 1;
  CGRect b = CGDisplayBounds(d.id);
  EXPECT_EQ(b.origin.x, static_cast<float>(d.x));
  EXPECT_EQ(b.origin.y, static_cast<float>(d.y));
  EXPECT_EQ(b.size.width, static_cast<float>(d.modes[1].width));
  EXPECT_EQ(b.size.height, static_cast<float>(d.modes[1].height));
  EXPECT_EQ(CGDisplayPixelsWide(d.id), d.modes[1].width);
  EXPECT_EQ(CGDisplayPixelsHigh(d.id), d.modes[1].height);
  // An unknown display gives an empty rectangle, as the call has no error code to return.
  CGRect none = CGDisplayBounds(0);
  EXPECT_EQ(none.size.width, 0);
}

TEST_F(DisplaysTest, NoCountPointerIsAnIllegalArgument) {
  CGDirectDisplayID ids[4];
  EXPECT_EQ(CGGetActiveDisplayList(4, ids, nullptr), kCGErrorIllegalArgument);
}

TEST_F(DisplaysTest, DefaultWorldHasAHiDPIMainPanelAndAnExternalToItsRight) {
  auto& w = sim::GetWorld();
  ASSERT_GE(w.displays.size(), 3u);
  auto* main = Find(CGMainDisplayID());
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->builtin);
  EXPECT_EQ(main->x, 0);
  EXPECT_EQ(main->y, 0);
  // Modes not usable for the desktop are exempt from the doubling, so the loop passes over them.
  for (auto& m : main->modes)
    if (m.usableForDesktopGUI) {
      EXPECT_EQ(m.pixelWidth, 2 * m.width);
    }
  auto* right = Find(w.displays[1].id);
  EXPECT_EQ(right->x, CGDisplayBounds(main->id).size.width);
  for (auto& d : w.displays) {
    EXPECT_GE(d.modes.size(), 3u);
    bool unusable = false;
    for (auto& m : d.modes) unusable |= !m.usableForDesktopGUI;
    EXPECT_TRUE(unusable) << d.id;
  }
}

// Every list answers the number of displays that match, whatever the buffer holds; it writes
// no more than maxDisplays IDs, and none with a maxDisplays of 0 or no buffer.
TEST_F(DisplaysTest, EveryListCountsAllThatMatchAndWritesOnlyTheBuffersWorth) {
  sim::World w = sim::MakeWorld(5);  // 1024 x 768 each, in a row
  // IDs 1 to 5 get bits 0 to 4, which together make the 0x1F used in the mask query.
  for (sim::Display& d : w.displays) d.openGLMask = 1u << (d.id - 1);
  sim::SetWorld(w);
  using Query = std::function<CGError(uint32_t, CGDirectDisplayID*, uint32_t*)>;
  const std::pair<const char*, Query> lists[] = {
      {"active",
       [](uint32_t max, CGDirectDisplayID* ids, uint32_t* n) { return CGGetActiveDisplayList(max, ids, n); }},
      {"online",
       [](uint32_t max, CGDirectDisplayID* ids, uint32_t* n) { return CGGetOnlineDisplayList(max, ids, n); }},
      {"rect",
       [](uint32_t max, CGDirectDisplayID* ids, uint32_t* n) {
         return CGGetDisplaysWithRect(CGRectMake(0, 0, 5 * 1024, 10), max, ids, n);
       }},
      {"mask", [](uint32_t max, CGDirectDisplayID* ids,
                  uint32_t* n) { return CGGetDisplaysWithOpenGLDisplayMask(0x1F, max, ids, n); }},
  };
  for (const auto& [name, query] : lists) {
    SCOPED_TRACE(name);
    for (uint32_t max : {0u, 1u, 3u, 5u, 8u}) {
      SCOPED_TRACE(max);
      CGDirectDisplayID ids[9];
      // Nine places against a largest maxDisplays of 8, so there is a marker beyond the end even
      // in the largest case.
      std::fill(std::begin(ids), std::end(ids), 0xDEADBEEFu);
      uint32_t n = 99;
      ASSERT_EQ(query(max, ids, &n), kCGErrorSuccess);
      EXPECT_EQ(n, 5u);
      // With a max of 3, places 0 to 2 hold IDs 1 to 3 and the rest keep the marker; with 8, five
      // are written and places 5 to 8 are left alone.
      for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(ids[i], i < std::min(max, 5u) ? i + 1 : 0xDEADBEEFu) << i;
      n = 99;
      ASSERT_EQ(query(max, nullptr, &n), kCGErrorSuccess);
      EXPECT_EQ(n, 5u) << "no buffer: the count alone";
    }
  }

  // A point inside a mirror set is inside every display of the set.
  sim::World mirrored = sim::MakeWorld(1);
  for (uint32_t id = 2; id <= 4; ++id) {
    // A copy, not a reference, because push_back may move the vector's elements. It keeps the
    // original's origin and mode, so all four displays cover the same point.
    sim::Display m = mirrored.displays[0];
    m.id = id;
    m.mirrorOf = 1;
    mirrored.displays.push_back(m);
  }
  sim::SetWorld(mirrored);
  CGDirectDisplayID two[2] = {0, 0};
  uint32_t n = 0;
  ASSERT_EQ(CGGetDisplaysWithPoint(CGPointMake(10, 10), 2, two, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(two[0], 1u);
  EXPECT_EQ(two[1], 2u);
}

TEST_F(DisplaysTest, PhysicalSizeFromTheEDIDOrEstimatedAt72Dpi) {
  sim::World w = sim::MakeWorld(2);
  w.displays[0].widthMM = 331;
  w.displays[0].heightMM = 207;
  w.displays[1].widthMM = w.displays[1].heightMM = 0;  // no size in its EDID
  sim::SetWorld(w);
  CGSize edid = CGDisplayScreenSize(w.displays[0].id);
  EXPECT_EQ(edid.width, 331.0f);
  EXPECT_EQ(edid.height, 207.0f);
  CGRect b = CGDisplayBounds(w.displays[1].id);
  CGSize estimated = CGDisplayScreenSize(w.displays[1].id);
  // 72 dots per inch is 72 / 25.4, about 2.835 per millimetre, so a width of 1024 is estimated at
  // about 361 mm.
  EXPECT_FLOAT_EQ(estimated.width, static_cast<float>(b.size.width / 2.835));
  EXPECT_FLOAT_EQ(estimated.height, static_cast<float>(b.size.height / 2.835));
  EXPECT_GT(estimated.width, 0.0f);
}
