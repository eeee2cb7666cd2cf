// The host's own classes, Dictionary, Date, MemoryBlock and the exceptions, reached as a
// plug-in reaches them.
#include <gtest/gtest.h>
#include <host/host.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace host_test;

TEST(Builtins, DictionaryThroughItsLoadedMethods) {
  Host h;
  Value dict = h.NewInstance("Dictionary");
  auto load = Entry<REALLoadObjectMethodProc>("REALLoadObjectMethod");
  // The loader picks a method by its full declaration, so the two forms of Value are told apart by
  // Assigns. Each result is cast by hand to match that declaration, with the object itself as
  // first argument.
  auto setter = reinterpret_cast<void (*)(REALobject, REALobject, REALobject)>(
      load(dict.object(), "Value(key As Variant, Assigns _value As Variant)"));
  auto getter = reinterpret_cast<REALobject (*)(REALobject, REALobject)>(
      load(dict.object(), "Value(key As Variant) As Variant"));
  auto keyAt = reinterpret_cast<REALobject (*)(REALobject, int32_t)>(
      load(dict.object(), "Key(index As Integer) As Variant"));
  ASSERT_TRUE(setter && getter && keyAt);
  auto str = Entry<StringToVariantProc>("StringToVariant");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  const char* keys[] = {"Width", "Height", "width"};  // the third replaces the first
  for (int i = 0; i < 3; ++i) {
    // The Value takes over the built string's reference and drops it at the end of each pass, so
    // only what the Dictionary keeps survives the loop.
    Value s = Value::AdoptString(build(keys[i], static_cast<int32_t>(std::strlen(keys[i]))));
    REALobject k = str(s.string());
    // The values are 0, 100 and 200, so "width" replaces the 0 stored under "Width" with 200.
    REALobject v = Entry<Int32ToVariantProc>("Int32ToVariant")(i * 100);
    setter(dict.object(), k, v);
    unlock(k);
    unlock(v);
  }
  int32_t count = 0;
  EXPECT_TRUE(Entry<REALGetPropValueIntProc>("REALGetPropValueInt")(dict.object(), "Count", &count));
  EXPECT_EQ(count, 2);
  REALobject first = keyAt(dict.object(), 0);
  // Replacing a value leaves the pair's place and its original spelling alone: key 0 is still
  // "Width", though "width" was set last.
  EXPECT_EQ(Value::AdoptObject(first).AsString(), "Width");
  REALobject key = str(Value::Str("HEIGHT").string());
  REALobject value = getter(dict.object(), key);
  EXPECT_EQ(Value::AdoptObject(value).AsInt(), 100);
  unlock(key);
  EXPECT_TRUE(h.Call(dict, "HasKey", {Value::Str("width")}).value.AsBool());
  EXPECT_EQ(h.Call(dict, "Value", {Value::Str("width")}).value.AsInt(), 200);

  host::CallResult missing = h.Call(dict, "Value", {Value::Str("depth")});
  ASSERT_TRUE(missing.exception.has_value());
  EXPECT_EQ(missing.exception->className, "KeyNotFoundException");
  // With two pairs the valid indexes are 0 and 1, so 2 is the first one refused.
  host::CallResult beyond = h.Call(dict, "Key", {Value::Int(2)});
  ASSERT_TRUE(beyond.exception.has_value());
  EXPECT_EQ(beyond.exception->className, "OutOfBoundsException");
  dict = Value();
  // The call results can hold objects and strings too, so they are emptied before the live counts
  // are read.
  missing = beyond = {};
  EXPECT_EQ(h.Live().objects, 0);
  EXPECT_EQ(h.Live().strings, 0);
  // The missing key and the bad index were reported as exceptions to the caller; neither may also
  // be recorded as a fault.
  EXPECT_TRUE(h.Faults().empty());
}

// Which stored key a look-up finds: strings without regard to case, numbers by value across
// kinds, objects only as themselves.
TEST(Builtins, DictionaryKeysMatchAsTheLanguageComparesThem) {
  Host h;
  Value other = h.New("Dictionary").value;
  Value dict = h.New("Dictionary").value;
  const Value stored[] = {Value::Str("Width"), Value::Int(3), Value::Double(2.5), other};
  for (size_t i = 0; i < std::size(stored); ++i) {
    // Each key is stored with its own index as value, so the number a look-up returns says which
    // stored key it matched.
    ASSERT_TRUE(h.Call(dict, "Value", {stored[i], Value::Int(static_cast<int32_t>(i))}).ok()) << i;
  }
  // The numeric cases use values that convert exactly: 2.5 is the same as Single and as Double,
  // while Integer 2 must not match it by rounding. The UTF-16 text is built with an explicit
  // length of 10, as its zero bytes would otherwise end it after the first letter.
  struct Case {
    const char* what;
    Value key;
    int32_t found;  // the index of the stored key it finds; -1: none
  } cases[] = {
      {"same text", Value::Str("Width"), 0},
      {"other case", Value::Str("wIDTH"), 0},
      {"longer text", Value::Str("Widths"), -1},
      {"the text in Mac Roman", Value::Bytes("wIDTH", 0), 0},
      {"the text in UTF-16", Value::Bytes(std::string("W\0i\0d\0t\0h\0", 10), 0x100), 0},
      {"Int64 of a stored Integer", Value::Int64(3), 1},
      {"Double of a stored Integer", Value::Double(3.0), 1},
      {"Single of a stored Double", Value::Single(2.5f), 2},
      {"Integer near a Double", Value::Int(2), -1},
      {"text of a number", Value::Str("3"), -1},
      {"the object itself", other, 3},
      {"another object", h.New("Dictionary").value, -1},
      {"nil", Value(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lookup returns the given default in place of raising an exception, so -1 can stand for no
    // match and every case is checked the same way.
    host::CallResult r = h.Call(dict, "Lookup", {c.key, Value::Int(-1)});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(h.Unbox(r.value).AsInt(), c.found);
  }
  // Look-ups must not add pairs: after thirteen of them the four stored keys are still all there
  // is.
  EXPECT_EQ(h.Get(dict, "Count").value.AsInt(), 4);
}

// A key of any length is found by its text in the other case, and only by that: the hash
// reads a name a word at a time, so every length leaves a different tail.
TEST(Builtins, DictionaryKeysOfEveryLengthMatchInEitherCase) {
  Host h;
  Value dict = h.New("Dictionary").value;
  // Neighbouring letters differ in case, so swapping changes every letter and tests folding in
  // both directions within one key.
  const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
  auto swapped = [](std::string s) {
    for (char& c : s)
      c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return s;
  };
  // The loop starts at 0 and includes the full length, so the empty string is a key as well: 27
  // keys in all, each stored with its length as value.
  for (size_t n = 0; n <= letters.size(); ++n) {
    ASSERT_TRUE(
        h.Call(dict, "Value", {Value::Str(letters.substr(0, n)), Value::Int(static_cast<int32_t>(n))}).ok());
  }
  ASSERT_EQ(h.Get(dict, "Count").value.AsInt(), static_cast<int32_t>(letters.size() + 1));
  for (size_t n = 0; n <= letters.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string other = swapped(letters.substr(0, n));
    EXPECT_EQ(h.Unbox(h.Call(dict, "Lookup", {Value::Str(other), Value::Int(-1)}).value).AsInt(),
              static_cast<int32_t>(n));
    // The same length with its last letter changed is another key.
    if (n > 0) {
      std::string last = letters.substr(0, n);
      // Prefixes of up to 25 letters get a final 'z', which none of them ends in. The full one
      // ends in 'Z', which would match 'z' without regard to case, so it gets 'y'.
      last.back() = std::tolower(static_cast<unsigned char>(last.back())) == 'z' ? 'y' : 'z';
      EXPECT_EQ(h.Unbox(h.Call(dict, "Lookup", {Value::Str(last), Value::Int(-1)}).value).AsInt(), -1);
    }
  }
}

// Removing a pair keeps the others in order and still found; many keys are all found.
TEST(Builtins, DictionaryRemovalKeepsOrderAndEveryKeyStaysReachable) {
  Host h;
  Value dict = h.New("Dictionary").value;
  const int32_t n = 2000;
  for (int32_t i = 0; i < n; ++i)
    ASSERT_TRUE(h.Call(dict, "Value", {Value::Str("k" + std::to_string(i)), Value::Int(i)}).ok());
  // The removals spell the key with a capital K, so they also rely on matching without regard to
  // case. Indexes 0, 3 and so on to 1998 remove 667 keys and leave 1333.
  for (int32_t i = 0; i < n; i += 3)
    ASSERT_TRUE(h.Call(dict, "Remove", {Value::Str("K" + std::to_string(i))}).ok());
  ASSERT_TRUE(h.Call(dict, "Value", {Value::Str("k0"), Value::Int(-5)}).ok());  // back, at the end
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 3) expected.push_back(i);
  }
  // Key k0 was set again after its removal, so it is expected last and not in its first place,
  // which brings the count to 1334.
  expected.push_back(0);
  ASSERT_EQ(h.Get(dict, "Count").value.AsInt(), static_cast<int32_t>(expected.size()));
  for (size_t at = 0; at < expected.size(); ++at) {
    Value key = h.Call(dict, "Key", {Value::Int(static_cast<int32_t>(at))}).value;
    ASSERT_EQ(h.Unbox(key).AsString(), "k" + std::to_string(expected[at])) << at;
    // The second k0 was stored with -5, which tells it from the removed pair, whose value was 0.
    int32_t want = expected[at] == 0 ? -5 : expected[at];
    // Key returns a Variant, so the text is unboxed before it is passed on; the look-up then goes
    // by the text alone, not by the object Key returned.
    ASSERT_EQ(h.Unbox(h.Call(dict, "Value", {h.Unbox(key)}).value).AsInt(), want) << at;
  }
  host::CallResult gone = h.Call(dict, "Remove", {Value::Str("k3")});
  ASSERT_TRUE(gone.exception.has_value());
  EXPECT_EQ(gone.exception->className, "KeyNotFoundException");
  EXPECT_FALSE(h.Call(dict, "HasKey", {Value::Str("k3")}).value.AsBool());
  ASSERT_TRUE(h.Call(dict, "Clear").ok());
  EXPECT_EQ(h.Get(dict, "Count").value.AsInt(), 0);
  // Key k1 was never removed, as 1 is not a multiple of 3, so only Clear can account for its
  // absence.
  EXPECT_FALSE(h.Call(dict, "HasKey", {Value::Str("k1")}).value.AsBool());
}

// A key read back by Key(index) and handed to a look-up, as a plug-in walks the pairs, finds
// its own value however the Dictionary changed between the two: pairs removed before it move
// it down, and a key removed is found no more, even at the place it was read from.
TEST(Builtins, DictionaryKeyReadBackFindsItsValueAfterChanges) {
  // The four pairs are k0 to k3 with values 0 to 3. Since -1 marks a pair set again and -2 no
  // match, each outcome has a number of its own.
  struct Case {
    const char* what;
    int32_t read;                   // the index read back
    std::vector<std::string> gone;  // removed between the read and the look-up
    std::vector<std::string> set;   // then set again, to -1
    int32_t found;                  // the value the key read back finds; -2: none
  } cases[] = {
      {"no change", 2, {}, {}, 2},
      {"a pair before it removed", 2, {"k0"}, {}, 2},
      {"the pair after it removed", 2, {"k3"}, {}, 2},
      {"itself removed", 2, {"k2"}, {}, -2},
      {"itself removed, its place now another's", 0, {"k0"}, {}, -2},
      {"itself removed and set again", 2, {"k2"}, {"K2"}, -1},
      {"all removed", 1, {"k0", "k1", "k2", "k3"}, {}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host h;
    Value dict = h.New("Dictionary").value;
    for (int32_t i = 0; i < 4; ++i)
      ASSERT_TRUE(h.Call(dict, "Value", {Value::Str("k" + std::to_string(i)), Value::Int(i)}).ok());
    auto load = Entry<REALLoadObjectMethodProc>("REALLoadObjectMethod");
    auto keyAt = reinterpret_cast<REALobject (*)(REALobject, int32_t)>(
        load(dict.object(), "Key(index As Integer) As Variant"));
    auto lookup = reinterpret_cast<REALobject (*)(REALobject, REALobject, REALobject)>(
        load(dict.object(), "Lookup(key As Variant, defaultValue As Variant) As Variant"));
    auto hasKey = reinterpret_cast<RBBoolean (*)(REALobject, REALobject)>(
        load(dict.object(), "HasKey(key As Variant) As Boolean"));
    ASSERT_TRUE(keyAt && lookup && hasKey);
    // This same object is handed to the look-up after the changes. Building a new key from its
    // text would skip what the test is about.
    Value key = Value::AdoptObject(keyAt(dict.object(), c.read));
    ASSERT_EQ(h.Unbox(key).AsString(), "k" + std::to_string(c.read));
    for (const std::string& k : c.gone) ASSERT_TRUE(h.Call(dict, "Remove", {Value::Str(k)}).ok());
    for (const std::string& k : c.set)
      ASSERT_TRUE(h.Call(dict, "Value", {Value::Str(k), Value::Int(-1)}).ok());
    Value fallback = Value::AdoptObject(Entry<Int32ToVariantProc>("Int32ToVariant")(-2));
    // A place remembered from the read is not enough. In the case that reads index 0 and then
    // removes k0, k1 with value 1 moves into that place, yet the look-up must return the fallback
    // -2.
    Value found = Value::AdoptObject(lookup(dict.object(), key.object(), fallback.object()));
    EXPECT_EQ(h.Unbox(found).AsInt(), c.found);
    EXPECT_EQ(hasKey(dict.object(), key.object()) != 0, c.found != -2);
    // Every key left, read back in turn, finds its own value.
    const int32_t count = h.Get(dict, "Count").value.AsInt();
    // The keys are read again after the changes, so this covers pairs that have moved down. When
    // all were removed the count is 0 and the loop does nothing.
    for (int32_t i = 0; i < count; ++i) {
      Value k = Value::AdoptObject(keyAt(dict.object(), i));
      Value v = Value::AdoptObject(lookup(dict.object(), k.object(), fallback.object()));
      const std::string text = h.Unbox(k).AsString();
      // The look-up by the read-back object must agree with one by fresh text, which owes nothing
      // to where the key was read.
      EXPECT_EQ(h.Unbox(v).AsInt(), h.Unbox(h.Call(dict, "Value", {Value::Str(text)}).value).AsInt()) << text;
      EXPECT_NE(h.Unbox(v).AsInt(), -2) << text;
    }
    EXPECT_TRUE(h.Faults().empty());
  }
}

TEST(Builtins, DateFieldsAndMemoryBlockBytes) {
  Host h;
  Value date = h.NewInstance("Date");
  const char* fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  for (int i = 0; i < 6; ++i) {
    // The fields get 2001 to 2006 in turn, so Month is set to 2002 and Second to 2006. Each must
    // read back as written, with no carrying into the other fields.
    EXPECT_TRUE(Entry<REALSetPropValueIntProc>("REALSetPropValueInt")(date.object(), fields[i], 2001 + i));
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.Get(date, fields[i]).value.AsInt(), 2001 + i) << fields[i];

  host::CallResult made = h.New("MemoryBlock", {Value::Int(10)});
  ASSERT_TRUE(made.ok()) << made.error;
  Value block = made.value;
  EXPECT_EQ(Entry<memoryBlockGetSizeProc>("memoryBlockGetSize")(block.object()), 10);
  // The pointer leads to the block's own bytes, so the write made through the Byte method below is
  // visible here. It belongs to the block and is not released by the test.
  auto* bytes =
      static_cast<unsigned char*>(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(block.object()));
  ASSERT_NE(bytes, nullptr);
  // The value 0x1AB does not fit in a byte; only its low eight bits, 0xAB, are to be stored.
  EXPECT_TRUE(h.Call(block, "Byte", {Value::Int(3), Value::Int(0x1AB)}).ok());  // Assigns form
  EXPECT_EQ(bytes[3], 0xAB);
  // A Single at offset 4 fills bytes 4 to 7 and leaves byte 3 alone. The value 0.5 is exact in
  // both widths, so it can be compared as a double.
  EXPECT_TRUE(h.Call(block, "SingleValue", {Value::Int(4), Value::Single(0.5f)}).ok());
  EXPECT_EQ(h.Call(block, "SingleValue", {Value::Int(4)}).value.AsDouble(), 0.5);
  // Offset 8 is inside the ten bytes, but a Single there would need bytes 8 to 11. The check must
  // cover the whole value, not just its start.
  host::CallResult past = h.Call(block, "SingleValue", {Value::Int(8)});
  ASSERT_TRUE(past.exception.has_value());
  EXPECT_EQ(past.exception->className, "OutOfBoundsException");
  EXPECT_EQ(h.Get(block, "Size").value.AsInt(), 10);
  // Made by the plug-in's way, a MemoryBlock has no bytes at all.
  Value empty = h.NewInstance("MemoryBlock");
  EXPECT_EQ(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(empty.object()), nullptr);
  EXPECT_EQ(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(date.object()), nullptr);  // not a MemoryBlock
  // The class reference comes from a look-up by name, which gives null for a name the host does
  // not know, as the last check shows.
  REALclassRef mbClass = Entry<pluginObjectTypeProc>("pluginObjectType")("MemoryBlock");
  EXPECT_TRUE(Entry<RuntimeObjectIsaProc>("RuntimeObjectIsa")(block.object(), mbClass));
  EXPECT_FALSE(Entry<RuntimeObjectIsaProc>("RuntimeObjectIsa")(date.object(), mbClass));
  EXPECT_EQ(Entry<pluginObjectTypeProc>("pluginObjectType")("FooQVJ"), nullptr);
}

TEST(Builtins, ExceptionClassesAndTheirProperties) {
  Host h;
  for (const char* name : {"NilObjectException", "PlatformNotSupportedException", "OutOfBoundsException",
                           "TypeMismatchException", "UnsupportedOperationException"}) {
    SCOPED_TRACE(name);
    Value e = h.NewInstance(name);
    ASSERT_FALSE(e.IsNil());
    EXPECT_TRUE(h.IsA(e.object(), "RuntimeException"));
    // The string passed in belongs to a temporary that ends with this statement, so the exception
    // must keep a reference of its own for the later read to work.
    EXPECT_TRUE(Entry<REALSetPropValueStringProc>("REALSetPropValueString")(e.object(), "Message",
                                                                            Value::Str(name).string()));
    EXPECT_TRUE(h.Set(e, "ErrorNumber", Value::Int(3)).ok());
    REALstring message = nullptr;
    EXPECT_TRUE(Entry<REALGetPropValueStringProc>("REALGetPropValueString")(e.object(), "Message", &message));
    // The getter returns a reference the caller has to release; adopting it does so at the end of
    // the statement, and the string count at the end depends on it.
    EXPECT_EQ(Value::AdoptString(message).AsString(), name);
    EXPECT_EQ(h.Get(e, "ErrorNumber").value.AsInt(), 3);
  }
  // An unknown class name yields a nil Value, which is why the loop checks for nil before using
  // each instance.
  EXPECT_TRUE(h.NewInstance("NoSuchException").IsNil());
  EXPECT_EQ(h.Live().strings, 0);
}

}  // namespace
