/*
 * Implements the CFString calls over an object that holds its text as UTF-16. Bytes coming in are
 * decoded at creation and text going out is encoded at each request, so the calls in between count
 * and compare UTF-16 units. A reference first passes the checked cast in Str, or in MutableStr
 * when the text is to change; a bad one stops the process instead of giving an error result. The
 * create calls hand out objects with one reference, owned by the caller, while constant strings
 * are interned and live for the process.
 */
#include "cf/string.h"

#include <cstring>
#include <map>
#include <mutex>

#include "log.h"

namespace platform::cf {
namespace {

constexpr CFTypeID StringType() { return IdOf(Type::CFString); }

const __CFString* Str(CFStringRef s, const char* caller) { return As<__CFString>(s, StringType(), caller); }

// The type is checked before the flag is read, so mutable_ is only looked at on a real string.
// Both text-changing calls, CFStringAppend and CFStringAppendCString, go through here, which keeps
// interned constants and immutable strings from changing under their other holders.
__CFString* MutableStr(CFMutableStringRef s, const char* caller) {
  auto* str = AsMutable<__CFString>(s, StringType(), caller);
  if (!str->mutable_) Fatal(caller, "string is immutable");
  return str;
}

}  // namespace

const std::u16string& Chars(CFStringRef s, const char* caller) { return Str(s, caller)->chars; }

// Text that has no UTF-8 form comes back as an empty string, so a caller cannot tell that from a
// string that was empty.
std::string ToUTF8(CFStringRef s) {
  auto out = Encode(Chars(s, "ToUTF8"), kCFStringEncodingUTF8);
  return out ? *out : std::string();
}

CFStringRef MakeString(std::u16string text) {
  return new __CFString(std::move(text), Object::Kind::Counted, false);
}

CFStringRef MakeStringUTF8(std::string_view utf8) {
  auto chars = Decode(utf8, kCFStringEncodingUTF8);
  return chars ? MakeString(std::move(*chars)) : nullptr;
}

}  // namespace platform::cf

using namespace platform::cf;

CFHashCode __CFString::Hash() const {
  // Equal compares the same units, so equal strings hash alike, mutable or not. The empty string
  // hashes to the starting value, 2166136261.
  CFHashCode h = 2166136261u;  // FNV-1a over the UTF-16 units
  for (char16_t c : chars) h = (h ^ c) * 16777619u;
  return h;
}

extern "C" {

CFTypeID CFStringGetTypeID(void) { return StringType(); }

// The same bytes give the same object at every call. The statics sit inside the function so that
// they are built on first use, even when that use is another file's static initialiser.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
  static std::mutex mutex;
  static auto* interned = new std::map<std::string, CFStringRef, std::less<>>;  // lives for the process
  std::lock_guard lock(mutex);
  auto it = interned->find(std::string_view(cStr));
  if (it != interned->end()) return it->second;
  auto chars = Decode(cStr, kCFStringEncodingUTF8);
  // Bytes that are not valid UTF-8 are read as MacRoman; if that fails too, the constant is an
  // empty string, since there is no error result here.
  if (!chars) chars = Decode(cStr, kCFStringEncodingMacRoman);
  CFStringRef s = new __CFString(chars ? std::move(*chars) : std::u16string(), Object::Kind::Constant, false);
  interned->emplace(cStr, s);
  return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  auto chars = DecodeString(std::string_view(cStr, std::strlen(cStr)), encoding, false);
  return chars ? MakeString(std::move(*chars)) : nullptr;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  if (platform::Fails("CFStringCreateWithBytes")) return nullptr;
  // A null pointer is accepted with a count of zero and makes an empty string.
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  auto chars = DecodeString(std::string_view(reinterpret_cast<const char*>(bytes), numBytes), encoding,
                            isExternalRepresentation);
  return chars ? MakeString(std::move(*chars)) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (platform::Fails("CFStringCreateWithCharacters")) return nullptr;
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  return MakeString(std::u16string(reinterpret_cast<const char16_t*>(chars), numChars));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  // The text is copied into a new object, so a later append to a mutable original does not show in
  // the copy.
  return MakeString(Str(theString, "CFStringCreateCopy")->chars);
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return new __CFString(std::u16string(), Object::Kind::Counted, true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
  if (platform::Fails("CFStringCreateMutableCopy")) return nullptr;
  return new __CFString(Str(theString, "CFStringCreateMutableCopy")->chars, Object::Kind::Counted, true);
}

CFIndex CFStringGetLength(CFStringRef theString) {
  return static_cast<CFIndex>(Str(theString, "CFStringGetLength")->chars.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  auto& chars = Str(theString, "CFStringGetCharacterAtIndex")->chars;
  // The index counts UTF-16 units: a character beyond U+FFFF takes two indices, one for each
  // surrogate. The sign is tested before the cast, which would turn -1 into a huge value.
  if (idx < 0 || static_cast<size_t>(idx) >= chars.size())
    Fatal("CFStringGetCharacterAtIndex", "index out of range");
  return chars[idx];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
  auto& chars = Str(theString, "CFStringGetCharacters")->chars;
  if (range.location < 0 || range.length < 0 ||
      static_cast<size_t>(range.location + range.length) > chars.size())
    Fatal("CFStringGetCharacters", "range out of bounds");
  // Writes exactly range.length units and no terminator. An empty range at the very end of the
  // text passes the check and copies nothing.
  std::memcpy(buffer, chars.data() + range.location, range.length * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  if (platform::Fails("CFStringGetCString")) return false;
  // Holds nothing when the text has no form in the encoding, and the call then answers false.
  // "abc" in ASCII gives 3 bytes and so needs a bufferSize of 4.
  auto bytes = Encode(Str(theString, "CFStringGetCString")->chars, encoding);
  // The terminating zero must fit as well; a buffer that is too small gets nothing.
  if (!bytes || !buffer || bufferSize <= 0 || bytes->size() + 1 > static_cast<size_t>(bufferSize))
    return false;
  std::memcpy(buffer, bytes->data(), bytes->size());
  buffer[bytes->size()] = '\0';
  return true;
}

// The framework may answer null at any time; callers must fall back to CFStringGetCString.
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding) {
  Str(theString, "CFStringGetCStringPtr");
  return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // A unit below U+10000 takes at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its
      // two units, so 3 per unit is enough. The terminating zero is not counted: for 5 units this
      // gives 15, while CFStringGetCString may need 16.
      return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      return length * 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
      return length * 4;
    default:
      return length;
  }
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags options) {
  // Works on copies, because folding case rewrites the text. Only A to Z are folded, and the order
  // is that of the UTF-16 unit values; of the options, only case-insensitivity has an effect.
  std::u16string a = Str(theString1, "CFStringCompare")->chars;
  std::u16string b = Str(theString2, "CFStringCompare")->chars;
  if (options & kCFCompareCaseInsensitive) {
    for (auto* s : {&a, &b})
      for (auto& c : *s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  int r = a.compare(b);
  return r < 0 ? kCFCompareLessThan : r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  auto* s = MutableStr(theString, "CFStringAppend");
  s->chars += Str(appendedString, "CFStringAppend")->chars;
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {
  auto* s = MutableStr(theString, "CFStringAppendCString");
  // Bytes that cannot be decoded leave the string as it was.
  if (auto chars = DecodeString(cStr, encoding, false)) s->chars += *chars;
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  const char* name = TypeName(type_id);
  return name ? MakeStringUTF8(name) : nullptr;
}

}  // extern "C"
