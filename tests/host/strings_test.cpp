// Strings and Variants as a plug-in meets them: the string record, encodings and copies,
// type codes and readers.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <host/host.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace host_test;

TEST(Strings, RecordLayoutEncodingsAndCopies) {
  Host h;
  REALstring s = Entry<REALBuildStringProc>("REALBuildString")("Caf\x8e", 4);  // Mac Roman e-acute
  auto* record = reinterpret_cast<REALstringStruct*>(s);
  EXPECT_EQ(record->length, 4);
  EXPECT_EQ(std::memcmp(record->storage + 1, "Caf\x8e", 4), 0);
  EXPECT_EQ(record->storage[5], 0);
  EXPECT_EQ(Entry<REALGetStringEncodingProc>("REALGetStringEncoding")(s), 0xFFFFu);
  Entry<REALSetStringEncodingProc>("REALSetStringEncoding")(s, 0);
  EXPECT_EQ(Entry<REALGetStringEncodingProc>("REALGetStringEncoding")(s), 0u);
  auto lenB = reinterpret_cast<int32_t (*)(REALstring)>(
      Entry<REALLoadGlobalMethodProc>("REALLoadGlobalMethod")(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenB, nullptr);
  EXPECT_EQ(lenB(s), 4);

  struct Case {
    uint32_t encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {0x08000100, "Caf\xc3\xa9"},
      {0x0100, std::string("C\0a\0f\0\xe9\0", 8)},
      {0xFFFF, "Caf\x8e"},
      {0, "Caf\x8e"},
  };
  auto get = Entry<PluginGetStringDataProc>("PluginGetStringData");
  auto dispose = Entry<PluginDisposeStringDataProc>("PluginDisposeStringData");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    REALstringData data{};
    ASSERT_TRUE(get(s, c.encoding, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data.data), data.length), c.bytes);
    EXPECT_EQ(data.encoding, c.encoding);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(data.data) + data.length, "\0\0\0\0", 4), 0);
    EXPECT_EQ(h.Live().stringData, 1);
    dispose(&data);
    EXPECT_EQ(h.Live().stringData, 0);
  }
  REALstring utf8 = Entry<REALConvertStringProc>("REALConvertString")(s, 0x08000100);
  EXPECT_EQ(h.StringBytes(Value::AdoptString(utf8)), "Caf\xc3\xa9");
  EXPECT_EQ(Value::RetainString(s).AsString(), "Caf\xc3\xa9");  // Mac Roman read as text
  Entry<REALUnlockStringProc>("REALUnlockString")(s);
  EXPECT_EQ(h.Live().strings, 0);
  EXPECT_TRUE(h.Faults().empty());
}

// All 256 Mac Roman bytes, by Apple's table, through each of the host's conversions and back:
// its converted strings, its copies of the bytes, its CFString and its own UTF-8 reading.
TEST(Strings, EveryMacRomanByteConvertsAndComesBack) {
  Host h;
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  Value roman = Value::Bytes(all, 0);
  auto convert = Entry<REALConvertStringProc>("REALConvertString");
  auto get = Entry<PluginGetStringDataProc>("PluginGetStringData");
  auto dispose = Entry<PluginDisposeStringDataProc>("PluginDisposeStringData");

  for (uint32_t through : {0x08000100u, 0x0100u, 0x10000100u, 0x0C000100u}) {
    SCOPED_TRACE(through);
    Value there = Value::AdoptString(convert(roman.string(), through));
    ASSERT_FALSE(there.IsNil());
    EXPECT_EQ(h.StringEncoding(there), through);
    REALstringData data{};
    ASSERT_TRUE(get(roman.string(), through, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data.data), data.length), h.StringBytes(there));
    dispose(&data);
    Value back = Value::AdoptString(convert(there.string(), 0));
    ASSERT_FALSE(back.IsNil());
    EXPECT_EQ(h.StringBytes(back), all);
    ASSERT_TRUE(get(there.string(), 0, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data.data), data.length), all);
    dispose(&data);
  }

  // Where glibc's table differs from Apple's: INCREMENT at 0xC6, the Apple logo at 0xF0.
  std::string utf8 = roman.AsString();
  EXPECT_NE(utf8.find("\xC2\xBF\xC2\xA1\xC2\xAC\xE2\x88\x9A\xC6\x92\xE2\x89\x88\xE2\x88\x86\xC2\xAB"),
            std::string::npos)
      << "0xC0 to 0xC7";
  EXPECT_NE(utf8.find("\xEF\xA3\xBF\xC3\x92"), std::string::npos) << "0xF0, 0xF1";
  Value back = Value::AdoptString(convert(Value::Str("\xE2\x88\x86\xEF\xA3\xBF\xE2\x84\xA6").string(), 0));
  EXPECT_EQ(h.StringBytes(back), "\xC6\xF0\xBD") << "INCREMENT, the Apple logo, the Ohm sign";

  auto cfOf = Entry<REALGetStringCFStringProc>("REALGetStringCFString");
  auto cf = static_cast<CFStringRef>(cfOf(roman.string(), 0));
  ASSERT_NE(cf, nullptr);
  ASSERT_EQ(CFStringGetLength(cf), 256);
  EXPECT_EQ(CFStringGetCharacterAtIndex(cf, 0xC6), 0x2206);
  EXPECT_EQ(CFStringGetCharacterAtIndex(cf, 0xF0), 0xF8FF);
  CFRelease(cf);
  EXPECT_TRUE(h.Faults().empty());
}

TEST(Strings, StorageCanEndWithoutATerminator) {
  Host h({.zeroTerminatedStrings = false});
  Value s = Value::Str("abc");
  auto* record = reinterpret_cast<REALstringStruct*>(s.string());
  EXPECT_EQ(record->length, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record->storage + 1), 3), "abc");
  EXPECT_EQ(s.AsString(), "abc");  // the host itself goes by the length
}

// A string of any length holds exactly the bytes it was made from, from the storage's second
// byte, and ends where its length says: short ones are copied a word at a time, from both ends.
TEST(Strings, EveryLengthKeepsItsBytesAndNoMore) {
  Host h;
  std::string source(80, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(0x21 + i * 7 % 90);
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  for (size_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    // From an odd place of the source, so that no word read is aligned.
    Value s = Value::AdoptString(build(source.data() + 3, static_cast<int32_t>(n)));
    auto* record = reinterpret_cast<REALstringStruct*>(s.string());
    ASSERT_EQ(record->length, static_cast<int32_t>(n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->storage + 1), n), source.substr(3, n));
    EXPECT_EQ(record->storage[0], 0xFE);   // the byte before the text is not text
    EXPECT_EQ(record->storage[1 + n], 0);  // and the terminator follows it
  }
  EXPECT_TRUE(h.Faults().empty());
}

// ---------------------------------------------------------------------------------------
// Variants.

TEST(Variants, TypeCodesAndReaders) {
  Host h;
  auto varType = reinterpret_cast<int32_t (*)(REALobject)>(
      Entry<REALLoadGlobalMethodProc>("REALLoadGlobalMethod")(nullptr, "VarType(value As Variant) As Int32"));
  ASSERT_NE(varType, nullptr);
  struct Case {
    Value value;
    int32_t code;
  };
  Case cases[] = {
      {Value::Int(5), 2},
      {Value::Int64(int64_t{1} << 40), 3},
      {Value::Single(1.5f), 4},
      {Value::Double(2.5), 5},
      {Value::Str("s"), 8},
      {Value::Bool(true), 11},
      {Value::Color(0xFF8000), 16},
      {h.NewInstance("Date"), 7},
      {h.NewInstance("Dictionary"), 9},
      {h.NewArray(host::kArrayString, 1), 0x1008},
      {h.NewArray(host::kArrayObject, -1), 0x1009},
      {h.NewArray(host::kArrayBoolean, 0), 0x100B},
      {Value(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Value box = h.Box(c.value);
    EXPECT_EQ(varType(box.object()), c.code);
    int32_t viaProperty = -1;
    if (!box.IsNil() && h.ClassOf(box.object())->name == "Variant") {
      EXPECT_TRUE(Entry<REALGetPropValueIntProc>("REALGetPropValueInt")(box.object(), "Type", &viaProperty));
      EXPECT_EQ(viaProperty, c.code);
    }
    if (c.value.kind() == Value::Kind::Object) {
      EXPECT_EQ(box.object(), c.value.object());  // objects are themselves
    }
  }
  REALobject i = Entry<Int32ToVariantProc>("Int32ToVariant")(-7);
  EXPECT_EQ(Entry<VariantToInt32Proc>("VariantToInt32")(i), -7);
  EXPECT_EQ(Entry<VariantToDoubleProc>("VariantToDouble")(i), -7.0);
  REALstring text = Entry<VariantToStringProc>("VariantToString")(i);
  EXPECT_EQ(Value::AdoptString(text).AsString(), "-7");
  Entry<REALUnlockObjectProc>("REALUnlockObject")(i);
  REALobject d = Entry<DoubleToVariantProc>("DoubleToVariant")(0.1);
  EXPECT_EQ(Entry<VariantToSingleProc>("VariantToSingle")(d), 0.1f);
  EXPECT_EQ(Entry<VariantToInt64Proc>("VariantToInt64")(d), 0);
  Entry<REALUnlockObjectProc>("REALUnlockObject")(d);
  EXPECT_TRUE(h.Faults().empty());
}

// Each number reader reads a Variant of its own kind exactly, and one of another kind as the
// language converts it.
TEST(Variants, NumberReadersReadEveryKind) {
  Host h;
  struct Case {
    const char* what;
    REALobject variant;
    std::optional<int32_t> int32;
    int64_t int64;
    float single;
    double real;
  } cases[] = {
      {"Int32", Entry<Int32ToVariantProc>("Int32ToVariant")(-123456), -123456, -123456, -123456.0f,
       -123456.0},
      {"Int64", Entry<Int64ToVariantProc>("Int64ToVariant")(5000000000LL), std::nullopt, 5000000000LL, 5e9f,
       5e9},
      {"Single", Entry<SingleToVariantProc>("SingleToVariant")(2.5f), 3, 3, 2.5f, 2.5},
      {"Double", Entry<DoubleToVariantProc>("DoubleToVariant")(-0.1), 0, 0, -0.1f, -0.1},
      {"Boolean", Entry<BooleanToVariantProc>("BooleanToVariant")(1), 1, 1, 1.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.int32) {
      EXPECT_EQ(Entry<VariantToInt32Proc>("VariantToInt32")(c.variant), *c.int32);
    }
    EXPECT_EQ(Entry<VariantToInt64Proc>("VariantToInt64")(c.variant), c.int64);
    EXPECT_EQ(Entry<VariantToSingleProc>("VariantToSingle")(c.variant), c.single);
    EXPECT_EQ(Entry<VariantToDoubleProc>("VariantToDouble")(c.variant), c.real);
    Entry<REALUnlockObjectProc>("REALUnlockObject")(c.variant);
  }
  // A handle that is no object reads as nothing, and is no fault: the readers only look.
  int local = 0;
  EXPECT_EQ(Entry<VariantToInt32Proc>("VariantToInt32")(reinterpret_cast<REALobject>(&local)), 0);
  EXPECT_EQ(Entry<VariantToDoubleProc>("VariantToDouble")(reinterpret_cast<REALobject>(&local)), 0.0);
  EXPECT_TRUE(h.Faults().empty());
  EXPECT_EQ(h.Live().objects, 0);
}

}  // namespace
