// Text encodings through glibc's iconv; ASCII stays strict (no byte above 0x7F) by hand.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "cf/string.h"

namespace platform::cf {
namespace {

const char* IconvName(CFStringEncoding e) {
  switch (e) {
    case kCFStringEncodingMacRoman: return "MACINTOSH";
    case kCFStringEncodingWindowsLatin1: return "CP1252";
    case kCFStringEncodingISOLatin1: return "ISO-8859-1";
    case kCFStringEncodingNextStepLatin: return "NEXTSTEP";
    case kCFStringEncodingUTF8: return "UTF-8";
    case kCFStringEncodingUTF16: return "UTF-16LE";  // host order; no byte-order mark here
    case kCFStringEncodingUTF16BE: return "UTF-16BE";
    case kCFStringEncodingUTF16LE: return "UTF-16LE";
    case kCFStringEncodingUTF32: return "UTF-32LE";
    case kCFStringEncodingUTF32BE: return "UTF-32BE";
    case kCFStringEncodingUTF32LE: return "UTF-32LE";
    default: return nullptr;
  }
}

// One full conversion; fails on any byte or character the target cannot hold.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      size_t used = outp - out.data();
      out.resize(out.size() * 2);
      outp = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    ok = false;
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(outp - out.data());
  return out;
}

}  // namespace

std::optional<std::u16string> Decode(std::string_view bytes, CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingASCII) {
    std::u16string s;
    for (unsigned char c : bytes) {
      if (c > 0x7F) return std::nullopt;
      s.push_back(c);
    }
    return s;
  }
  const char* name = IconvName(encoding);
  if (!name) return std::nullopt;
  auto out = Convert("UTF-16LE", name, bytes);
  if (!out) return std::nullopt;
  std::u16string s(out->size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(static_cast<unsigned char>((*out)[2 * i]) |
                                 static_cast<unsigned char>((*out)[2 * i + 1]) << 8);
  return s;
}

std::optional<std::string> Encode(std::u16string_view chars, CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingASCII) {
    std::string s;
    for (char16_t c : chars) {
      if (c > 0x7F) return std::nullopt;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  const char* name = IconvName(encoding);
  if (!name) return std::nullopt;
  std::string le;
  le.reserve(chars.size() * 2);
  for (char16_t c : chars) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  return Convert(name, "UTF-16LE", le);
}

}  // namespace platform::cf
