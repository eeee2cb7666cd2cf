// Host values to CoreFoundation values, through SwitchToMode: what Quartz receives.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "support_values.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

CFTypeID TypeOf(const CFHolder& v) { return v ? CFGetTypeID(v.get()) : 0; }

CFNumberType NumberType(const CFHolder& v) { return CFNumberGetType(static_cast<CFNumberRef>(v.get())); }

double NumberValue(const CFHolder& v) {
  double d = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(v.get()), kCFNumberDoubleType, &d);
  return d;
}

std::string Text(CFTypeRef s) {
  char buffer[1024] = {};
  CFStringGetCString(static_cast<CFStringRef>(s), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

std::string URLText(const CFHolder& url) { return Text(CFURLGetString(static_cast<CFURLRef>(url.get()))); }

struct ScalarCase {
  const char* name;
  std::function<Value(host::Host&)> make;
  std::function<void(const CFHolder&)> check;
};

// An opaque CGColor whose components are the channel bytes over 255, as floats.
void IsOpaqueColor(const CFHolder& v, int red, int green, int blue) {
  ASSERT_EQ(TypeOf(v), CGColorGetTypeID());
  auto color = static_cast<CGColorRef>(const_cast<void*>(v.get()));
  ASSERT_EQ(CGColorGetNumberOfComponents(color), 4u);
  const CGFloat* c = CGColorGetComponents(color);
  EXPECT_EQ(c[0], static_cast<CGFloat>(red / 255.0));
  EXPECT_EQ(c[1], static_cast<CGFloat>(green / 255.0));
  EXPECT_EQ(c[2], static_cast<CGFloat>(blue / 255.0));
  EXPECT_EQ(c[3], 1.0f);
}

void IsNumber(const CFHolder& v, CFNumberType type, double value) {
  ASSERT_EQ(TypeOf(v), CFNumberGetTypeID());
  EXPECT_EQ(NumberType(v), type);
  EXPECT_EQ(NumberValue(v), value);
}

const std::vector<ScalarCase>& ScalarCases() {
  static const std::vector<ScalarCase> cases = {
      {"integer 5", [](host::Host&) { return Value::Int(5); },
       [](const CFHolder& v) { IsNumber(v, kCFNumberSInt32Type, 5); }},
      {"Int64 2^40", [](host::Host&) { return Value::Int64(int64_t{1} << 40); },
       [](const CFHolder& v) { IsNumber(v, kCFNumberSInt64Type, std::ldexp(1.0, 40)); }},
      {"single 1.5", [](host::Host&) { return Value::Single(1.5f); },
       [](const CFHolder& v) { IsNumber(v, kCFNumberFloat32Type, 1.5); }},
      {"double 0.1", [](host::Host&) { return Value::Double(0.1); },
       [](const CFHolder& v) { IsNumber(v, kCFNumberFloat64Type, 0.1); }},
      {"currency 2.5", [](host::Host& h) { return h.BoxAs(Value::Double(2.5), kVarCurrency); },
       [](const CFHolder& v) { IsNumber(v, kCFNumberFloat64Type, 2.5); }},
      {"boolean true", [](host::Host&) { return Value::Bool(true); },
       [](const CFHolder& v) { EXPECT_EQ(v.get(), kCFBooleanTrue); }},
      {"boolean false", [](host::Host&) { return Value::Bool(false); },
       [](const CFHolder& v) { EXPECT_EQ(v.get(), kCFBooleanFalse); }},
      {"boolean word 256", [](host::Host& h) { return h.BoxAs(Value::Int(256), kVarBoolean); },
       [](const CFHolder& v) { EXPECT_EQ(v.get(), kCFBooleanFalse); }},
      {"boolean word 257", [](host::Host& h) { return h.BoxAs(Value::Int(257), kVarBoolean); },
       [](const CFHolder& v) { EXPECT_EQ(v.get(), kCFBooleanTrue); }},
      {"colour 255/128/0 with top bits set", [](host::Host&) { return Value::Color(0xA5FF8000); },
       [](const CFHolder& v) { IsOpaqueColor(v, 0xFF, 0x80, 0x00); }},
      // Every channel distinct and none all ones or zeros, so each is read from its own bits.
      {"colour 0x12/0x34/0x56", [](host::Host&) { return Value::Color(0x5A123456); },
       [](const CFHolder& v) { IsOpaqueColor(v, 0x12, 0x34, 0x56); }},
      {"string", [](host::Host&) { return Value::Str("Grüße"); },
       [](const CFHolder& v) {
         ASSERT_EQ(TypeOf(v), CFStringGetTypeID());
         EXPECT_EQ(Text(v.get()), "Grüße");
       }},
      {"empty string", [](host::Host&) { return Value::Str(""); },
       [](const CFHolder& v) {
         ASSERT_EQ(TypeOf(v), CFStringGetTypeID());
         EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(v.get())), 0);
       }},
      {"unlisted code (a pointer) by its string form",
       [](host::Host&) { return Value::Ptr(reinterpret_cast<void*>(0x1234)); },
       [](const CFHolder& v) {
         ASSERT_EQ(TypeOf(v), CFStringGetTypeID());
         EXPECT_EQ(Text(v.get()), Value::Ptr(reinterpret_cast<void*>(0x1234)).AsString());
       }},
      {"nil", [](host::Host&) { return Value(); }, [](const CFHolder& v) { EXPECT_EQ(v.get(), kCFNull); }},
      // Codes without a row of their own take the string path, not the array path.
      {"code 4102", [](host::Host& h) { return h.BoxAs(Value::Int(7), 0x1006); },
       [](const CFHolder& v) {
         ASSERT_EQ(TypeOf(v), CFStringGetTypeID());
         EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(v.get())), 0);
       }},
      {"code 4106", [](host::Host& h) { return h.BoxAs(Value::Int(7), 0x100A); },
       [](const CFHolder& v) { ASSERT_EQ(TypeOf(v), CFStringGetTypeID()); }},
  };
  return cases;
}

class HostValuesTest : public ValuesTest {};

// Every scalar, read by the host's readers and, with those withdrawn, from the Variant's
// properties: the same CoreFoundation value either way.
TEST_F(HostValuesTest, ScalarsBecomeTheirCoreFoundationForm) {
  const std::vector<std::vector<std::string>> withdrawals = {
      {},
      {"REALLoadGlobalMethod", "VariantToInt32", "VariantToInt64", "VariantToSingle", "VariantToDouble",
       "VariantToString"},
  };
  for (const auto& withdrawn : withdrawals) {
    SCOPED_TRACE(withdrawn.empty() ? "readers" : "properties");
    Load({}, withdrawn);
    for (const ScalarCase& c : ScalarCases()) {
      SCOPED_TRACE(c.name);
      c.check(Converted(c.make(h())));
    }
    CheckAndEndHost();
  }
}

// With neither the host's readers nor the Variant's value properties, a number is read as 0
// of its own kind, not as whatever the reader left.
TEST_F(HostValuesTest, NumbersNoWayCanReadAreZeroOfTheirKind) {
  Load({}, {"REALLoadGlobalMethod", "VariantToInt32", "VariantToInt64", "VariantToSingle", "VariantToDouble",
            "VariantToString", "REALGetPropValueInt64", "REALGetPropValueDouble", "REALGetPropValueSingle"});
  const std::tuple<const char*, Value, CFNumberType> cases[] = {
      {"Int64 2^40", Value::Int64(int64_t{1} << 40), kCFNumberSInt64Type},
      {"double 0.1", Value::Double(0.1), kCFNumberFloat64Type},
      {"currency 2.5", h().BoxAs(Value::Double(2.5), kVarCurrency), kCFNumberFloat64Type},
      {"single 1.5", Value::Single(1.5f), kCFNumberFloat32Type},
  };
  for (const auto& [name, value, type] : cases) {
    SCOPED_TRACE(name);
    CFHolder v = Converted(value);
    IsNumber(v, type, 0);
  }
}

TEST_F(HostValuesTest, DatesBecomeCFDatesInGMT) {
  Load();
  Value date = h().NewInstance("Date");
  const std::pair<const char*, int32_t> fields[] = {{"Year", 2001}, {"Month", 1},  {"Day", 2},
                                                    {"Hour", 3},    {"Minute", 4}, {"Second", 30}};
  for (auto& [name, value] : fields) ASSERT_TRUE(h().Set(date, name, Value::Int(value)).ok());
  CFHolder v = Converted(date);
  ASSERT_EQ(TypeOf(v), CFDateGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(v.get())), 86400 + 3 * 3600 + 4 * 60 + 30);
}

// Without the property reader the Dictionary's Count is 0: Quartz gets an empty dictionary.
TEST_F(HostValuesTest, UnreadableCountGivesAnEmptyDictionary) {
  Load({}, {"REALGetPropValueInt"});
  int32_t result = 0;
  CFHolder handed = Handed(NewDictionary({{Value::Str("v"), Value::Int(5)}}), &result);
  ASSERT_TRUE(handed);
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(handed.get())), 0);
  EXPECT_EQ(result, kCGErrorIllegalArgument);
}

struct ArrayCase {
  const char* name;
  int32_t elementType;
  std::function<std::vector<Value>(host::Host&)> elements;
  std::function<void(CFArrayRef)> check;
};

void NumbersAre(CFArrayRef a, CFNumberType type, std::vector<double> values) {
  ASSERT_EQ(CFArrayGetCount(a), static_cast<CFIndex>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    CFHolder n(CFRetain(CFArrayGetValueAtIndex(a, static_cast<CFIndex>(i))));
    IsNumber(n, type, values[i]);
  }
}

Value NewDate(host::Host& h, int32_t second) {
  Value date = h.NewInstance("Date");
  h.Set(date, "Year", Value::Int(2001));
  h.Set(date, "Month", Value::Int(1));
  h.Set(date, "Day", Value::Int(1));
  h.Set(date, "Second", Value::Int(second));
  return date;
}

const std::vector<ArrayCase>& ArrayCases() {
  static const std::vector<ArrayCase> cases = {
      {"integers", host::kArrayInt32,
       [](host::Host&) {
         return std::vector<Value>{Value::Int(1), Value::Int(2), Value::Int(3)};
       },
       [](CFArrayRef a) {
         NumbersAre(a, kCFNumberSInt32Type, {1, 2, 3});
       }},
      {"Int64s", host::kArrayInt64,
       [](host::Host&) {
         return std::vector<Value>{Value::Int64(int64_t{1} << 40), Value::Int64(-1)};
       },
       [](CFArrayRef a) {
         NumbersAre(a, kCFNumberSInt64Type, {std::ldexp(1.0, 40), -1});
       }},
      {"singles", host::kArraySingle,
       [](host::Host&) {
         return std::vector<Value>{Value::Single(1.5f), Value::Single(-0.25f)};
       },
       [](CFArrayRef a) {
         NumbersAre(a, kCFNumberFloat32Type, {1.5, -0.25});
       }},
      {"doubles", host::kArrayDouble, [](host::Host&) { return std::vector<Value>{Value::Double(0.1)}; },
       [](CFArrayRef a) { NumbersAre(a, kCFNumberFloat64Type, {0.1}); }},
      {"booleans", host::kArrayBoolean,
       [](host::Host&) {
         return std::vector<Value>{Value::Bool(true), Value::Bool(false), Value::Bool(true)};
       },
       [](CFArrayRef a) {
         ASSERT_EQ(CFArrayGetCount(a), 3);
         EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), kCFBooleanTrue);
         EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), kCFBooleanFalse);
         EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), kCFBooleanTrue);
       }},
      {"strings, an empty one kept", host::kArrayString,
       [](host::Host&) {
         return std::vector<Value>{Value::Str("a"), Value::Str(""), Value::Str("c")};
       },
       [](CFArrayRef a) {
         ASSERT_EQ(CFArrayGetCount(a), 3);
         EXPECT_EQ(Text(CFArrayGetValueAtIndex(a, 0)), "a");
         EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, 1))), 0);
         EXPECT_EQ(Text(CFArrayGetValueAtIndex(a, 2)), "c");
       }},
      {"strings, a nil one empty", host::kArrayString,
       [](host::Host&) {
         return std::vector<Value>{Value(), Value::Str("b")};
       },
       [](CFArrayRef a) {
         ASSERT_EQ(CFArrayGetCount(a), 2);
         EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, 0))), 0);
         EXPECT_EQ(Text(CFArrayGetValueAtIndex(a, 1)), "b");
       }},
      {"dates, a nil one left out", host::kArrayDate,
       [](host::Host& h) {
         return std::vector<Value>{NewDate(h, 1), Value(), NewDate(h, 2)};
       },
       [](CFArrayRef a) {
         ASSERT_EQ(CFArrayGetCount(a), 2);
         EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(a, 0))), 1);
         EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(a, 1))), 2);
       }},
      {"objects, a nil one left out", host::kArrayObject,
       [](host::Host& h) {
         Value inner = h.New("Dictionary").value;
         h.Call(inner, "Value", {Value::Str("k"), Value::Int(7)});
         return std::vector<Value>{Value::Int(5), Value(), inner, Value::Str("s")};
       },
       [](CFArrayRef a) {
         ASSERT_EQ(CFArrayGetCount(a), 3);
         CFHolder five(CFRetain(CFArrayGetValueAtIndex(a, 0)));
         IsNumber(five, kCFNumberSInt32Type, 5);
         auto inner = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(a, 1));
         ASSERT_EQ(CFGetTypeID(inner), CFDictionaryGetTypeID());
         CFHolder seven(CFRetain(CFDictionaryGetValue(inner, CFSTR("k"))));
         IsNumber(seven, kCFNumberSInt32Type, 7);
         EXPECT_EQ(Text(CFArrayGetValueAtIndex(a, 2)), "s");
       }},
      {"empty", host::kArrayInt32, [](host::Host&) { return std::vector<Value>{}; },
       [](CFArrayRef a) { EXPECT_EQ(CFArrayGetCount(a), 0); }},
  };
  return cases;
}

// On hosts up to 2013.9 that show the storage, elements are read from it; on newer hosts,
// or where the storage is hidden, through the host's get procedure. Both give the same.
TEST_F(HostValuesTest, ArraysOfEveryElementKind) {
  struct HostCase {
    const char* name;
    host::Options options;
    bool throughGetProc;
  };
  host::Options storage, newer, newerWithWord, hidden;
  storage.version = 2013.9;
  newer.version = 2014.1;
  newerWithWord.version = 2014.1;
  newerWithWord.arrayStorage = true;  // the word is not null, yet no longer to be used
  hidden.version = 2013.9;
  hidden.arrayStorage = false;
  const HostCase hosts[] = {{"2013.9 with storage", storage, false},
                            {"2014.1", newer, true},
                            {"2014.1 with a storage word", newerWithWord, true},
                            {"2013.9 without storage", hidden, true}};
  for (const HostCase& hc : hosts) {
    SCOPED_TRACE(hc.name);
    Load(hc.options);
    for (const ArrayCase& c : ArrayCases()) {
      SCOPED_TRACE(c.name);
      Value array = h().NewArray(c.elementType, -1);
      for (const Value& e : c.elements(h())) ASSERT_TRUE(h().AppendArrayElement(array, e));
      CFHolder v = Converted(array);
      ASSERT_EQ(TypeOf(v), CFArrayGetTypeID());
      c.check(static_cast<CFArrayRef>(v.get()));
      EXPECT_EQ(sim::ArrayCapacity(v.get()), h().UBound(array) + 1) << "the capacity asked for";
    }
    const auto& lookups = h().Lookups();
    bool askedForGetProc =
        std::find(lookups.begin(), lookups.end(), "RuntimeArrayDirectGetGetProc") != lookups.end();
    EXPECT_EQ(askedForGetProc, hc.throughGetProc);
    CheckAndEndHost();
  }
}

TEST_F(HostValuesTest, MemoryBlocksBecomeCopiesOfTheirBytes) {
  Load();
  Value empty = h().New("MemoryBlock", {Value::Int(0)}).value;
  Value noBytes = h().NewInstance("MemoryBlock");  // a null data pointer
  Value ten = h().New("MemoryBlock", {Value::Int(10)}).value;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(h().Call(ten, "Byte", {Value::Int(i), Value::Int(0xF0 + i)}).ok());

  for (const Value* block : {&empty, &noBytes}) {
    CFHolder v = Converted(*block);
    ASSERT_EQ(TypeOf(v), CFDataGetTypeID());
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(v.get())), 0);
  }
  CFHolder v = Converted(ten);
  ASSERT_EQ(TypeOf(v), CFDataGetTypeID());
  auto data = static_cast<CFDataRef>(v.get());
  ASSERT_EQ(CFDataGetLength(data), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CFDataGetBytePtr(data)[i], 0xF0 + i) << i;
  // A copy: later changes to the block do not reach it.
  h().Call(ten, "Byte", {Value::Int(0), Value::Int(1)});
  EXPECT_EQ(CFDataGetBytePtr(data)[0], 0xF0);
}

// A folder of its own for the files a test makes, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvj-values-XXXXXX").string();
    path_ = std::filesystem::canonical(mkdtemp(pattern.data())).string();
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name, bool create) const {
    std::string p = path_ + "/" + name;
    if (create) std::ofstream(p) << "x";
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(HostValuesTest, FolderItemsBecomeFileURLs) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> withdrawn;
    std::string url;
  };
  const std::string existing = folder.File("plain.txt", true);
  const std::vector<Case> cases = {
      {"existing file", existing, {}, "file://" + existing},
      // Precomposed é on the host side; Quartz sees it decomposed (e + U+0301, %CC%81).
      {"file not there yet",
       folder.File("caf\xC3\xA9.txt", false),
       {},
       "file://" + folder.path() + "/cafe%CC%81.txt"},
      {"volume root", "/", {}, "file:///"},
      {"existing file through its FSSpec", existing, {"REALFSRefFromFolderItem"}, "file://" + existing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({}, c.withdrawn);
    {
      CFHolder v = Converted(h().NewFolderItem(c.path));
      ASSERT_EQ(TypeOf(v), CFURLGetTypeID());
      EXPECT_EQ(URLText(v), c.url);
    }
    CheckAndEndHost();
  }
}

TEST_F(HostValuesTest, FolderItemWithoutAnyFileManagerFormIsNull) {
  Load({}, {"REALFSSpecFromFolderItem"});
  TempFolder folder;
  // Neither it nor its folder exists: no FSRef, no parent, and no FSSpec entry.
  CFHolder v = Converted(h().NewFolderItem(folder.path() + "/no/such/file"));
  EXPECT_EQ(v.get(), kCFNull);
}

// A host that writes a name length beyond the 255 units its record holds: the name is cut to
// the record, never read past it.
std::string gLongNameFolder;
RBBoolean LongNameFSRef(REALobject, FSRef* ref, HFSUniStr255* name) {
  if (name == nullptr) return false;  // the item itself does not exist
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(gLongNameFolder.c_str()), ref, nullptr) != noErr)
    return false;
  name->length = 600;
  for (UniChar& unit : name->unicode) unit = 'a';
  return true;
}

TEST_F(HostValuesTest, FolderItemNameIsCutToItsRecord) {
  TempFolder folder;
  gLongNameFolder = folder.path();
  Load();
  h().Replace("REALFSRefFromFolderItem", reinterpret_cast<void*>(LongNameFSRef));
  CFHolder v = Converted(h().NewFolderItem(folder.path() + "/anything"));
  ASSERT_EQ(TypeOf(v), CFURLGetTypeID());
  EXPECT_EQ(URLText(v), "file://" + folder.path() + "/" + std::string(255, 'a'));
}

// Sibling objects: geometry as the bytes of the CoreGraphics structure, wrappers as the very
// object they hold, retained once more for the receiver.
TEST_F(HostValuesTest, SiblingObjects) {
  Load();
  Value rect =
      h().New("CGRectQVJ", {Value::Double(1), Value::Double(2), Value::Double(3), Value::Double(4)}).value;
  Value size = h().New("CGSizeQVJ", {Value::Double(0.1), Value::Double(5)}).value;
  CFHolder r = Converted(rect);
  ASSERT_EQ(TypeOf(r), CFDataGetTypeID());
  ASSERT_EQ(CFDataGetLength(static_cast<CFDataRef>(r.get())), 16);
  float floats[4];
  std::memcpy(floats, CFDataGetBytePtr(static_cast<CFDataRef>(r.get())), sizeof floats);
  EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{1, 2, 3, 4}));
  CFHolder s = Converted(size);
  ASSERT_EQ(CFDataGetLength(static_cast<CFDataRef>(s.get())), 8);
  std::memcpy(floats, CFDataGetBytePtr(static_cast<CFDataRef>(s.get())), 8);
  EXPECT_EQ(floats[0], 0.1f);
  EXPECT_EQ(floats[1], 5.0f);

  // Wrappers of the classes read by name hand out their object; CFErrorQVJ is none of them.
  CFHolder error(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr));
  CFHolder color(CGColorCreateGenericRGB(0, 1, 0, 1));
  CFHolder image(CGDisplayCreateImage(CGMainDisplayID()));
  const std::tuple<const char*, CFTypeRef, bool> wrappers[] = {
      {"CFObjectQVJ", error.get(), true}, {"CGColorQVJ", color.get(), true},
      {"CGImageQVJ", image.get(), true},  {"NSErrorQVJ", error.get(), true},
      {"CFErrorQVJ", error.get(), false},
  };
  for (auto& [className, object, handedOut] : wrappers) {
    SCOPED_TRACE(className);
    Value wrapper = h().NewInstance(className);
    ASSERT_FALSE(wrapper.IsNil());
    uint32_t word = reinterpret_cast<uint32_t>(CFRetain(object));  // the wrapper's own reference
    std::memcpy(host::Host::InstanceData(wrapper.object()), &word, sizeof word);
    CFIndex before = CFGetRetainCount(object);
    CFHolder v = Converted(wrapper);
    if (handedOut) {
      EXPECT_EQ(v.get(), object);
      EXPECT_EQ(CFGetRetainCount(object), before + 1);
    } else {
      EXPECT_EQ(v.get(), kCFNull);
      EXPECT_EQ(CFGetRetainCount(object), before);
    }
  }

  Value emptyWrapper = h().NewInstance("CFObjectQVJ");
  EXPECT_EQ(Converted(emptyWrapper).get(), kCFNull) << "word 0 is 0: no value";
  EXPECT_EQ(Converted(h().NewInstance("RuntimeException")).get(), kCFNull) << "no known class";
}

// A Dictionary inside a Dictionary: nested CFDictionaries, every outer pair after the inner
// one kept, and the methods loaded once per walk, not per pair.
TEST_F(HostValuesTest, NestedDictionariesAndTheMethodCache) {
  Load();
  Value inner = NewDictionary({{Value::Str("x"), Value::Int(1)}, {Value::Str("y"), Value::Int(2)}});
  Value outer = NewDictionary({{Value::Str("a"), Value::Int(1)},
                               {Value::Str("inner"), inner},
                               {Value::Str("b"), Value::Int(2)},
                               {Value::Str("c"), Value::Int(3)},
                               {Value(), Value::Int(4)},
                               {Value::Str("nil"), Value()}});
  size_t from = h().MethodLoads().size();
  CFHolder handed = Handed(outer);
  ASSERT_TRUE(handed);
  auto d = static_cast<CFDictionaryRef>(handed.get());
  EXPECT_EQ(CFDictionaryGetCount(d), 5) << "the pair with a nil key is skipped";
  for (const char* key : {"a", "b", "c"})
    EXPECT_NE(CFDictionaryGetValue(d, CFHolder(Str(key)).get()), nullptr) << key;
  EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("nil")), kCFNull);
  auto nested = static_cast<CFDictionaryRef>(CFDictionaryGetValue(d, CFSTR("inner")));
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(CFGetTypeID(nested), CFDictionaryGetTypeID());
  EXPECT_EQ(CFDictionaryGetCount(nested), 2);
  // Outer walk 3, inner walk 3, the outer walk again after the inner one 3.
  EXPECT_EQ(DictionaryMethodLoads(from), 9u);

  // The walk ended with the cache emptied: the same Dictionary again loads its methods anew.
  from = h().MethodLoads().size();
  Handed(inner);
  EXPECT_EQ(DictionaryMethodLoads(from), 3u);
  Handed(inner);
  EXPECT_EQ(DictionaryMethodLoads(from), 6u);
}

TEST_F(HostValuesTest, SwitchToModeOfNilOrUnconvertibleIsMinusOne) {
  Load({}, {});
  int32_t result = 0;
  CFHolder handed = Handed(Value(), &result);
  EXPECT_FALSE(handed);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(sim::CallsTo("CGDisplaySwitchToMode").empty());
}

// A Dictionary or array that holds itself, or a chain of Dictionaries nested past any real
// depth, converts to null at the repeat (or past the bound), the rest whole, nothing leaked.
TEST_F(HostValuesTest, SelfContainingAndDeepCollectionsAreBounded) {
  Load();
  Value d = NewDictionary({{Value::Str("a"), Value::Int(1)}});
  Value list = h().NewArray(host::kArrayObject, -1);
  h().AppendArrayElement(list, Value::Int(2));
  h().AppendArrayElement(list, list);
  h().AppendArrayElement(list, d);
  Put(d, Value::Str("self"), d);
  Put(d, Value::Str("list"), list);
  CFHolder handed = Handed(d);
  // Break the cycles, so that the host can free them.
  h().Call(d, "Remove", {Value::Str("self")});
  h().SetArrayElement(list, 1, Value());
  h().SetArrayElement(list, 2, Value());
  ASSERT_TRUE(handed);
  auto cf = static_cast<CFDictionaryRef>(handed.get());
  EXPECT_EQ(CFDictionaryGetValue(cf, CFSTR("self")), kCFNull);
  auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(cf, CFSTR("list")));
  ASSERT_EQ(CFGetTypeID(array), CFArrayGetTypeID());
  ASSERT_EQ(CFArrayGetCount(array), 1) << "the array itself and the Dictionary around it are left out";
  CFHolder two(CFRetain(CFArrayGetValueAtIndex(array, 0)));
  IsNumber(two, kCFNumberSInt32Type, 2);

  // One Dictionary held twice is no cycle: both convert.
  Value shared = NewDictionary({{Value::Str("k"), Value::Int(9)}});
  CFHolder both = Handed(NewDictionary({{Value::Str("x"), shared}, {Value::Str("y"), shared}}));
  ASSERT_TRUE(both);
  for (const char* key : {"x", "y"}) {
    auto inner = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(both.get()), CFHolder(Str(key)).get()));
    ASSERT_NE(inner, nullptr) << key;
    ASSERT_EQ(CFGetTypeID(inner), CFDictionaryGetTypeID()) << key;
    EXPECT_EQ(CFDictionaryGetCount(inner), 1) << key;
  }

  // A thousand Dictionaries deep: cut off below that, far beyond any real mode dictionary.
  auto chain = [&](int length) {
    Value next = NewDictionary({{Value::Str("end"), Value::Int(42)}});
    for (int i = 0; i < length; ++i) next = NewDictionary({{Value::Str("next"), next}});
    return next;
  };
  auto depthOf = [](CFDictionaryRef at, bool* reachedEnd) {
    int depth = 0;
    for (const void* next; (next = CFDictionaryGetValue(at, CFSTR("next"))) != nullptr; ++depth) {
      if (next == kCFNull) break;
      at = static_cast<CFDictionaryRef>(next);
    }
    *reachedEnd = CFDictionaryGetValue(at, CFSTR("end")) != nullptr;
    return depth;
  };
  bool reachedEnd = true;
  CFHolder deep = Handed(chain(1000));
  ASSERT_TRUE(deep);
  int depth = depthOf(static_cast<CFDictionaryRef>(deep.get()), &reachedEnd);
  EXPECT_GE(depth, 64);
  EXPECT_LT(depth, 1000);
  EXPECT_FALSE(reachedEnd);
  CFHolder shallow = Handed(chain(20));
  EXPECT_EQ(depthOf(static_cast<CFDictionaryRef>(shallow.get()), &reachedEnd), 20);
  EXPECT_TRUE(reachedEnd);
}

// A host without the lock entries: what is read from an array's storage, and a MemoryBlock,
// is used without a reference of the plug-in's own, and nothing is given up that was never
// taken (the host would free elements its arrays still hold).
TEST_F(HostValuesTest, WithoutLockEntriesNothingIsGivenUpTwice) {
  host::Options old;
  old.version = 2013.9;
  Load(old, {"REALLockObject", "REALLockString"});
  Value objects = h().NewArray(host::kArrayObject, -1);
  h().AppendArrayElement(objects, NewDictionary({{Value::Str("k"), Value::Int(1)}}));
  Value strings = h().NewArray(host::kArrayString, -1);
  h().AppendArrayElement(strings, Value::Str("s"));
  Value dates = h().NewArray(host::kArrayDate, -1);
  h().AppendArrayElement(dates, NewDate(h(), 3));
  Value block = h().New("MemoryBlock", {Value::Int(2)}).value;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const Value* v : {&objects, &strings, &dates, &block}) {
      CFHolder cf = Converted(*v);
      ASSERT_TRUE(cf);
      EXPECT_NE(cf.get(), kCFNull);
    }
  }
  EXPECT_EQ(h().UBound(objects), 0);
  EXPECT_EQ(Count(h().ArrayElement(objects, 0)), 1);
  EXPECT_EQ(h().ArrayElement(strings, 0).AsString(), "s");
  EXPECT_TRUE(h().Faults().empty());
}

// A chain of Dictionaries, each holding the next under two keys: each is walked once, so the
// work grows with the chain's length and not as 2^length, and both keys hold the very same
// CFDictionary, retained once more, with the rest of the chain whole below it.
TEST_F(HostValuesTest, ASharedDictionaryIsConvertedOnce) {
  Load();
  auto chain = [&](int length) {
    Value next = NewDictionary({{Value::Str("end"), Value::Int(42)}});
    for (int i = 0; i < length; ++i) next = NewDictionary({{Value::Str("a"), next}, {Value::Str("b"), next}});
    return next;
  };
  // How deep the chain goes below `top`, with `a` and `b` the same object at every level.
  auto checkShared = [](CFDictionaryRef top) {
    int depth = 0;
    for (CFDictionaryRef at = top;; ++depth) {
      const void* a = CFDictionaryGetValue(at, CFSTR("a"));
      const void* b = CFDictionaryGetValue(at, CFSTR("b"));
      if (a == nullptr) {
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(CFDictionaryGetValue(at, CFSTR("end")), nullptr) << depth;
        return depth;
      }
      EXPECT_EQ(a, b) << depth;
      if (a != b || CFGetTypeID(a) != CFDictionaryGetTypeID()) return -1;
      at = static_cast<CFDictionaryRef>(a);
    }
  };
  constexpr int kLength = 12;
  Value top = chain(kLength);
  const size_t from = h().MethodLoads().size();
  CFHolder converted = Handed(top);
  ASSERT_TRUE(converted);
  // A walk loads the three methods at its start and again after each nested walk.
  // Stops here when it was not, before a chain that would never end.
  ASSERT_LE(DictionaryMethodLoads(from), 3u * 3u * (kLength + 1)) << "not walked once each";
  ASSERT_EQ(checkShared(static_cast<CFDictionaryRef>(converted.get())), kLength);

  // Forty levels: 2^40 conversions if each were converted each time it is met.
  converted.reset();
  top = chain(40);
  converted = Handed(top);
  ASSERT_TRUE(converted);
  EXPECT_EQ(checkShared(static_cast<CFDictionaryRef>(converted.get())), 40);
}

// One host array held twice: one CFArray, under both keys.
TEST_F(HostValuesTest, ASharedArrayIsConvertedOnce) {
  Load();
  Value list = h().NewArray(host::kArrayObject, -1);
  h().AppendArrayElement(list, NewDictionary({{Value::Str("k"), Value::Int(7)}}));
  CFHolder both = Handed(NewDictionary({{Value::Str("x"), list}, {Value::Str("y"), list}}));
  ASSERT_TRUE(both);
  auto dict = static_cast<CFDictionaryRef>(both.get());
  const void* x = CFDictionaryGetValue(dict, CFSTR("x"));
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(CFGetTypeID(x), CFArrayGetTypeID());
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(x)), 1);
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("y")), x);
  EXPECT_EQ(CFGetRetainCount(x), 2) << "one reference for each key";
}

// A host with the string lock entry but not the unlock entry: the strings of an array are
// read unlocked, as without the lock entry, since a lock taken could never be given back.
// Both script paths that hand a Dictionary to Quartz, on every host that shows its arrays'
// storage, with and without the host's own CFString maker.
TEST_F(HostValuesTest, NoStringLockIsTakenThatCannotBeGivenBack) {
  struct Path {
    const char* name;
    std::function<void(const Value& mode)> hand;
  };
  const Path paths[] = {
      {"SwitchToMode", [this](const Value& mode) { Handed(mode); }},
      {"CGDisplayConfigQVJ.Mode",
       [this](const Value& mode) {
         host::CallResult config = h().New("CGDisplayConfigQVJ");
         ASSERT_TRUE(config.ok()) << config.error;
         Call(config.value, "Mode", {Main(), mode});
       }},
  };
  for (double version : {2011.4, 2012.0, 2013.0, 2013.9}) {
    for (bool hostMakesCFStrings : {true, false}) {
      for (const Path& path : paths) {
        SCOPED_TRACE(std::string(path.name) + " on " + std::to_string(version) +
                     (hostMakesCFStrings ? "" : " without REALGetStringCFString"));
        host::Options options;
        options.version = version;
        options.arrayStorage = true;
        std::vector<std::string> withdrawn = {"REALUnlockString"};
        if (!hostMakesCFStrings) withdrawn.push_back("REALGetStringCFString");
        Load(options, withdrawn);
        {
          Value names = h().NewArray(host::kArrayString, -1);
          for (const char* name : {"first", "second"}) h().AppendArrayElement(names, Value::Str(name));
          // An integer key: a string key's own reference could not be given back either.
          Value mode = NewDictionary({{Value::Int(1), names}});
          const long locks = h().Live().stringLocks;
          path.hand(mode);
          EXPECT_EQ(h().Live().stringLocks, locks);
        }
        CheckAndEndHost();
        sim::Reset();
      }
    }
  }
}

long gObjectLocks = 0;
void (*gHostLockObject)(REALobject) = nullptr;
void CountedLockObject(REALobject object) {
  ++gObjectLocks;
  gHostLockObject(object);
}

// A host with the object lock entry but not the unlock entry: a MemoryBlock, and the Dates
// and objects an array's storage holds, are read unlocked, as without the lock entry, since
// a lock taken could never be given back. The references the Dictionary getters hand out
// cannot be given back on such a host either (a leak is the most a plug-in can make of
// that), so the host's counts are not compared at the end.
TEST_F(HostValuesTest, NoObjectLockIsTakenThatCannotBeGivenBack) {
  host::Options options;
  options.version = 2013.9;
  options.arrayStorage = true;
  Load(options, {"REALUnlockObject"});
  gHostLockObject = reinterpret_cast<void (*)(REALobject)>(host::Host::Resolve("REALLockObject"));
  ASSERT_NE(gHostLockObject, nullptr);
  h().Replace("REALLockObject", reinterpret_cast<void*>(CountedLockObject));
  Value dates = h().NewArray(host::kArrayDate, -1);
  h().AppendArrayElement(dates, NewDate(h(), 3));
  Value objects = h().NewArray(host::kArrayObject, -1);
  h().AppendArrayElement(objects, h().New("MemoryBlock", {Value::Int(2)}).value);
  Value block = h().New("MemoryBlock", {Value::Int(2)}).value;
  const std::pair<const char*, const Value*> cases[] = {
      {"Date array", &dates}, {"object array", &objects}, {"MemoryBlock", &block}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    gObjectLocks = 0;
    CFHolder cf = Converted(*value);
    ASSERT_TRUE(cf);
    EXPECT_NE(cf.get(), kCFNull);
    EXPECT_EQ(gObjectLocks, 0);
  }
  EXPECT_TRUE(h().Faults().empty());
  host_.reset();
}

// A host whose lock entries take nothing while their unlocks still release: what a
// Dictionary holds (a MemoryBlock, an inner Dictionary, the elements of an array it shows
// the storage of, its string keys) stays whole after the walk, since the plug-in takes no
// lock for a reference it already owns or borrows from what it converts.
void LockThatTakesNothing(void*) {}

TEST_F(HostValuesTest, ALockThatTakesNothingFreesNothingTheDictionaryHolds) {
  for (double version : {2011.4, 2013.03, 2013.9}) {
    SCOPED_TRACE(version);
    host::Options options;
    options.version = version;
    options.arrayStorage = true;
    Load(options, {"REALGetStringCFString", "REALCopyStringCFString"});
    h().Replace("REALLockObject", reinterpret_cast<void*>(LockThatTakesNothing));
    h().Replace("REALLockString", reinterpret_cast<void*>(LockThatTakesNothing));
    {
      Value inner = NewDictionary({{Value::Str("x"), Value::Int(1)}});
      Value objects = h().NewArray(host::kArrayObject, -1);
      h().AppendArrayElement(objects, NewDictionary({{Value::Str("y"), Value::Int(2)}}));
      Value strings = h().NewArray(host::kArrayString, -1);
      h().AppendArrayElement(strings, Value::Str("s"));
      Value block = h().New("MemoryBlock", {Value::Int(4)}).value;
      Value mode = NewDictionary({{Value::Str("block"), block},
                                  {Value::Str("inner"), inner},
                                  {Value::Str("again"), inner},
                                  {Value::Str("objects"), objects},
                                  {Value::Str("strings"), strings}});
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CFHolder handed = Handed(mode);
        ASSERT_TRUE(handed);
        auto d = static_cast<CFDictionaryRef>(handed.get());
        EXPECT_EQ(CFDictionaryGetCount(d), 5);
        for (const char* key : {"block", "inner", "again", "objects", "strings"}) {
          const void* v = CFDictionaryGetValue(d, CFHolder(Str(key)).get());
          EXPECT_TRUE(v != nullptr && v != kCFNull) << key;
        }
        EXPECT_TRUE(h().Faults().empty()) << h().Faults()[0];
        EXPECT_EQ(Count(mode), 5);
        EXPECT_EQ(Count(inner), 1);
        EXPECT_EQ(h().UBound(objects), 0);
        EXPECT_EQ(Count(h().ArrayElement(objects, 0)), 1);
        EXPECT_EQ(h().ArrayElement(strings, 0).AsString(), "s");
        EXPECT_EQ(h().Get(block, "Size").value.AsInt(), 4);
      }
    }
    CheckAndEndHost();
    sim::Reset();
  }
}

// Dictionaries whose Key(index) answers nil for a pair that has a key, or whose Count says
// one pair more than Key(index) can give (the host raises for that index). A nil key's value
// is never asked (the host would raise KeyNotFoundException for it). The pair of the
// Dictionary's own Nil key is skipped; a key the host could not give ends the walk, and a
// walk that cannot reach its end makes no Quartz call.
void* (*gLoadObjectMethod)(REALobject, const char*) = nullptr;
REALobject (*gKeyGetter)(REALobject, int32_t) = nullptr;
RBBoolean (*gGetPropValueInt)(REALobject, const char*, int32_t*) = nullptr;
REALobject gHostile = nullptr;  // the Dictionary the hostile answers are for
int gNilKeyAt = -1;
bool gCountOneMore = false;

REALobject HostileKey(REALobject dictionary, int32_t index) {
  return dictionary == gHostile && index == gNilKeyAt ? nullptr : gKeyGetter(dictionary, index);
}
void* HostileLoadObjectMethod(REALobject object, const char* declaration) {
  void* f = gLoadObjectMethod(object, declaration);
  if (f != nullptr && std::strcmp(declaration, "Key(index As Integer) As Variant") == 0) {
    gKeyGetter = reinterpret_cast<REALobject (*)(REALobject, int32_t)>(f);
    return reinterpret_cast<void*>(HostileKey);
  }
  return f;
}
RBBoolean HostileCount(REALobject object, const char* name, int32_t* value) {
  RBBoolean got = gGetPropValueInt(object, name, value);
  if (got && object == gHostile && gCountOneMore && std::strcmp(name, "Count") == 0) ++*value;
  return got;
}

TEST_F(HostValuesTest, TheKeyIsCheckedBeforeItsValueAndAWalkThatCannotFinishCallsNoQuartz) {
  struct Case {
    const char* name;
    int nilKeyAt;
    bool countOneMore;
    bool ownNilKey;  // the Dictionary has a Nil key of its own
    bool converts;
    const char* exception;  // what the script sees, "" for none
  } cases[] = {
      {"a Nil key of its own", -1, false, true, true, ""},
      {"no key given for the first pair", 0, false, false, false, ""},
      {"no key given for the last pair", 2, false, false, false, ""},
      {"no key given beside a Nil key of its own", 0, false, true, true, ""},
      {"one pair fewer than Count", -1, true, false, false, "OutOfBoundsException"},
  };
  for (const Case& c : cases) {
    for (bool nested : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (nested ? ", in an inner Dictionary" : ""));
      Load();
      gLoadObjectMethod =
          reinterpret_cast<void* (*)(REALobject, const char*)>(host::Host::Resolve("REALLoadObjectMethod"));
      gGetPropValueInt = reinterpret_cast<RBBoolean (*)(REALobject, const char*, int32_t*)>(
          host::Host::Resolve("REALGetPropValueInt"));
      h().Replace("REALLoadObjectMethod", reinterpret_cast<void*>(HostileLoadObjectMethod));
      h().Replace("REALGetPropValueInt", reinterpret_cast<void*>(HostileCount));
      {
        Value walked = NewDictionary({{Value::Str("Width"), Value::Int(640)},
                                      {Value::Str("Height"), Value::Int(480)},
                                      {Value::Str("z"), Value::Int(1)}});
        if (c.ownNilKey) h().Call(walked, "Value", {Value(), Value::Int(2)});
        Value mode = nested ? NewDictionary({{Value::Str("Mode"), walked}}) : walked;
        gHostile = walked.object();
        gNilKeyAt = c.nilKeyAt;
        gCountOneMore = c.countOneMore;
        sim::ClearCalls();
        host::CallResult r = h().Call(Main(), "SwitchToMode", {mode});
        gHostile = nullptr;
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.exception ? r.exception->className : "", c.exception);
        std::vector<sim::Call> switches = sim::CallsTo("CGDisplaySwitchToMode");
        EXPECT_EQ(switches.size(), c.converts ? 1u : 0u);
        if (c.converts) {
          EXPECT_NE(r.value.AsInt(), -1);
        } else {
          EXPECT_EQ(r.value.AsInt(), -1);
        }
      }
      CheckAndEndHost();
      sim::Reset();
    }
  }
}

}  // namespace
}  // namespace qvj::test
