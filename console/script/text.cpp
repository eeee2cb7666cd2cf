// Text in its encoding: characters, conversion, case and caseless comparison.
#include "text.h"

#include <sim/text.h>
#include <utf8proc.h>

#include <cstdlib>
#include <optional>

namespace script::text {

namespace {

// Moves strings between bytes in an encoding and code points, and builds slicing, case mapping and
// searching on that. Decode and Encode are the two ends, and Convert runs one after the other. A
// byte that is not valid UTF-8 travels as the code point 0xDC00 + byte, which is why the case
// functions leave the surrogate range alone. EachCharacter finds where characters begin without
// building a decoded string; Boundaries and Length rest on it, and Slice on Boundaries. Nothing is
// kept between calls.
int UnitWidth(uint32_t e) {
  switch (e) {
    case kUTF16:
    case kUTF16BE:
    case kUTF16LE:
      return 2;
    case kUTF32:
    case kUTF32BE:
    case kUTF32LE:
      return 4;
    default:
      return 1;
  }
}
// i386 is little-endian: the orderless forms are little-endian too.
bool BigEndian(uint32_t e) { return e == kUTF16BE || e == kUTF32BE; }

// The caller makes sure that width bytes are there from `at` on. The bytes D8 3D give 0xD83D when
// big is set and 0x3DD8 when not.
uint32_t Unit(const std::string& b, size_t at, int width, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and fill the
    // upper bits of v.
    uint32_t byte = static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    v |= big ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
  }
  return v;
}
void PutUnit(std::string& b, uint32_t v, int width, bool big) {
  for (int i = 0; i < width; ++i) {
    int shift = big ? 8 * (width - 1 - i) : 8 * i;
    b += static_cast<char>((v >> shift) & 0xFF);
  }
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
size_t Utf8Sequence(const std::string& b, size_t at, char32_t* cp) {
  utf8proc_int32_t c = 0;
  // The bytes left are passed as the bound, so a sequence cut off by the end of the string fails
  // instead of being read past it.
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(b.data() + at),
                                        static_cast<utf8proc_ssize_t>(b.size() - at), &c);
  // *cp is written only on success; callers must look at the returned length first.
  if (n <= 0) return 0;
  *cp = static_cast<char32_t>(c);
  return static_cast<size_t>(n);
}

void PutUtf8(std::string& out, char32_t c) {
  // 0xDCE9 goes out as the single byte E9. UTF-8 does not allow encoded surrogates, so a valid
  // sequence never decodes into this range.
  if (c >= 0xDC80 && c <= 0xDCFF) {  // a byte that was not valid UTF-8
    out += static_cast<char>(c - 0xDC00);
    return;
  }
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  if (n <= 0) {
    out += '?';
    return;
  }
  out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

std::u32string DecodeUtf8(const std::string& b) {
  std::u32string out;
  for (size_t i = 0; i < b.size();) {
    char32_t c;
    size_t n = Utf8Sequence(b, i, &c);
    if (n == 0) {
      // A bad byte uses up one position only and decoding resumes at the next: 41 E9 42 gives
      // 0x41, 0xDCE9, 0x42.
      out += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(b[i]));
      ++i;
    } else {
      out += c;
      i += n;
    }
  }
  return out;
}

std::string EncodeUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) PutUtf8(out, c);
  return out;
}

// Single-byte encodings other than ASCII and none go through the platform's tables.
bool ThroughConverter(uint32_t e) { return UnitWidth(e) == 1 && e != kUTF8 && e != kASCII && e != kNone; }

// One code point becomes one code point, so the number of characters stays the same in Upper and
// Lower.
std::u32string Mapped(const std::u32string& s, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
  std::u32string out = s;
  for (char32_t& c : out)
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(c)));
  return out;
}

// Going up and then down joins letters that have two small forms: final sigma U+03C2 becomes
// U+03A3 and then U+03C3, the same as an ordinary sigma.
char32_t Fold(char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

std::string Folded(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  // The length is passed and counts, so a zero byte inside the text does not end it. The buffer in
  // out is allocated by utf8proc and must be released with free once copied.
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE));
  if (n < 0) {  // not valid UTF-8: code points folded one by one
    std::u32string chars = DecodeUtf8(std::string(s));
    for (char32_t& c : chars) c = Fold(c);
    return EncodeUtf8(chars);
  }
  std::string r(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return r;
}

}  // namespace

namespace {

// Calls `at` with the byte offset where each character begins, in order.
template <class F>
void EachCharacter(const Text& t, F&& at) {
  const std::string& b = t.bytes;
  int width = UnitWidth(t.encoding);
  size_t i = 0;
  if (t.encoding == kUTF8) {
    while (i < b.size()) {
      at(i);
      char32_t c;
      size_t n = Utf8Sequence(b, i, &c);
      // The same one-byte step as in DecodeUtf8, so that both see the same characters in invalid
      // text.
      i += n ? n : 1;
    }
  } else if (width == 2) {
    bool big = BigEndian(t.encoding);
    while (i + 1 < b.size()) {
      at(i);
      uint32_t u = Unit(b, i, 2, big);
      i += 2;
      // A high surrogate takes the next unit along only if that is a low one. D83D DE00 is one
      // character of four bytes, D83D 0041 is two characters.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
        uint32_t v = Unit(b, i, 2, big);
        if (v >= 0xDC00 && v <= 0xDFFF) i += 2;
      }
    }
    if (i < b.size()) at(i);  // an odd byte at the end
  } else {
    while (i < b.size()) {
      at(i);
      i += std::min<size_t>(static_cast<size_t>(width), b.size() - i);
    }
  }
}

}  // namespace

std::vector<size_t> Boundaries(const Text& t) {
  std::vector<size_t> at;
  EachCharacter(t, [&at](size_t i) { at.push_back(i); });
  at.push_back(t.bytes.size());
  return at;
}

// Counted in place: a long string's length takes no memory of its own.
size_t Length(const Text& t) {
  // One byte is one character here, so the answer needs no walk.
  if (UnitWidth(t.encoding) == 1 && t.encoding != kUTF8) return t.bytes.size();
  size_t n = 0;
  EachCharacter(t, [&n](size_t) { ++n; });
  return n;
}

std::u32string Decode(const Text& t) {
  const std::string& b = t.bytes;
  if (t.encoding == kUTF8) return DecodeUtf8(b);
  int width = UnitWidth(t.encoding);
  std::u32string out;
  if (width > 1) {
    bool big = BigEndian(t.encoding);
    size_t i = 0;
    for (; i + static_cast<size_t>(width) <= b.size(); i += static_cast<size_t>(width)) {
      uint32_t u = Unit(b, i, width, big);
      // Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 and the
      // loop's own step pass both units; the bound on i + 3 keeps the second one inside the
      // string.
      if (width == 2 && u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
        uint32_t v = Unit(b, i + 2, 2, big);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          i += 2;
          continue;
        }
      }
      out += static_cast<char32_t>(u);
    }
    for (; i < b.size(); ++i) out += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(b[i]));
    return out;
  }
  if (ThroughConverter(t.encoding)) {
    if (std::optional<std::string> u = sim::ConvertText(b, t.encoding, kUTF8)) return DecodeUtf8(*u);
  }
  // ASCII, no encoding, or bytes the table does not read: each byte is its own value.
  for (char c : b) out += static_cast<char32_t>(static_cast<unsigned char>(c));
  return out;
}

Text Encode(const std::u32string& chars, uint32_t encoding) {
  Text t{"", encoding};
  int width = UnitWidth(encoding);
  if (encoding == kUTF8) {
    t.bytes = EncodeUtf8(chars);
  } else if (width > 1) {
    bool big = BigEndian(encoding);
    for (char32_t c : chars) {
      if (c >= 0xDC80 && c <= 0xDCFF) {
        t.bytes += static_cast<char>(c - 0xDC00);
      } else if (width == 2 && c >= 0x10000) {
        // The reverse of the joining in Decode: 0x1F600 less 0x10000 is 0xF600, whose upper bits
        // give D83D and lower ten bits DE00.
        PutUnit(t.bytes, 0xD800 + ((c - 0x10000) >> 10), 2, big);
        PutUnit(t.bytes, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, big);
      } else {
        PutUnit(t.bytes, c, width, big);
      }
    }
  } else if (ThroughConverter(encoding)) {
    for (char32_t c : chars) {
      std::string one;
      PutUtf8(one, c);
      std::optional<std::string> b = sim::ConvertText(one, kUTF8, encoding);
      // Converting one character at a time means that one the table lacks costs a single '?' and
      // not the whole text.
      t.bytes += b && b->size() == 1 ? *b : std::string("?");
    }
  } else {
    // With kNone each value up to 0xFF is a byte of its own, so U+00E9 is written as E9 while
    // U+20AC becomes '?'.
    char32_t limit = encoding == kASCII ? 0x80 : 0x100;
    for (char32_t c : chars) {
      if (c >= 0xDC80 && c <= 0xDCFF) c -= 0xDC00;
      t.bytes += c < limit ? static_cast<char>(c) : '?';
    }
  }
  return t;
}

std::string Utf8(const Text& t) {
  // Bytes of no encoding are handed on unchanged, so the result need not be valid UTF-8.
  if (t.encoding == kUTF8 || t.encoding == kNone) return t.bytes;
  return EncodeUtf8(Decode(t));
}

Text Convert(const Text& t, uint32_t encoding) {
  // Returned without decoding, so even invalid bytes stay exactly as they were.
  if (t.encoding == encoding) return t;
  if (t.encoding == kNone) return Text{t.bytes, encoding};  // bytes of no encoding are taken as they are
  return Encode(Decode(t), encoding);
}

Text Slice(const Text& t, size_t first, size_t count) {
  std::vector<size_t> at = Boundaries(t);
  // Boundaries gives at least the end offset, even for an empty text, so this cannot go below
  // zero.
  size_t chars = at.size() - 1;
  if (first >= chars) return Text{"", t.encoding};
  // Comparing with what is left avoids first + count, which could overflow for a huge count. Of 5
  // characters, first 3 and count 10 give last 5.
  size_t last = count > chars - first ? chars : first + count;
  return Text{t.bytes.substr(at[first], at[last] - at[first]), t.encoding};
}

uint32_t Common(const Text& a, const Text& b) {
  if (a.encoding == b.encoding) return a.encoding;
  // An empty text has no characters to convert, so the other one's encoding decides.
  if (a.bytes.empty()) return b.encoding;
  if (b.bytes.empty()) return a.encoding;
  return kUTF8;
}

Text Concat(const Text& a, const Text& b) {
  uint32_t e = Common(a, b);
  // In one shared encoding the bytes are joined as they are, with no decoding.
  if (a.encoding == e && b.encoding == e) return Text{a.bytes + b.bytes, e};
  return Text{Utf8(a) + Utf8(b), kUTF8};
}

std::u32string Upper(std::u32string s) { return Mapped(s, utf8proc_toupper); }
std::u32string Lower(std::u32string s) { return Mapped(s, utf8proc_tolower); }

std::u32string Title(std::u32string s) {
  bool inWord = false;
  for (char32_t& c : s) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      inWord = false;
      continue;
    }
    auto cp = static_cast<utf8proc_int32_t>(c);
    utf8proc_category_t cat = utf8proc_category(cp);
    bool letter = cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
    // Marks, decimal digits and the apostrophe continue a word without being letters: "don't"
    // becomes "Don't", and "3rd" stays "3rd" because the digit has already begun the word.
    bool wordy = letter || (cat >= UTF8PROC_CATEGORY_MN && cat <= UTF8PROC_CATEGORY_ND) || c == '\'';
    if (letter) c = static_cast<char32_t>(inWord ? utf8proc_tolower(cp) : utf8proc_totitle(cp));
    inWord = wordy;
  }
  return s;
}

int CompareCaseless(std::string_view a, std::string_view b) {
  // std::string compares its chars as unsigned bytes, which this order depends on.
  int c = Folded(a).compare(Folded(b));  // UTF-8's byte order is code point order
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
bool EqualCaseless(std::string_view a, std::string_view b) {
  // Identical bytes need no folding, which would allocate two new strings.
  if (a.size() == b.size() && a == b) return true;
  return Folded(a) == Folded(b);
}

size_t Find(const std::u32string& in, const std::u32string& what, size_t from, bool caseless) {
  // An empty text is found at `from` itself, the position just past the last character included.
  if (what.empty()) return from <= in.size() ? from : std::u32string::npos;
  for (size_t i = from; i + what.size() <= in.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && (caseless ? Fold(in[i + k]) == Fold(what[k]) : in[i + k] == what[k])) ++k;
    if (k == what.size()) return i;
  }
  return std::u32string::npos;
}

bool IsSpace(char32_t c) {
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') return true;
  // Values that are no characters are turned away before the category look-up. Beyond ASCII,
  // category ZS takes in the no-break space U+00A0 and the ideographic space U+3000.
  if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace script::text
