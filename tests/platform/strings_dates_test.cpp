// CFString in every encoding the plug-in and the host use, normalisation, and dates.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fixture.h"

namespace {

using StringsDatesTest = PlatformTest;

// "é€😀" is beyond Latin 1 and beyond the BMP; plain "Aé" is in every 8-bit set here.
TEST_F(StringsDatesTest, BytesConvertBothWaysInEveryEncoding) {
  struct Case {
    const char* name;
    CFStringEncoding encoding;
    std::string bytes;
    std::u16string chars;
  };
  // Four characters but five UTF-16 units, as the last one needs the surrogate pair D83D DE00. In
  // UTF-8 they take 1 + 2 + 3 + 4 = 10 bytes.
  const std::u16string wide = u"A\u00E9\u20AC\U0001F600";
  // Byte strings with zeros in them are given an explicit length, or they would end at the first
  // zero: 5 units of 2 bytes make 10, 4 characters of 4 bytes make 16. The host order rows hold
  // the same bytes as the LE rows, so they expect a little-endian host.
  const Case cases[] = {
      {"Mac Roman", kCFStringEncodingMacRoman, "A\x8E\xDB", u"A\u00E9\u20AC"},
      {"ASCII", kCFStringEncodingASCII, "A~", u"A~"},
      {"ISO Latin 1", kCFStringEncodingISOLatin1, "A\xE9\xFF", u"A\u00E9\u00FF"},
      {"UTF-8", kCFStringEncodingUTF8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", wide},
      {"UTF-16 host order", kCFStringEncodingUTF16, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10),
       wide},
      {"UTF-16BE", kCFStringEncodingUTF16BE, std::string("\0A\0\xE9\x20\xAC\xD8\x3D\xDE\x00", 10), wide},
      {"UTF-16LE", kCFStringEncodingUTF16LE, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10), wide},
      {"UTF-32 host order", kCFStringEncodingUTF32,
       std::string("A\0\0\0\xE9\0\0\0\xAC\x20\0\0\x00\xF6\x01\0", 16), wide},
      {"UTF-32BE", kCFStringEncodingUTF32BE, std::string("\0\0\0A\0\0\0\xE9\0\0\x20\xAC\0\x01\xF6\x00", 16),
       wide},
      {"UTF-32LE", kCFStringEncodingUTF32LE, std::string("A\0\0\0\xE9\0\0\0\xAC\x20\0\0\x00\xF6\x01\0", 16),
       wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument says that the bytes are not an external representation, so no byte order
    // mark is expected in front of them.
    CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                            static_cast<CFIndex>(c.bytes.size()), c.encoding, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CharsOf(s), c.chars);
    EXPECT_EQ(CFStringGetLength(s), static_cast<CFIndex>(c.chars.size())) << "UTF-16 units";
    char out[64];
    // Filled with a value other than zero so that bytes the conversion leaves out do not look like
    // the zeros of the wide encodings.
    std::memset(out, 0x55, sizeof out);
    ASSERT_TRUE(CFStringGetCString(s, out, sizeof out, c.encoding));
    // Built with a length because UTF-16 and UTF-32 text contains zero bytes that would end a C
    // string early.
    EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes);
    CFRelease(s);
  }
}

TEST_F(StringsDatesTest, CharactersAnEncodingLacksAreRefused) {
  CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(u"\u0394x"), 2);
  char out[16];
  for (CFStringEncoding e :
       {CFStringEncoding{kCFStringEncodingASCII}, CFStringEncoding{kCFStringEncodingISOLatin1},
        CFStringEncoding{kCFStringEncodingWindowsLatin1}}) {
    // The x alone would convert. One character that the encoding lacks fails the whole call; no
    // substitute is put in its place.
    EXPECT_FALSE(CFStringGetCString(s, out, sizeof out, e)) << e;
  }
  // Mac Roman's 0xC6 is INCREMENT, not the Greek capital delta.
  EXPECT_FALSE(CFStringGetCString(s, out, sizeof out, kCFStringEncodingMacRoman));
  // An unknown encoding number converts nothing.
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "abc", 0x7777), nullptr);
  // The string is valid here, so the encoding number is the only reason to fail.
  EXPECT_FALSE(CFStringGetCString(s, out, sizeof out, 0x7777));
  CFRelease(s);
}

TEST_F(StringsDatesTest, GetCStringFailsWhenTheTextAndItsZeroDoNotFit) {
  // Four UTF-8 bytes for one character outside the BMP, which is two UTF-16 units.
  CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(u"\U0001F600"), 2);
  char out[8];
  std::memset(out, 'x', sizeof out);
  // The text needs 4 bytes and its zero a fifth, so 4 is the largest size that must fail and 5 the
  // smallest that must work.
  EXPECT_FALSE(CFStringGetCString(s, out, 4, kCFStringEncodingUTF8));
  EXPECT_EQ(out[0], 'x') << "nothing written on failure";
  EXPECT_TRUE(CFStringGetCString(s, out, 5, kCFStringEncodingUTF8));
  EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
  CFRelease(s);
}

TEST_F(StringsDatesTest, NormalisingAMutableCopyDecomposesItAndLeavesTheOriginal) {
  struct Case {
    std::u16string in, formD, formC;
  } cases[] = {
      {u"caf\u00E9", u"cafe\u0301", u"caf\u00E9"},
      {u"\u212B", u"A\u030A", u"\u00C5"},                     // the Angstrom sign is canonically Å
      {u"\uAC00", u"\u1100\u1161", u"\uAC00"},                // Hangul syllables decompose to jamo
      {u"e\u0301\u0323", u"e\u0323\u0301", u"\u1EB9\u0301"},  // marks in canonical order
      {u"\U0001D15E", u"\U0001D157\U0001D165", u"\U0001D157\U0001D165"},  // composition exclusion
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    CFStringRef original =
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(c.in.data()), c.in.size());
    // A maximum length of 0 means no limit. Decomposing needs that, as it can make the text
    // longer: four units become five for the first case.
    CFMutableStringRef d = CFStringCreateMutableCopy(nullptr, 0, original);
    CFStringNormalize(d, kCFStringNormalizationFormD);
    EXPECT_EQ(CharsOf(d), c.formD);
    // Composes the form D text from above, not the original. For e, acute, dot below, form D has
    // put the dot first; e and dot then join to U+1EB9 and the acute stays separate.
    CFStringNormalize(d, kCFStringNormalizationFormC);
    EXPECT_EQ(CharsOf(d), c.formC);
    EXPECT_EQ(CharsOf(original), c.in);
    CFRelease(d);
    CFRelease(original);
  }
}

TEST_F(StringsDatesTest, TheEmptyConstantStringIsEmptyAndUncounted) {
  long before = sim::LiveObjects();
  CFStringRef empty = CFSTR("");
  EXPECT_EQ(CFStringGetLength(empty), 0);
  char out[2] = {'x', 'x'};
  // An empty text still needs room for its zero, and a buffer of one byte is just enough.
  EXPECT_TRUE(CFStringGetCString(empty, out, 1, kCFStringEncodingUTF8));
  EXPECT_EQ(out[0], '\0');
  // The constant does not show up in the count of live objects, so the test has nothing to
  // release.
  EXPECT_EQ(sim::LiveObjects(), before);
}

// Does no range check of its own, so tests can build impossible dates such as month 13. Month,
// day, hour and minute are narrowed to SInt8 and must lie within -128 to 127.
CFGregorianDate Date(SInt32 y, int mo, int d, int h, int mi, double s) {
  CFGregorianDate g;
  g.year = y;
  g.month = static_cast<SInt8>(mo);
  g.day = static_cast<SInt8>(d);
  g.hour = static_cast<SInt8>(h);
  g.minute = static_cast<SInt8>(mi);
  g.second = s;
  return g;
}

TEST_F(StringsDatesTest, GregorianDatesInGMTAndBack) {
  // Times are seconds from the start of 2001 in GMT, negative before it. For 1970 that is 31 years
  // with 8 leap days: 11323 days of 86400 seconds make 978307200.
  struct Case {
    CFGregorianDate date;
    CFAbsoluteTime at;
  } cases[] = {
      {Date(2001, 1, 1, 0, 0, 0), 0},
      {Date(1970, 1, 1, 0, 0, 0), -978307200},
      {Date(2000, 12, 31, 23, 59, 59.5), -0.5},
      {Date(2004, 2, 29, 12, 0, 0), 99748800},    // a leap day
      {Date(2038, 1, 19, 3, 14, 8), 1169176448},  // past 32-bit Unix time
      {Date(1904, 1, 1, 0, 0, 0), -3061152000},   // the classic Mac epoch
      {Date(1601, 1, 1, 0, 0, 0), -12622780800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(c.date, nullptr), c.at);
    // Times before 2001 have to be rounded down to their day, not towards zero: -0.5 belongs to
    // the last day of 2000, at second 59.5.
    CFGregorianDate back = CFAbsoluteTimeGetGregorianDate(c.at, nullptr);
    EXPECT_EQ(back.year, c.date.year);
    EXPECT_EQ(back.month, c.date.month);
    EXPECT_EQ(back.day, c.date.day);
    EXPECT_EQ(back.hour, c.date.hour);
    EXPECT_EQ(back.minute, c.date.minute);
    EXPECT_DOUBLE_EQ(back.second, c.date.second);
    EXPECT_TRUE(CFGregorianDateIsValid(back, kCFGregorianAllUnits));
  }
}

TEST_F(StringsDatesTest, FieldsOutOfRangeCarryOver) {
  // The conversion counts on past the end of a field: month 13 is January of the next year, month
  // 0 December of the year before, and February 29 of 2001 is March 1.
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(2001, 13, 1, 0, 0, 0), nullptr),
            CFGregorianDateGetAbsoluteTime(Date(2002, 1, 1, 0, 0, 0), nullptr));
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(2001, 0, 1, 0, 0, 0), nullptr),
            CFGregorianDateGetAbsoluteTime(Date(2000, 12, 1, 0, 0, 0), nullptr));
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(2001, 2, 29, 0, 0, 0), nullptr),
            CFGregorianDateGetAbsoluteTime(Date(2001, 3, 1, 0, 0, 0), nullptr));
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(2001, 1, 1, 0, 0, 60), nullptr), 60.0);
  // Validity is a separate question from conversion: the same date that converts above is not
  // valid, because 2001 has no leap day.
  EXPECT_FALSE(CFGregorianDateIsValid(Date(2001, 2, 29, 0, 0, 0), kCFGregorianAllUnits));
  EXPECT_TRUE(CFGregorianDateIsValid(Date(2000, 2, 29, 0, 0, 0), kCFGregorianAllUnits));
  EXPECT_FALSE(CFGregorianDateIsValid(Date(2001, 1, 1, 24, 0, 0), kCFGregorianAllUnits));
}

// The calendar reaches as far as a 32-bit year does; beyond that, and for NaN and the
// infinities, there is no date: an invalid one whose second is NaN, never undefined arithmetic.
TEST_F(StringsDatesTest, TimesBeyondTheCalendarGiveNoDate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Noon, as whole seconds this far out are 8 apart and a time near midnight would round over.
  const CFGregorianDate lastDay = Date(INT32_MAX, 12, 31, 12, 0, 0),
                        firstDay = Date(INT32_MIN, 1, 1, 0, 0, 0);
  // Both times are whole multiples of 8 seconds, and so is a day of 86400. The doubles therefore
  // hold them exactly, and going one day further is exact as well.
  const CFAbsoluteTime last = CFGregorianDateGetAbsoluteTime(lastDay, nullptr);
  const CFAbsoluteTime first = CFGregorianDateGetAbsoluteTime(firstDay, nullptr);
  // One day after the last and one day before the first are the nearest whole days whose year no
  // longer fits into 32 bits.
  for (double at : {nan, inf, -inf, 1e300, -1e300, last + 86400, first - 86400}) {
    SCOPED_TRACE(at);
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, nullptr);
    EXPECT_FALSE(CFGregorianDateIsValid(g, kCFGregorianAllUnits));
    EXPECT_TRUE(std::isnan(g.second));
  }
  // The last and first days a year of 32 bits holds still convert, both ways.
  for (const auto& [at, date] : {std::pair{last, lastDay}, std::pair{first, firstDay}}) {
    SCOPED_TRACE(at);
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, nullptr);
    EXPECT_EQ(g.year, date.year);
    EXPECT_EQ(g.month, date.month);
    EXPECT_EQ(g.day, date.day);
    EXPECT_EQ(g.hour, date.hour);
    EXPECT_EQ(g.minute, date.minute);
    // Compared exactly, since the seconds of both dates are whole and their times lose nothing as
    // doubles.
    EXPECT_EQ(g.second, date.second);
    EXPECT_TRUE(CFGregorianDateIsValid(g, kCFGregorianAllUnits));
  }
  // The other way is arithmetic on whatever it is given, at the ends of every field too.
  EXPECT_TRUE(std::isnan(CFGregorianDateGetAbsoluteTime(Date(2001, 1, 1, 0, 0, nan), nullptr)));
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(2001, 1, 1, 0, 0, -inf), nullptr), -inf);
  // Day 1 is the first of the month, so day -128 lies 1 + 128 = 129 days before it.
  EXPECT_EQ(CFGregorianDateGetAbsoluteTime(Date(INT32_MIN, 1, -128, 0, 0, 0), nullptr),
            first - 129 * 86400.0);
  // These months carry the year beyond the 32-bit range, so the year has to be counted in a wider
  // type; a wrapped year would land on the wrong side of first or last.
  EXPECT_LT(CFGregorianDateGetAbsoluteTime(Date(INT32_MIN, -128, 1, 0, 0, 0), nullptr), first);
  EXPECT_GT(CFGregorianDateGetAbsoluteTime(Date(INT32_MAX, 127, 127, 127, 127, 0), nullptr), last);
}

TEST_F(StringsDatesTest, DatesAreCountedObjectsHoldingTheirTime) {
  long before = sim::LiveObjects();
  CFDateRef a = CFDateCreate(nullptr, 12.25);
  CFDateRef b = CFDateCreate(nullptr, 12.25);
  // Two dates with the same time are two objects, yet CFEqual finds them equal because it compares
  // their times.
  EXPECT_EQ(sim::LiveObjects(), before + 2);
  EXPECT_EQ(CFGetTypeID(a), CFDateGetTypeID());
  EXPECT_NE(CFDateGetTypeID(), CFStringGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(a), 12.25);
  EXPECT_TRUE(CFEqual(a, b));
  // Released before the variable is used for another date, or the first object would be lost and
  // the final count would not match.
  CFRelease(b);
  b = CFDateCreate(nullptr, -1);
  EXPECT_FALSE(CFEqual(a, b));
  EXPECT_EQ(CFDateCompare(b, a, nullptr), kCFCompareLessThan);
  CFRelease(a);
  CFRelease(b);
  EXPECT_EQ(sim::LiveObjects(), before);
}

}  // namespace
