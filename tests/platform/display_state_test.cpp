// The stand-in's display state that script calls change: capture and its drawing context,
// the cursor, gamma, I/O Kit probes, and the world-file keys behind them.
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsTypes.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fixture.h"

using DisplayStateTest = PlatformTest;

namespace {

// Looks the display up in the live world at each call, so a read after a CG call sees what that
// call changed, and a write through the reference sets up the next one. at() throws on a world
// with no displays.
sim::Display& First() { return sim::GetWorld().displays.at(0); }

}  // namespace

// Follows one capture through: no context and no shielding window before it, one of each while it
// holds, neither after the release. The two nullptr checks at the ends show that the context is
// tied to the capture and not to the display.
TEST_F(DisplayStateTest, DrawingContextOnlyWhileCapturedAndOwnedByQuartz) {
  const CGDirectDisplayID id = First().id;
  EXPECT_EQ(CGDisplayGetDrawingContext(id), nullptr);
  ASSERT_EQ(CGDisplayCaptureWithOptions(id, kCGCaptureNoFill), kCGErrorSuccess);
  EXPECT_TRUE(CGDisplayIsCaptured(id));
  // The option word is kept as passed; kCGCaptureNoFill is 1.
  EXPECT_EQ(First().captureOptions, 1u);
  EXPECT_NE(CGShieldingWindowID(id), 0u);

  CGContextRef c = CGDisplayGetDrawingContext(id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CFGetTypeID(c), CGContextGetTypeID());
  EXPECT_EQ(CGDisplayGetDrawingContext(id), c) << "one context for the capture";
  // Two gets have left the count at 1: the getter adds no reference. The capture holds the
  // context, and a caller must not release it.
  EXPECT_EQ(CFGetRetainCount(c), 1);
  // Counted while the context exists, so that live - 1 after the release means exactly one object
  // was freed.
  const long live = sim::LiveObjects();

  ASSERT_EQ(CGDisplayRelease(id), kCGErrorSuccess);
  EXPECT_FALSE(CGDisplayIsCaptured(id));
  EXPECT_EQ(sim::LiveObjects(), live - 1) << "the release gives the context up";
  EXPECT_EQ(CGDisplayGetDrawingContext(id), nullptr);
  EXPECT_EQ(CGShieldingWindowID(id), 0u);
}

TEST_F(DisplayStateTest, CaptureAllTakesOnlineDisplaysAndReleaseAllEvery) {
  sim::World w = sim::MakeWorld(3);
  // The edit is made on the local copy before SetWorld, so the third display is already offline
  // when the capture runs over the world.
  w.displays[2].online = false;
  sim::SetWorld(w);
  ASSERT_EQ(CGCaptureAllDisplays(), kCGErrorSuccess);
  EXPECT_TRUE(CGDisplayIsCaptured(1));
  EXPECT_TRUE(CGDisplayIsCaptured(2));
  EXPECT_FALSE(CGDisplayIsCaptured(3));
  // Each captured display gets a shielding window of its own, not one shared by the whole capture.
  EXPECT_NE(CGShieldingWindowID(1), CGShieldingWindowID(2));
  ASSERT_NE(CGDisplayGetDrawingContext(2), nullptr);
  ASSERT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
  for (CGDirectDisplayID id : {1u, 2u, 3u}) EXPECT_FALSE(CGDisplayIsCaptured(id)) << id;
  // Display ID 0 stands for no display, so capturing it is an argument error.
  EXPECT_EQ(CGDisplayCapture(0), kCGErrorIllegalArgument);
}

TEST_F(DisplayStateTest, CursorHidesAsOftenAsAskedAndMovesInDisplayCoordinates) {
  const sim::Display& second = sim::GetWorld().displays.at(1);
  EXPECT_EQ(CGDisplayHideCursor(second.id), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayHideCursor(second.id), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayShowCursor(second.id), kCGErrorSuccess);
  EXPECT_EQ(sim::GetWorld().cursorHideLevel, 1);
  CGDisplayShowCursor(second.id);
  CGDisplayShowCursor(second.id);
  EXPECT_EQ(sim::GetWorld().cursorHideLevel, 0) << "never below visible";

  ASSERT_EQ(CGDisplayMoveCursorToPoint(second.id, CGPointMake(10.5f, 20)), kCGErrorSuccess);
  EXPECT_EQ(sim::GetWorld().cursorX, second.x + 10.5);
  EXPECT_EQ(sim::GetWorld().cursorY, second.y + 20);

  // A target off the desktop is pinned to its edge, and the world holding the cursor is
  // written in a form that reads back.
  double right = 0, bottom = 0, left = 0, top = 0;
  for (const sim::Display& d : sim::GetWorld().displays) {
    CGRect b = CGDisplayBounds(d.id);
    left = std::min(left, double{b.origin.x});
    top = std::min(top, double{b.origin.y});
    right = std::max(right, double{b.origin.x + b.size.width});
    bottom = std::max(bottom, double{b.origin.y + b.size.height});
  }
  const float kFar = 1e30f, kNaN = std::nanf("");
  const std::pair<float, float> targets[] = {{INFINITY, -INFINITY}, {-INFINITY, INFINITY}, {kNaN, kNaN},
                                             {kNaN, kFar},          {-kFar, kNaN},         {1e9f, 1e9f}};
  for (auto [x, y] : targets) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    ASSERT_EQ(CGDisplayMoveCursorToPoint(second.id, CGPointMake(x, y)), kCGErrorSuccess);
    const sim::World& w = sim::GetWorld();
    uint32_t under = 0;
    EXPECT_EQ(CGGetDisplaysWithPoint(CGPointMake(w.cursorX, w.cursorY), 0, nullptr, &under), kCGErrorSuccess);
    EXPECT_GE(under, 1u) << "on a display: " << w.cursorX << ", " << w.cursorY;
    EXPECT_TRUE(w.cursorX >= left && w.cursorX < right && w.cursorY >= top && w.cursorY < bottom);
    sim::World back;
    std::string error;
    EXPECT_TRUE(sim::ParseWorld(sim::WorldJSON(w), &back, &error)) << error;
    EXPECT_EQ(back.cursorX, w.cursorX);
  }

  sim::GetWorld().mouseDeltaX = -7;
  sim::GetWorld().mouseDeltaY = 3;
  int32_t dx = 0, dy = 0;
  CGGetLastMouseDelta(&dx, &dy);
  EXPECT_EQ(dx, -7);
  EXPECT_EQ(dy, 3);
}

// Each channel is min + (max - min) * x^gamma, with the arguments in the order min, max, gamma for
// red, green and blue. Three entries put x at 0, 1/2 and 1, so red's middle is 0.25 + 0.5 * 0.25 =
// 0.375.
TEST_F(DisplayStateTest, FormulaSamplesAtTheDisplaysCapacity) {
  // Must come before the formula is read back, because the capacity decides how many samples are
  // returned.
  First().gammaCapacity = 3;
  ASSERT_EQ(CGSetDisplayTransferByFormula(First().id, 0.25f, 0.75f, 2, 0, 1, 1, 0.1f, 0.9f, 0.5f),
            kCGErrorSuccess);
  // The buffers have 8 places but n comes back as 3: the answer is as long as the capacity, not
  // padded to the buffer.
  float r[8], g[8], b[8];
  uint32_t n = 0;
  ASSERT_EQ(CGGetDisplayTransferByTable(First().id, 8, r, g, b, &n), kCGErrorSuccess);
  ASSERT_EQ(n, 3u);
  EXPECT_FLOAT_EQ(r[0], 0.25f);
  EXPECT_FLOAT_EQ(r[1], 0.25f + 0.5f * 0.25f);  // (1/2)^2
  EXPECT_FLOAT_EQ(r[2], 0.75f);
  EXPECT_FLOAT_EQ(g[1], 0.5f);
  EXPECT_FLOAT_EQ(b[0], 0.1f);
  EXPECT_FLOAT_EQ(b[1], 0.1f + 0.8f * std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(b[2], 0.9f);
}

// Gamma above 0, minimums in [0, 1), maximums in (0, 1] and below them the minimum, for each
// channel; anything else is kCGErrorRangeCheck and leaves the formula and the tables alone.
TEST_F(DisplayStateTest, FormulasOutOfRangeAreRefusedAndChangeNothing) {
  sim::Display& d = First();
  // An accepted formula empties the tables, so a table is loaded first. With empty tables, a
  // refusal that wrongly cleared them would go unnoticed.
  const float ramp[2] = {0, 1};
  ASSERT_EQ(CGSetDisplayTransferByTable(d.id, 2, ramp, ramp, ramp), kCGErrorSuccess);
  const std::array<float, 9> formula = d.gammaFormula;
  const std::vector<float> table = d.gammaTables[0];
  // NaN compares false with everything, so a check written as "refuse if below the limit" would
  // let it through. The NaN rows need a check that accepts only what is provably in range.
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    std::array<float, 9> values;
  } refused[] = {
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"red gamma 0", {0, 1, 0, 0, 1, 1, 0, 1, 1}},
      {"green gamma negative", {0, 1, 1, 0, 1, -2, 0, 1, 1}},
      {"blue gamma NaN", {0, 1, 1, 0, 1, 1, 0, 1, nan}},
      {"red gamma infinite", {0, 1, inf, 0, 1, 1, 0, 1, 1}},
      {"green minimum below 0", {0, 1, 1, -0.01f, 1, 1, 0, 1, 1}},
      {"blue minimum 1", {0, 1, 1, 0, 1, 1, 1, 1, 1}},
      {"red minimum NaN", {nan, 1, 1, 0, 1, 1, 0, 1, 1}},
      {"green maximum 0", {0, 1, 1, 0, 0, 1, 0, 1, 1}},
      {"blue maximum above 1", {0, 1, 1, 0, 1, 1, 0, 1.01f, 1}},
      {"red inverted", {0.9f, 0.1f, 1, 0, 1, 1, 0, 1, 1}},
      {"blue minimum equal to maximum", {0, 1, 1, 0, 1, 1, 0.5f, 0.5f, 1}},
  };
  // The cases share one display with no reset between them. That works because each refusal must
  // leave the state as it was, which the two comparisons with the saved copies confirm.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const auto& v = c.values;
    EXPECT_EQ(CGSetDisplayTransferByFormula(d.id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]),
              kCGErrorRangeCheck);
    EXPECT_EQ(d.gammaFormula, formula);
    EXPECT_EQ(d.gammaTables[0], table);
  }
  // The ends of each range are taken.
  EXPECT_EQ(CGSetDisplayTransferByFormula(d.id, 0, 1, 1e-6f, 0.99f, 1, 30, 0, 1e-6f, 1), kCGErrorSuccess);
  // The nine values are stored as given, in argument order, with no clamping of the extreme ones.
  EXPECT_EQ(d.gammaFormula, (std::array<float, 9>{0, 1, 1e-6f, 0.99f, 1, 30, 0, 1e-6f, 1}));
  // The accepted formula replaces the ramp loaded at the start; empty tables mean that the formula
  // is what counts.
  EXPECT_TRUE(d.gammaTables[0].empty());
}

// Quartz resamples a table of any length to the entries the hardware holds.
TEST_F(DisplayStateTest, TablesOfAnyLengthAreResampledToTheHardware) {
  sim::Display& d = First();
  // Entries are interpolated linearly with both ends fixed: output i of m reads position i * (n -
  // 1) / (m - 1). Three entries on 5 read 0, 0.5, 1, 1.5 and 2, so {0, 1, 0} becomes {0, 0.5, 1,
  // 0.5, 0}. Five on 3 read 0, 2 and 4. A single entry is repeated throughout.
  struct Case {
    uint32_t capacity;
    std::vector<float> given, held;
  } cases[] = {
      {5, {0, 1, 0}, {0, 0.5f, 1, 0.5f, 0}}, {3, {0.2f, 0.4f, 0.6f, 0.8f, 1}, {0.2f, 0.6f, 1}},
      {4, {0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}}, {4, {0.25f, 0.5f, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}},
      {2, {0, 0.3f, 0.9f, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.given.size() << " entries on " << c.capacity);
    d.gammaCapacity = c.capacity;
    // One table serves all three channels, so looking at a single channel is enough; the float
    // pass looks at the last and the byte pass at the first.
    const float* t = c.given.data();
    ASSERT_EQ(CGSetDisplayTransferByTable(d.id, static_cast<uint32_t>(c.given.size()), t, t, t),
              kCGErrorSuccess);
    // An ASSERT, because the loop after it indexes by the expected length and would run off a
    // shorter table.
    ASSERT_EQ(d.gammaTables[2].size(), c.held.size());
    for (size_t i = 0; i < c.held.size(); ++i) EXPECT_FLOAT_EQ(d.gammaTables[2][i], c.held[i]) << i;
    // Byte samples the same way, over 255.
    std::vector<uint8_t> bytes;
    // Rounding to a byte moves a value by up to half a step: 0.5 * 255 = 127.5 becomes 128, which
    // reads back as 0.502. The tolerance of 1/255 below covers that.
    for (float f : c.given) bytes.push_back(static_cast<uint8_t>(std::lround(f * 255)));
    ASSERT_EQ(CGSetDisplayTransferByByteTable(d.id, static_cast<uint32_t>(bytes.size()), bytes.data(),
                                              bytes.data(), bytes.data()),
              kCGErrorSuccess);
    ASSERT_EQ(d.gammaTables[0].size(), c.held.size());
    for (size_t i = 0; i < c.held.size(); ++i) EXPECT_NEAR(d.gammaTables[0][i], c.held[i], 1.0 / 255) << i;
  }

  // Twice the hardware's length, as Apple's example has it: taken, not refused.
  d.gammaCapacity = 1024;
  std::vector<float> fine(2048);
  for (size_t i = 0; i < fine.size(); ++i) fine[i] = static_cast<float>(std::pow(i / 2047.0, 2));
  ASSERT_EQ(CGSetDisplayTransferByTable(d.id, 2048, fine.data(), fine.data(), fine.data()), kCGErrorSuccess);
  std::vector<float> r(1024), g(1024), b(1024);
  uint32_t n = 0;
  ASSERT_EQ(CGGetDisplayTransferByTable(d.id, 1024, r.data(), g.data(), b.data(), &n), kCGErrorSuccess);
  ASSERT_EQ(n, 1024u);
  // A step of 93 lands on both ends, since 11 * 93 = 1023. Interpolating a square between samples
  // 1/2047 apart errs by about 6e-8, well within the 1e-6 allowed.
  for (size_t i = 0; i < 1024; i += 93) EXPECT_NEAR(r[i], std::pow(i / 1023.0, 2), 1e-6) << i;
  EXPECT_EQ(r[1023], 1.0f);
}

TEST_F(DisplayStateTest, TablesRoundTripAndColorSyncRestores) {
  sim::Display& d = First();
  // Copied before anything is set, as the value the final restore has to bring back.
  const std::array<float, 9> profile = d.colorSyncFormula;
  // A different curve for each channel, so that mixed-up channels cannot pass.
  const float red[4] = {0, 0.1f, 0.5f, 1}, green[4] = {1, 0.9f, 0.5f, 0}, blue[4] = {0.2f, 0.2f, 0.2f, 0.2f};
  ASSERT_EQ(CGSetDisplayTransferByTable(d.id, 4, red, green, blue), kCGErrorSuccess);
  float r[4] = {}, g[4] = {}, b[4] = {};
  uint32_t n = 0;
  ASSERT_EQ(CGGetDisplayTransferByTable(d.id, 4, r, g, b, &n), kCGErrorSuccess);
  ASSERT_EQ(n, 4u);
  // Asked for as many entries as were set, the table comes back exactly, hence EXPECT_EQ without a
  // tolerance.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i], red[i]);
    EXPECT_EQ(g[i], green[i]);
    EXPECT_EQ(b[i], blue[i]);
  }
  // Fewer places than entries: the table sampled down, ends kept.
  float r2[2], g2[2], b2[2];
  ASSERT_EQ(CGGetDisplayTransferByTable(d.id, 2, r2, g2, b2, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(r2[0], 0.0f);
  EXPECT_EQ(r2[1], 1.0f);

  // Two bytes are stretched to the full capacity; 0 and 255 divide by 255 to exactly 0.0 and 1.0
  // at the ends.
  const uint8_t bytes[2] = {0, 255};
  ASSERT_EQ(CGSetDisplayTransferByByteTable(d.id, 2, bytes, bytes, bytes), kCGErrorSuccess);
  ASSERT_EQ(d.gammaTables[1].size(), d.gammaCapacity);
  EXPECT_EQ(d.gammaTables[1].front(), 0.0f);
  EXPECT_EQ(d.gammaTables[1].back(), 1.0f);

  // An empty table is an argument error, unlike a formula out of range, which is a range error.
  EXPECT_EQ(CGSetDisplayTransferByTable(d.id, 0, red, green, blue), kCGErrorIllegalArgument);

  // Gives the restore something to undo. The restore call takes no display ID.
  ASSERT_EQ(CGSetDisplayTransferByFormula(d.id, 0.1f, 0.6f, 3, 0.1f, 0.6f, 3, 0.1f, 0.6f, 3),
            kCGErrorSuccess);
  CGDisplayRestoreColorSyncSettings();
  EXPECT_EQ(d.gammaFormula, profile);
  EXPECT_TRUE(d.gammaTables[0].empty());
}

// The four requests in these tests that turn the display share the bit 0x400; their upper half
// picks the angle: 0x0030 gives 90, 0x0060 gives 180, 0x0050 gives 270 and 0x0000 gives 0.
TEST_F(DisplayStateTest, ProbeKeepsItsOptionsAndTurnsTheDisplay) {
  const CGDirectDisplayID id = First().id;
  const io_service_t service = CGDisplayIOServicePort(id);
  ASSERT_NE(service, 0u);
  ASSERT_EQ(IOServiceRequestProbe(service, 0x00300400), kIOReturnSuccess);
  EXPECT_EQ(First().probeOptions, 0x00300400u);
  EXPECT_EQ(CGDisplayRotation(id), 90.0);
  // The request names the final angle and not a step: from 90, asking for 270 gives 270, not 0.
  IOServiceRequestProbe(service, 0x00500400);
  EXPECT_EQ(CGDisplayRotation(id), 270.0);
  IOServiceRequestProbe(service, 0x00000001);  // no transform request: not turned
  EXPECT_EQ(CGDisplayRotation(id), 270.0);
  // The option word is recorded even when it turns nothing.
  EXPECT_EQ(First().probeOptions, 1u);
  EXPECT_EQ(IOServiceRequestProbe(0, 0x400), kIOReturnBadArgument);
}

// Appends each notification in order of arrival. The cast from void* is unchecked, so info must
// point to a vector of exactly this type that outlives the registration.
void Heard(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* info) {
  static_cast<std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>>*>(info)->emplace_back(
      display, flags);
}

// A quarter turn stands the display on its side: bounds and pixel sizes swap, the display
// beside it moves up to the new edge, and the callbacks hear it. A half turn keeps the shape.
TEST_F(DisplayStateTest, ATurnIsAReconfiguration) {
  const CGDirectDisplayID main = First().id, external = sim::GetWorld().displays.at(1).id;
  const CGRect before = CGDisplayBounds(main);
  const size_t wide = CGDisplayPixelsWide(main), high = CGDisplayPixelsHigh(main);
  // On a square display the swap of width and height would prove nothing.
  ASSERT_NE(before.size.width, before.size.height);
  std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> heard;
  ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(Heard, &heard), kCGErrorSuccess);
  const io_service_t service = CGDisplayIOServicePort(main);

  ASSERT_EQ(IOServiceRequestProbe(service, 0x00300400), kIOReturnSuccess);
  CGRect turned = CGDisplayBounds(main);
  EXPECT_EQ(turned.size.width, before.size.height);
  EXPECT_EQ(turned.size.height, before.size.width);
  EXPECT_EQ(CGDisplayPixelsWide(main), high);
  EXPECT_EQ(CGDisplayPixelsHigh(main), wide);
  EXPECT_EQ(CGDisplayBounds(external).origin.x, turned.size.width)
      << "closed up to the narrower main display";
  // Three displays hear two rounds: entries 0 to 2 announce the change, 3 to 5 report the result.
  // The main display comes first in each round and the external second, so entry 4 is the
  // external's result.
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[0], std::make_pair(main, CGDisplayChangeSummaryFlags{kCGDisplayBeginConfigurationFlag}));
  EXPECT_EQ(heard[3], std::make_pair(main, CGDisplayChangeSummaryFlags{kCGDisplaySetModeFlag |
                                                                       kCGDisplayDesktopShapeChangedFlag}));
  EXPECT_EQ(heard[4].second, kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag);

  // Emptied before each turn so that the same indices apply to the new round.
  heard.clear();
  ASSERT_EQ(IOServiceRequestProbe(service, 0x00600400), kIOReturnSuccess);  // 180: landscape again
  EXPECT_EQ(CGDisplayRotation(main), 180.0);
  EXPECT_EQ(CGDisplayBounds(main).size.width, before.size.width);
  EXPECT_EQ(CGDisplayPixelsHigh(main), high);
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[3].second, kCGDisplaySetModeFlag | kCGDisplayDesktopShapeChangedFlag);

  heard.clear();
  // From 180 to 0 the width and height stay the same, so the main display reports a mode change
  // without the desktop shape flag.
  ASSERT_EQ(IOServiceRequestProbe(service, 0x00000400), kIOReturnSuccess);  // 0 from 180: same shape
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[3].second, kCGDisplaySetModeFlag);
  EXPECT_EQ(CGDisplayBounds(external).origin.x, before.size.width) << "closed up again";
  // The callback is identified by function and info together. It has to go before heard leaves
  // scope, or a later change would write to a dead vector.
  ASSERT_EQ(CGDisplayRemoveReconfigurationCallback(Heard, &heard), kCGErrorSuccess);
}

TEST_F(DisplayStateTest, WorldFileKeysForCaptureCursorAndGamma) {
  const char* text = R"({
    "cursorX": 5, "cursorY": 6, "cursorHideLevel": 2, "mouseDeltaX": -1, "mouseDeltaY": 4,
    "shieldingWindowLevel": 1000,
    "displays": [ { "id": 9, "captured": true, "shieldingWindowID": 77, "gammaCapacity": 1024,
                    "gamma": [0, 1, 2.2, 0, 1, 1.8, 0.1, 0.9, 1], "modes": [ { "width": 8, "height": 8 } ] } ] })";
  sim::World w;
  std::string error;
  ASSERT_TRUE(sim::ParseWorld(text, &w, &error)) << error;
  EXPECT_EQ(w.cursorX, 5);
  EXPECT_EQ(w.cursorHideLevel, 2);
  EXPECT_EQ(w.mouseDeltaX, -1);
  EXPECT_EQ(w.shieldingWindowLevel, 1000);
  const sim::Display& d = w.displays.at(0);
  EXPECT_TRUE(d.captured);
  EXPECT_EQ(d.shieldingWindowID, 77u);
  EXPECT_EQ(d.gammaCapacity, 1024u);
  // Index 2 is red's gamma, as the nine numbers run min, max, gamma for each channel.
  EXPECT_EQ(d.gammaFormula[2], 2.2f);
  // The file's one gamma entry sets both the current formula and the ColorSync one, so a restore
  // returns to what the file said.
  EXPECT_EQ(d.colorSyncFormula, d.gammaFormula);

  // Each text has one bad value: two gamma numbers where nine are needed, a capacity of 1, a
  // negative hide level. Beside it is the path that the error message must contain, with the
  // display's index for keys inside a display.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"displays": [ { "id": 9, "gamma": [1, 2], "modes": [ { "width": 8, "height": 8 } ] } ]})",
       "displays[0].gamma"},
      {R"({"displays": [ { "id": 9, "gammaCapacity": 1, "modes": [ { "width": 8, "height": 8 } ] } ]})",
       "displays[0].gammaCapacity"},
      {R"({"cursorHideLevel": -1, "displays": [ { "id": 9, "modes": [ { "width": 8, "height": 8 } ] } ]})",
       "cursorHideLevel"},
  };
  for (const auto& [json, where] : bad) {
    SCOPED_TRACE(where);
    // w is handed over again as the output, so d above, a reference into it, is not read from here
    // on.
    EXPECT_FALSE(sim::ParseWorld(json, &w, &error));
    EXPECT_NE(error.find(where), std::string::npos) << error;
  }
}
