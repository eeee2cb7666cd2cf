// Text encodings. The Unicode forms, ASCII, Latin 1 and Mac Roman are converted here
// directly: Mac Roman by Apple's own table, which glibc's MACINTOSH departs from (0xC6, 0xF0,
// the Ohm sign, decomposed input). Windows Latin 1 goes through glibc's iconv, with one
// converter per direction and thread, opened once and kept.
#include <iconv.h>
#include <utf8proc.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

#include "cf/string.h"
#include "sim/text.h"

namespace platform::cf {
namespace {

// Apple's Mac Roman, bytes 0x80 to 0xFF; 0x00 to 0x7F are ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

constexpr char16_t kOhmSign = 0x2126;  // encodes as the Omega at 0xBD

// The Mac Roman byte of each UTF-16 unit, or -1.
const std::array<int16_t, 0x10000>& MacRomanBytes() {
  static const auto* table = [] {
    auto* t = new std::array<int16_t, 0x10000>;  // lives for the process
    t->fill(-1);
    for (int b = 0; b < 0x80; ++b) (*t)[b] = static_cast<int16_t>(b);
    for (int b = 0x80; b < 0x100; ++b) (*t)[kMacRomanHigh[b - 0x80]] = static_cast<int16_t>(b);
    (*t)[kOhmSign] = 0xBD;
    return t;
  }();
  return *table;
}

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The codecs below write through a pointer into a block sized for the worst case, then trim
// it: appending unit by unit cost more than the conversion itself.

char16_t* PutCodePoint(char16_t* out, uint32_t c) {
  if (c < 0x10000) {
    *out++ = static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
  return out;
}

// The code point at `i`, moving `i` past it; nothing for a lone surrogate.
std::optional<uint32_t> NextCodePoint(std::u16string_view chars, size_t& i) {
  uint32_t c = chars[i++];
  if (IsLead(static_cast<char16_t>(c)) && i < chars.size() && IsTrail(chars[i])) {
    return 0x10000 + ((c - 0xD800) << 10) + (chars[i++] - 0xDC00);
  }
  if (IsSurrogate(c)) return std::nullopt;
  return c;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence.
std::optional<std::u16string> DecodeUTF8(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');  // never more units than bytes
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      *o++ = b;
      ++p;
      continue;
    }
    int extra;
    uint32_t c, min;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (end - p <= extra) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (p[k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || IsSurrogate(c)) return std::nullopt;
    o = PutCodePoint(o, c);
    p += 1 + extra;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// A lone surrogate has no UTF-8 form.
std::optional<std::string> EncodeUTF8(std::u16string_view chars) {
  std::string out(chars.size() * 3, '\0');  // a pair of units is four bytes, less than six
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < chars.size();) {
    if (chars[i] < 0x80) {
      *o++ = static_cast<unsigned char>(chars[i++]);
      continue;
    }
    std::optional<uint32_t> next = NextCodePoint(chars, i);
    if (!next) return std::nullopt;
    uint32_t c = *next;
    if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | c >> 6);
    } else if (c < 0x10000) {
      *o++ = static_cast<unsigned char>(0xE0 | c >> 12);
      *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xF0 | c >> 18);
      *o++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    }
    *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

uint32_t Read(const unsigned char* at, int width, bool bigEndian) {
  uint32_t v = 0;
  for (int k = 0; k < width; ++k) v = v << 8 | at[bigEndian ? k : width - 1 - k];
  return v;
}

unsigned char* Put(unsigned char* out, uint32_t v, int width, bool bigEndian) {
  for (int k = 0; k < width; ++k)
    *out++ = static_cast<unsigned char>(v >> 8 * (bigEndian ? width - 1 - k : k));
  return out;
}

const unsigned char* Unsigned(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// UTF-16 units are taken as they are, unpaired surrogates included; an odd last byte is dropped.
std::u16string DecodeUTF16(std::string_view bytes, bool bigEndian) {
  std::u16string out(bytes.size() / 2, u'\0');
  const unsigned char* p = Unsigned(bytes);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(Read(p + 2 * i, 2, bigEndian));
  return out;
}

std::string EncodeUTF16(std::u16string_view chars, bool bigEndian) {
  std::string out(chars.size() * 2, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (char16_t c : chars) o = Put(o, c, 2, bigEndian);
  return out;
}

std::optional<std::u16string> DecodeUTF32(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::u16string out(bytes.size() / 2, u'\0');
  char16_t* o = out.data();
  const unsigned char* p = Unsigned(bytes);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t c = Read(p + i, 4, bigEndian);
    if (c > 0x10FFFF || IsSurrogate(c)) return std::nullopt;
    o = PutCodePoint(o, c);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::optional<std::string> EncodeUTF32(std::u16string_view chars, bool bigEndian) {
  std::string out(chars.size() * 4, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < chars.size();) {
    std::optional<uint32_t> c = NextCodePoint(chars, i);
    if (!c) return std::nullopt;
    o = Put(o, *c, 4, bigEndian);
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

// ASCII and Latin 1 take every byte as the code point of its value: creating a string from
// ASCII is that lenient, as the framework documents. Encoding refuses anything above `limit`.
std::u16string DecodeLatin1(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::optional<std::string> EncodeUpTo(std::u16string_view chars, char16_t limit) {
  std::string out(chars.size(), '\0');
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] > limit) return std::nullopt;
    out[i] = static_cast<char>(chars[i]);
  }
  return out;
}

std::u16string DecodeMacRoman(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out[i] = b < 0x80 ? b : kMacRomanHigh[b - 0x80];
  }
  return out;
}

bool IsCombining(char16_t c) { return c >= 0x300 && utf8proc_get_property(c)->combining_class != 0; }

// A base character and the combining marks behind it, composed as far as Unicode allows.
std::optional<std::u16string> Composed(std::u16string_view run) {
  auto utf8 = EncodeUTF8(run);
  if (!utf8) return std::nullopt;
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8->data()),
                                    static_cast<utf8proc_ssize_t>(utf8->size()), &out,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::optional<std::u16string> chars;
  if (n >= 0)
    chars = DecodeUTF8(std::string_view(reinterpret_cast<const char*>(out), static_cast<size_t>(n)));
  std::free(out);
  return chars;
}

// Apple's converter precomposes a letter followed by combining marks ("e" + U+0301 is 0x8E).
std::optional<std::string> EncodeMacRoman(std::u16string_view chars) {
  const auto& table = MacRomanBytes();
  std::string out(chars.size(), '\0');
  char* o = out.data();
  for (size_t i = 0; i < chars.size();) {
    size_t end = i + 1;
    while (end < chars.size() && IsCombining(chars[end])) ++end;
    std::optional<std::u16string> composed;
    std::u16string_view run = chars.substr(i, 1);
    if (end > i + 1) {
      composed = Composed(chars.substr(i, end - i));
      if (!composed) return std::nullopt;
      run = *composed;
    }
    size_t used = static_cast<size_t>(o - out.data());
    if (used + run.size() > out.size()) {  // canonical composition can also lengthen a run
      out.resize(used + run.size() + (chars.size() - end));
      o = out.data() + used;
    }
    for (char16_t c : run) {
      int16_t b = table[c];
      if (b < 0) return std::nullopt;
      *o++ = static_cast<char>(b);
    }
    i = end;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// glibc has no NeXTSTEP Latin: that encoding converts nothing here.
const char* IconvName(CFStringEncoding e) { return e == kCFStringEncodingWindowsLatin1 ? "CP1252" : nullptr; }

// Converters kept open per thread (an iconv descriptor serves one conversion at a time).
class Converters {
 public:
  ~Converters() {
    for (auto& [names, cd] : open_)
      if (cd != kFailed) iconv_close(cd);
  }
  iconv_t Get(const char* to, const char* from) {
    auto [it, added] = open_.try_emplace({to, from}, kFailed);
    if (added) it->second = iconv_open(to, from);
    if (it->second != kFailed) iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // a fresh start
    return it->second;
  }

 private:
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
  std::map<std::pair<const char*, const char*>, iconv_t> open_;  // the names are literals
};

// One full conversion; fails on any byte or character the target cannot hold.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in) {
  thread_local Converters converters;
  iconv_t cd = converters.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) continue;
    if (errno != E2BIG) return std::nullopt;
    size_t used = outp - out.data();
    out.resize(out.size() * 2);
    outp = out.data() + used;
    outLeft = out.size() - used;
  }
  out.resize(outp - out.data());
  return out;
}

// For the two Unicode encodings whose byte order a mark may give: the order, and how many
// bytes the mark takes. Without a mark, external data is big-endian.
std::pair<bool, size_t> ExternalOrder(std::string_view bytes, int width) {
  if (width == 2) {
    if (bytes.substr(0, 2) == "\xFE\xFF") return {true, 2};
    if (bytes.substr(0, 2) == "\xFF\xFE") return {false, 2};
  } else {
    if (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return {true, 4};
    if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return {false, 4};
  }
  return {true, 0};
}

}  // namespace

std::optional<std::u16string> Decode(std::string_view bytes, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
      return DecodeMacRoman(bytes);
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
      return DecodeLatin1(bytes);
    case kCFStringEncodingUTF8:
      return DecodeUTF8(bytes);
    case kCFStringEncodingUTF16:  // host order: i386 is little-endian
    case kCFStringEncodingUTF16LE:
      return DecodeUTF16(bytes, false);
    case kCFStringEncodingUTF16BE:
      return DecodeUTF16(bytes, true);
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32LE:
      return DecodeUTF32(bytes, false);
    case kCFStringEncodingUTF32BE:
      return DecodeUTF32(bytes, true);
    default:
      break;
  }
  const char* name = IconvName(encoding);
  if (!name) return std::nullopt;
  auto out = Iconv("UTF-16LE", name, bytes);
  if (!out) return std::nullopt;
  return DecodeUTF16(*out, false);
}

std::optional<std::u16string> DecodeString(std::string_view bytes, CFStringEncoding encoding, bool external) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // a mark or not, never text
      return DecodeUTF8(bytes);
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF32: {
      if (!external) break;  // host order, and a leading U+FEFF is a character
      int width = encoding == kCFStringEncodingUTF16 ? 2 : 4;
      auto [bigEndian, mark] = ExternalOrder(bytes, width);
      bytes.remove_prefix(mark);
      return width == 2 ? DecodeUTF16(bytes, bigEndian) : DecodeUTF32(bytes, bigEndian);
    }
    default:
      break;
  }
  return Decode(bytes, encoding);
}

std::optional<std::string> Encode(std::u16string_view chars, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
      return EncodeMacRoman(chars);
    case kCFStringEncodingASCII:
      return EncodeUpTo(chars, 0x7F);
    case kCFStringEncodingISOLatin1:
      return EncodeUpTo(chars, 0xFF);
    case kCFStringEncodingUTF8:
      return EncodeUTF8(chars);
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16LE:
      return EncodeUTF16(chars, false);
    case kCFStringEncodingUTF16BE:
      return EncodeUTF16(chars, true);
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32LE:
      return EncodeUTF32(chars, false);
    case kCFStringEncodingUTF32BE:
      return EncodeUTF32(chars, true);
    default:
      break;
  }
  const char* name = IconvName(encoding);
  if (!name) return std::nullopt;
  return Iconv(name, "UTF-16LE", EncodeUTF16(chars, false));
}

}  // namespace platform::cf

namespace sim {

std::optional<std::string> ConvertText(std::string_view bytes, uint32_t from, uint32_t to) {
  auto chars = platform::cf::Decode(bytes, from);
  if (!chars) return std::nullopt;
  return platform::cf::Encode(*chars, to);
}

}  // namespace sim
