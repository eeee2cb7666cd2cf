// Mac Roman byte for byte as Apple's converter has it, and how CFString creation reads
// byte-order marks.
#include <atomic>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

using EncodingsTest = PlatformTest;

// Answers nullopt when no string could be made, which is different from an empty string: a lone
// byte-order mark gives the latter. The external flag decides for UTF-16 and UTF-32 whether a
// leading mark is read or kept.
std::optional<std::u16string> FromBytes(const std::string& bytes, CFStringEncoding encoding, bool external) {
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                          static_cast<CFIndex>(bytes.size()), encoding, external);
  if (s == nullptr) return std::nullopt;
  std::u16string chars = CharsOf(s);
  // The characters are already copied out, so the string can go; the create call gave this
  // function its only reference.
  CFRelease(s);
  return chars;
}

// The bytes of `chars` in `encoding`, by CFStringGetCString; nullopt when it refuses.
std::optional<std::string> ToBytes(const std::u16string& chars, CFStringEncoding encoding) {
  CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(chars.data()),
                                               static_cast<CFIndex>(chars.size()));
  // Room for four bytes per UTF-16 unit and the terminator, so a refusal comes from the encoding
  // and not from lack of space. The non-zero fill keeps a missing terminator from passing as one.
  std::string out(chars.size() * 4 + 1, '\x55');
  bool ok = CFStringGetCString(s, out.data(), static_cast<CFIndex>(out.size()), encoding);
  CFRelease(s);
  if (!ok) return std::nullopt;
  // Cuts at the first zero byte, so this helper cannot carry a NUL character; tests that need one
  // call CFStringGetCString themselves.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Every byte decodes, to 256 distinct characters, and each character encodes back to its byte.
TEST_F(EncodingsTest, EveryMacRomanByteDecodesAndEncodesBack) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  std::optional<std::u16string> chars = FromBytes(all, kCFStringEncodingMacRoman, false);
  ASSERT_TRUE(chars);
  ASSERT_EQ(chars->size(), 256u);
  // A set drops duplicates, so 256 left means that no two bytes share a character, without which
  // encoding back could not be exact.
  EXPECT_EQ(std::set<char16_t>(chars->begin(), chars->end()).size(), 256u);
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ((*chars)[b], b) << "ASCII below 0x80";
  // Starts at 1 because ToBytes would return an empty string for the zero byte, which is covered
  // by the whole-string check below.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(ToBytes(std::u16string(1, (*chars)[b]), kCFStringEncodingMacRoman),
              std::string(1, static_cast<char>(b)));
  }

  // The whole 256 bytes through CFStringGetCString, the zero byte among them.
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(all.data()), 256,
                                          kCFStringEncodingMacRoman, false);
  // 256 bytes, the terminator and one spare. The 0x55 fill makes sure the zero at index 256 was
  // written by the call.
  char out[258];
  std::memset(out, 0x55, sizeof out);
  ASSERT_TRUE(CFStringGetCString(s, out, sizeof out, kCFStringEncodingMacRoman));
  // The length is given because the first byte is zero and a plain C string would end there.
  EXPECT_EQ(std::string(out, 256), all);
  EXPECT_EQ(out[256], '\0');
  CFRelease(s);
}

// The places where Apple's table is known to differ from others (glibc's MACINTOSH among them).
TEST_F(EncodingsTest, MacRomanFollowsApplesTable) {
  const std::pair<unsigned char, char16_t> cases[] = {
      {0x8E, 0x00E9}, {0xBD, 0x03A9}, {0xC6, 0x2206}, {0xCA, 0x00A0}, {0xDB, 0x20AC},
      {0xDE, 0xFB01}, {0xDF, 0xFB02}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7},
  };
  // Both ways of creating a string, from counted bytes and from a C string, must use the same
  // table. The temporary passed to the second lives until the call returns.
  for (const auto& [byte, unit] : cases) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(FromBytes(std::string(1, static_cast<char>(byte)), kCFStringEncodingMacRoman, false),
              std::u16string(1, unit));
    CFStringRef s = CFStringCreateWithCString(nullptr, std::string(1, static_cast<char>(byte)).c_str(),
                                              kCFStringEncodingMacRoman);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CharsOf(s), std::u16string(1, unit));
    CFRelease(s);
  }
}

TEST_F(EncodingsTest, EncodingToMacRomanPrecomposesAndRefusesWhatItLacks) {
  // bytes is nullopt where the conversion must fail. One character without a Mac Roman form
  // refuses the whole string, with no substitute and no partial result, even after a good "a". A
  // letter and its combining mark are joined first: e and U+0301 become the single byte 0x8E.
  struct Case {
    const char* name;
    std::u16string chars;
    std::optional<std::string> bytes;
  } cases[] = {
      {"e and a combining acute", u"cafe\u0301", "caf\x8E"},
      {"A and a combining ring", u"A\u030A!", "\x81!"},
      {"the Ohm sign as the Omega", u"\u2126", "\xBD"},
      {"INCREMENT", u"x\u2206", "x\xC6"},
      {"the Apple logo", u"\uF8FF", "\xF0"},
      {"GREEK CAPITAL DELTA is not INCREMENT", u"\u0394", std::nullopt},
      {"CURRENCY SIGN, replaced by the euro", u"\u00A4", std::nullopt},
      {"two marks with no single Mac Roman form", u"e\u0323\u0301", std::nullopt},
      {"a mark with nothing to sit on", u"\u0301a", std::nullopt},
      {"beyond the BMP", u"\U0001F600", std::nullopt},
      {"a lone surrogate", u"a\xD800", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToBytes(c.chars, kCFStringEncodingMacRoman), c.bytes);
  }
}

TEST_F(EncodingsTest, ExternalRepresentationsReadTheByteOrderMark) {
  // The constants are enumerators; converting them here lets the table below use them without a
  // narrowing error.
  const auto unicode = CFStringEncoding{kCFStringEncodingUnicode};
  const auto utf32 = CFStringEncoding{kCFStringEncodingUTF32};
  // Lengths are written out because the bytes contain zeros, which would end a plain literal. Some
  // literals are split because a hex escape takes in all hex digits after it: "\xFEA" would be one
  // escape, not FE followed by A.
  struct Case {
    const char* name;
    std::string bytes;
    CFStringEncoding encoding;
    // When true, a UTF-16 or UTF-32 mark sets the byte order and is dropped, and big-endian is
    // assumed without one. When false, bytes are read in host order, little-endian here, and the
    // mark stays: FE FF becomes the character U+FFFE. Encodings that name their order keep the
    // mark either way.
    bool external;
    std::optional<std::u16string> chars;
  } cases[] = {
      {"UTF-16, big-endian mark", std::string("\xFE\xFF\0A\x20\xAC", 6), unicode, true, u"A\u20AC"},
      {"UTF-16, little-endian mark",
       std::string("\xFF\xFE"
                   "A\0\xAC\x20",
                   6),
       unicode, true, u"A\u20AC"},
      {"UTF-16, no mark: big-endian", std::string("\0A\x20\xAC", 4), unicode, true, u"A\u20AC"},
      {"UTF-16, only a mark", "\xFF\xFE", unicode, true, u""},
      {"UTF-16, an odd last byte dropped", std::string("\xFE\xFF\0A\0", 5), unicode, true, u"A"},
      {"UTF-16, a second mark is a character", std::string("\xFE\xFF\xFE\xFF", 4), unicode, true, u"\uFEFF"},
      {"UTF-16 internal: host order, the mark kept",
       std::string("\xFF\xFE"
                   "A\0",
                   4),
       unicode, false, u"\uFEFFA"},
      {"UTF-16 internal, swapped mark kept",
       std::string("\xFE\xFF"
                   "A\0",
                   4),
       unicode, false, u"\uFFFEA"},
      {"UTF-16BE keeps a mark", std::string("\xFE\xFF\0A", 4), kCFStringEncodingUTF16BE, true, u"\uFEFFA"},
      {"UTF-16LE keeps a mark",
       std::string("\xFF\xFE"
                   "A\0",
                   4),
       kCFStringEncodingUTF16LE, true, u"\uFEFFA"},
      {"UTF-16LE takes no order from a mark",
       std::string("\xFE\xFF"
                   "A\0",
                   4),
       kCFStringEncodingUTF16LE, true, u"\uFFFEA"},
      {"UTF-32, big-endian mark", std::string("\0\0\xFE\xFF\0\x01\xF6\0", 8), utf32, true, u"\U0001F600"},
      {"UTF-32, little-endian mark", std::string("\xFF\xFE\0\0\0\xF6\x01\0", 8), utf32, true, u"\U0001F600"},
      {"UTF-32, no mark: big-endian", std::string("\0\0\0A", 4), utf32, true, u"A"},
      {"UTF-32 internal: host order, the mark kept",
       std::string("\xFF\xFE\0\0"
                   "A\0\0\0",
                   8),
       utf32, false, u"\uFEFFA"},
      {"UTF-32BE keeps a mark", std::string("\0\0\xFE\xFF\0\0\0A", 8), kCFStringEncodingUTF32BE, true,
       u"\uFEFFA"},
      {"UTF-8 mark skipped, external",
       "\xEF\xBB\xBF"
       "A",
       kCFStringEncodingUTF8, true, u"A"},
      {"UTF-8 mark skipped, internal",
       "\xEF\xBB\xBF"
       "A",
       kCFStringEncodingUTF8, false, u"A"},
      {"UTF-8, a second mark is a character", "\xEF\xBB\xBF\xEF\xBB\xBF", kCFStringEncodingUTF8, false,
       u"\uFEFF"},
      {"Mac Roman takes no mark", "\xEF\xBB\xBF", kCFStringEncodingMacRoman, true, u"\u00D4\u00AA\u00F8"},
  };
  // chars is an optional, so a string that failed to be made is reported as a mismatch and is not
  // taken for an empty one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromBytes(c.bytes, c.encoding, c.external), c.chars);
  }
}

// Creation from ASCII is lenient, as documented; conversion to it is not.
TEST_F(EncodingsTest, ASCIIBytesAboveSevenBitsAreTheirOwnCodePoints) {
  // 0xE9 and 0xFF become U+00E9 and U+00FF, the same values as the bytes, while the next line
  // refuses U+00E9 on the way back. A round trip through ASCII is therefore not guaranteed.
  EXPECT_EQ(FromBytes("caf\xE9\xFF", kCFStringEncodingASCII, false), u"caf\u00E9\u00FF");
  EXPECT_EQ(ToBytes(u"caf\u00E9", kCFStringEncodingASCII), std::nullopt);
  EXPECT_EQ(ToBytes(u"cafe", kCFStringEncodingASCII), "cafe");
}

// Malformed UTF-8 makes no string; UTF-16 takes its units as they come.
TEST_F(EncodingsTest, UTF8IsCheckedUTF16IsNot) {
  // A fault anywhere refuses the whole string, even after a valid "a". The same surrogate D800
  // passes as a UTF-16 unit but fails in UTF-32, whose values must be real code points. The last
  // row reads 00 00 11 00 as 0x110000, one past the highest.
  struct Case {
    const char* name;
    std::string bytes;
    CFStringEncoding encoding;
    std::optional<std::u16string> chars;
  } cases[] = {
      {"overlong slash", "\xC0\xAF", kCFStringEncodingUTF8, std::nullopt},
      {"overlong three bytes", "\xE0\x80\xAF", kCFStringEncodingUTF8, std::nullopt},
      {"an encoded surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, std::nullopt},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kCFStringEncodingUTF8, std::nullopt},
      {"cut short", "a\xE2\x82", kCFStringEncodingUTF8, std::nullopt},
      {"a stray continuation", "a\x80", kCFStringEncodingUTF8, std::nullopt},
      {"the highest code point", "\xF4\x8F\xBF\xBF", kCFStringEncodingUTF8, u"\U0010FFFF"},
      {"a lone UTF-16 surrogate", std::string("\x00\xD8", 2), kCFStringEncodingUTF16LE, u"\xD800"},
      {"a UTF-32 surrogate", std::string("\x00\xD8\0\0", 4), kCFStringEncodingUTF32LE, std::nullopt},
      {"UTF-32 past U+10FFFF", std::string("\0\0\x11\0", 4), kCFStringEncodingUTF32LE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromBytes(c.bytes, c.encoding, false), c.chars);
  }
}

// Windows Latin 1, kept on the system's converter, works on every call and on every thread.
TEST_F(EncodingsTest, WindowsLatin1ConvertsOnEveryCallAndThread) {
  // Repeated because a converter kept between calls could work the first time and fail when used
  // again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FromBytes("\x80 \xE9", kCFStringEncodingWindowsLatin1, false), u"\u20AC \u00E9") << i;
    EXPECT_EQ(ToBytes(u"\u20AC", kCFStringEncodingWindowsLatin1), "\x80");
  }
  // Threads converting at once, each with converters of its own.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        CFStringRef s = CFStringCreateWithCString(nullptr, "\x80\x99\xE9", kCFStringEncodingWindowsLatin1);
        char out[8] = {};
        // The null test comes first, so CharsOf and the conversion back are not reached without a
        // string.
        if (s == nullptr || CharsOf(s) != u"\u20AC\u2122\u00E9" ||
            !CFStringGetCString(s, out, sizeof out, kCFStringEncodingWindowsLatin1) ||
            std::string(out) != "\x80\x99\xE9") {
          ++wrong;
        }
        // Released on a mismatch too, so a failed comparison does not also leak a string.
        if (s != nullptr) CFRelease(s);
      }
    });
  }
  // Joined before the count is read, so all 4 * 500 round trips are in it; destroying a thread
  // that is still joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
