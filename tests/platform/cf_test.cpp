/*
 * Checks the simulated Core Foundation and file-reference calls against the behaviour callers rely
 * on: ownership, storage, equality, conversion and failure answers. Each test creates its own
 * objects and releases what it created, while values borrowed through Get calls are left alone.
 * The conversion tests are driven by tables whose rows hold the input, the target and the expected
 * answer. Object lifetimes are observed through retain counts and a count of live objects,
 * compared with a reading taken at the start of the test.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

using CFTest = PlatformTest;

TEST_F(CFTest, RetainCountsAndTheLiveCountFollowOwnership) {
  // Only the difference from this reading matters, so objects that were already alive do not
  // disturb the test.
  long before = sim::LiveObjects();
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "abc", kCFStringEncodingUTF8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sim::LiveObjects(), before + 1);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRetain(s);
  EXPECT_EQ(CFGetRetainCount(s), 2);

  // These callbacks make the array retain what is appended, which is why the string's count goes
  // from 2 to 3 below.
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, s);
  EXPECT_EQ(CFGetRetainCount(s), 3);
  CFRelease(a);  // releases its element
  EXPECT_EQ(CFGetRetainCount(s), 2);
  // Two releases balance the creation and the explicit CFRetain; the array has already given back
  // its own reference.
  CFRelease(s);
  CFRelease(s);
  EXPECT_EQ(sim::LiveObjects(), before);
}

// Data made whole keeps its bytes in the object, so it answers a pointer even when empty;
// mutable data that never held a byte has no storage to point at.
TEST_F(CFTest, EmptyDataAnswersABytePointerUnlessItNeverHadStorage) {
  CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CFDataGetLength(empty), 0);
  EXPECT_NE(CFDataGetBytePtr(empty), nullptr);
  CFMutableDataRef growing = CFDataCreateMutable(nullptr, 0);
  EXPECT_EQ(CFDataGetBytePtr(growing), nullptr);
  const UInt8 byte = 7;
  CFDataAppendBytes(growing, &byte, 1);
  ASSERT_NE(CFDataGetBytePtr(growing), nullptr);
  EXPECT_EQ(CFDataGetBytePtr(growing)[0], 7);
  CFRelease(growing);
  CFRelease(empty);
}

// The capacity a mutable array was made with is a hint, kept for tests to read.
TEST_F(CFTest, MutableArraysKeepTheCapacityAskedFor) {
  for (CFIndex capacity : {0, 1, 5}) {
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, capacity, &kCFTypeArrayCallBacks);
    EXPECT_EQ(sim::ArrayCapacity(a), capacity);
    for (int i = 0; i < 7; ++i) CFArrayAppendValue(a, kCFNull);  // never a limit
    EXPECT_EQ(CFArrayGetCount(a), 7);
    CFRelease(a);
  }
  CFArrayRef fixed = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
  // A fixed array, and an object that is no array at all, answer -1, which cannot be confused with
  // an asked-for capacity of 0.
  EXPECT_EQ(sim::ArrayCapacity(fixed), -1);
  EXPECT_EQ(sim::ArrayCapacity(kCFNull), -1);
  CFRelease(fixed);
}

// A mutable dictionary's capacity is a hint too: never a limit, and a huge one costs nothing.
TEST_F(CFTest, MutableDictionariesTakeTheirCapacityAsAHint) {
  // The last capacity is about a billion entries, so storage reserved up front for it would be
  // enormous. The 100 insertions go well past the capacities 0, 1 and 40.
  for (CFIndex capacity : {CFIndex{0}, CFIndex{1}, CFIndex{40}, CFIndex{1} << 30}) {
    SCOPED_TRACE(capacity);
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, capacity, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    ASSERT_NE(d, nullptr);
    std::vector<CFNumberRef> keys;
    for (int i = 0; i < 100; ++i) {
      keys.push_back(CFNumberCreate(nullptr, kCFNumberIntType, &i));
      // The dictionary retains the key, and the vector keeps the creator's reference until the
      // look-up loop below releases it.
      CFDictionarySetValue(d, keys.back(), kCFBooleanTrue);
    }
    EXPECT_EQ(CFDictionaryGetCount(d), 100);
    for (CFNumberRef k : keys) {
      EXPECT_EQ(CFDictionaryGetValue(d, k), kCFBooleanTrue);
      CFRelease(k);
    }
    // The copy is a separate object made with capacity 0, yet it must hold the 100 pairs and
    // compare equal by content.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, d);
    EXPECT_TRUE(CFEqual(copy, d));
    CFRelease(copy);
    CFRelease(d);
  }
}

TEST_F(CFTest, ConstantsAreNotCountedAndSurviveRelease) {
  long before = sim::LiveObjects();
  CFStringRef a = CFSTR("Width");
  EXPECT_EQ(a, CFSTR("Width"));  // interned
  // These releases have no matching retain. Were constants counted, the reads that follow would
  // touch freed objects.
  CFRelease(a);
  CFRelease(kCFNull);
  CFRelease(kCFBooleanTrue);
  EXPECT_EQ(CFStringGetLength(a), 5);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  EXPECT_EQ(sim::LiveObjects(), before);
}

TEST_F(CFTest, TypeIDsAreDistinct) {
  CFTypeID ids[] = {CFStringGetTypeID(), CFNumberGetTypeID(), CFBooleanGetTypeID(),
                    CFNullGetTypeID(),   CFArrayGetTypeID(),  CFDictionaryGetTypeID(),
                    CFURLGetTypeID(),    CFBundleGetTypeID(), CGDisplayModeGetTypeID(),
                    CGImageGetTypeID()};
  // Compares each pair once: ten types give 45 comparisons, and a failure prints the two positions
  // in the array.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
}

TEST_F(CFTest, StringsConvertBetweenEncodings) {
  struct Case {
    const char* bytes;
    CFStringEncoding encoding;
    std::u16string chars;  // empty with ok false: refused
    bool ok;
  } cases[] = {
      {"plain", kCFStringEncodingASCII, u"plain", true},
      {"caf\xC3\xA9", kCFStringEncodingUTF8, u"caf\u00E9", true},
      {"caf\x8E", kCFStringEncodingMacRoman, u"caf\u00E9", true},
      // Creating from ASCII takes a byte above 0x7F as the code point of its value.
      {"caf\xC3\xA9", kCFStringEncodingASCII, u"caf\u00C3\u00A9", true},
      {"bad\xFF", kCFStringEncodingUTF8, u"", false},
  };
  for (auto& c : cases) {
    // The byte 0xFF never occurs in valid UTF-8, so the last case must be refused with null rather
    // than partly converted.
    CFStringRef s = CFStringCreateWithCString(nullptr, c.bytes, c.encoding);
    ASSERT_EQ(s != nullptr, c.ok) << c.bytes;
    if (!s) continue;
    // The length counts UTF-16 units, not source bytes: the accented word is 5 bytes in UTF-8 but
    // 4 units here, while the same bytes read as ASCII give 5 units.
    std::u16string got(CFStringGetLength(s), u'\0');
    CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(got.data()));
    EXPECT_EQ(got, c.chars) << c.bytes;
    CFRelease(s);
  }
}

TEST_F(CFTest, GetCStringNeedsRoomForTheTerminator) {
  CFStringRef s = CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8);  // 5 UTF-8 bytes
  char buf[8];
  // The filler is not zero, so the comparison below can only succeed if the call wrote the
  // terminator itself.
  std::memset(buf, 'x', sizeof buf);
  // Five bytes of text plus the terminator need 6, so a size of 5 is refused even though the text
  // alone would fit.
  EXPECT_FALSE(CFStringGetCString(s, buf, 5, kCFStringEncodingUTF8));
  EXPECT_TRUE(CFStringGetCString(s, buf, 6, kCFStringEncodingUTF8));
  EXPECT_STREQ(buf, "caf\xC3\xA9");
  // The accented letter is a single byte in MacRoman, so this needs only 5 bytes of the 6 offered.
  EXPECT_TRUE(CFStringGetCString(s, buf, 6, kCFStringEncodingMacRoman));
  EXPECT_STREQ(buf, "caf\x8E");
  // The 8 bytes would be room enough; the refusal comes from the accented letter, which ASCII
  // cannot express. Reading out is thus stricter than creating from ASCII, which accepts high
  // bytes.
  EXPECT_FALSE(CFStringGetCString(s, buf, 8, kCFStringEncodingASCII));
  CFRelease(s);
}

TEST_F(CFTest, DictionaryFindsEqualKeysByHashAndReleasesWhatItHeld) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  int32_t v = 1440;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
  CFDictionarySetValue(d, CFSTR("Width"), n);
  // The dictionary holds its own reference from here on, so the number lives exactly as long as
  // its entry.
  CFRelease(n);
  // A different object with equal text finds the entry.
  CFStringRef key = CFStringCreateWithCString(nullptr, "Width", kCFStringEncodingASCII);
  // A borrowed value: it is not released here, and it must be read before the entry is replaced
  // below, which may free it.
  auto* got = static_cast<CFNumberRef>(CFDictionaryGetValue(d, key));
  ASSERT_NE(got, nullptr);
  int32_t out = 0;
  EXPECT_TRUE(CFNumberGetValue(got, kCFNumberSInt32Type, &out));
  EXPECT_EQ(out, 1440);
  // Replacing releases the old value.
  CFDictionarySetValue(d, key, kCFBooleanFalse);
  // The key used for replacing is a different object from the one first stored, so a count of 1
  // shows that the keys were matched by content.
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("Width")), kCFBooleanFalse);
  CFDictionaryRemoveValue(d, CFSTR("Width"));
  EXPECT_EQ(CFDictionaryGetValue(d, key), nullptr);
  CFRelease(key);
  CFRelease(d);
}

TEST_F(CFTest, DictionaryApplyVisitsEveryPairInInsertionOrder) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const char* keys[] = {"c", "a", "b", "d"};
  // CFSTR takes a literal, so keys that come from an array go through the function directly. They
  // are constants and need no release.
  for (const char* k : keys) CFDictionarySetValue(d, __CFStringMakeConstantString(k), kCFNull);
  std::string seen;
  CFDictionaryApplyFunction(
      d,
      [](const void* key, const void* value, void* ctx) {
        char buf[4];
        CFStringGetCString(static_cast<CFStringRef>(key), buf, sizeof buf, kCFStringEncodingASCII);
        *static_cast<std::string*>(ctx) += buf;
        EXPECT_EQ(value, kCFNull);
      },
      &seen);
  // The keys were added in an order that is not alphabetical, so a dictionary that sorted them
  // would give abcd and fail.
  EXPECT_EQ(seen, "cabd");
  CFRelease(d);
}

// The table expects long and CGFloat to take 4 bytes each, the sizes of a 32-bit process, whatever
// the width of the host's own types.
TEST_F(CFTest, NumbersKeepTheirStorageType) {
  struct Case {
    CFNumberType type;
    CFIndex byteSize;
    bool isFloat;
  } cases[] = {
      {kCFNumberSInt16Type, 2, false}, {kCFNumberLongType, 4, false},   {kCFNumberSInt64Type, 8, false},
      {kCFNumberFloat32Type, 4, true}, {kCFNumberCGFloatType, 4, true}, {kCFNumberDoubleType, 8, true},
  };
  for (auto& c : cases) {
    // Only the first byte is set, which on a little-endian machine reads as 5 at each of the
    // integer widths 2, 4 and 8. Floating-point types encode 5 differently, so the branches below
    // overwrite the buffer for them.
    alignas(8) unsigned char value[8] = {5};
    if (c.isFloat && c.byteSize == 4) {
      float f = 5;
      std::memcpy(value, &f, 4);
    } else if (c.isFloat) {
      double f = 5;
      std::memcpy(value, &f, 8);
    }
    CFNumberRef n = CFNumberCreate(nullptr, c.type, value);
    EXPECT_EQ(CFNumberGetByteSize(n), c.byteSize) << c.type;
    EXPECT_EQ(CFNumberIsFloatType(n), c.isFloat) << c.type;
    // Reading each number back as a double gives one common check, and 5 is exact in every type of
    // the table.
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberDoubleType, &d));
    EXPECT_EQ(d, 5.0) << c.type;
    CFRelease(n);
  }
  // Far beyond the SInt32 maximum of 2147483647, so the call must answer false.
  double big = 1e20;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &big);
  int32_t i = 0;
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i));  // lossy
  CFRelease(n);
}

TEST_F(CFTest, FileURLsRoundTripThroughFSRefs) {
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>("/tmp"), &ref, nullptr), noErr);
  CFURLRef url = CFURLCreateFromFSRef(nullptr, &ref);
  ASSERT_NE(url, nullptr);
  // The space in the name sets the two forms apart: the file system path keeps it, while the URL
  // string must show it as %20. The false says the item is no folder, so no slash is added at the
  // end.
  CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, url, CFSTR("x y"), false);
  CFStringRef path = CFURLCopyFileSystemPath(child, kCFURLPOSIXPathStyle);
  char buf[64];
  ASSERT_TRUE(CFStringGetCString(path, buf, sizeof buf, kCFStringEncodingUTF8));
  char tmp[64];
  // /tmp may be a symbolic link, as it is on macOS, and the path that comes back from the
  // reference is the resolved one, so the expected text starts from realpath.
  ASSERT_TRUE(realpath("/tmp", tmp));
  EXPECT_EQ(std::string(buf), std::string(tmp) + "/x y");
  char text[96];
  // CFURLGetString lends a string that belongs to the URL, so unlike the copied path it has no
  // release below.
  ASSERT_TRUE(CFStringGetCString(CFURLGetString(child), text, sizeof text, kCFStringEncodingUTF8));
  EXPECT_EQ(std::string(text), "file://" + std::string(tmp) + "/x%20y");
  FSRef back;
  EXPECT_FALSE(CFURLGetFSRef(child, &back));  // no such item
  EXPECT_TRUE(CFURLGetFSRef(url, &back));
  // References to the same item must match byte for byte, so callers can compare them without
  // resolving them.
  EXPECT_EQ(std::memcmp(&back, &ref, sizeof ref), 0);
  CFRelease(path);
  CFRelease(child);
  CFRelease(url);
}

TEST_F(CFTest, TheRootFolderIsNodeTwoWithoutAParent) {
  FSRef root, parent;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>("/"), &root, nullptr), noErr);
  FSCatalogInfo info;
  FSSpec spec;
  // One call fills three results: the node number, a specification that can be turned back into a
  // reference, and the parent.
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID, &info, nullptr, &spec, &parent), noErr);
  EXPECT_EQ(info.nodeID, 2u);
  // The call for the root succeeds and still fills in a parent, but that reference names nothing,
  // so using it must fail.
  EXPECT_NE(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
  // The FSSpec of the root leads back to it.
  FSRef again;
  ASSERT_EQ(FSpMakeFSRef(&spec, &again), noErr);
  EXPECT_EQ(std::memcmp(&again, &root, sizeof root), 0);
}

// What CFNumberGetValue writes and answers for each source and target; out-of-range and
// non-finite floats among them, which must come out defined and answer false.
TEST_F(CFTest, GetValueConvertsAndAnswersWhetherTheValueSurvived) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // For narrowing integers, wrote is the value of the low bits: 300 - 256 = 44, 200 - 256 = -56,
  // -200 + 256 = 56 and 70000 - 65536 = 4464. The answer is true when the value fits or when the
  // bits above the target are zero. So 200 passes for SInt8 although it reads back as -56, while
  // -200 fails because its upper bits are ones.
  struct Case {
    const char* name;
    CFNumberType from;
    double real;      // for float sources
    int64_t integer;  // for integer sources
    // For floating-point targets survival means an exact round trip. 2^53 + 1 has no double of its
    // own and rounds to 2^53, and the largest SInt64 rounds up to 2^63, which no longer fits in
    // SInt64; the smallest, -2^63, is a power of two and stays exact.
    CFNumberType to;
    bool survived;
    // Left empty for NaN, the infinities and floats out of range: there only the false answer is
    // checked, not the number written.
    std::optional<int64_t> wrote;  // for integer targets, when the value is defined
  } cases[] = {
      {"3.7 truncates", kCFNumberFloat64Type, 3.7, 0, kCFNumberSInt32Type, false, 3},
      {"-3.7 truncates toward zero", kCFNumberFloat64Type, -3.7, 0, kCFNumberSInt32Type, false, -3},
      {"a whole float", kCFNumberFloat64Type, -12.0, 0, kCFNumberSInt8Type, true, -12},
      {"NaN to SInt32", kCFNumberFloat64Type, nan, 0, kCFNumberSInt32Type, false, {}},
      {"NaN to SInt64", kCFNumberFloat64Type, nan, 0, kCFNumberSInt64Type, false, {}},
      {"+inf to SInt32", kCFNumberFloat64Type, inf, 0, kCFNumberSInt32Type, false, {}},
      {"-inf to SInt64", kCFNumberFloat64Type, -inf, 0, kCFNumberSInt64Type, false, {}},
      {"+inf float to SInt16", kCFNumberFloat32Type, inf, 0, kCFNumberSInt16Type, false, {}},
      {"1e20 to SInt32", kCFNumberFloat64Type, 1e20, 0, kCFNumberSInt32Type, false, {}},
      {"2^31 to SInt32", kCFNumberFloat64Type, 2147483648.0, 0, kCFNumberSInt32Type, false, {}},
      {"-2^31 to SInt32", kCFNumberFloat64Type, -2147483648.0, 0, kCFNumberSInt32Type, true, INT32_MIN},
      {"2^63 to SInt64", kCFNumberFloat64Type, 9223372036854775808.0, 0, kCFNumberSInt64Type, false, {}},
      {"-2^63 to SInt64", kCFNumberFloat64Type, -9223372036854775808.0, 0, kCFNumberSInt64Type, true,
       INT64_MIN},
      {"-1e300 to SInt8", kCFNumberFloat64Type, -1e300, 0, kCFNumberSInt8Type, false, {}},
      {"300 wraps in SInt8", kCFNumberSInt32Type, 0, 300, kCFNumberSInt8Type, false, 44},
      {"200 in SInt8: no bits above, allowed", kCFNumberSInt32Type, 0, 200, kCFNumberSInt8Type, true, -56},
      {"65535 in SInt16: no bits above, allowed", kCFNumberSInt32Type, 0, 65535, kCFNumberSInt16Type, true,
       -1},
      {"-200 in SInt8", kCFNumberSInt32Type, 0, -200, kCFNumberSInt8Type, false, 56},
      {"70000 in SInt16", kCFNumberSInt64Type, 0, 70000, kCFNumberSInt16Type, false, 4464},
      {"2^32 in SInt32 wraps", kCFNumberSInt64Type, 0, int64_t{1} << 32, kCFNumberSInt32Type, false, 0},
      {"the largest SInt64 to Float64", kCFNumberSInt64Type, 0, INT64_MAX, kCFNumberFloat64Type, false, {}},
      {"the largest SInt64 to Float32", kCFNumberSInt64Type, 0, INT64_MAX, kCFNumberFloat32Type, false, {}},
      {"the smallest SInt64 to Float64", kCFNumberSInt64Type, 0, INT64_MIN, kCFNumberFloat64Type, true, {}},
      {"2^53+1 to Float64", kCFNumberSInt64Type, 0, (int64_t{1} << 53) + 1, kCFNumberFloat64Type, false, {}},
      {"2^53 to Float64", kCFNumberSInt64Type, 0, int64_t{1} << 53, kCFNumberFloat64Type, true, {}},
      {"0.1 to Float32", kCFNumberFloat64Type, 0.1, 0, kCFNumberFloat32Type, false, {}},
      {"0.5 to Float32", kCFNumberFloat64Type, 0.5, 0, kCFNumberFloat32Type, true, {}},
      {"inf to Float64", kCFNumberFloat32Type, inf, 0, kCFNumberFloat64Type, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is created from raw bytes, so each branch below must store exactly the width that
    // the source type reads.
    alignas(8) unsigned char in[8] = {};
    if (c.from == kCFNumberFloat64Type) {
      std::memcpy(in, &c.real, 8);
    } else if (c.from == kCFNumberFloat32Type) {
      float f = static_cast<float>(c.real);
      std::memcpy(in, &f, 4);
    } else if (c.from == kCFNumberSInt64Type) {
      std::memcpy(in, &c.integer, 8);
    } else {
      // The remaining rows are SInt32 sources with values that fit, so this narrowing loses
      // nothing.
      int32_t v = static_cast<int32_t>(c.integer);
      std::memcpy(in, &v, 4);
    }
    CFNumberRef n = CFNumberCreate(nullptr, c.from, in);
    alignas(8) unsigned char out[8] = {};
    EXPECT_EQ(CFNumberGetValue(n, c.to, out), c.survived);
    if (c.wrote) {
      int64_t wrote = 0;
      // The result is read at the target's own width so that its sign is extended. For 200 in
      // SInt8 the byte is 0xC8, which reads as -56; taking all eight bytes would give 200 instead.
      switch (c.to) {
        case kCFNumberSInt8Type:
          wrote = static_cast<int8_t>(out[0]);
          break;
        case kCFNumberSInt16Type: {
          int16_t v;
          std::memcpy(&v, out, 2);
          wrote = v;
          break;
        }
        case kCFNumberSInt32Type: {
          int32_t v;
          std::memcpy(&v, out, 4);
          wrote = v;
          break;
        }
        default:
          // Of the rows with an expected value, only SInt64 targets come here; floating-point
          // targets leave it empty.
          std::memcpy(&wrote, out, 8);
          break;
      }
      EXPECT_EQ(wrote, *c.wrote);
    }
    CFRelease(n);
  }
}

// NaN, the infinities and huge values are keys like any other: hashing them is defined.
TEST_F(CFTest, NonFiniteNumbersAndDatesHashAndServeAsKeys) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e300,
                           -1e300,
                           5.0};
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (double v : values) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
    CFDateRef date = CFDateCreate(nullptr, v);
    // Each number is a key for its date and the date a key for its number, so both kinds get
    // hashed and stored.
    CFDictionarySetValue(d, n, date);
    CFDictionarySetValue(d, date, n);
    CFRelease(n);
    CFRelease(date);
  }
  // Six values give twelve entries: a date and a number made from the same double must not count
  // as one key. NaN is stored but not looked up again.
  EXPECT_EQ(CFDictionaryGetCount(d), 12);
  // Equal values find each other: an infinity made anew, and 5 stored as an integer.
  const double inf = std::numeric_limits<double>::infinity();
  CFNumberRef again = CFNumberCreate(nullptr, kCFNumberFloat64Type, &inf);
  EXPECT_NE(CFDictionaryGetValue(d, again), nullptr);
  CFRelease(again);
  int32_t five = 5;
  // Here 5 is an integer while the stored key was made from 5.0. The two must compare equal and
  // hash alike, or the look-up would miss the entry.
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &five);
  EXPECT_NE(CFDictionaryGetValue(d, n), nullptr);
  CFRelease(n);
  CFRelease(d);
}
