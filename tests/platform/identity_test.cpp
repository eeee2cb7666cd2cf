// CFUUID, the UUIDs of the world's displays, and the HiDPI duplicates CGDisplayCopyAllDisplayModes
// leaves out unless asked.
#include <string>

#include "fixture.h"

// ColorSync's, which no SDK header of the era declares; the test binds them at its start, on
// the newest system.
extern "C" CFUUIDRef CGDisplayCreateUUIDFromDisplayID(uint32_t display);
extern "C" uint32_t CGDisplayGetDisplayIDFromUUID(CFUUIDRef uuid);

namespace {

using IdentityTest = PlatformTest;

// The buffer takes 63 bytes and a terminator, enough for the 36 characters of a UUID. A longer
// string makes CFStringGetCString return false, which fails the calling test.
std::string Text(CFStringRef s) {
  char buf[64] = {};
  EXPECT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8));
  return buf;
}

TEST_F(IdentityTest, UUIDTextGoesBothWays) {
  // The digits come in mixed case on purpose: the text made from the UUID below has them in
  // capitals.
  CFUUIDRef a = CFUUIDCreateFromString(nullptr, CFSTR("0123abcd-4567-89ef-0A1B-2C3D4E5F6071"));
  ASSERT_NE(a, nullptr);
  CFStringRef text = CFUUIDCreateString(nullptr, a);
  EXPECT_EQ(Text(text), "0123ABCD-4567-89EF-0A1B-2C3D4E5F6071");
  // The bytes follow the order of the text: byte0 is its first pair of digits, 01, and byte15 its
  // last, 71.
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(a);
  EXPECT_EQ(bytes.byte0, 0x01);
  EXPECT_EQ(bytes.byte15, 0x71);
  CFUUIDRef b = CFUUIDCreateFromUUIDBytes(nullptr, bytes);
  EXPECT_TRUE(CFEqual(a, b));
  // Equal CF objects must hash alike, or a UUID made from bytes would not find an entry stored
  // under one made from text.
  EXPECT_EQ(CFHash(a), CFHash(b));
  CFUUIDRef fresh = CFUUIDCreate(nullptr), other = CFUUIDCreate(nullptr);
  EXPECT_FALSE(CFEqual(fresh, other));
  EXPECT_EQ(CFGetTypeID(fresh), CFUUIDGetTypeID());
  // The five objects come from Create functions, so the test owns them; one left out here would
  // fail the live object count in TearDown.
  for (CFTypeRef r : {static_cast<CFTypeRef>(a), static_cast<CFTypeRef>(b), static_cast<CFTypeRef>(text),
                      static_cast<CFTypeRef>(fresh), static_cast<CFTypeRef>(other)})
    CFRelease(r);

  // In order: no text, one digit short, braces around a valid UUID, an underscore for the first
  // hyphen, and a G as the last digit. A refusal gives null, so there is nothing to release.
  for (CFStringRef bad :
       {CFSTR(""), CFSTR("0123ABCD-4567-89EF-0A1B-2C3D4E5F607"),
        CFSTR("{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}"), CFSTR("0123ABCD_4567-89EF-0A1B-2C3D4E5F6071"),
        CFSTR("0123ABCD-4567-89EF-0A1B-2C3D4E5F607G")})
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, bad), nullptr) << Text(bad);
  EXPECT_EQ(CFUUIDCreateFromString(nullptr, nullptr), nullptr);
}

TEST_F(IdentityTest, TheWorldsUUIDKey) {
  sim::World w;
  std::string error;
  // The display object, the list and the world are left open here, so that each use below can
  // append its own uuid key and the closing brackets.
  const std::string base = R"({"displays": [{"id": 5, "modes": [{"width": 800, "height": 600}])";
  ASSERT_TRUE(sim::ParseWorld(base + R"(, "uuid": "0123abcd-4567-89ef-0a1b-2c3d4e5f6071"}]})", &w, &error))
      << error;
  EXPECT_EQ(w.displays[0].uuid, "0123ABCD-4567-89EF-0A1B-2C3D4E5F6071") << "kept as Quartz writes it";
  EXPECT_EQ(sim::DisplayUUID(w.displays[0]), w.displays[0].uuid);
  sim::World again;
  // Writing the world out and parsing it again must give an equal one, so the capitals stored by
  // the first parse have to survive the second.
  ASSERT_TRUE(sim::ParseWorld(sim::WorldJSON(w), &again, &error)) << error;
  EXPECT_EQ(again, w);
  // From here on only the error text is read; w is not used again after the failed parse.
  EXPECT_FALSE(sim::ParseWorld(base + R"(, "uuid": "Dell on the left"}]})", &w, &error));
  EXPECT_EQ(error, "displays[0].uuid: \"Dell on the left\" is no UUID (8-4-4-4-12 hexadecimal digits)");

  // Without the key: made from the vendor, model and serial numbers and nothing else.
  sim::Display d;
  d.vendorNumber = 4268, d.modelNumber = 53413, d.serialNumber = 1280086833;
  sim::Display moved = d;
  // Identifier, position and unit number may differ between two sightings of one display, so
  // changing them must leave the UUID as it was.
  moved.id = 99, moved.x = 4000, moved.unitNumber = 3;
  EXPECT_EQ(sim::DisplayUUID(d), sim::DisplayUUID(moved));
  // Each pass raises one of the three numbers by 1 through a pointer to member, so a number left
  // out of the UUID would fail its own pass.
  for (uint32_t sim::Display::*field :
       {&sim::Display::vendorNumber, &sim::Display::modelNumber, &sim::Display::serialNumber}) {
    sim::Display other = d;
    other.*field += 1;
    EXPECT_NE(sim::DisplayUUID(other), sim::DisplayUUID(d));
  }
}

TEST_F(IdentityTest, QuartzAnswersByUUIDOnlyForDisplaysOnline) {
  sim::World& w = sim::GetWorld();
  w.displays[2].online = false;
  for (const sim::Display& d : w.displays) {
    CFUUIDRef uuid = CGDisplayCreateUUIDFromDisplayID(d.id);
    ASSERT_NE(uuid, nullptr);
    CFStringRef text = CFUUIDCreateString(nullptr, uuid);
    EXPECT_EQ(Text(text), sim::DisplayUUID(d));
    // The two directions differ for display 2, which is offline: its identifier still gives a
    // UUID, but that UUID gives back kCGNullDirectDisplay.
    EXPECT_EQ(CGDisplayGetDisplayIDFromUUID(uuid), d.online ? d.id : kCGNullDirectDisplay);
    CFRelease(text);
    CFRelease(uuid);
  }
  EXPECT_EQ(CGDisplayCreateUUIDFromDisplayID(0x1234), nullptr);
  EXPECT_EQ(CGDisplayGetDisplayIDFromUUID(nullptr), kCGNullDirectDisplay);
}

// The external display with the HiDPI twin of its 1280 x 720 mode at 60 Hz, and a HiDPI mode
// without a twin at one pixel a point, which stands for its size alone.
class DuplicateModesTest : public PlatformTest {
 protected:
  void SetUp() override {
    // The base comes first because it resets the world; modes added before it would be lost.
    PlatformTest::SetUp();
    sim::Display& d = sim::GetWorld().displays[1];
    // A copy, not a reference: the push_back calls below may move the list's storage.
    sim::Mode twin = d.modes[3];
    twin.pixelWidth = 2 * twin.width, twin.pixelHeight = 2 * twin.height, twin.ioModeID = 9001;
    sim::Mode alone = twin;
    alone.width = 1000, alone.height = 600, alone.pixelWidth = 2000, alone.pixelHeight = 1200;
    alone.ioModeID = 9002;
    sim::Mode otherRate = twin;
    otherRate.refreshRate = 30, otherRate.ioModeID = 9003;  // no 1280 x 720 at 30 Hz
    d.modes.push_back(twin);
    d.modes.push_back(alone);
    d.modes.push_back(otherRate);
    id_ = d.id;
  }
  // The modes belong to the array, so their identifiers are read out before it is released.
  std::vector<int32_t> Listed(CFDictionaryRef options) {
    std::vector<int32_t> ids;
    CFArrayRef modes = CGDisplayCopyAllDisplayModes(id_, options);
    for (CFIndex i = 0; i < CFArrayGetCount(modes); ++i)
      ids.push_back(CGDisplayModeGetIODisplayModeID((CGDisplayModeRef)CFArrayGetValueAtIndex(modes, i)));
    CFRelease(modes);
    return ids;
  }
  // The caller owns the dictionary and must release it.
  CFDictionaryRef Options(CFTypeRef value) {
    CFStringRef key = CFSTR("kCGDisplayShowDuplicateLowResolutionModes");
    const void* keys[] = {key};
    const void* values[] = {value};
    return CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
  }
  uint32_t id_ = 0;
};

TEST_F(DuplicateModesTest, LeftOutFromTenEightUnlessTheOptionSaysTrue) {
  // The display's own six modes come first, 8193 to 8198, then the three that SetUp adds. The
  // plain list lacks 9001 alone: 9002 and 9003 have no counterpart of their size and rate.
  const std::vector<int32_t> all = {8193, 8194, 8195, 8196, 8197, 8198, 9001, 9002, 9003};
  const std::vector<int32_t> plain = {8193, 8194, 8195, 8196, 8197, 8198, 9002, 9003};
  CFDictionaryRef yes = Options(kCFBooleanTrue), no = Options(kCFBooleanFalse);
  // An empty dictionary must act like no options at all.
  CFDictionaryRef other = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  for (int minor : {6, 7, 8, 14}) {
    SCOPED_TRACE(minor);
    sim::SetSystemVersion(10, minor);
    // On 10.6 and 10.7 the twin is listed whatever the options say; from 10.8 it takes the option
    // set to true.
    const std::vector<int32_t>& hidden = minor >= 8 ? plain : all;
    EXPECT_EQ(Listed(nullptr), hidden);
    EXPECT_EQ(Listed(no), hidden);
    EXPECT_EQ(Listed(other), hidden);
    EXPECT_EQ(Listed(yes), all);
  }
  CFRelease(yes);
  CFRelease(no);
  CFRelease(other);
  // The current mode stays the current mode, listed or not.
  sim::GetWorld().displays[1].currentMode = 6;
  // Index 6 is the twin, the first mode added after the six at 0 to 5.
  CGDisplayModeRef current = CGDisplayCopyDisplayMode(id_);
  EXPECT_EQ(CGDisplayModeGetIODisplayModeID(current), 9001);
  CGDisplayModeRelease(current);
}

}  // namespace
