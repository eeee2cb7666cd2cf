// CoreFoundation values to host values, through Info: entries of the test's own in the
// display's information dictionary come back in the host Dictionary.
#include <sim/coretext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "support_values.h"

namespace qvj::test {
namespace {

using host::Value;

// Hands CoreFoundation values to HostForm and checks the host value that comes back: scalars and
// dates first, then arrays, dictionaries and file URLs, then wrapper objects, and at the end
// cyclic, deep and shared collections. HostForm takes over the reference it is given, so a test
// passes a newly created value straight in and calls CFRetain first when it still needs the value
// afterwards. Two tables pair a function that makes a value with what is expected of it, and one
// looping test runs each table.
class CFValuesTest : public ValuesTest {
 protected:
  int32_t Code(const Value& v) { return h().VarType(v); }
  // Reads a property by name and keeps only the value from the host's answer.
  Value Prop(const Value& object, const char* name) { return h().Get(object, name).value; }
};

// One row: how to make the value and how to judge the result. The check gets the host as a
// parameter because the rows live in a static table and their lambdas capture nothing.
struct ScalarCase {
  const char* name;
  std::function<CFTypeRef()> make;  // owned
  std::function<void(host::Host&, const Value&)> check;
};

// The type code must match exactly, so a 64-bit number holding 5 may not shrink to a 32-bit one.
// The value is compared as a double, which holds every number in the table exactly as given, 2^40
// included. A failing ASSERT leaves only this helper, and the table goes on with its next row.
void IsVariant(host::Host& t, const Value& v, int32_t code, double value) {
  ASSERT_FALSE(v.IsNil());
  EXPECT_EQ(t.VarType(v), code);
  EXPECT_EQ(t.Unbox(v).AsDouble(), value);
}

// Compares bytes with their length, so zeros inside a string count, and the encoding separately,
// since equal bytes with another encoding would be another text.
void IsString(host::Host& t, const Value& v, const std::string& bytes, uint32_t encoding) {
  ASSERT_FALSE(v.IsNil());
  ASSERT_EQ(t.VarType(v), kVarString);
  Value s = t.Unbox(v);
  EXPECT_EQ(t.StringBytes(s), bytes);
  EXPECT_EQ(t.StringEncoding(s), encoding);
}

// The length comes from size() and not from a terminator, so bytes after a zero are kept; an empty
// string gives data of length 0. The caller owns the result.
CFTypeRef MakeData(const std::string& bytes) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                      static_cast<CFIndex>(bytes.size()));
}

// The table is built once, at the first call, but a CoreFoundation value comes into being only
// when its row's make function runs. The number rows show the rule for types: 16 and 32 bits both
// become a 32-bit integer, 64 bits stay 64, and both float sizes become a double.
const std::vector<ScalarCase>& ScalarCases() {
  static const std::vector<ScalarCase> cases = {
      {"16-bit number", [] { return Num(kCFNumberSInt16Type, int16_t{-7}); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarInt32, -7); }},
      {"32-bit number", [] { return Num(kCFNumberSInt32Type, int32_t{123456}); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarInt32, 123456); }},
      {"64-bit number holding 5", [] { return Num(kCFNumberSInt64Type, int64_t{5}); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarInt64, 5); }},
      {"64-bit number holding 2^40", [] { return Num(kCFNumberSInt64Type, int64_t{1} << 40); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarInt64, 1099511627776.0); }},
      {"32-bit float", [] { return Num(kCFNumberFloat32Type, 1.5f); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarDouble, 1.5); }},
      {"64-bit float", [] { return Num(kCFNumberFloat64Type, 0.1); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarDouble, 0.1); }},
      {"true", [] { return CFRetain(kCFBooleanTrue); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarBoolean, 1); }},
      {"false", [] { return CFRetain(kCFBooleanFalse); },
       [](host::Host& t, const Value& v) { IsVariant(t, v, kVarBoolean, 0); }},
      {"string", [] { return Str("Grüße"); },
       [](host::Host& t, const Value& v) { IsString(t, v, "Grüße", 0x08000100); }},
      {"empty string", [] { return Str(""); }, [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"null", [] { return CFRetain(kCFNull); }, [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"ASCII data", [] { return MakeData("abc"); },
       [](host::Host& t, const Value& v) { IsString(t, v, "abc", 0x600); }},
      {"data with a high byte and zeros, at full length",
       [] { return MakeData(std::string("a\0\x80\0", 4)); },
       [](host::Host& t, const Value& v) { IsString(t, v, std::string("a\0\x80\0", 4), 0xFFFF); }},
      // Empty data may still answer a byte pointer: its length decides.
      {"empty data, with a byte pointer",
       [] {
         CFTypeRef d = MakeData("");
         EXPECT_NE(CFDataGetBytePtr(static_cast<CFDataRef>(d)), nullptr);
         return d;
       },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"empty mutable data, without one",
       [] {
         // The counterpart of the row before: the same length 0, but with no byte pointer. The
         // expectation inside the make function confirms that the two rows really differ in this.
         CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
         EXPECT_EQ(CFDataGetBytePtr(d), nullptr);
         return static_cast<CFTypeRef>(d);
       },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"date 0", [] { return CFDateCreate(nullptr, 0); },
       [](host::Host& t, const Value& v) {
         ASSERT_EQ(t.VarType(v), kVarDate);
         // CoreFoundation counts seconds from 1 January 2001, 00:00:00 GMT, so 0 is that very
         // moment.
         const std::pair<const char*, int32_t> fields[] = {{"Year", 2001}, {"Month", 1},  {"Day", 1},
                                                           {"Hour", 0},    {"Minute", 0}, {"Second", 0}};
         for (auto& [name, value] : fields) EXPECT_EQ(t.Get(v, name).value.AsInt(), value) << name;
       }},
      {"date 30.9 seconds in", [] { return CFDateCreate(nullptr, 30.9); },
       [](host::Host& t, const Value& v) {
         ASSERT_EQ(t.VarType(v), kVarDate);
         // The fraction is dropped, not rounded: 30.9 gives second 30, not 31.
         EXPECT_EQ(t.Get(v, "Second").value.AsInt(), 30);
         EXPECT_EQ(t.Get(v, "Minute").value.AsInt(), 0);
       }},
      {"date before 2001, fields in GMT", [] { return CFDateCreate(nullptr, -86400.0 - 3600.5); },
       [](host::Host& t, const Value& v) {
         // The value is -90000.5 seconds: one day back is 31 December 2000 00:00:00, and another
         // hour and half a second back is 30 December 22:59:59.5. The fraction has to be rounded
         // down, towards the past; cutting it off towards zero would give -90000 and thus
         // 23:00:00.
         EXPECT_EQ(t.Get(v, "Year").value.AsInt(), 2000);
         EXPECT_EQ(t.Get(v, "Day").value.AsInt(), 30);
         EXPECT_EQ(t.Get(v, "Hour").value.AsInt(), 22);
         EXPECT_EQ(t.Get(v, "Second").value.AsInt(), 59);
       }},
      // No calendar date, so no Date: never one with a second of -2147483648.
      {"date NaN", [] { return CFDateCreate(nullptr, std::numeric_limits<double>::quiet_NaN()); },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"date +infinity", [] { return CFDateCreate(nullptr, std::numeric_limits<double>::infinity()); },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"date -infinity", [] { return CFDateCreate(nullptr, -std::numeric_limits<double>::infinity()); },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"date beyond a 32-bit year", [] { return CFDateCreate(nullptr, 1e300); },
       [](host::Host&, const Value& v) { EXPECT_TRUE(v.IsNil()); }},
      {"date a million Gregorian years (365,242,500 days) back",
       [] { return CFDateCreate(nullptr, -365242500.0 * 86400 + 59.5); },
       [](host::Host& t, const Value& v) {
         ASSERT_EQ(t.VarType(v), kVarDate);
         // The Gregorian calendar repeats every 400 years, or 146,097 days, and 2,500 such cycles
         // are 365,242,500 days. The date therefore falls on 1 January again, in year -997999, and
         // the added 59.5 seconds show as second 59.
         EXPECT_EQ(t.Get(v, "Year").value.AsInt(), 2001 - 1000000);
         EXPECT_EQ(t.Get(v, "Second").value.AsInt(), 59);
       }},
      {"empty array", [] { return CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks); },
       [](host::Host& t, const Value& v) {
         // Unlike an empty string or empty data, an empty array is not nil: it comes back as an
         // array whose upper bound is -1.
         ASSERT_FALSE(v.IsNil());
         EXPECT_EQ(t.UBound(v), -1);
       }},
      {"array with a null",
       [] {
         CFNumberRef one = Num(kCFNumberSInt32Type, 1);
         const void* values[] = {one, kCFNull, CFSTR("s")};
         CFArrayRef a = CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks);
         // The array retained the number through its callbacks, so the reference from creating it
         // is given up here. The null and the literal string are constants and need no release.
         CFRelease(one);
         return static_cast<CFTypeRef>(a);
       },
       [](host::Host& t, const Value& v) {
         ASSERT_EQ(t.UBound(v), 2);
         EXPECT_EQ(t.Unbox(t.ArrayElement(v, 0)).AsInt(), 1);
         // The null keeps its place as a nil element, so the string after it stays at index 2.
         EXPECT_TRUE(t.ArrayElement(v, 1).IsNil());
         EXPECT_EQ(t.Unbox(t.ArrayElement(v, 2)).AsString(), "s");
       }},
      {"empty dictionary", [] { return static_cast<CFTypeRef>(Dict({})); },
       [](host::Host& t, const Value& v) {
         // An empty dictionary also stays an object, a Dictionary with Count 0.
         ASSERT_FALSE(v.IsNil());
         EXPECT_TRUE(t.IsA(v.object(), "Dictionary"));
         EXPECT_EQ(t.Get(v, "Count").value.AsInt(), 0);
       }},
  };
  return cases;
}

TEST_F(CFValuesTest, ScalarsBecomeHostValues) {
  Load();
  for (const ScalarCase& c : ScalarCases()) {
    SCOPED_TRACE(c.name);
    c.check(h(), HostForm(c.make()));
  }
}

// Arrays are filled through the storage on hosts up to 2013.9 and through the set procedure
// on newer ones, whatever a newer host's storage word holds: the same array either way,
// Dictionaries inside filled whole.
TEST_F(CFValuesTest, ArraysOfDictionariesOnOldAndNewHosts) {
  struct HostCase {
    double version;
    std::optional<bool> storageWord;
  };
  for (const HostCase& c :
       {HostCase{2013.9, std::nullopt}, HostCase{2014.1, std::nullopt}, HostCase{2014.1, true}}) {
    const double version = c.version;
    SCOPED_TRACE(testing::Message() << version << (c.storageWord ? " with a storage word" : ""));
    host::Options options;
    options.version = version;
    options.arrayStorage = c.storageWord;
    Load(options);
    const void* modes[] = {Dict({{"Width", Num(kCFNumberSInt32Type, 640)}}),
                           Dict({{"Width", Num(kCFNumberSInt32Type, 800)}})};
    CFArrayRef array = CFArrayCreate(nullptr, modes, 2, &kCFTypeArrayCallBacks);
    for (const void* m : modes) CFRelease(m);
    Value v = HostForm(array);
    ASSERT_EQ(h().UBound(v), 1);
    EXPECT_EQ(h().Unbox(Item(h().ArrayElement(v, 0), "Width")).AsInt(), 640);
    EXPECT_EQ(h().Unbox(Item(h().ArrayElement(v, 1), "Width")).AsInt(), 800);
    const auto& lookups = h().Lookups();
    EXPECT_EQ(std::find(lookups.begin(), lookups.end(), "RuntimeArrayDirectGetSetProc") != lookups.end(),
              version > 2013.9);
    v = Value();
    CheckAndEndHost();
  }
}

// Every outer pair is stored, also those after a nested Dictionary; the methods are loaded
// once per walk (and once more after each nested walk), never once per pair.
TEST_F(CFValuesTest, NestedDictionariesFillWhole) {
  Load();
  // The nested Dictionary is followed by two more pairs on purpose: a walk that lost its place
  // after the inner one would miss them. Dict takes over the references of the values given to it.
  CFHolder extras(Dict({{"first", Num(kCFNumberSInt32Type, 1)},
                        {"nested", Dict({{"a", Num(kCFNumberSInt32Type, 2)},
                                         {"deeper", Dict({{"b", Num(kCFNumberSInt32Type, 3)}})}})},
                        {"after1", Num(kCFNumberSInt32Type, 4)},
                        {"after2", Str("x")}}));
  Value plain = Call(Main(), "Info");
  // Taken after the plain Info call, so that only the loads of the next call are counted.
  size_t from = h().MethodLoads().size();
  Value info = InfoWith(static_cast<CFDictionaryRef>(extras.get()));
  ASSERT_FALSE(info.IsNil());
  // Only the four outer pairs add to the count; the entries of the two inner dictionaries belong
  // to those.
  EXPECT_EQ(Count(info), Count(plain) + 4);
  EXPECT_EQ(h().Unbox(Item(info, "after1")).AsInt(), 4);
  EXPECT_EQ(h().Unbox(Item(info, "after2")).AsString(), "x");
  Value nested = Item(info, "nested");
  ASSERT_TRUE(h().IsA(nested.object(), "Dictionary"));
  EXPECT_EQ(h().Unbox(Item(Item(nested, "deeper"), "b")).AsInt(), 3);
  // The display's own information holds one nested Dictionary (its product names); with
  // ours, three nested walks: 3 loads for the outer walk, and for each nested walk 3 for it
  // and 3 for its parent again.
  EXPECT_EQ(DictionaryMethodLoads(from), 3u + 6u * 3u);
}

TEST_F(CFValuesTest, FileURLsBecomeFolderItems) {
  // mkdtemp writes the final name over the X characters, so the pattern has to be a string that
  // can be changed.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvj-urls-XXXXXX").string();
  // The temporary folder can be reached through a symbolic link on macOS; the resolved path is
  // what NativePath is compared with below.
  const std::string folder = std::filesystem::canonical(mkdtemp(pattern.data())).string();
  const std::string file = folder + "/plain.txt";
  // The stream is a temporary and closes at the end of this statement, so the file exists before a
  // URL for it is converted.
  std::ofstream(file) << "x";
  // Returns an owned URL. The flag states whether the path names a directory, so CoreFoundation is
  // told and need not look at the disk.
  auto fileURL = [](const std::string& path, bool dir) {
    CFHolder p(Str(path.c_str()));
    return static_cast<CFTypeRef>(
        CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(p.get()), kCFURLPOSIXPathStyle, dir));
  };
  Load();
  Value existing = HostForm(fileURL(file, false));
  ASSERT_TRUE(h().IsA(existing.object(), "FolderItem"));
  EXPECT_EQ(Prop(existing, "NativePath").AsString(), file);

  // Its parent has no FSRef, so the FSSpec step finds it.
  Value root = HostForm(fileURL("/", true));
  ASSERT_TRUE(h().IsA(root.object(), "FolderItem"));
  EXPECT_EQ(Prop(root, "NativePath").AsString(), "/");
  const auto& lookups = h().Lookups();
  // The right path alone would not show which step found the root, so the lookup of the FSSpec
  // entry is checked as well.
  EXPECT_NE(std::find(lookups.begin(), lookups.end(), "FolderItemFromFSSpec"), lookups.end());

  // Not there yet: a FolderItem in its folder, named in decomposed form.
  Value missing = HostForm(fileURL(folder + "/caf\xC3\xA9.txt", false));
  ASSERT_TRUE(h().IsA(missing.object(), "FolderItem"));
  // The URL was made with the single character C3 A9; the name comes back as a plain e followed by
  // the combining accent CC 81.
  EXPECT_EQ(Prop(missing, "NativePath").AsString(), folder + "/cafe\xCC\x81.txt");
  // Converting the URL must not create the file.
  EXPECT_FALSE(Prop(missing, "Exists").AsBool());

  // No folder either, or no file scheme: the URL's text.
  Value nowhere = HostForm(fileURL(folder + "/no/such", false));
  // Here the parent folder is missing too, so no FolderItem can be formed and the value is a boxed
  // string.
  EXPECT_EQ(h().Unbox(nowhere).AsString(), "file://" + folder + "/no/such");
  Value web = HostForm(CFURLCreateWithString(nullptr, CFSTR("http://example.com/a%20b"), nullptr));
  // The text is the URL as written: %20 stays an escape and does not become a space.
  EXPECT_EQ(h().Unbox(web).AsString(), "http://example.com/a%20b");
  std::filesystem::remove_all(folder);
}

// Edges a real host or system reaches: an array of one element on a host that hides its
// arrays' storage, an existing item inside a folder on a host without FolderItemFromFSSpec,
// and a pair whose key is NULL (a dictionary made without key callbacks), which is skipped.
TEST_F(CFValuesTest, OneElementArraysItemsWithoutFSSpecsAndNullKeys) {
  host::Options newer;
  newer.version = 2014.1;
  Load(newer, {"FolderItemFromFSSpec"});
  const void* one[] = {Num(kCFNumberSInt32Type, 7)};
  CFArrayRef array = CFArrayCreate(nullptr, one, 1, &kCFTypeArrayCallBacks);
  CFRelease(one[0]);
  Value v = HostForm(array);
  ASSERT_EQ(h().UBound(v), 0);
  EXPECT_EQ(h().Unbox(h().ArrayElement(v, 0)).AsInt(), 7);

  std::string pattern = (std::filesystem::temp_directory_path() / "qvj-nofsspec-XXXXXX").string();
  const std::string folder = std::filesystem::canonical(mkdtemp(pattern.data())).string();
  const std::string file = folder + "/inside.txt";
  std::ofstream(file) << "x";
  CFHolder path(Str(file.c_str()));
  Value existing = HostForm(CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(path.get()),
                                                          kCFURLPOSIXPathStyle, false));
  ASSERT_TRUE(h().IsA(existing.object(), "FolderItem"));
  EXPECT_EQ(Prop(existing, "NativePath").AsString(), file);
  std::filesystem::remove_all(folder);

  CFMutableDictionaryRef withNull =
      CFDictionaryCreateMutable(nullptr, 0, nullptr, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(withNull, nullptr, kCFBooleanTrue);
  CFDictionarySetValue(withNull, CFSTR("kept"), kCFBooleanTrue);
  ASSERT_EQ(CFDictionaryGetCount(withNull), 2);
  Value d = HostForm(withNull);
  ASSERT_TRUE(h().IsA(d.object(), "Dictionary"));
  EXPECT_EQ(Count(d), 1) << "the pair without a key is left out";
  EXPECT_TRUE(h().Unbox(Item(d, "kept")).AsBool());
}

// One row: a function making an object, and the name of the class its wrapper must have.
struct WrapperCase {
  const char* name;
  std::function<CFTypeRef()> make;  // owned
  const char* className;
};

// The caller owns the string and has to release it.
CFAttributedStringRef NewAttributed() { return CFAttributedStringCreate(nullptr, CFSTR("text"), nullptr); }

// Lends a fresh attributed string to the function and releases it afterwards. The function has to
// return an owned object and must not release the string itself; what CoreText makes from the
// string keeps what it needs of it.
template <typename F>
CFTypeRef FromAttributed(F make) {
  CFAttributedStringRef s = NewAttributed();
  CFTypeRef v = make(s);
  CFRelease(s);
  return v;
}

// The rows go through the CoreFoundation, Quartz and CoreText types one by one. The last two are
// types without a wrapper class of their own and have to end up in the general CFObjectQVJ.
const std::vector<WrapperCase>& WrapperCases() {
  static const std::vector<WrapperCase> cases = {
      {"colour space", [] { return static_cast<CFTypeRef>(CGColorSpaceCreateDeviceRGB()); },
       "CGColorSpaceQVJ"},
      {"colour", [] { return static_cast<CFTypeRef>(CGColorCreateGenericRGB(1, 0, 0, 1)); }, "CGColorQVJ"},
      {"screen image", [] { return static_cast<CFTypeRef>(CGDisplayCreateImage(CGMainDisplayID())); },
       "CGImageQVJ"},
      {"font", [] { return static_cast<CFTypeRef>(CGFontCreateWithFontName(CFSTR("Helvetica"))); },
       "CGFontQVJ"},
      {"data consumer",
       [] {
         CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
         CFTypeRef c = CGDataConsumerCreateWithCFData(d);
         // The consumer holds the data itself, so this reference can go at once.
         CFRelease(d);
         return c;
       },
       "CGDataConsumerQVJ"},
      {"data provider",
       [] {
         CFTypeRef d = MakeData("abc");
         CFTypeRef p = CGDataProviderCreateWithCFData(static_cast<CFDataRef>(d));
         CFRelease(d);
         return p;
       },
       "CGDataProviderQVJ"},
      {"PostScript converter",
       [] {
         // All callbacks are null, which is enough because the converter is only wrapped here and
         // never run.
         CGPSConverterCallbacks callbacks{};
         return static_cast<CFTypeRef>(CGPSConverterCreate(nullptr, &callbacks, nullptr));
       },
       "CGPSConverterQVJ"},
      {"event", [] { return static_cast<CFTypeRef>(CGEventCreate(nullptr)); }, "CGEventQVJ"},
      {"event source", [] { return static_cast<CFTypeRef>(CGEventSourceCreate(kCGEventSourceStatePrivate)); },
       "CGEventSourceQVJ"},
      {"attributed string", [] { return static_cast<CFTypeRef>(NewAttributed()); }, "CFAttributedStringQVJ"},
      {"CoreText font",
       [] { return static_cast<CFTypeRef>(CTFontCreateWithName(CFSTR("Helvetica"), 12, nullptr)); },
       "CTFontQVJ"},
      {"font collection",
       [] { return static_cast<CFTypeRef>(CTFontCollectionCreateFromAvailableFonts(nullptr)); },
       "CTFontCollectionQVJ"},
      {"frame",
       [] {
         return FromAttributed([](CFAttributedStringRef s) {
           CTFramesetterRef f = CTFramesetterCreateWithAttributedString(s);
           CFTypeRef frame = CTFramesetterCreateFrame(f, CFRangeMake(0, 0), nullptr, nullptr);
           CFRelease(f);
           return frame;
         });
       },
       "CTFrameQVJ"},
      {"framesetter",
       [] {
         return FromAttributed([](CFAttributedStringRef s) {
           return static_cast<CFTypeRef>(CTFramesetterCreateWithAttributedString(s));
         });
       },
       "CTFramesetterQVJ"},
      {"glyph info",
       [] {
         CTFontRef font = CTFontCreateWithName(CFSTR("Helvetica"), 12, nullptr);
         CFTypeRef g = CTGlyphInfoCreateWithGlyphName(CFSTR("ampersand"), font, CFSTR("&"));
         CFRelease(font);
         return g;
       },
       "CTGlyphInfoQVJ"},
      {"line",
       [] {
         return FromAttributed([](CFAttributedStringRef s) {
           return static_cast<CFTypeRef>(CTLineCreateWithAttributedString(s));
         });
       },
       "CTLineQVJ"},
      {"paragraph style", [] { return static_cast<CFTypeRef>(CTParagraphStyleCreate(nullptr, 0)); },
       "CTParagraphStyleQVJ"},
      {"run",
       [] {
         return FromAttributed([](CFAttributedStringRef s) {
           CTLineRef line = CTLineCreateWithAttributedString(s);
           // The run is borrowed from the line's array. It has to be retained before the line is
           // released, or it could go away together with the line.
           CFTypeRef run = CFRetain(CFArrayGetValueAtIndex(CTLineGetGlyphRuns(line), 0));
           CFRelease(line);
           return run;
         });
       },
       "CTRunQVJ"},
      {"run delegate",
       [] {
         CTRunDelegateCallbacks callbacks{};
         return static_cast<CFTypeRef>(CTRunDelegateCreate(&callbacks, nullptr));
       },
       "CTRunDelegateQVJ"},
      {"typesetter",
       [] {
         return FromAttributed([](CFAttributedStringRef s) {
           return static_cast<CFTypeRef>(CTTypesetterCreateWithAttributedString(s));
         });
       },
       "CTTypesetterQVJ"},
      {"character set",
       [] {
         return static_cast<CFTypeRef>(CFCharacterSetCreateWithCharactersInString(nullptr, CFSTR("ab")));
       },
       "CFCharacterSetQVJ"},
      {"bundle",
       [] {
         // An existing folder is all that is needed to get a bundle object, so the temporary one
         // serves.
         CFHolder path(Str(std::filesystem::temp_directory_path().string().c_str()));
         CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, static_cast<CFStringRef>(path.get()),
                                                      kCFURLPOSIXPathStyle, true);
         CFTypeRef b = CFBundleCreate(nullptr, url);
         CFRelease(url);
         return b;
       },
       "CFBundleQVJ"},
      {"set",
       [] {
         const void* v[] = {CFSTR("a")};
         return static_cast<CFTypeRef>(CFSetCreate(nullptr, v, 1, &kCFTypeSetCallBacks));
       },
       "CFSetQVJ"},
      {"bag",
       [] {
         // The same string twice is allowed in a bag, which counts its members, where a set would
         // keep one.
         const void* v[] = {CFSTR("a"), CFSTR("a")};
         return static_cast<CFTypeRef>(CFBagCreate(nullptr, v, 2, &kCFTypeBagCallBacks));
       },
       "CFBagQVJ"},
      {"UUID", [] { return static_cast<CFTypeRef>(CFUUIDCreate(nullptr)); }, "CFUUIDQVJ"},
      {"time zone",
       [] { return static_cast<CFTypeRef>(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 3600)); },
       "CFTimeZoneQVJ"},
      {"error",
       [] { return static_cast<CFTypeRef>(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr)); },
       "CFErrorQVJ"},
      {"run loop: not in the table", [] { return CFRetain(CFRunLoopGetCurrent()); }, "CFObjectQVJ"},
      {"mode object: not in the table",
       [] { return static_cast<CFTypeRef>(CGDisplayCopyDisplayMode(CGMainDisplayID())); }, "CFObjectQVJ"},
  };
  return cases;
}

// Each wrapper holds the very object, retained once more, and carries its tag; the image
// holder has no tag.
TEST_F(CFValuesTest, OtherObjectsBecomeTheirWrappers) {
  Load();
  for (const WrapperCase& c : WrapperCases()) {
    SCOPED_TRACE(c.name);
    CFHolder object(c.make());
    ASSERT_TRUE(object);
    // Read before the conversion, so that every later count can be compared with it.
    CFIndex before = CFGetRetainCount(object.get());
    // HostForm uses up the extra reference made here, so any reference left afterwards beyond the
    // first count is the wrapper's own.
    Value wrapper = HostForm(CFRetain(object.get()));
    ASSERT_FALSE(wrapper.IsNil());
    const host::ClassInfo* cls = h().ClassOf(wrapper.object());
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name, c.className);
    // The instance data is read as 32-bit words: the first is the wrapped object, the third, at
    // byte 8, is the tag. The comparison casts a pointer to uint32_t and so needs a build with
    // 32-bit pointers.
    uint32_t words[3];
    std::memcpy(words, host::Host::InstanceData(wrapper.object()), sizeof words);
    EXPECT_EQ(words[0], reinterpret_cast<uint32_t>(object.get()));
    if (std::string(c.className) != "CGImageQVJ") {
      EXPECT_EQ(words[2], 0x52424346u);
    }
    // Constant objects can report a huge count that does not move when they are retained, so the
    // check for one more reference is left out for them. The check after the wrapper has gone
    // holds for both kinds.
    if (CFGetRetainCount(object.get()) < 1000) {
      EXPECT_EQ(CFGetRetainCount(object.get()), before + 1);
    }
    wrapper = Value();
    EXPECT_EQ(CFGetRetainCount(object.get()), before) << "the wrapper gives its reference up";
  }
}

// Where the system lacks CTRunDelegateGetTypeID (before 10.7, or withdrawn), the bundle still
// loads and converts every kind of value as before; a run delegate is then an object like
// any other. The function is bound when the bundle loads, as a weak import is on a Mac.
TEST_F(CFValuesTest, EveryValueConvertsWhereTheRunDelegateTypeIsMissing) {
  struct System {
    const char* name;
    int minor;
    bool withdrawn;
    const char* runDelegateClass;
  };
  const System systems[] = {
      {"10.6", 6, false, "CFObjectQVJ"},
      {"10.7", 7, false, "CTRunDelegateQVJ"},
      {"10.14, withdrawn", 14, true, "CFObjectQVJ"},
  };
  for (const System& system : systems) {
    SCOPED_TRACE(system.name);
    sim::SetSystemVersion(10, system.minor);
    sim::WithdrawSystemFunction("CTRunDelegateGetTypeID", system.withdrawn);
    Load();
    for (const ScalarCase& c : ScalarCases()) {
      SCOPED_TRACE(c.name);
      c.check(h(), HostForm(c.make()));
    }
    for (const WrapperCase& c : WrapperCases()) {
      SCOPED_TRACE(c.name);
      Value wrapper = HostForm(c.make());
      ASSERT_FALSE(wrapper.IsNil());
      std::string expected = std::string(c.name) == "run delegate" ? system.runDelegateClass : c.className;
      EXPECT_EQ(h().ClassOf(wrapper.object())->name, expected);
    }
  }
}

// A tagged wrapper class of the test's own, and one whose instances lack the tag.
void TaggedConstructor(REALobject o) {
  uint32_t tag = 0x52424346;
  std::memcpy(host::Host::InstanceData(o) + 8, &tag, sizeof tag);
}
// Releases the object held in the first word. Zero means that none was ever stored, as in an
// instance that was refused, and CFRelease must not be called with null.
void WrapperDestructor(REALobject o) {
  uint32_t word;
  std::memcpy(&word, host::Host::InstanceData(o), sizeof word);
  if (word != 0) CFRelease(reinterpret_cast<CFTypeRef>(word));
}
// Describes a class with 16 bytes of instance data, enough for the object in the first word and
// the tag at byte 8. An untagged class gets no constructor, so nothing here writes its tag. The
// definition keeps the name pointer as given, so the name has to outlive it.
REALclassDefinition WrapperClass(const char* name, bool tagged) {
  REALclassDefinition d{};
  d.version = 12;
  d.name = name;
  d.dataSize = 16;
  d.constructor = tagged ? reinterpret_cast<void*>(TaggedConstructor) : nullptr;
  d.destructor = reinterpret_cast<void*>(WrapperDestructor);
  d.mFlags = REALconsoleSafe;
  return d;
}

// Without its class a value comes back as a CFObjectQVJ; with a class whose instance has no
// tag, as nothing, and the refused instance is let go.
TEST_F(CFValuesTest, WrapperClassMissingOrUntagged) {
  // The host is set up by hand instead of with Load, because the test's own two classes have to be
  // registered before the plugin's bundle is loaded.
  NewHost();
  // Both definitions are registered by address and therefore stay alive as locals until the end of
  // the test.
  REALclassDefinition object = WrapperClass("CFObjectQVJ", true);
  REALclassDefinition untagged = WrapperClass("CTFontQVJ", false);
  h().RegisterClass(&object);
  h().RegisterClass(&untagged);
  std::string error;
  ASSERT_TRUE(h().LoadBundle(BundlePath("CGDisplay"), &error)) << error;
  Rebaseline();

  CFHolder err(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr));
  Value fallback = HostForm(CFRetain(err.get()));
  ASSERT_FALSE(fallback.IsNil());
  EXPECT_EQ(h().ClassOf(fallback.object())->name, "CFObjectQVJ");
  // One reference is the holder's and one is the wrapper's, so the fallback class retains the
  // error just once.
  EXPECT_EQ(CFGetRetainCount(err.get()), 2);

  // Counted before the conversion: an instance that was made and then refused but kept would raise
  // the number.
  long objects = h().Live().objects;
  Value none = HostForm(CTFontCreateWithName(CFSTR("Helvetica"), 12, nullptr));
  // The font's class does exist, so a missing tag does not lead to the CFObjectQVJ fallback: the
  // result is nil.
  EXPECT_TRUE(none.IsNil());
  EXPECT_EQ(h().Live().objects, objects) << "the refused wrapper is let go";
}

// A collection that holds itself, or one nested past any real depth, converts to nil at the
// repeat (or past the bound) and everything else whole; nothing leaks.
TEST_F(CFValuesTest, SelfContainingAndDeepCollectionsAreBounded) {
  Load();
  CFMutableArrayRef loop = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFHolder one(Num(kCFNumberSInt32Type, 1));
  CFArrayAppendValue(loop, one.get());
  // The array retains itself here, so releasing it from outside could no longer free it.
  CFArrayAppendValue(loop, loop);
  // Retained first because the array is needed once more, to break the cycle after the conversion.
  Value v = HostForm(CFRetain(loop));
  CFArrayRemoveValueAtIndex(loop, 1);  // break the cycle so the array can go
  CFRelease(loop);
  ASSERT_EQ(h().UBound(v), 1);
  EXPECT_EQ(h().Unbox(h().ArrayElement(v, 0)).AsInt(), 1);
  // The repeat becomes nil but keeps its place, so the upper bound above is still 1.
  EXPECT_TRUE(h().ArrayElement(v, 1).IsNil());

  // The same dictionary twice, side by side, is no cycle: both convert.
  CFHolder shared(Dict({{"k", Num(kCFNumberSInt32Type, 9)}}));
  // What matters is whether a collection lies inside itself, not whether it has been seen before;
  // this pair tells the two rules apart.
  const void* twice[] = {shared.get(), shared.get()};
  v = HostForm(CFArrayCreate(nullptr, twice, 2, &kCFTypeArrayCallBacks));
  ASSERT_EQ(h().UBound(v), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(h().Unbox(Item(h().ArrayElement(v, i), "k")).AsInt(), 9) << i;

  // A thousand arrays deep: cut off below that, far beyond any real dictionary.
  CFTypeRef deep = Num(kCFNumberSInt32Type, 42);
  for (int i = 0; i < 1000; ++i) {
    // Each new array retains the value inside it, so the reference held so far is released and the
    // variable moves on to the outer array.
    CFTypeRef next = CFArrayCreate(nullptr, &deep, 1, &kCFTypeArrayCallBacks);
    CFRelease(deep);
    deep = next;
  }
  v = HostForm(deep);
  int depth = 0;
  // Steps inwards through arrays with one element until it meets the nil left by the cut, and
  // counts the arrays on the way.
  for (Value at = v; !at.IsNil() && h().VarType(at) == (kVarArray | kVarObject); ++depth) {
    ASSERT_EQ(h().UBound(at), 0);
    at = h().ArrayElement(at, 0);
  }
  // The exact bound is left open: at least 64 levels have to convert, and fewer than the thousand
  // that were built.
  EXPECT_GE(depth, 64);
  EXPECT_LT(depth, 1000);
  // A nesting well within the bound converts whole.
  CFTypeRef shallow = Num(kCFNumberSInt32Type, 42);
  for (int i = 0; i < 20; ++i) {
    CFTypeRef next = CFArrayCreate(nullptr, &shallow, 1, &kCFTypeArrayCallBacks);
    CFRelease(shallow);
    shallow = next;
  }
  v = HostForm(shallow);
  Value at = v;
  // Twenty steps undo the twenty wrappings and end at the number itself.
  for (int i = 0; i < 20; ++i) at = h().ArrayElement(at, 0);
  EXPECT_EQ(h().Unbox(at).AsInt(), 42);
}

// A chain of CFDictionaries, each holding the next under two keys: one host Dictionary for
// each, under both keys, so forty levels convert (2^40 conversions if each were converted
// each time it is met).
TEST_F(CFValuesTest, ASharedDictionaryIsConvertedOnce) {
  Load();
  // With 12 levels even a conversion that repeats itself would finish, at 2^12 = 4096 times for
  // the innermost dictionary, and could fail on the comparison below. With 40 it would not finish
  // in any useful time.
  for (int length : {12, 40}) {
    SCOPED_TRACE(length);
    CFTypeRef next = Dict({{"end", Num(kCFNumberSInt32Type, 42)}});
    for (int i = 0; i < length; ++i) {
      // Dict takes over one reference for each value. The dictionary is stored twice, so the first
      // key gets an extra one and the second key gets the one already held.
      CFTypeRef level = Dict({{"a", CFRetain(next)}, {"b", next}});
      next = level;
    }
    Value at = HostForm(next);
    int depth = 0;
    for (;; ++depth) {
      Value a = Item(at, "a"), b = Item(at, "b");
      // The innermost dictionary has only the key "end", so a missing "a" marks the bottom of the
      // chain.
      if (a.IsNil()) break;
      // Equal contents would not be enough: both keys have to lead to the same host object.
      ASSERT_EQ(a.object(), b.object()) << depth;
      at = a;
    }
    EXPECT_EQ(depth, length);
    EXPECT_EQ(h().Unbox(Item(at, "end")).AsInt(), 42);
  }
}

// A collection first met so deep that the bound cuts it short converts whole where it is met
// again near the top: a result cut short is not handed out higher up.
TEST_F(CFValuesTest, ACollectionCutShortDeepDownConvertsWholeHigherUp) {
  Load();
  // Wraps a value in the given number of arrays and returns the outermost, owned by the caller.
  auto nest = [](CFTypeRef inner, int levels) {  // takes `inner` over
    for (int i = 0; i < levels; ++i) {
      CFTypeRef next = CFArrayCreate(nullptr, &inner, 1, &kCFTypeArrayCallBacks);
      CFRelease(inner);
      inner = next;
    }
    return inner;
  };
  CFHolder shared(nest(Num(kCFNumberSInt32Type, 42), 20));
  // Puts the 20-level collection under 110 more arrays. The extra reference is for nest to use up;
  // the holder keeps its own for the second place.
  CFTypeRef deep = nest(CFRetain(shared.get()), 110);
  // The order matters: the deep one comes first, so the shared collection is first met far down,
  // and only then directly below the outer array.
  const void* both[] = {deep, shared.get()};
  Value v = HostForm(CFArrayCreate(nullptr, both, 2, &kCFTypeArrayCallBacks));
  CFRelease(deep);
  ASSERT_EQ(h().UBound(v), 1);
  // Looks at the second element only. A conversion that reused the shortened result from the first
  // would run into nil before the number is reached.
  Value at = h().ArrayElement(v, 1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(h().UBound(at), 0) << i;
    at = h().ArrayElement(at, 0);
  }
  EXPECT_EQ(h().Unbox(at).AsInt(), 42);
}

// A host without REALLockObject: an element written into an array's storage keeps the
// conversion's own reference instead, so the array still holds it afterwards.
TEST_F(CFValuesTest, WithoutLockEntryStoredElementsKeepTheirReference) {
  host::Options old;
  // This version is one whose arrays are filled through the storage, which is the path where an
  // element needs a reference of its own.
  old.version = 2013.9;
  // The second argument names the host entry that is withheld.
  Load(old, {"REALLockObject"});
  // One element becomes a Dictionary and the other a boxed string, so both kinds of stored object
  // are covered.
  const void* modes[] = {Dict({{"Width", Num(kCFNumberSInt32Type, 640)}}), Str("text")};
  CFArrayRef array = CFArrayCreate(nullptr, modes, 2, &kCFTypeArrayCallBacks);
  for (const void* m : modes) CFRelease(m);
  Value v = HostForm(array);
  ASSERT_EQ(h().UBound(v), 1);
  // Read only after the conversion has ended and given up its own references, so an element the
  // array did not hold would be gone by now.
  EXPECT_EQ(h().Unbox(Item(h().ArrayElement(v, 0), "Width")).AsInt(), 640);
  EXPECT_EQ(h().Unbox(h().ArrayElement(v, 1)).AsString(), "text");
  // Reading the right values is not enough by itself: the host must also have recorded no fault
  // along the way.
  EXPECT_TRUE(h().Faults().empty());
}

// A host whose lock takes nothing while its unlock still releases: what Info holds stays
// whole, a collection met twice included, whether an array's storage is written or its set
// procedure called. The table of converted collections keeps the conversion's own reference
// and locks nothing.
void LockThatTakesNothing(void*) {}

TEST_F(CFValuesTest, ALockThatTakesNothingFreesNothingInfoHolds) {
  for (bool storage : {true, false}) {
    SCOPED_TRACE(storage ? "array storage written" : "set procedure");
    host::Options options;
    options.version = storage ? 2013.9 : 2019.1;
    options.arrayStorage = storage;
    Load(options);
    h().Replace("REALLockObject", reinterpret_cast<void*>(LockThatTakesNothing));
    {
      CFHolder inner(Dict({{"x", Num(kCFNumberSInt32Type, 1)}}));
      const void* twice[] = {inner.get(), inner.get()};
      CFTypeRef list = CFArrayCreate(nullptr, twice, 2, &kCFTypeArrayCallBacks);
      Value v = HostForm(
          Dict({{"inner", CFRetain(inner.get())}, {"again", CFRetain(inner.get())}, {"list", list}}));
      ASSERT_FALSE(v.IsNil());
      EXPECT_TRUE(h().Faults().empty()) << h().Faults()[0];
      for (const char* key : {"inner", "again"})
        EXPECT_EQ(h().Unbox(Item(Item(v, key), "x")).AsInt(), 1) << key;
      Value l = Item(v, "list");
      ASSERT_EQ(h().UBound(l), 1);
      for (int i = 0; i < 2; ++i) EXPECT_EQ(h().Unbox(Item(h().ArrayElement(l, i), "x")).AsInt(), 1) << i;
      EXPECT_EQ(Item(v, "inner").object(), Item(v, "again").object()) << "converted once";
    }
    EXPECT_TRUE(h().Faults().empty()) << h().Faults()[0];
  }
}

}  // namespace
}  // namespace qvj::test
