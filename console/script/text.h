// Text as the host's language has it: a string is bytes in an encoding, and the text
// functions count characters of that encoding; the byte forms (LenB, MidB, ...) count bytes.
// Case and caseless comparison follow Unicode, through utf8proc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script::text {

// CoreFoundation's encoding numbers, which the host and the plug-in use.
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUTF16 = 0x100;  // host order
constexpr uint32_t kUTF16BE = 0x10000100;
constexpr uint32_t kUTF16LE = 0x14000100;
constexpr uint32_t kUTF32 = 0x0c000100;  // host order
constexpr uint32_t kUTF32BE = 0x18000100;
constexpr uint32_t kUTF32LE = 0x1c000100;
constexpr uint32_t kMacRoman = 0;
constexpr uint32_t kISOLatin1 = 0x201;
constexpr uint32_t kWindowsLatin1 = 0x500;
constexpr uint32_t kASCII = 0x600;
constexpr uint32_t kNone = 0xFFFF;  // a string of bytes with no encoding (ChrB, DefineEncoding Nil)

struct Text {
  std::string bytes;
  uint32_t encoding = kUTF8;
};

// Byte offsets where each character begins, then the end: size() - 1 characters.
std::vector<size_t> Boundaries(const Text& t);
size_t Length(const Text& t);
// The characters as code points. A byte that is not valid in the encoding stands for
// itself (as U+DC00 + byte, so that it is written back as it was).
std::u32string Decode(const Text& t);
// Code points into an encoding; a character the encoding lacks is written as '?'.
Text Encode(const std::u32string& chars, uint32_t encoding);
std::string Utf8(const Text& t);
// The same text in another encoding (ConvertEncoding); a character it lacks becomes '?'.
Text Convert(const Text& t, uint32_t encoding);

// Characters [first, first + count) of t, in its encoding.
Text Slice(const Text& t, size_t first, size_t count);
// Both in the encoding they share, else in UTF-8.
Text Concat(const Text& a, const Text& b);
uint32_t Common(const Text& a, const Text& b);

std::u32string Upper(std::u32string s);
std::u32string Lower(std::u32string s);
std::u32string Title(std::u32string s);  // each word's first letter in title case, the rest lower

// Caseless order, as the host compares strings with = and <: case folded, canonical
// composition, then by code point. -1, 0 or 1.
int CompareCaseless(std::string_view utf8a, std::string_view utf8b);
bool EqualCaseless(std::string_view utf8a, std::string_view utf8b);

// Where `what` begins in `in` at or after character `from` (npos: nowhere), caseless or not.
size_t Find(const std::u32string& in, const std::u32string& what, size_t from, bool caseless);

bool IsSpace(char32_t c);

}  // namespace script::text
