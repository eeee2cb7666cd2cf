// Host strings and dates to and from CoreFoundation, through the string probe bundle (the
// plug-in's own entry, host entries and bridge, loaded fresh into each host).
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUnknown = 0xFFFF;

std::u16string CharsOf(CFStringRef s) {
  std::u16string chars(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(chars.data()));
  return chars;
}

CFStringRef MakeCF(const std::u16string& chars) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(chars.data()),
                                      static_cast<CFIndex>(chars.size()));
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::u16string Repeat(const std::u16string& s, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

host::Options Version(double version) {
  host::Options options;
  options.version = version;
  return options;
}

class StringsTest : public PluginTest {
 protected:
  // A fresh host with the probe loaded into it.
  host::Host& LoadProbe(host::Options options = {}, const std::vector<std::string>& withdrawn = {}) {
    NewHost(options);
    for (const std::string& name : withdrawn) h().Withdraw(name);
    std::string error;
    EXPECT_TRUE(h().LoadBundle(BundlePath("StringProbe"), &error)) << error;
    Rebaseline();
    return h();
  }

  Value Probe(const std::string& method, std::vector<Arg> args = {}) {
    host::CallResult r = h().CallShared("StringProbeQVJ", method, std::move(args));
    EXPECT_TRUE(r.ok()) << method << ": " << r.error;
    return r.value;
  }

  // The CFString the plug-in makes of `s`, as characters; nullopt for null. Released here.
  std::optional<std::u16string> ToCF(const Value& s) {
    auto cf = static_cast<CFStringRef>(Probe("ToCF", {s}).AsPtr());
    if (cf == nullptr) return std::nullopt;
    std::u16string chars = CharsOf(cf);
    CFRelease(cf);
    return chars;
  }

  long LookupsOf(const std::string& entry) const {
    const std::vector<std::string>& all = host_->Lookups();
    return std::count(all.begin(), all.end(), entry);
  }
};

// Which path reads a string's bytes, by host version: the host's own CFString first (asked
// through a second look-up from 2012.0 on), then the string record up to 2013.0, and
// REALGetStringData after it.
TEST_F(StringsTest, EachHostVersionTakesItsPath) {
  struct Case {
    double version;
    long cfLookups;  // look-ups of "REALGetStringCFString" once both ways were tried
    bool readsRecord;
  } cases[] = {
      {2011.4, 1, true}, {2012.0, 2, true}, {2013.0, 2, true}, {2013.03, 2, false}, {2013.5, 2, false}};
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LoadProbe(Version(c.version));
    EXPECT_EQ(Probe("Version").AsDouble(), c.version);
    EXPECT_EQ(ToCF(Value::Str(text)), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(LookupsOf("REALGetStringCFString"), 1) << "the first way asked answered";
    EXPECT_EQ(LookupsOf("REALLockString"), 0);
    EXPECT_EQ(LookupsOf("PluginGetStringData"), 0);
    // The host has no CFString for a string of unknown encoding: newer hosts are asked
    // through both look-ups, then the bytes are read as Mac Roman.
    EXPECT_EQ(ToCF(Value::Bytes("caf\x8E", kUnknown)), u"caf\u00E9");
    EXPECT_EQ(LookupsOf("REALGetStringCFString"), c.cfLookups);
    EXPECT_EQ(LookupsOf("REALLockString"), 0) << "the caller holds the string: no lock of the plug-in's own";
    EXPECT_EQ(LookupsOf("PluginGetStringData") > 0, !c.readsRecord);
    CheckAndEndHost();

    // Without the host's CFString, the bytes are read.
    LoadProbe(Version(c.version), {"REALGetStringCFString"});
    EXPECT_EQ(ToCF(Value::Str(text)), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(LookupsOf("REALLockString"), 0) << "the caller holds the string: no lock of the plug-in's own";
    EXPECT_EQ(LookupsOf("PluginGetStringData") > 0, !c.readsRecord);
    CheckAndEndHost();

    // Without any way to copy the bytes, only the record is left: newer hosts give null.
    LoadProbe(Version(c.version), {"REALGetStringCFString", "PluginGetStringData", "StringGetCString"});
    std::optional<std::u16string> got = ToCF(Value::Str(text));
    if (c.readsRecord) {
      EXPECT_EQ(got, u"Gr\u00FC\u00DFe");
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
    CheckAndEndHost();
  }
}

TEST_F(StringsTest, NilStringGivesNull) {
  for (double version : {2011.4, 2013.5}) {
    LoadProbe(Version(version));
    EXPECT_EQ(Probe("ToCF", {Value::AdoptString(nullptr)}).AsPtr(), nullptr);
    CheckAndEndHost();
  }
}

// The bytes of host strings in each encoding, read by the plug-in itself on every path, from
// storage with and without a zero behind the text.
TEST_F(StringsTest, HostStringBytesInEveryEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t encoding;
    std::optional<std::u16string> chars;
  };
  const Case cases[] = {
      {"Mac Roman", "caf\x8E", 0, u"caf\u00E9"},
      {"ASCII", "plain", 0x600, u"plain"},
      {"UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", kUTF8, u"caf\u00E9 \U0001F600"},
      {"UTF-8 with a zero inside", std::string("ab\0cd", 5), kUTF8, u"ab"},
      {"UTF-8 refused", "bad\xFF", kUTF8, std::nullopt},
      {"unknown encoding", "caf\x8E", kUnknown, u"caf\u00E9"},
      {"UTF-16, odd length", std::string("A\0B\0C", 5), 0x100, u"AB"},
      {"UTF-16 holding U+0000", std::string("A\0\0\0B\0", 6), 0x100, std::u16string(u"A\0B", 3)},
      {"UTF-16 beyond the BMP", std::string("\x3D\xD8\x00\xDE", 4), 0x100, u"\U0001F600"},
      {"UTF-16LE, cut at its first zero byte", std::string("AB\0\0", 4), 0x14000100, u"\u4241"},
      {"UTF-16BE, cut at its first zero byte", std::string("\0A", 2), 0x10000100, u""},
      {"UTF-32LE, cut at its first zero byte", std::string("A\0\0\0", 4), 0x1C000100, std::nullopt},
      {"empty", "", kUTF8, u""},
  };
  struct Path {
    const char* name;
    double version;
    std::vector<std::string> withdrawn;
  } paths[] = {
      {"string record", 2013.0, {"REALGetStringCFString"}},
      {"string record, oldest host", 2011.4, {"REALGetStringCFString"}},
      {"host's copy", 2013.5, {"REALGetStringCFString"}},
      {"plug-in's copy", 2013.5, {"REALGetStringCFString", "PluginGetStringData", "PluginDisposeStringData"}},
  };
  for (bool terminated : {true, false}) {
    for (const Path& path : paths) {
      SCOPED_TRACE(testing::Message() << path.name << (terminated ? "" : ", storage not terminated"));
      host::Options options = Version(path.version);
      options.zeroTerminatedStrings = terminated;
      LoadProbe(options, path.withdrawn);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToCF(Value::Bytes(c.bytes, c.encoding)), c.chars);
      }
      CheckAndEndHost();
    }
  }
}

// The record's length bounds the read even where the storage goes on with more text, as in
// a block the string shares: nothing past the length is taken.
TEST_F(StringsTest, RecordIsReadNoFurtherThanItsLength) {
  for (double version : {2011.4, 2013.0}) {
    SCOPED_TRACE(version);
    LoadProbe(Version(version), {"REALGetStringCFString"});
    for (uint32_t encoding : {0u, kUTF8, 0x14000100u}) {
      Value s = Value::Bytes("xyz", encoding);
      REALstringStruct* record = s.string();
      unsigned char shared[] =
          "\xFE"
          "abcdefgh";
      unsigned char* own = record->storage;
      record->storage = shared;
      std::optional<std::u16string> got = ToCF(s);
      record->storage = own;
      // Three bytes of UTF-16 are one unit and an odd byte dropped, nothing from behind them.
      EXPECT_EQ(got, encoding == 0x14000100u ? u"\u6261" : u"abc") << encoding;
    }
    CheckAndEndHost();
  }
}

// A host that cannot tell a string's encoding has it read as Mac Roman.
TEST_F(StringsTest, WithoutTheEncodingEntryBytesAreMacRoman) {
  for (double version : {2013.0, 2013.5}) {
    SCOPED_TRACE(version);
    LoadProbe(Version(version), {"REALGetStringCFString", "REALGetStringEncoding"});
    EXPECT_EQ(ToCF(Value::Bytes("caf\xC3\xA9", kUTF8)), u"caf\u221A\u00A9");  // √©
    EXPECT_EQ(ToCF(Value::Bytes(std::string("A\0B\0", 4), 0x100)), u"A");
    CheckAndEndHost();
  }
}

// Without "REALLockString" the record is read all the same, and the string, never locked,
// is not unlocked either: it keeps the references its holder has.
TEST_F(StringsTest, RecordIsReadWithoutTheLockEntry) {
  LoadProbe(Version(2013.0), {"REALGetStringCFString", "REALLockString"});
  Value text = Value::Str("abc");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ToCF(text), u"abc") << i;
  EXPECT_EQ(text.AsString(), "abc");
  EXPECT_TRUE(h().Faults().empty());
}

// A record whose storage is null reads as no text, whatever length it gives: nothing is read
// through the null pointer.
TEST_F(StringsTest, ARecordWithoutStorageReadsAsEmptyWhateverItsLength) {
  LoadProbe(Version(2011.4), {"REALGetStringCFString"});
  for (int32_t length : {0, 1, 5, 4096}) {
    SCOPED_TRACE(length);
    Value text = Value::Str("abcde");
    auto* record = reinterpret_cast<REALstringStruct*>(text.string());
    unsigned char* storage = record->storage;
    const int32_t kept = record->length;
    record->storage = nullptr;
    record->length = length;
    std::optional<std::u16string> got = ToCF(text);
    record->storage = storage;  // the host frees what it made
    record->length = kept;
    EXPECT_EQ(got, u"");
  }
}

TEST_F(StringsTest, CFStringsBecomeUTF8HostStrings) {
  struct Case {
    const char* name;
    std::u16string chars;
    std::string utf8;  // empty: nil
  };
  const Case cases[] = {
      {"1 unit", u"x", "x"},
      {"99 units of three bytes", Repeat(u"\u20AC", 99), Repeat("\xE2\x82\xAC", 99)},
      {"100 units", Repeat(u"\u00E9", 100), Repeat("\xC3\xA9", 100)},
      {"1,000 units beyond the BMP", Repeat(u"\U0001F600", 500), Repeat("\xF0\x9F\x98\x80", 500)},
      {"1,000 units of three bytes", Repeat(u"\uFFFD", 1000), Repeat("\xEF\xBF\xBD", 1000)},
      {"cut at U+0000", std::u16string(u"ab\0cd", 5), "ab"},
      {"only U+0000", std::u16string(1, u'\0'), ""},
      {"a lone surrogate has no UTF-8", u"a\xD800", ""},
      {"empty", u"", ""},
  };
  LoadProbe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFStringRef cf = MakeCF(c.chars);
    ASSERT_NE(cf, nullptr);
    Value s = Probe("FromCF", {Value::Ptr(const_cast<void*>(static_cast<const void*>(cf)))});
    EXPECT_EQ(CFGetRetainCount(cf), 1) << "the CFString is the caller's";
    CFRelease(cf);
    if (c.utf8.empty()) {
      EXPECT_TRUE(s.IsNil());
      continue;
    }
    ASSERT_FALSE(s.IsNil());
    EXPECT_EQ(h().StringBytes(s), c.utf8);
    EXPECT_EQ(h().StringEncoding(s), kUTF8);
  }
  EXPECT_TRUE(Probe("FromCF", {Value::Ptr(nullptr)}).IsNil());
}

// Whatever the CFString was made from, the host string is UTF-8.
TEST_F(StringsTest, EveryHostStringMadeCarriesUTF8) {
  LoadProbe();
  for (const auto& [bytes, encoding] : {std::pair<std::string, uint32_t>{"caf\x8E", 0},
                                        {"plain", 0x600},
                                        {std::string("\xE9\0\0\0", 4), 0x0C000100}}) {
    CFStringRef cf = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size()), encoding, false);
    ASSERT_NE(cf, nullptr);
    Value s = Probe("FromCF", {Value::Ptr(const_cast<void*>(static_cast<const void*>(cf)))});
    CFRelease(cf);
    EXPECT_EQ(h().StringEncoding(s), kUTF8);
  }
}

TEST_F(StringsTest, MissingBuildOrEncodingEntries) {
  CFStringRef cf = CFSTR("abc");
  void* p = const_cast<void*>(static_cast<const void*>(cf));
  LoadProbe({}, {"REALBuildString"});
  EXPECT_TRUE(Probe("FromCF", {Value::Ptr(p)}).IsNil());
  CheckAndEndHost();
  // Made, but left without an encoding.
  LoadProbe({}, {"REALSetStringEncoding"});
  Value s = Probe("FromCF", {Value::Ptr(p)});
  EXPECT_EQ(h().StringBytes(s), "abc");
  EXPECT_EQ(h().StringEncoding(s), kUnknown);
}

TEST_F(StringsTest, RoundTripKeepsTheText) {
  LoadProbe();
  const std::string text = "\xE2\x80\x9CQuartz\xE2\x80\x9D \xF0\x9D\x84\x9E";
  auto cf = static_cast<CFStringRef>(Probe("ToCF", {Value::Str(text)}).AsPtr());
  ASSERT_NE(cf, nullptr);
  Value back = Probe("FromCF", {Value::Ptr(const_cast<void*>(static_cast<const void*>(cf)))});
  CFRelease(cf);
  EXPECT_EQ(back.AsString(), text);
}

// Every Mac Roman byte through the bridge and back, both ways, on every path by which the
// plug-in reads a host string. A zero byte ends the text everywhere but in the host's own
// CFString, and U+0000 ends the host string made from a CFString, so the zero goes last.
TEST_F(StringsTest, EveryMacRomanByteRoundTripsOnEveryPath) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  all.push_back('\0');
  const std::string text = all.substr(0, 255);
  CFStringRef expected = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()), 255,
                                                 kCFStringEncodingMacRoman, false);
  const std::u16string chars = CharsOf(expected);
  CFRelease(expected);
  ASSERT_EQ(chars.size(), 255u);
  ASSERT_EQ(chars[0xC6 - 1], u'\u2206');
  ASSERT_EQ(chars[0xF0 - 1], u'\uF8FF');

  struct Path {
    const char* name;
    double version;
    std::vector<std::string> withdrawn;
    std::u16string read;  // what the plug-in reads of the 256 bytes
  } paths[] = {
      {"host's CFString", 2013.5, {}, chars + u'\0'},
      {"string record", 2013.0, {"REALGetStringCFString"}, chars},
      {"string record, oldest host", 2011.4, {"REALGetStringCFString"}, chars},
      {"host's copy", 2013.5, {"REALGetStringCFString"}, chars},
      {"plug-in's copy",
       2013.5,
       {"REALGetStringCFString", "PluginGetStringData", "PluginDisposeStringData"},
       chars},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    LoadProbe(Version(path.version), path.withdrawn);
    // Host values made here go before their host does.
    [&] {
      auto convert = reinterpret_cast<REALConvertStringProc>(host::Host::Resolve("REALConvertString"));
      ASSERT_NE(convert, nullptr);
      // Host to CoreFoundation and back: the UTF-8 host string converts back to the bytes.
      auto cf = static_cast<CFStringRef>(Probe("ToCF", {Value::Bytes(all, 0)}).AsPtr());
      ASSERT_NE(cf, nullptr);
      EXPECT_EQ(CharsOf(cf), path.read);
      Value utf8 = Probe("FromCF", {Value::Ptr(const_cast<void*>(static_cast<const void*>(cf)))});
      CFRelease(cf);
      ASSERT_FALSE(utf8.IsNil());
      EXPECT_EQ(h().StringEncoding(utf8), kUTF8);
      Value roman = Value::AdoptString(convert(utf8.string(), 0));
      EXPECT_EQ(h().StringBytes(roman), text);
      // The same bytes through REALGetStringData, from the host or the plug-in's own copy.
      REALstringData record{};
      ASSERT_TRUE(Probe("GetData", {utf8, Value::UInt(0), Value::Ptr(&record)}).AsBool());
      EXPECT_EQ(std::string(static_cast<const char*>(record.data), record.length), text);
      Probe("DisposeData", {Value::Ptr(&record)});

      // CoreFoundation to host and back: the characters come back, from the UTF-8 string and
      // from that string converted to Mac Roman by the host.
      CFStringRef original = MakeCF(chars);
      Value made = Probe("FromCF", {Value::Ptr(const_cast<void*>(static_cast<const void*>(original)))});
      CFRelease(original);
      ASSERT_FALSE(made.IsNil());
      EXPECT_EQ(ToCF(made), chars);
      EXPECT_EQ(ToCF(Value::AdoptString(convert(made.string(), 0))), chars);
    }();
    CheckAndEndHost();
  }
}

// ---------------------------------------------------------------------------------------
// Dates.

struct DateFields {
  int32_t year, month, day, hour, minute, second;
};

class DatesTest : public StringsTest {
 protected:
  Value NewDate(const DateFields& f) {
    Value date = h().NewInstance("Date");
    EXPECT_FALSE(date.IsNil());
    const std::pair<const char*, int32_t> fields[] = {{"Year", f.year},     {"Month", f.month},
                                                      {"Day", f.day},       {"Hour", f.hour},
                                                      {"Minute", f.minute}, {"Second", f.second}};
    for (const auto& [name, value] : fields) EXPECT_TRUE(h().Set(date, name, Value::Int(value)).ok()) << name;
    return date;
  }
  CFDateRef ToCFDate(const Value& date) { return static_cast<CFDateRef>(Probe("DateToCF", {date}).AsPtr()); }
};

TEST_F(DatesTest, FieldsCountAsGMT) {
  struct Case {
    DateFields fields;
    CFAbsoluteTime at;
    CFGregorianDate expected;
  } cases[] = {
      {{2001, 1, 1, 0, 0, 0}, 0, {2001, 1, 1, 0, 0, 0.0}},
      {{2013, 7, 14, 16, 5, 30}, 395510730, {2013, 7, 14, 16, 5, 30.0}},
      {{1904, 1, 1, 0, 0, 0}, -3061152000, {1904, 1, 1, 0, 0, 0.0}},
      // Only the low eight bits of month, day, hour and minute are taken.
      {{2013, 256 + 7, 256 + 14, 256 + 16, 256 + 5, 30}, 395510730, {2013, 7, 14, 16, 5, 30.0}},
  };
  LoadProbe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    CFDateRef date = ToCFDate(NewDate(c.fields));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(CFGetTypeID(date), CFDateGetTypeID());
    EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(date), c.at);
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), nullptr);
    EXPECT_EQ(g.year, c.expected.year);
    EXPECT_EQ(g.month, c.expected.month);
    EXPECT_EQ(g.day, c.expected.day);
    EXPECT_EQ(g.hour, c.expected.hour);
    EXPECT_EQ(g.minute, c.expected.minute);
    EXPECT_EQ(g.second, c.expected.second);
    CFRelease(date);
  }
}

TEST_F(DatesTest, NilDateOrNoPropertyReaderGivesNull) {
  LoadProbe();
  EXPECT_EQ(ToCFDate(Value::AdoptObject(nullptr)), nullptr);
  CheckAndEndHost();
  LoadProbe({}, {"REALGetPropValueInt"});
  EXPECT_EQ(ToCFDate(NewDate({2001, 1, 1, 0, 0, 0})), nullptr);
}

// A date-like class whose integer properties record their reads; one of them is missing.
std::vector<std::string> gReads;
const char* const kFieldNames[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
int32_t RecordingGetter(REALobject, int32_t field) {
  gReads.push_back(kFieldNames[field]);
  return field + 1;
}

struct PartialDate {
  std::string name;
  std::vector<REALproperty> properties;
  REALclassDefinition def{};
  PartialDate(std::string className, const char* missing) : name(std::move(className)) {
    for (int32_t i = 0; i < 6; ++i) {
      if (std::strcmp(kFieldNames[i], missing) == 0) continue;
      properties.push_back({nullptr, kFieldNames[i], "Integer", 0, reinterpret_cast<void*>(RecordingGetter),
                            nullptr, static_cast<uintptr_t>(i), nullptr, 0, nullptr, 0, nullptr});
    }
    def.version = 12;
    def.name = name.c_str();
    def.properties = properties.data();
    def.propertyCount = static_cast<uint32_t>(properties.size());
  }
};

TEST_F(DatesTest, AFailedReadStopsTheConversion) {
  struct Case {
    const char* missing;
    std::vector<std::string> reads;
  } cases[] = {
      {"Year", {}},
      {"Hour", {"Year", "Month", "Day"}},
      {"Second", {"Year", "Month", "Day", "Hour", "Minute"}},
  };
  std::vector<std::unique_ptr<PartialDate>> classes;  // outlive the hosts they were handed to
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    LoadProbe();
    std::string name = std::string("No") + c.missing + "QVJ";
    PartialDate* partial = classes.emplace_back(std::make_unique<PartialDate>(name, c.missing)).get();
    h().RegisterClass(&partial->def);
    Value date = h().NewInstance(name);
    ASSERT_FALSE(date.IsNil());
    gReads.clear();
    EXPECT_EQ(ToCFDate(date), nullptr);
    EXPECT_EQ(gReads, c.reads);
    date = Value();
    CheckAndEndHost();
  }
  // All six present: the fields as the getters answer them.
  LoadProbe();
  PartialDate* whole = classes.emplace_back(std::make_unique<PartialDate>("WholeQVJ", "")).get();
  h().RegisterClass(&whole->def);
  gReads.clear();
  CFDateRef date = ToCFDate(h().NewInstance("WholeQVJ"));
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(gReads.size(), 6u);
  CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), nullptr);
  EXPECT_EQ(g.year, 1);
  EXPECT_EQ(g.month, 2);
  EXPECT_EQ(g.day, 3);
  EXPECT_EQ(g.hour, 4);
  EXPECT_EQ(g.minute, 5);
  EXPECT_EQ(g.second, 6.0);
  CFRelease(date);
}

// ---------------------------------------------------------------------------------------
// REALGetStringData.

class StringDataTest : public StringsTest {
 protected:
  // The record's bytes, or nullopt when nothing was copied; the record is disposed of.
  std::optional<std::string> GetData(const Value& s, uint32_t encoding, uint32_t* reported = nullptr) {
    REALstringData record{};
    bool ok = Probe("GetData", {s, Value::UInt(encoding), Value::Ptr(&record)}).AsBool();
    if (!ok) return std::nullopt;
    std::string bytes(static_cast<const char*>(record.data), record.length);
    const char zeros[4] = {};
    EXPECT_EQ(std::memcmp(static_cast<const char*>(record.data) + record.length, zeros, 4), 0)
        << "four zero bytes end the text";
    if (reported) *reported = record.encoding;
    Probe("DisposeData", {Value::Ptr(&record)});
    return bytes;
  }
};

const std::vector<std::string> kHostCopier = {};
const std::vector<std::string> kNoHostCopier = {"PluginGetStringData", "PluginDisposeStringData"};

TEST_F(StringDataTest, CopiesInTheWantedEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t encoding, wanted;
    std::optional<std::string> copy;
  };
  const Case cases[] = {
      {"as held", "caf\xC3\xA9", kUTF8, kUnknown, "caf\xC3\xA9"},
      {"as held, unknown encoding", "caf\x8E", kUnknown, kUnknown, "caf\x8E"},
      {"same encoding", "caf\x8E", 0, 0, "caf\x8E"},
      {"converted to Mac Roman", "caf\xC3\xA9", kUTF8, 0, "caf\x8E"},
      {"converted to UTF-16", "c\xC3\xA9", kUTF8, 0x100, std::string("c\0\xE9\0", 4)},
      {"not convertible", "\xE2\x82\xAC", kUTF8, 0x600, std::nullopt},
      {"empty", "", kUTF8, kUnknown, ""},
  };
  for (const auto& withdrawn : {kHostCopier, kNoHostCopier}) {
    SCOPED_TRACE(withdrawn.empty() ? "the host's copy" : "the plug-in's copy");
    LoadProbe({}, withdrawn);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      uint32_t reported = 0;
      EXPECT_EQ(GetData(Value::Bytes(c.bytes, c.encoding), c.wanted, &reported), c.copy);
      if (c.copy) {
        EXPECT_EQ(reported, c.wanted);
      }
    }
    EXPECT_EQ(h().Live().stringData, 0) << "every host copy disposed of";
    CheckAndEndHost();
  }
}

TEST_F(StringDataTest, TheBytesAsHeldNeedNoConversion) {
  LoadProbe({}, kNoHostCopier);
  uint32_t reported = 0;
  EXPECT_EQ(GetData(Value::Bytes("caf\x8E", 0), kUnknown, &reported), "caf\x8E");
  EXPECT_EQ(GetData(Value::Bytes("caf\x8E", 0), 0), "caf\x8E");
  EXPECT_EQ(reported, kUnknown);
  EXPECT_EQ(LookupsOf("REALConvertString"), 0);
}

TEST_F(StringDataTest, EachMissingServiceFailsThePlugInsCopy) {
  for (const char* missing : {"StringGetCString", "REALLoadGlobalMethod", "REALConvertString"}) {
    SCOPED_TRACE(missing);
    std::vector<std::string> withdrawn = kNoHostCopier;
    withdrawn.push_back(missing);
    LoadProbe({}, withdrawn);
    EXPECT_EQ(GetData(Value::Str("caf\xC3\xA9"), 0), std::nullopt);
    // A conversion is needed only for another encoding.
    bool needsConversionOnly = std::strcmp(missing, "REALConvertString") == 0;
    EXPECT_EQ(GetData(Value::Str("abc"), kUnknown).has_value(), needsConversionOnly);
    CheckAndEndHost();
  }
  LoadProbe();
  EXPECT_EQ(GetData(Value::AdoptString(nullptr), kUnknown), std::nullopt);
}

// LenB is looked up again after a host could not load it.
TEST_F(StringDataTest, LenBIsLookedUpUntilFound) {
  LoadProbe({}, kNoHostCopier);
  h().Withdraw("REALLoadGlobalMethod");
  EXPECT_EQ(GetData(Value::Str("abc"), kUnknown), std::nullopt);
  h().Restore("REALLoadGlobalMethod");
  EXPECT_EQ(GetData(Value::Str("abc"), kUnknown), "abc");
  EXPECT_EQ(GetData(Value::Str("de"), kUnknown), "de");
  EXPECT_EQ(LookupsOf("REALLoadGlobalMethod"), 2);
}

// A copy the plug-in made itself goes back to `free`, never to the host, even when the host
// has a disposer but no copier of its own.
TEST_F(StringDataTest, TheCopyGoesBackToWhoeverMadeIt) {
  LoadProbe({}, {"PluginGetStringData"});
  EXPECT_EQ(GetData(Value::Str("abc"), kUnknown), "abc");
  EXPECT_EQ(GetData(Value::Str("caf\xC3\xA9"), 0), "caf\x8E");
  EXPECT_EQ(LookupsOf("PluginDisposeStringData"), 0);
}

}  // namespace
}  // namespace qvj::test
