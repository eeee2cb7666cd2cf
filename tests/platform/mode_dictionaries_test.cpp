// The dictionary-based modes, the I/O Kit information dictionary and the value types the
// bridge tells apart.
#include <IOKit/graphics/IOGraphicsLib.h>
#include <sim/coretext.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "sim/info.h"

namespace {

using ModeDictionariesTest = PlatformTest;

// Looked up at each call, since a mode change replaces the world. The at() throws if a world has
// fewer than two displays.
CGDirectDisplayID Second() { return sim::GetWorld().displays.at(1).id; }

// Reads a number of whatever stored type as a double, so one helper serves integers and rates;
// 32-bit integers convert exactly. A missing key fails the test but does not stop it, and gives
// -1. The value stays the dictionary's and is not released.
double NumberAt(CFDictionaryRef d, CFStringRef key) {
  double v = -1;
  auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(d, key));
  EXPECT_NE(n, nullptr);
  if (n) CFNumberGetValue(n, kCFNumberDoubleType, &v);
  return v;
}

// A missing key is reported as a failure and read as false, so a test expecting false still fails
// when the key is absent.
bool FlagAt(CFDictionaryRef d, CFStringRef key) {
  auto b = static_cast<CFBooleanRef>(CFDictionaryGetValue(d, key));
  EXPECT_NE(b, nullptr);
  return b && CFBooleanGetValue(b);
}

TEST_F(ModeDictionariesTest, AvailableModesDescribeTheWorldsModes) {
  // Set before the modes are asked for, so that at least one of them must carry an optional key.
  sim::GetWorld().displays.at(1).modes.at(3).ioFlags |= kDisplayModeStretchedFlag;
  const sim::Display& d = sim::GetWorld().displays.at(1);
  CFArrayRef modes = CGDisplayAvailableModes(d.id);
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(CFArrayGetCount(modes), static_cast<CFIndex>(d.modes.size()));
  for (size_t i = 0; i < d.modes.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::Mode& m = d.modes[i];
    auto mode = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, static_cast<CFIndex>(i)));
    // The optional keys only where the mode's flags say they apply, and then kCFBooleanTrue.
    const std::pair<CFStringRef, uint32_t> optional[] = {
        {kCGDisplayModeIsSafeForHardware, kDisplayModeSafeFlag},
        {kCGDisplayModeIsInterlaced, kDisplayModeInterlacedFlag},
        {kCGDisplayModeIsStretched, kDisplayModeStretchedFlag},
        {kCGDisplayModeIsTelevisionOutput, kDisplayModeTelevisionFlag},
    };
    // Counts the optional keys this mode should have, for the check of the dictionary's size
    // below.
    CFIndex applying = 0;
    for (const auto& [key, flag] : optional) {
      const bool applies = (m.ioFlags & flag) != 0;
      applying += applies;
      // Comparing pointers is enough, as kCFBooleanTrue is a single shared object. Where the flag
      // is clear the key must be absent, not present with false.
      EXPECT_EQ(CFDictionaryGetValue(mode, key), applies ? kCFBooleanTrue : nullptr) << flag;
    }
    // Eleven keys are in every mode's dictionary. A mode with two of the four flags set must
    // therefore have 13, and any unexpected key shows up here.
    EXPECT_EQ(CFDictionaryGetCount(mode), 11 + applying);
    EXPECT_EQ(NumberAt(mode, kCGDisplayWidth), m.width);
    EXPECT_EQ(NumberAt(mode, kCGDisplayHeight), m.height);
    // kCGDisplayMode is the mode's place in the list, while kCGIODisplayModeID below is the
    // identifier the world gives it.
    EXPECT_EQ(NumberAt(mode, kCGDisplayMode), static_cast<double>(i));
    EXPECT_EQ(NumberAt(mode, kCGDisplayBitsPerPixel), m.bitsPerPixel);
    EXPECT_EQ(NumberAt(mode, kCGDisplayRefreshRate), m.refreshRate);
    EXPECT_EQ(NumberAt(mode, kCGIODisplayModeID), m.ioModeID);
    EXPECT_EQ(NumberAt(mode, kCGDisplayIOFlags), m.ioFlags);
    // A row is counted in pixels, not points, and without padding: 1280 pixels of 32 bits take
    // 1280 * 32 / 8 = 5120 bytes.
    EXPECT_EQ(NumberAt(mode, kCGDisplayBytesPerRow), m.pixelWidth * m.bitsPerPixel / 8);
    EXPECT_EQ(FlagAt(mode, kCGDisplayModeUsableForDesktopGUI), m.usableForDesktopGUI);
    // NumberAt converts to double and so hides the stored type. It is checked here by itself,
    // because a caller may read the number by its exact type.
    auto rate = static_cast<CFNumberRef>(CFDictionaryGetValue(mode, kCGDisplayRefreshRate));
    EXPECT_EQ(CFNumberGetType(rate), kCFNumberFloat64Type);
    auto width = static_cast<CFNumberRef>(CFDictionaryGetValue(mode, kCGDisplayWidth));
    EXPECT_EQ(CFNumberGetType(width), kCFNumberSInt32Type);
  }
  EXPECT_EQ(CGDisplayAvailableModes(12345), nullptr);
}

// Quartz keeps them: the same objects each time, not counted as the caller's, and made
// again only when the display's modes change.
TEST_F(ModeDictionariesTest, QuartzKeepsItsDictionaries) {
  // Neither result is released in this test: Quartz owns them, and a release here would take away
  // a reference the test does not hold.
  CFArrayRef first = CGDisplayAvailableModes(Second());
  CFDictionaryRef current = CGDisplayCurrentMode(Second());
  EXPECT_EQ(sim::LiveObjects(), baseline_);
  EXPECT_EQ(CGDisplayAvailableModes(Second()), first);
  // The current mode must be the very object in the list, not an equal copy.
  EXPECT_EQ(current,
            CFArrayGetValueAtIndex(first, static_cast<CFIndex>(sim::GetWorld().displays.at(1).currentMode)));

  // The world is edited directly, with no call to Quartz, so the next request has to notice the
  // difference itself. The earlier array and dictionary are not touched after this, as they may be
  // gone once the list is made again.
  sim::GetWorld().displays.at(1).modes.at(0).width = 3000;
  CFArrayRef again = CGDisplayAvailableModes(Second());
  EXPECT_EQ(NumberAt(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(again, 0)), kCGDisplayWidth), 3000);
  EXPECT_EQ(sim::LiveObjects(), baseline_);
}

// The depth asked for, else the next larger one, at least as large as asked for; else the
// current mode.
TEST_F(ModeDictionariesTest, BestModesMatchExactlyOrNearest) {
  sim::GetWorld().displays.at(1).currentMode = 1;  // 1920 x 1080, neither the largest nor the smallest
  const sim::Display& d = sim::GetWorld().displays.at(1);
  // Every mode is found exactly by its own depth, size and rate.
  for (size_t i = 0; i < d.modes.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::Mode& m = d.modes[i];
    // Starts false, so the check below passes only if the call writes true.
    boolean_t exact = false;
    CFDictionaryRef found = CGDisplayBestModeForParametersAndRefreshRate(d.id, m.bitsPerPixel, m.width,
                                                                         m.height, m.refreshRate, &exact);
    EXPECT_TRUE(exact);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(NumberAt(found, kCGIODisplayModeID), m.ioModeID);
  }
  // One request and the mode expected for it. A negative rate picks the function that takes no
  // rate; width0 and height0 are the size of the mode found, and exact is what the call should
  // report.
  struct Case {
    size_t bpp, width, height;
    double rate;  // < 0: no rate
    bool exact;
    uint32_t width0, height0;
  };
  // A mode must reach the size asked for on both sides: 1000 x 700 gives 1280 x 720. Where nothing
  // is large enough, as for 9999 x 9999, a width of 2561 or a depth of 64, the current 1920 x 1080
  // comes back. A size of 0 x 0 is valid and gives 1280 x 720. A rate of 30.2 still counts as a
  // match, while 55 finds the size but not an exact mode.
  const Case cases[] = {
      {32, 1920, 1080, -1, true, 1920, 1080},  {32, 1000, 700, -1, false, 1280, 720},
      {16, 640, 480, -1, true, 640, 480},      {16, 700, 500, -1, false, 1280, 720},
      {8, 600, 400, -1, false, 640, 480},      {8, 700, 400, -1, false, 1280, 720},
      {32, 9999, 9999, -1, false, 1920, 1080}, {32, 2561, 100, -1, false, 1920, 1080},
      {64, 640, 480, -1, false, 1920, 1080},   {64, 640, 480, 60, false, 1920, 1080},
      {32, 1920, 1080, 55, false, 1920, 1080}, {32, 1920, 1080, 30.2, true, 1920, 1080},
      {32, 0, 0, -1, false, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.rate));
    // Preset to the opposite of the expected answer, so a call that leaves it unwritten fails.
    boolean_t exact = !c.exact;
    CFDictionaryRef found =
        c.rate < 0
            ? CGDisplayBestModeForParameters(d.id, c.bpp, c.width, c.height, &exact)
            : CGDisplayBestModeForParametersAndRefreshRate(d.id, c.bpp, c.width, c.height, c.rate, &exact);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(exact != 0, c.exact);
    EXPECT_EQ(NumberAt(found, kCGDisplayWidth), c.width0);
    EXPECT_EQ(NumberAt(found, kCGDisplayHeight), c.height0);
  }
  // The value 7 is neither true nor false, so any write by the failing call would show.
  boolean_t untouched = 7;
  EXPECT_EQ(CGDisplayBestModeForParameters(12345, 32, 640, 480, &untouched), nullptr);
  EXPECT_EQ(untouched, 7);
}

// Appends each notice to the vector that info points to. The pointer given at registration must be
// to exactly this vector type, as the cast cannot check it.
void Record(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void* info) {
  static_cast<std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>>*>(info)->emplace_back(
      display, flags);
}

TEST_F(ModeDictionariesTest, SwitchToModeChangesTheWorld) {
  std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>> seen;
  ASSERT_EQ(CGDisplayRegisterReconfigurationCallback(Record, &seen), kCGErrorSuccess);
  CFArrayRef modes = CGDisplayAvailableModes(Second());
  // Switching with a copy shows that the mode is found by what the dictionary holds, not by being
  // one of Quartz's own objects. Being mutable, the copy can also be spoiled further down.
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(
      nullptr, 0, static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, 3)));
  EXPECT_EQ(CGDisplaySwitchToMode(Second(), copy), kCGErrorSuccess);
  EXPECT_EQ(sim::GetWorld().displays.at(1).currentMode, 3u);
  EXPECT_EQ(CGDisplayPixelsWide(Second()), 1280u);
  // Every online display hears both rounds; the mirror of the second follows it to a mode
  // that can show its picture.
  const CGDirectDisplayID main = sim::GetWorld().displays.at(0).id,
                          mirror = sim::GetWorld().displays.at(2).id;
  // Comparing whole vectors fixes the order too: the first round reaches the three displays before
  // the second begins. The main display hears the second round with flags of 0, since nothing
  // about it changed. Only the second display reports a new desktop shape; its mirror reports just
  // the new mode.
  EXPECT_EQ(seen, (std::vector<std::pair<CGDirectDisplayID, CGDisplayChangeSummaryFlags>>{
                      {main, kCGDisplayBeginConfigurationFlag},
                      {Second(), kCGDisplayBeginConfigurationFlag},
                      {mirror, kCGDisplayBeginConfigurationFlag},
                      {main, 0},
                      {Second(), kCGDisplaySetModeFlag | kCGDisplayDesktopShapeChangedFlag},
                      {mirror, kCGDisplaySetModeFlag}}));

  // A dictionary that names none of the display's modes is refused, and nothing changes.
  int32_t other = 1;
  // The dictionary retains the number when it is set, so the test's own reference can go at once.
  CFNumberRef wrongID = CFNumberCreate(nullptr, kCFNumberSInt32Type, &other);
  CFDictionarySetValue(copy, kCGIODisplayModeID, wrongID);
  CFRelease(wrongID);
  EXPECT_EQ(CGDisplaySwitchToMode(Second(), copy), kCGErrorIllegalArgument);
  // With the identifier gone, the width, height and depth still in the dictionary are not enough
  // to name a mode.
  CFDictionaryRemoveValue(copy, kCGIODisplayModeID);
  EXPECT_EQ(CGDisplaySwitchToMode(Second(), copy), kCGErrorIllegalArgument);
  // Here the dictionary is a real mode and only the display is unknown.
  EXPECT_EQ(CGDisplaySwitchToMode(12345, static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(modes, 0))),
            kCGErrorIllegalArgument);
  // A string passed as a dictionary must be turned away by its type, before anything is looked up
  // in it.
  EXPECT_EQ(CGDisplaySwitchToMode(Second(), reinterpret_cast<CFDictionaryRef>(CFSTR("Width"))),
            kCGErrorIllegalArgument);
  EXPECT_EQ(CGDisplaySwitchToMode(Second(), nullptr), kCGErrorIllegalArgument);
  // After five refusals the mode is still the one set by the single successful switch.
  EXPECT_EQ(sim::GetWorld().displays.at(1).currentMode, 3u);
  CFRelease(copy);
  // The vector is a local, and TearDown resets the world only after the test body has ended. A
  // callback still registered then would hold a pointer to a vector that no longer exists.
  CGDisplayRemoveReconfigurationCallback(Record, &seen);
}

TEST_F(ModeDictionariesTest, InfoDictionaryDescribesTheDisplay) {
  const sim::Display& d = sim::GetWorld().displays.at(1);
  CFDictionaryRef info = IODisplayCreateInfoDictionary(d.servicePort, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_GT(sim::LiveObjects(), baseline_) << "owned by the caller";
  EXPECT_EQ(NumberAt(info, CFSTR(kDisplayVendorID)), d.vendorNumber);
  EXPECT_EQ(NumberAt(info, CFSTR(kDisplayProductID)), d.modelNumber);
  EXPECT_EQ(NumberAt(info, CFSTR(kDisplayHorizontalImageSize)), d.widthMM);
  // The stored widths matter to callers that read the raw number: 2 bytes for the week, 8 for the
  // GUID.
  auto week = static_cast<CFNumberRef>(CFDictionaryGetValue(info, CFSTR("DisplayWeekManufactured")));
  EXPECT_EQ(CFNumberGetByteSize(week), 2);
  auto guid = static_cast<CFNumberRef>(CFDictionaryGetValue(info, CFSTR("IODisplayGUID")));
  EXPECT_EQ(CFNumberGetByteSize(guid), 8);
  // The product name is a dictionary keyed by locale, not a string, so its type is checked before
  // a name is looked up.
  auto names = static_cast<CFDictionaryRef>(CFDictionaryGetValue(info, CFSTR(kDisplayProductName)));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(CFGetTypeID(names), CFDictionaryGetTypeID());
  EXPECT_NE(CFDictionaryGetValue(names, CFSTR("en_US")), nullptr);
  // An EDID base block is 128 bytes long, and its last byte is chosen so that the sum of them all
  // is a multiple of 256.
  auto edid = static_cast<CFDataRef>(CFDictionaryGetValue(info, CFSTR("IODisplayEDID")));
  ASSERT_EQ(CFDataGetLength(edid), 128);
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += CFDataGetBytePtr(edid)[i];
  EXPECT_EQ(sum % 256, 0u);
  // The names and the EDID were only borrowed from the dictionary. Releasing it alone must bring
  // the count back to the baseline.
  CFRelease(info);
  EXPECT_EQ(sim::LiveObjects(), baseline_);

  // The matching option cuts the dictionary down to four entries.
  CFDictionaryRef matching = IODisplayCreateInfoDictionary(d.servicePort, kIODisplayMatchingInfo);
  EXPECT_EQ(CFDictionaryGetCount(matching), 4);
  CFRelease(matching);
  CFDictionaryRef nameless = IODisplayCreateInfoDictionary(d.servicePort, kIODisplayNoProductName);
  EXPECT_FALSE(CFDictionaryContainsKey(nameless, CFSTR(kDisplayProductName)));
  CFRelease(nameless);
  // Neither port belongs to a display, so the result is null and there is nothing to release.
  EXPECT_EQ(IODisplayCreateInfoDictionary(0, 0), nullptr);
  EXPECT_EQ(IODisplayCreateInfoDictionary(0xDEAD, 0), nullptr);
}

TEST_F(ModeDictionariesTest, InfoExtrasAreMergedOverTheDisplaysOwn) {
  const sim::Display d = sim::GetWorld().displays.at(0);  // a copy: Reset replaces the world
  CFMutableDictionaryRef extras =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The display's own vendor entry is a number. Putting a string in its place shows that the extra
  // entry wins even when the types differ.
  CFDictionarySetValue(extras, CFSTR(kDisplayVendorID), CFSTR("replaced"));
  CFDictionarySetValue(extras, CFSTR("Extra"), kCFBooleanTrue);
  sim::SetInfoExtras(d.id, extras);
  // Released before the extras are used, so the simulation has to keep them alive or hold a copy.
  CFRelease(extras);
  CFDictionaryRef info = IODisplayCreateInfoDictionary(d.servicePort, 0);
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(info, CFSTR(kDisplayVendorID)), CFSTR("replaced")));
  EXPECT_EQ(CFDictionaryGetValue(info, CFSTR("Extra")), kCFBooleanTrue);
  CFRelease(info);
  sim::Reset();  // takes them away
  // The port in the copy is still good, because the reset brings back the default world it was
  // read from.
  info = IODisplayCreateInfoDictionary(d.servicePort, 0);
  EXPECT_FALSE(CFDictionaryContainsKey(info, CFSTR("Extra")));
  CFRelease(info);
}

TEST_F(ModeDictionariesTest, EveryValueTypeHasItsOwnIdentifier) {
  const CFTypeID ids[] = {
      CFDictionaryGetTypeID(),
      CFStringGetTypeID(),
      CFDataGetTypeID(),
      CFDateGetTypeID(),
      CGColorSpaceGetTypeID(),
      CGColorGetTypeID(),
      CGImageGetTypeID(),
      CGLayerGetTypeID(),
      CGFontGetTypeID(),
      CGDataConsumerGetTypeID(),
      CGDataProviderGetTypeID(),
      CGPSConverterGetTypeID(),
      CGContextGetTypeID(),
      CGEventGetTypeID(),
      CGEventSourceGetTypeID(),
      CFURLGetTypeID(),
      CFBooleanGetTypeID(),
      CFNumberGetTypeID(),
      CFArrayGetTypeID(),
      CFAttributedStringGetTypeID(),
      CTFontGetTypeID(),
      CTFontCollectionGetTypeID(),
      CTFrameGetTypeID(),
      CTFramesetterGetTypeID(),
      CTGlyphInfoGetTypeID(),
      CTLineGetTypeID(),
      CTParagraphStyleGetTypeID(),
      CTRunGetTypeID(),
      CTRunDelegateGetTypeID(),
      CTTypesetterGetTypeID(),
      CFCharacterSetGetTypeID(),
      CFBundleGetTypeID(),
      CFSetGetTypeID(),
      CFBagGetTypeID(),
      CFUUIDGetTypeID(),
      CFTimeZoneGetTypeID(),
      CFErrorGetTypeID(),
      CFRunLoopGetTypeID(),
      CFNullGetTypeID(),
  };
  // A set drops duplicates, so two types sharing an identifier would leave it smaller than the
  // array.
  std::set<CFTypeID> distinct(std::begin(ids), std::end(ids));
  EXPECT_EQ(distinct.size(), std::size(ids));
  EXPECT_EQ(distinct.count(kCFRuntimeNotATypeID), 0u);
  // Each is named, and the objects of a type carry its identifier.
  auto name = [](CFTypeID id) {
    CFStringRef description = CFCopyTypeIDDescription(id);
    char text[32] = "";
    if (description) {
      CFStringGetCString(description, text, sizeof text, kCFStringEncodingUTF8);
      CFRelease(description);
    }
    return std::string(text);
  };
  std::set<std::string> names;
  for (CFTypeID id : ids) names.insert(name(id));
  EXPECT_EQ(names.size(), std::size(ids));
  EXPECT_EQ(names.count(""), 0u);
  EXPECT_EQ(name(CFStringGetTypeID()), "CFString");
  EXPECT_EQ(name(CFNumberGetTypeID()), "CFNumber");
  EXPECT_EQ(name(CTRunDelegateGetTypeID()), "CTRunDelegate");
  CFStringRef string = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
  int32_t one = 1;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &one);
  EXPECT_EQ(CFGetTypeID(string), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
  // kCFBooleanTrue and kCFNull are constants that the test does not own, so only the string and
  // the number are released.
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  CFRelease(string);
  CFRelease(number);
}

TEST_F(ModeDictionariesTest, DataColoursAndCollectionsHoldWhatTheyWereGiven) {
  // The zero in the middle shows that the data goes by its length and does not stop at a null
  // byte.
  const UInt8 bytes[] = {1, 0, 0x80};
  CFDataRef data = CFDataCreate(nullptr, bytes, 3);
  ASSERT_EQ(CFDataGetLength(data), 3);
  EXPECT_TRUE(std::equal(bytes, bytes + 3, CFDataGetBytePtr(data)));
  // A null pointer is accepted when the length is 0 and gives an empty object, not null.
  CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
  EXPECT_EQ(CFDataGetLength(empty), 0);
  EXPECT_FALSE(CFEqual(data, empty));
  CFRelease(empty);

  CGColorRef color = CGColorCreateGenericRGB(1.0f, 0.5f, 0.25f, 1.0f);
  ASSERT_EQ(CGColorGetNumberOfComponents(color), 4u);
  const CGFloat* c = CGColorGetComponents(color);
  // These fractions are exact in binary, so the components can be compared without a tolerance.
  // The fourth is alpha.
  EXPECT_EQ(std::vector<CGFloat>(c, c + 4), (std::vector<CGFloat>{1.0f, 0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(CGColorGetTypeID(), CFGetTypeID(color));
  // CGColorRetain returns the same colour, now with two references, hence the two releases.
  EXPECT_EQ(CFGetRetainCount(CGColorRetain(color)), 2);
  CGColorRelease(color);
  CGColorRelease(color);

  // The provider keeps its data alive; the set keeps one of equal members, the bag all.
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  EXPECT_EQ(CFGetTypeID(provider), CGDataProviderGetTypeID());
  CGDataProviderRelease(provider);
  const void* twice[] = {CFSTR("a"), CFSTR("a")};
  CFSetRef set = CFSetCreate(nullptr, twice, 2, &kCFTypeSetCallBacks);
  CFBagRef bag = CFBagCreate(nullptr, twice, 2, &kCFTypeBagCallBacks);
  EXPECT_EQ(CFSetGetCount(set), 1);
  EXPECT_EQ(CFBagGetCount(bag), 2);
  CFRelease(set);
  CFRelease(bag);
  CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr);
  EXPECT_EQ(CFErrorGetCode(error), 2);
  CFRelease(error);
  EXPECT_EQ(sim::LiveObjects(), baseline_);
}

}  // namespace
