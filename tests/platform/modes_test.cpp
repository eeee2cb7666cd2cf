#include "fixture.h"

using ModesTest = PlatformTest;

TEST_F(ModesTest, AllModesAreOwnedByTheArrayAndLiveOnWhenRetained) {
  const auto& d = sim::GetWorld().displays[0];
  CFArrayRef modes = CGDisplayCopyAllDisplayModes(d.id, nullptr);
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(CFArrayGetCount(modes), static_cast<CFIndex>(d.modes.size()));
  auto mode = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, 0);
  EXPECT_EQ(CFGetRetainCount(mode), 1);
  EXPECT_EQ(CFGetTypeID(mode), CGDisplayModeGetTypeID());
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
  auto target = (CGDisplayModeRef)CFArrayGetValueAtIndex(modes, 3);
  EXPECT_EQ(CGDisplaySetDisplayMode(id, target, nullptr), kCGErrorSuccess);
  EXPECT_EQ(d().currentMode, 3u);
  EXPECT_EQ(CGDisplayBounds(id).size.width, static_cast<float>(d().modes[3].width));
  CGDisplayModeRef current = CGDisplayCopyDisplayMode(id);
  EXPECT_EQ(CFGetRetainCount(current), 1);
  EXPECT_TRUE(CFEqual(current, target));
  CGDisplayModeRelease(current);

  EXPECT_EQ(CGDisplaySetDisplayMode(id, nullptr, nullptr), kCGErrorIllegalArgument);
  // A mode of another display is not this display's.
  EXPECT_EQ(CGDisplaySetDisplayMode(sim::GetWorld().displays[0].id, target, nullptr), kCGErrorIllegalArgument);
  EXPECT_EQ(d().currentMode, 3u);
  CFRelease(modes);
}

TEST_F(ModesTest, WeakFunctionsExistFromTenSix) {
  for (int minor = 5; minor <= 14; ++minor) {
    sim::SetSystemVersion(10, minor);
    bool present = minor >= 6;
    EXPECT_EQ(CGDisplayCopyAllDisplayModes != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayModeRelease != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayCreateImage != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayCreateImageForRect != nullptr, present) << minor;
    EXPECT_EQ(CGConfigureDisplayWithDisplayMode != nullptr, present) << minor;
    EXPECT_EQ(CGDisplayModeGetTypeID != nullptr, present) << minor;
  }
  sim::Reset();
  EXPECT_NE(CGDisplayCopyDisplayMode, nullptr);
  EXPECT_EQ(sim::SystemVersion(), std::make_pair(10, 14));
}

TEST_F(ModesTest, ScreenImagesAreInPixels) {
  const auto& d = sim::GetWorld().displays[0];
  CGImageRef image = CGDisplayCreateImage(d.id);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), d.modes[d.currentMode].pixelWidth);
  CGImageRelease(image);
  CGImageRef part = CGDisplayCreateImageForRect(d.id, CGRectMake(10, 10, 100, 50));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(CGImageGetHeight(part), 100u);
  CGImageRelease(part);
  EXPECT_EQ(CGDisplayCreateImageForRect(d.id, CGRectMake(0, 0, 0, 10)), nullptr);
}
