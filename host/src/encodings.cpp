// TextEncoding and the Encodings module: a string's encoding as script code sees it
// (s.Encoding, Encodings.UTF8, DefineEncoding, ConvertEncoding). A TextEncoding holds the
// encoding's CoreFoundation number; two of the same number are equal.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "internal.h"

namespace host {

namespace {

// Gives script code two classes: TextEncoding, an object that carries one encoding number, and
// Encodings, whose shared methods each make such an object. The table of encodings drives both: a
// row's member name becomes a shared method's declaration, its number goes into the object made,
// and InternetName looks the number up again to answer the row's internet name. Host code comes in
// at the end, making a TextEncoding from a number or reading the number back out of one.
// RegisterEncodings must have run first, because Make finds the class by name.
Host::Impl* H() { return Current(); }

struct Named {
  const char* member;    // as Encodings names it
  const char* internet;  // as TextEncoding.InternetName answers
  uint32_t code;
};
// A row's position is the index Member is built with, so a row added here gets its method and
// declaration without further code. Two rows may share a number: 0x500 appears twice, and a search
// by number stops at the first.
constexpr Named kEncodings[] = {
    {"UTF8", "UTF-8", 0x08000100},
    {"UTF16", "UTF-16", 0x100},
    {"UTF16BE", "UTF-16BE", 0x10000100},
    {"UTF16LE", "UTF-16LE", 0x14000100},
    {"UTF32", "UTF-32", 0x0c000100},
    {"UTF32BE", "UTF-32BE", 0x18000100},
    {"UTF32LE", "UTF-32LE", 0x1c000100},
    {"ASCII", "US-ASCII", 0x600},
    {"MacRoman", "macintosh", 0},
    {"ISOLatin1", "ISO-8859-1", 0x201},
    {"WindowsLatin1", "windows-1252", 0x500},
    {"WindowsANSI", "windows-1252", 0x500},
};

// A reference into the object's instance data, with no check of its own: the handle must be a
// non-null TextEncoding. The four bytes are those reserved by dataSize in gTextEncoding.
int32_t& CodeOf(REALobject o) {
  return *reinterpret_cast<int32_t*>(reinterpret_cast<unsigned char*>(o) + REALInstanceDataOffset);
}

// A number outside the table, which Host::NewTextEncoding accepts, answers the empty string.
REALstring InternetNameGet(REALobject o, uintptr_t) {
  for (const Named& n : kEncodings)
    if (static_cast<int32_t>(n.code) == CodeOf(o))
      return static_cast<REALstring>(Value::Str(n.internet).Detach());
  return static_cast<REALstring>(Value::Str("").Detach());
}
RBBoolean Equals(REALobject o, REALobject other) { return other && CodeOf(o) == CodeOf(other); }
// Nil sorts before every encoding. The numbers are compared, not subtracted, so no difference can
// overflow: 0x100 against 0x600 answers -1.
int32_t Compare(REALobject o, REALobject other) {
  if (!other) return 1;
  return CodeOf(o) < CodeOf(other) ? -1 : CodeOf(o) > CodeOf(other) ? 1 : 0;
}
void NoConstructor(REALobject) {}

REALproperty gEncodingProperties[] = {
    {nullptr, "Code", "Integer", 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "InternetName", "String", 0, Fn(InternetNameGet), nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
};
REALmethodDefinition gEncodingMethods[] = {
    {Fn(NoConstructor), nullptr, "Constructor()", REALconsoleSafe | REALScopePrivate, 0, nullptr},
    {Fn(Equals), nullptr, "Equals(other as TextEncoding) as Boolean", REALconsoleSafe, 0, nullptr},
    {Fn(Compare), nullptr, "Operator_Compare(other as TextEncoding) as Integer", REALconsoleSafe, 0, nullptr},
};
REALclassDefinition gTextEncoding = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "TextEncoding";
  d.dataSize = sizeof(int32_t);
  d.mFlags = REALconsoleSafe;
  d.properties = gEncodingProperties;
  d.propertyCount = sizeof gEncodingProperties / sizeof gEncodingProperties[0];
  d.methods = gEncodingMethods;
  d.methodCount = sizeof gEncodingMethods / sizeof gEncodingMethods[0];
  return d;
}();

// Null when there is no current host or TextEncoding is not registered yet.
REALobject Make(uint32_t code) {
  Host::Impl* h = H();
  Class* c = h ? h->Find("TextEncoding") : nullptr;
  if (!c) return nullptr;
  REALobject o = h->Create(c);
  CodeOf(o) = static_cast<int32_t>(code);
  return o;
}
// A shared method receives nothing that says which member was called, so each row has a function
// of its own: Member<3> makes 0x14000100, UTF16LE.
template <size_t I>
REALobject Member() {
  return Make(kEncodings[I].code);
}
template <size_t... I>
constexpr auto SharedMethods(std::index_sequence<I...>) {
  return std::array<REALmethodDefinition, sizeof...(I)>{
      REALmethodDefinition{Fn(Member<I>), nullptr, nullptr, REALconsoleSafe, 0, nullptr}...};
}

// Declarations are made once, from the table: "UTF8() as TextEncoding".
std::array<std::string, std::size(kEncodings)> gDeclarations = [] {
  std::array<std::string, std::size(kEncodings)> d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = std::string(kEncodings[i].member) + "() as TextEncoding";
  return d;
}();
// The definitions keep pointers into gDeclarations, so that array must be defined above this one
// and its strings must not change afterwards.
auto gEncodingsShared = [] {
  auto m = SharedMethods(std::make_index_sequence<std::size(kEncodings)>{});
  for (size_t i = 0; i < m.size(); ++i) m[i].declaration = gDeclarations[i].c_str();
  return m;
}();
REALmethodDefinition gEncodingsMethods[] = {
    {Fn(NoConstructor), nullptr, "Constructor()", REALconsoleSafe | REALScopePrivate, 0, nullptr},
};
REALclassDefinition gEncodings = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "Encodings";
  d.mFlags = REALconsoleSafe;
  d.methods = gEncodingsMethods;
  d.methodCount = 1;
  d.sharedMethods = gEncodingsShared.data();
  d.sharedMethodCount = static_cast<uint32_t>(gEncodingsShared.size());
  return d;
}();

}  // namespace

void Host::Impl::RegisterEncodings() {
  Register(&gTextEncoding, true);
  Register(&gEncodings, true);
}

Value Host::NewTextEncoding(uint32_t code) { return Value::AdoptObject(Make(code)); }

// The class is checked before CodeOf reads the instance data, since another object's bytes there
// would pass for a number.
std::optional<uint32_t> Host::TextEncodingCode(const Value& encoding) const {
  REALobject o = encoding.object();
  if (!o || !IsA(o, "TextEncoding")) return std::nullopt;
  return static_cast<uint32_t>(CodeOf(o));
}

}  // namespace host
