/*
 * Checks Quartz's display mode objects, and the images taken of a display, against the simulated
 * world. The expected values are read from sim::GetWorld() and compared with what the CG calls
 * return, so the order of the modes in both lists has to agree. A mode taken from a copied array
 * is borrowed: it lives as long as the array unless it is retained. Changing the system version or
 * withdrawing a function changes whether a weakly linked function has an address, so those tests
 * compare function names with null. The fixture's reset keeps such changes from reaching the next
 * test.
 */
#include <cmath>

#include "fixture.h"

using ModesTest = PlatformTest;

TEST_F(ModesTest, AllModesAreOwnedByTheArrayAndLiveOnWhenRetained) {
  const auto& d = sim::GetWorld().displays[0];
  CFArrayRef modes = CGDisplayCopyAllDisplayModes(d.id, nullptr);
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(CFArrayGetCount(modes), static_cast<CFIndex>(d.modes.size()));
  auto mode = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, 0);
  // The single reference is the array's own; reading an element adds none.
  EXPECT_EQ(CFGetRetainCount(mode), 1);
  EXPECT_EQ(CFGetTypeID(mode), CGDisplayModeGetTypeID());
  // The count goes from 1 to 2, and back to 1 when the array goes. The width can still be read
  // then because of the test's own reference, which the last line gives up.
  CGDisplayModeRetain(mode);
  EXPECT_EQ(CFGetRetainCount(mode), 2);
  CFRelease(modes);
  EXPECT_EQ(CFGetRetainCount(mode), 1);
  EXPECT_EQ(CGDisplayModeGetWidth(mode), d.modes[0].width);
  CGDisplayModeRelease(mode);
}

TEST_F(ModesTest, GettersReadTheWorldsModes) {
  const auto& d = sim::GetWorld().displays[1];
  CFArrayRef modes = CGDisplayCopyAllDisplayModes(d.id, nullptr);
  for (CFIndex i = 0; i < CFArrayGetCount(modes); ++i) {
    auto mode = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, i);
    // Index i means the same mode in both lists. The reference d stays valid because nothing in
    // this test changes the world.
    const sim::Mode& m = d.modes[i];
    EXPECT_EQ(CGDisplayModeGetWidth(mode), m.width);
    EXPECT_EQ(CGDisplayModeGetHeight(mode), m.height);
    EXPECT_EQ(CGDisplayModeGetRefreshRate(mode), m.refreshRate);
    EXPECT_EQ(CGDisplayModeGetIOFlags(mode), m.ioFlags);
    EXPECT_EQ(CGDisplayModeGetIODisplayModeID(mode), m.ioModeID);
    EXPECT_EQ(CGDisplayModeIsUsableForDesktopGUI(mode), m.usableForDesktopGUI);
    CFStringRef enc = CGDisplayModeCopyPixelEncoding(mode);
    char buf[64];
    ASSERT_TRUE(CFStringGetCString(enc, buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_EQ(buf, m.pixelEncoding);
    CFRelease(enc);
  }
  CFRelease(modes);
}

TEST_F(ModesTest, SettingAModeChangesTheCurrentModeAndTheBounds) {
  // A change replaces the world: read it afresh after each call.
  auto d = [] { return sim::GetWorld().displays[1]; };
  const uint32_t id = d().id;
  CFArrayRef modes = CGDisplayCopyAllDisplayModes(id, nullptr);
  // Borrowed from the array, so modes is released only after the last use of target.
  auto target = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, 3);
  EXPECT_EQ(CGDisplaySetDisplayMode(id, target, nullptr), kCGErrorSuccess);
  EXPECT_EQ(d().currentMode, 3u);
  EXPECT_EQ(CGDisplayBounds(id).size.width, static_cast<float>(d().modes[3].width));
  CGDisplayModeRef current = CGDisplayCopyDisplayMode(id);
  EXPECT_EQ(CFGetRetainCount(current), 1);
  // Compared by value: the copied mode need not be the same object as the one in the array.
  EXPECT_TRUE(CFEqual(current, target));
  CGDisplayModeRelease(current);

  EXPECT_EQ(CGDisplaySetDisplayMode(id, nullptr, nullptr), kCGErrorIllegalArgument);
  // A mode of another display is not this display's.
  EXPECT_EQ(CGDisplaySetDisplayMode(sim::GetWorld().displays[0].id, target, nullptr),
            kCGErrorIllegalArgument);
  EXPECT_EQ(d().currentMode, 3u);
  CFRelease(modes);
}

TEST_F(ModesTest, WeakFunctionsExistFromTenSix) {
  for (int minor = 5; minor <= 14; ++minor) {
    sim::SetSystemVersion(10, minor);
    bool present = minor >= 6;
    // A weakly linked function that the system lacks has a null address. The comparison is made
    // again on each pass, since the version set above decides it.
    EXPECT_EQ(CGDisplayCopyAllDisplayModes != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayModeRelease != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayCreateImage != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayCreateImageForRect != nullptr, present) << minor;
    EXPECT_EQ(CGConfigureDisplayWithDisplayMode != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayModeGetTypeID != nullptr, present) << minor;
  }
  sim::Reset();
  EXPECT_NE(CGDisplayCopyDisplayMode, nullptr);
  // The loop also ends at 14, but the reset must restore this version by itself, along with the
  // functions.
  EXPECT_EQ(sim::SystemVersion(), std::make_pair(10, 14));
}

// A withdrawn function is absent whatever the version says, until it is brought back or the
// simulation is reset; a function every system has cannot be withdrawn.
TEST_F(ModesTest, AWithdrawnFunctionIsAbsentUntilBroughtBack) {
  ASSERT_TRUE(sim::WithdrawSystemFunction("CGDisplayCreateImage"));
  EXPECT_EQ(CGDisplayCreateImage, nullptr);
  EXPECT_NE(CGDisplayCreateImageForRect, nullptr) << "only the one named";
  sim::SetSystemVersion(10, 8);
  EXPECT_EQ(CGDisplayCreateImage, nullptr) << "a new version keeps it withdrawn";
  ASSERT_TRUE(sim::WithdrawSystemFunction("CGDisplayCreateImage", false));
  EXPECT_NE(CGDisplayCreateImage, nullptr);
  // On 10.5 the call still succeeds, as the name is a known one, yet the function stays null.
  sim::SetSystemVersion(10, 5);
  ASSERT_TRUE(sim::WithdrawSystemFunction("CGDisplayCreateImage", false));
  EXPECT_EQ(CGDisplayCreateImage, nullptr) << "brought back only where the version has it";

  // Back on 10.14 the version has CGDisplayModeRelease, so only the withdrawal can make it absent,
  // and the reset must undo that.
  sim::SetSystemVersion(10, 14);
  ASSERT_TRUE(sim::WithdrawSystemFunction("CGDisplayModeRelease"));
  sim::Reset();
  EXPECT_NE(CGDisplayModeRelease, nullptr);
  // Both give false: the first function is on every system, the second is unknown.
  EXPECT_FALSE(sim::WithdrawSystemFunction("CGMainDisplayID"));
  EXPECT_FALSE(sim::WithdrawSystemFunction("NoSuchFunction"));
}

TEST_F(ModesTest, ScreenImagesAreInPixels) {
  const auto& d = sim::GetWorld().displays[0];
  CGImageRef image = CGDisplayCreateImage(d.id);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), d.modes[d.currentMode].pixelWidth);
  CGImageRelease(image);
  CGImageRef part = CGDisplayCreateImageForRect(d.id, CGRectMake(10, 10, 100, 50));
  ASSERT_NE(part, nullptr);
  // The rectangle is in points and this display has two pixels to a point, so 50 points of height
  // give 100 pixels.
  EXPECT_EQ(CGImageGetHeight(part), 100u);
  CGImageRelease(part);
  EXPECT_EQ(CGDisplayCreateImageForRect(d.id, CGRectMake(0, 0, 0, 10)), nullptr);
}

// The rectangle imaged is CGRectIntegral of the one asked for, cut to the display (display 1
// of the default world: 2560 x 1440 points, one pixel each).
TEST_F(ModesTest, ImagesOfARectangleCoverItsWholePoints) {
  const auto& d = sim::GetWorld().displays[1];
  // With one pixel to a point, the sizes in the cases can be read as points or pixels alike.
  ASSERT_EQ(d.modes[d.currentMode].width, d.modes[d.currentMode].pixelWidth);
  // Each edge moves outward to a whole point before the cut. In the third case x runs from 10 to
  // 110.25, which becomes 10 to 111, or 101 wide; y runs from 20 to 69.5, which becomes 20 to 70,
  // or 50 high. In the corner case x from -0.5 to 2.5 becomes -1 to 3, and the cut at 0 leaves 3.
  struct Case {
    CGRect rect;
    size_t width, height;  // 0: no image
  } cases[] = {
      {CGRectMake(0.5f, 0, 1, 1), 2, 1},
      {CGRectMake(1.2f, 1.2f, 0.1f, 0.1f), 1, 1},
      {CGRectMake(10, 20, 100.25f, 49.5f), 101, 50},
      {CGRectMake(5, 5, -2.5f, -1), 3, 1},         // reaching the other way: x 2.5 to 5, y 4 to 5
      {CGRectMake(-0.5f, -10, 3, 10.5f), 3, 1},    // cut at the top left corner
      {CGRectMake(2559.5f, 1439.9f, 9, 9), 1, 1},  // and at the bottom right one
      {CGRectMake(2560, 0, 10, 10), 0, 0},         // beyond the display
      {CGRectMake(3, 3, 0, 5), 0, 0},
      {CGRectMake(NAN, 3, 5, 5), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.origin.x << ", " << c.rect.origin.y << ", "
                                      << c.rect.size.width << " x " << c.rect.size.height);
    CGImageRef image = CGDisplayCreateImageForRect(d.id, c.rect);
    if (c.width == 0) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), c.width);
    EXPECT_EQ(CGImageGetHeight(image), c.height);
    CGImageRelease(image);
  }
}
