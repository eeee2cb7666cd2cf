// The runtime's services as a plug-in meets them: events, lock accounting, strings,
// Variants, arrays, Dictionary, Date, MemoryBlock and the resolver itself.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <host/host.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace {

using host::Arg;
using host::Host;
using host::Value;

template <typename F>
F Entry(const char* name) {
  return reinterpret_cast<F>(Host::Resolve(name));
}

// ---------------------------------------------------------------------------------------
// Events: the plug-in finds the handler by token and calls it as (instance, args...).

REALevent gEvents[] = {{"Changed(id as integer, ratio as double, name as string)", 0, 0, nullptr}};
void Fire(REALobject self, int32_t id) {
  auto handler = reinterpret_cast<void (*)(REALobject, int32_t, double, REALstring)>(
      Entry<GetEventInstanceProc>("GetEventInstance")(self, gEvents[0].forSystemUse));
  if (!handler) return;
  REALstring name = Entry<REALBuildStringProc>("REALBuildString")("abc", 3);
  handler(self, id, 0.25, name);
  Entry<REALUnlockStringProc>("REALUnlockString")(name);
}
REALmethodDefinition gFire[] = {
    {reinterpret_cast<void*>(Fire), nullptr, "Fire(id as Integer)", 0, 0, nullptr}};
REALclassDefinition gEmitter = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "EmitterQVJ";
  d.events = gEvents;
  d.eventCount = 1;
  d.methods = gFire;
  d.methodCount = 1;
  return d;
}();

TEST(Events, HandlersAreClosuresFoundByToken) {
  Host h;
  h.RegisterClass(&gEmitter);
  Value a = h.NewInstance("EmitterQVJ"), b = h.NewInstance("EmitterQVJ");
  std::vector<std::string> seen;
  auto record = [&seen](const char* who) {
    return [&seen, who](const std::vector<Value>& args) {
      ASSERT_EQ(args.size(), 3u);
      seen.push_back(std::string(who) + ":" + args[0].AsString() + ":" + args[1].AsString() + ":" +
                     args[2].AsString());
    };
  };
  ASSERT_TRUE(h.AddHandler(a, "changed", record("a")));
  ASSERT_TRUE(h.AddHandler(b, "Changed", record("b")));
  EXPECT_FALSE(h.AddHandler(a, "NoSuchEvent", record("x")));
  auto find = Entry<GetEventInstanceProc>("GetEventInstance");
  EXPECT_NE(find(a.object(), gEvents[0].forSystemUse), find(b.object(), gEvents[0].forSystemUse));
  EXPECT_EQ(find(a.object(), gEvents[0].forSystemUse + 1), nullptr);

  EXPECT_TRUE(h.Call(a, "Fire", {Value::Int(7)}).ok());
  EXPECT_TRUE(h.Call(b, "Fire", {Value::Int(-3)}).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"a:7:0.25:abc", "b:-3:0.25:abc"}));

  h.RemoveHandler(a, "Changed");
  EXPECT_EQ(find(a.object(), gEvents[0].forSystemUse), nullptr);
  EXPECT_TRUE(h.Call(a, "Fire", {Value::Int(1)}).ok());
  EXPECT_EQ(seen.size(), 2u);

  REALobject gone = b.object();
  b = Value();  // freeing the instance drops its handler
  EXPECT_EQ(find(gone, gEvents[0].forSystemUse), nullptr);
  EXPECT_EQ(h.Live().strings, 0);
}

// A handler may set off its own event again: each delivery hands its handler arguments of
// its own, whole until that handler returns, and lets go of their references when it is done.
TEST(Events, AHandlerFiringItsOwnEventAgainKeepsEachDeliverysArguments) {
  Host h;
  h.RegisterClass(&gEmitter);
  Value a = h.NewInstance("EmitterQVJ");
  std::vector<std::string> seen;
  ASSERT_TRUE(h.AddHandler(a, "Changed", [&seen, &a](const std::vector<Value>& args) {
    ASSERT_EQ(args.size(), 3u);
    const int32_t id = args[0].AsInt();
    if (id < 3) Fire(a.object(), id + 1);
    seen.push_back(args[0].AsString() + ":" + args[1].AsString() + ":" + args[2].AsString());
  }));
  for (int round = 0; round < 2; ++round) {  // the second after the first's have gone
    SCOPED_TRACE(round);
    seen.clear();
    Fire(a.object(), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"3:0.25:abc", "2:0.25:abc", "1:0.25:abc"}));
    EXPECT_EQ(h.Live().strings, 0);
  }
  EXPECT_TRUE(h.Faults().empty());
}

// ---------------------------------------------------------------------------------------
// Accounting.

TEST(Accounting, LocksBalanceAndBadHandlesAreFaultsNotCrashes) {
  Host h;
  host::Counts start = h.Live();
  auto newInstance = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto lock = Entry<REALLockObjectProc>("REALLockObject");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  REALobject d = newInstance("Date");
  EXPECT_EQ(h.Live().objects, start.objects + 1);
  lock(d);
  unlock(d);
  EXPECT_EQ(h.Live().objects, start.objects + 1);
  unlock(d);
  EXPECT_EQ(h.Live(), start);
  EXPECT_TRUE(h.Faults().empty());
  unlock(d);  // freed
  int local = 0;
  unlock(reinterpret_cast<REALobject>(&local));  // never a host object
  EXPECT_EQ(h.Faults().size(), 2u);
  h.ClearFaults();

  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto lockS = Entry<REALLockStringProc>("REALLockString");
  auto unlockS = Entry<REALUnlockStringProc>("REALUnlockString");
  REALstring s = build("x", 1);
  lockS(s);
  EXPECT_EQ(h.Live().stringLocks, 1);
  unlockS(s);
  EXPECT_EQ(h.Live().stringLocks, 0);
  EXPECT_EQ(h.Live().strings, 1);
  unlockS(s);  // the creation reference
  EXPECT_EQ(h.Live(), start);
  unlockS(s);
  EXPECT_EQ(h.Faults().size(), 1u);
}

TEST(Accounting, HostEndFreesWhatIsLeftAndRunsDestructors) {
  static int destroyed = 0;
  destroyed = 0;
  REALclassDefinition def{};
  def.version = 12;
  def.name = "CountedQVJ";
  def.destructor = reinterpret_cast<void*>(+[](REALobject) { ++destroyed; });
  {
    Host h;
    h.RegisterClass(&def);
    Entry<PluginNewInstanceProc>("PluginNewInstance")("CountedQVJ");
    Value kept = h.NewInstance("CountedQVJ");
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(Host::Current(), nullptr);
}

// Handles by the thousand, made and freed in turns: each stays known while live and unknown
// once freed, and the host's end frees the rest.
TEST(Accounting, ManyHandlesComingAndGoingStayAccounted) {
  static int destroyed = 0;
  destroyed = 0;
  REALclassDefinition def{};
  def.version = 12;
  def.name = "ManyQVJ";
  def.destructor = reinterpret_cast<void*>(+[](REALobject) { ++destroyed; });
  {
    Host h;
    h.RegisterClass(&def);
    auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
    auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
    auto build = Entry<REALBuildStringProc>("REALBuildString");
    auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
    const long base = h.Live().objects;
    std::vector<REALobject> objects;
    std::vector<REALstring> strings;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 5000; ++i) {
        objects.push_back(make("ManyQVJ"));
        strings.push_back(build("x", 1));
      }
      for (size_t i = 0; i < objects.size(); i += 2) {  // every other one goes
        unlock(objects[i]);
        unlockString(strings[i]);
      }
      std::vector<REALobject> keptObjects;
      std::vector<REALstring> keptStrings;
      for (size_t i = 1; i < objects.size(); i += 2) {
        keptObjects.push_back(objects[i]);
        keptStrings.push_back(strings[i]);
      }
      objects.swap(keptObjects);
      strings.swap(keptStrings);
      EXPECT_EQ(h.Live().objects - base, static_cast<long>(objects.size())) << round;
      EXPECT_EQ(h.Live().strings, static_cast<long>(strings.size())) << round;
      for (REALobject o : objects) ASSERT_NE(h.ClassOf(o), nullptr);
    }
    EXPECT_TRUE(h.Faults().empty());
    unlock(objects[0]);
    unlock(objects[0]);  // once too often: the host knows it is gone
    ASSERT_EQ(h.Faults().size(), 1u);
    EXPECT_EQ(destroyed, static_cast<int>(15000 - objects.size() + 1));
  }
  EXPECT_EQ(destroyed, 15000);
}

// Handles let go of in no particular order: each one gone is unknown at once, and every one
// still held stays known, whichever neighbours in the host's tables went before it.
TEST(Accounting, HandlesDroppedInAnyOrderLeaveTheRestKnown) {
  REALclassDefinition def{};
  def.version = 12;
  def.name = "ShuffledQVJ";
  Host h;
  h.RegisterClass(&def);
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  std::vector<REALobject> held;
  for (int i = 0; i < 4000; ++i) held.push_back(make("ShuffledQVJ"));
  std::mt19937 random(16);
  std::shuffle(held.begin(), held.end(), random);
  while (!held.empty()) {
    REALobject gone = held.back();
    held.pop_back();
    unlock(gone);
    ASSERT_EQ(h.ClassOf(gone), nullptr) << held.size();
    if (held.size() % 97 == 0) {
      for (REALobject o : held) ASSERT_NE(h.ClassOf(o), nullptr) << held.size();
    }
  }
  EXPECT_TRUE(h.Faults().empty());
}

// Whatever a handle's record is (small or large, object or string) the host knows it while
// it lives, and refuses it once freed, under the other kind, or off by a few bytes, even when
// its block has since been handed to a record of the other kind.
TEST(Accounting, OnlyLiveHandlesOfTheRightKindAreKnown) {
  static int destroyed = 0;
  destroyed = 0;
  auto destructor = reinterpret_cast<void*>(+[](REALobject) { ++destroyed; });
  REALclassDefinition small{}, large{};
  small.version = large.version = 12;
  small.name = "SmallQVJ";
  small.dataSize = 8;
  large.name = "LargeQVJ";
  large.dataSize = 600;  // a record too big for the host's small blocks
  small.destructor = large.destructor = destructor;
  {
    Host h;
    h.RegisterClass(&small);
    h.RegisterClass(&large);
    auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
    auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
    auto build = Entry<REALBuildStringProc>("REALBuildString");
    auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
    const std::string longText(700, 'x');
    for (const char* name : {"SmallQVJ", "LargeQVJ"}) {
      SCOPED_TRACE(name);
      REALobject o = make(name);
      REALstring s = build(std::strcmp(name, "SmallQVJ") == 0 ? "short" : longText.c_str(), -1);
      ASSERT_NE(h.ClassOf(o), nullptr);
      auto* inside = reinterpret_cast<REALobject>(reinterpret_cast<unsigned char*>(o) + 8);
      EXPECT_EQ(h.ClassOf(inside), nullptr);
      unlock(reinterpret_cast<REALobject>(s));        // a string is no object
      unlockString(reinterpret_cast<REALstring>(o));  // nor an object a string
      unlock(inside);
      EXPECT_EQ(h.Faults().size(), 3u);
      h.ClearFaults();
      const int before = destroyed;
      unlock(o);
      unlockString(s);
      EXPECT_EQ(destroyed, before + 1);
      EXPECT_TRUE(h.Faults().empty());
      EXPECT_EQ(h.ClassOf(o), nullptr);
      unlock(o);
      unlockString(s);
      EXPECT_EQ(h.Faults().size(), 2u);
      h.ClearFaults();
    }
    // Freed objects' blocks taken by strings, and freed strings' by objects (strings of many
    // lengths, so that some share a block size with the objects): an old handle is unknown
    // under its old kind, and refusing it leaves the new record alone.
    std::vector<REALobject> freedObjects;
    for (int i = 0; i < 16; ++i) freedObjects.push_back(make("SmallQVJ"));
    for (REALobject o : freedObjects) unlock(o);
    std::vector<REALstring> strings;
    for (int length = 1; length <= 64; ++length) strings.push_back(build(longText.c_str(), length));
    for (REALobject o : freedObjects) EXPECT_EQ(h.ClassOf(o), nullptr);
    for (REALobject o : freedObjects) unlock(o);
    EXPECT_EQ(h.Faults().size(), freedObjects.size());
    h.ClearFaults();
    std::vector<REALstring> freedStrings(strings.begin(), strings.begin() + 32);
    for (REALstring s : freedStrings) unlockString(s);
    std::vector<REALobject> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(make("SmallQVJ"));
    for (REALstring s : freedStrings) unlockString(s);
    EXPECT_EQ(h.Faults().size(), freedStrings.size());
    h.ClearFaults();
    for (REALobject o : objects) ASSERT_NE(h.ClassOf(o), nullptr);
    for (size_t i = 32; i < strings.size(); ++i) unlockString(strings[i]);
    EXPECT_TRUE(h.Faults().empty());
    EXPECT_EQ(h.Live().strings, 0);
    make("LargeQVJ");  // left for the host's end, with the 64 small ones
  }
  EXPECT_EQ(destroyed, 2 + 16 + 64 + 1);
}

// A small number handed over as a handle (a count, a flag, a field read in the wrong place)
// is no handle: each entry reports it as a fault and reads nothing at that address.
TEST(Accounting, SmallNumbersPassedAsHandlesAreFaults) {
  Host h;
  Value made = h.NewInstance("Dictionary");  // the pool has chunks, so they are asked of
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto lock = Entry<REALLockObjectProc>("REALLockObject");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  auto lockString = Entry<REALLockStringProc>("REALLockString");
  auto toVariant = Entry<StringToVariantProc>("StringToVariant");
  const host::Counts before = h.Live();
  for (uintptr_t small : {uintptr_t{8}, uintptr_t{0x10}, uintptr_t{0x1000}, uintptr_t{0x3FF8}}) {
    SCOPED_TRACE(small);
    unlock(reinterpret_cast<REALobject>(small));
    lock(reinterpret_cast<REALobject>(small));
    unlockString(reinterpret_cast<REALstring>(small));
    lockString(reinterpret_cast<REALstring>(small));
    EXPECT_EQ(toVariant(reinterpret_cast<REALstring>(small)), nullptr);
    EXPECT_EQ(h.ClassOf(reinterpret_cast<REALobject>(small)), nullptr);
    EXPECT_EQ(h.Faults().size(), 5u);
    h.ClearFaults();
  }
  EXPECT_EQ(h.Live(), before);
}

// The host made last answers until another is made current.
TEST(Resolver, TheCurrentHostAnswers) {
  Host first;
  first.Withdraw("REALinRuntime");
  Host second;
  EXPECT_EQ(Host::Current(), &second);
  EXPECT_NE(Host::Resolve("REALinRuntime"), nullptr);
  first.MakeCurrent();
  EXPECT_EQ(Host::Current(), &first);
  EXPECT_EQ(Host::Resolve("REALinRuntime"), nullptr);
}

TEST(Resolver, EveryEntryCanBeWithdrawn) {
  Host h;
  h.RecordLookups(true);
  std::vector<std::string> names = h.EntryNames();
  for (const char* needed :
       {"RegisterPluginVersion", "REALGetRBVersion", "REALinRuntime", "PluginRegisterClass",
        "PluginNewInstance", "RuntimeArrayCreateSingleDimBoundedArray", "RuntimeUBound",
        "REALLoadGlobalMethod", "REALLoadObjectMethod", "GetEventInstance", "REALConvertString"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(Host::Resolve(name.c_str()), nullptr);
    h.Withdraw(name);
    EXPECT_EQ(Host::Resolve(name.c_str()), nullptr);
    h.Restore(name);
  }
  EXPECT_EQ(h.Lookups().size(), 2 * names.size());
  EXPECT_EQ(Host::Resolve("NoSuchEntry"), nullptr);

  Host versionless({.version = std::nullopt});
  EXPECT_EQ(Host::Resolve("REALGetRBVersion"), nullptr);
  Host old({.version = 2011.4, .inRuntime = true});
  EXPECT_EQ(Entry<REALGetRBVersionProc>("REALGetRBVersion")(), 2011.4);
  EXPECT_EQ(Entry<REALinRuntimeProc>("REALinRuntime")(), 1);
  Entry<RegisterPluginVersionProc>("RegisterPluginVersion")(9);
  EXPECT_EQ(old.PluginVersion(), 9);
}

// The look-up logs are kept only when asked for, and then hold their latest part.
TEST(Resolver, LookupLogsAreKeptOnlyWhenSwitchedOnAndStayBounded) {
  Host h;
  auto load = Entry<REALLoadObjectMethodProc>("REALLoadObjectMethod");
  Value dict = h.New("Dictionary").value;
  void* hasKey = load(dict.object(), "HasKey(key As Variant) As Boolean");
  EXPECT_NE(hasKey, nullptr);
  EXPECT_EQ(load(dict.object(), "HasKey(key As Variant) As Boolean"), hasKey) << "asked again";
  EXPECT_NE(load(dict.object(), "Remove(key As Variant)"), hasKey);
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(load(dict.object(), "HasKey(key As Integer) As Boolean"), nullptr);
  EXPECT_TRUE(h.Lookups().empty());
  EXPECT_TRUE(h.MethodLoads().empty());

  h.RecordLookups(true);
  Host::Resolve("PluginNewInstance");
  EXPECT_NE(load(dict.object(), "haskey( Key as VARIANT )  as boolean"), nullptr)
      << "found in any case and spacing";
  EXPECT_EQ(h.Lookups(), std::vector<std::string>{"PluginNewInstance"});
  EXPECT_EQ(h.MethodLoads(), std::vector<std::string>{"haskey( Key as VARIANT )  as boolean"});

  const size_t many = 200000;
  for (size_t i = 0; i < many; ++i) Host::Resolve(i + 1 == many ? "RuntimeUBound" : "REALinRuntime");
  EXPECT_LT(h.Lookups().size(), many);
  EXPECT_GE(h.Lookups().size(), size_t{1} << 15);
  EXPECT_EQ(h.Lookups().back(), "RuntimeUBound");

  h.RecordLookups(false);
  Host::Resolve("PluginNewInstance");
  EXPECT_EQ(h.Lookups().back(), "RuntimeUBound");
}

// ---------------------------------------------------------------------------------------
// Strings.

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

// ---------------------------------------------------------------------------------------
// Arrays: storage at header word 2 on older hosts, procedures everywhere.

TEST(Arrays, StorageWordFollowsTheVersion) {
  struct Case {
    std::optional<double> version;
    bool storage;
  };
  for (const Case& c :
       {Case{2013.0, true}, Case{2013.9, true}, Case{std::nullopt, true}, Case{2014.1, false}}) {
    SCOPED_TRACE(c.version ? std::to_string(*c.version) : "none");
    Host h({.version = c.version});
    REALarray a = Entry<RuntimeArrayCreateSingleDimBoundedArrayProc>(
        "RuntimeArrayCreateSingleDimBoundedArray")(host::kArrayObject, 1);
    void* storage = reinterpret_cast<void**>(a)[REALArrayStorageOffset / 4];
    EXPECT_EQ(storage != nullptr, c.storage);
    REALobject date = Entry<PluginNewInstanceProc>("PluginNewInstance")("Date");
    auto set = Entry<RuntimeArrayDirectGetSetProcProc>("RuntimeArrayDirectGetSetProc")(a);
    set(a, date, 1);
    if (storage) {
      EXPECT_EQ(static_cast<REALobject*>(storage)[1], date);
    }
    Entry<REALUnlockObjectProc>("REALUnlockObject")(date);  // the array keeps its own
    auto get = reinterpret_cast<RuntimeArrayGetProc>(
        Entry<RuntimeArrayDirectGetGetProcProc>("RuntimeArrayDirectGetGetProc")(a));
    EXPECT_EQ(get(a, 0), nullptr);
    REALobject back = get(a, 1);
    EXPECT_EQ(back, date);
    Entry<REALUnlockObjectProc>("REALUnlockObject")(back);
    EXPECT_EQ(Entry<RuntimeUBoundProc>("RuntimeUBound")(a), 1);
    set(a, nullptr, 2);  // out of bounds
    EXPECT_EQ(h.Faults().size(), 1u);
    Entry<REALUnlockObjectProc>("REALUnlockObject")(reinterpret_cast<REALobject>(a));
    EXPECT_EQ(h.Live().objects, 0);
  }
}

TEST(Arrays, TypedElementsThroughTheProcedures) {
  Host h;
  Value ints = h.NewArray(host::kArrayInt64, -1);
  REALarray a = reinterpret_cast<REALarray>(ints.object());
  auto insert = reinterpret_cast<void (*)(REALarray, int32_t, int64_t)>(reinterpret_cast<void*>(
      Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a)));
  for (int i = 0; i < 10; ++i) insert(a, 0, int64_t{1} << (30 + i));  // grows past its first block
  ASSERT_EQ(h.UBound(ints), 9);
  EXPECT_EQ(h.ArrayElement(ints, 0).AsInt64(), int64_t{1} << 39);
  EXPECT_EQ(h.ArrayElement(ints, 9).AsInt64(), int64_t{1} << 30);
  EXPECT_EQ(static_cast<int64_t*>(reinterpret_cast<void**>(a)[2])[9], int64_t{1} << 30);

  Value strings = h.NewArray(host::kArrayString, 2);
  h.SetArrayElement(strings, 1, Value::Str("mid"));
  EXPECT_EQ(h.ArrayElement(strings, 1).AsString(), "mid");
  EXPECT_TRUE(h.ArrayElement(strings, 0).IsNil());
  strings = Value();
  EXPECT_EQ(h.Live().strings, 0);
}

// Inserts at the front, the back and the middle, past several growths, of every element size:
// each element stays where the inserts put it, the storage word follows the elements, and
// the array's end lets go of every reference it took.
TEST(Arrays, InsertsAnywhereKeepTheirOrderThroughGrowth) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  const host::Counts start = h.Live();
  for (int32_t type : {host::kArrayInt32, host::kArrayInt64, host::kArrayDouble, host::kArrayBoolean,
                       host::kArrayString, host::kArrayObject}) {
    SCOPED_TRACE(type);
    Value array = h.NewArray(type, -1);
    auto* a = reinterpret_cast<REALarray>(array.object());
    void* insert = reinterpret_cast<void*>(
        Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a));
    ASSERT_NE(insert, nullptr);
    std::vector<int> model;      // the number each element was made from
    std::vector<void*> handles;  // for strings and objects: the handle made for each number
    for (int n = 1; n <= 40; ++n) {
      const int32_t at = n % 3 == 0   ? 0
                         : n % 3 == 1 ? static_cast<int32_t>(model.size())
                                      : static_cast<int32_t>(model.size() / 2);
      model.insert(model.begin() + at, n);
      switch (type) {
        case host::kArrayInt32:
          reinterpret_cast<void (*)(REALarray, int32_t, int32_t)>(insert)(a, at, n);
          break;
        case host::kArrayInt64:
          reinterpret_cast<void (*)(REALarray, int32_t, int64_t)>(insert)(a, at, (int64_t{n} << 33) + n);
          break;
        case host::kArrayDouble:
          reinterpret_cast<void (*)(REALarray, int32_t, double)>(insert)(a, at, n + 0.5);
          break;
        case host::kArrayBoolean:
          reinterpret_cast<void (*)(REALarray, int32_t, RBBoolean)>(insert)(a, at,
                                                                            static_cast<RBBoolean>(n % 2));
          break;
        case host::kArrayString: {
          const std::string text = "s" + std::to_string(n);
          REALstring s = build(text.c_str(), -1);
          reinterpret_cast<void (*)(REALarray, int32_t, REALstring)>(insert)(a, at, s);
          unlockString(s);  // the array holds its own reference
          break;
        }
        default: {
          REALobject o = make("Date");
          handles.insert(handles.begin() + at, o);
          reinterpret_cast<void (*)(REALarray, int32_t, REALobject)>(insert)(a, at, o);
          unlock(o);
          break;
        }
      }
    }
    ASSERT_EQ(h.UBound(array), 39);
    for (int32_t i = 0; i < 40; ++i) {
      SCOPED_TRACE(i);
      const int n = model[static_cast<size_t>(i)];
      Value e = h.ArrayElement(array, i);
      switch (type) {
        case host::kArrayInt32:
          EXPECT_EQ(e.AsInt(), n);
          EXPECT_EQ(static_cast<int32_t*>(reinterpret_cast<void**>(a)[2])[i], n);
          break;
        case host::kArrayInt64:
          EXPECT_EQ(e.AsInt64(), (int64_t{n} << 33) + n);
          break;
        case host::kArrayDouble:
          EXPECT_EQ(e.AsDouble(), n + 0.5);
          break;
        case host::kArrayBoolean:
          EXPECT_EQ(e.AsBool(), n % 2 == 1);
          EXPECT_EQ(static_cast<RBBoolean*>(reinterpret_cast<void**>(a)[2])[i], n % 2);
          break;
        case host::kArrayString:
          EXPECT_EQ(e.AsString(), "s" + std::to_string(n));
          break;
        default:
          EXPECT_EQ(e.object(), handles[static_cast<size_t>(i)]);
          break;
      }
    }
    array = Value();
    EXPECT_EQ(h.Live(), start);
  }
  EXPECT_TRUE(h.Faults().empty());
}

// A freed object or string stored into an array, by insert or by set, is a fault the host
// refuses: the array keeps what it had, and no reference is taken on the freed block.
TEST(Arrays, FreedReferencesAreNotStored) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  for (int32_t type : {host::kArrayObject, host::kArrayString}) {
    SCOPED_TRACE(type);
    Value array = h.NewArray(type, -1);
    auto* a = reinterpret_cast<REALarray>(array.object());
    auto insert = Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a);
    auto set = reinterpret_cast<void (*)(REALarray, void*, int32_t)>(
        reinterpret_cast<void*>(Entry<RuntimeArrayDirectGetSetProcProc>("RuntimeArrayDirectGetSetProc")(a)));
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(set, nullptr);
    void* kept = type == host::kArrayObject ? static_cast<void*>(make("Date")) : build("kept", 4);
    void* freed = type == host::kArrayObject ? static_cast<void*>(make("Date")) : build("freed", 5);
    insert(a, 0, static_cast<REALobject>(kept));
    if (type == host::kArrayObject) {
      unlock(static_cast<REALobject>(kept));
      unlock(static_cast<REALobject>(freed));
    } else {
      unlockString(static_cast<REALstring>(kept));
      unlockString(static_cast<REALstring>(freed));
    }
    const host::Counts before = h.Live();
    insert(a, 1, static_cast<REALobject>(freed));
    set(a, freed, 0);
    EXPECT_EQ(h.Faults().size(), 2u);
    EXPECT_EQ(h.UBound(array), 0);
    EXPECT_EQ(h.Live(), before);
    EXPECT_FALSE(h.ArrayElement(array, 0).IsNil());  // still the one it held
    h.ClearFaults();
  }
}

// The object insert procedure refuses what the host would crash on, each with its fault,
// leaving the array and every count as they were; cast to another kind of array it stores by
// that array's kind.
TEST(Arrays, TheObjectInsertProcedureRefusesBadInsertsWithTheirFaults) {
  Host h;
  auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
  auto unlock = Entry<REALUnlockObjectProc>("REALUnlockObject");
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  auto unlockString = Entry<REALUnlockStringProc>("REALUnlockString");
  const host::Counts start = h.Live();
  Value objects = h.NewArray(host::kArrayObject, -1);
  auto insert = Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(
      reinterpret_cast<REALarray>(objects.object()));
  ASSERT_NE(insert, nullptr);
  REALobject date = make("Date");
  REALstring text = build("text", 4);
  insert(reinterpret_cast<REALarray>(objects.object()), 0, date);  // one element to begin with
  Value strings = h.NewArray(host::kArrayString, -1);
  Value notArray = Value::RetainObject(date);
  struct Case {
    const char* what;
    Value* array;
    int32_t index;
    void* element;
    const char* fault;  // null: stored
  } cases[] = {
      {"before the first", &objects, -1, date, "array insert: index -1 out of bounds"},
      {"past the end", &objects, 2, date, "array insert: index 2 out of bounds"},
      {"into no array", &notArray, 0, date, "array insert: not an array"},
      {"an object into strings", &strings, 0, date, "array insert: unknown or freed string"},
      {"a string into strings", &strings, 0, text, nullptr},
      {"at the end", &objects, 1, date, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.ClearFaults();
    const host::Counts before = h.Live();
    const int32_t bound = c.array == &notArray ? -1 : h.UBound(*c.array);
    insert(reinterpret_cast<REALarray>(c.array->object()), c.index, static_cast<REALobject>(c.element));
    if (c.fault) {
      EXPECT_EQ(h.Faults(), std::vector<std::string>{c.fault});
      EXPECT_EQ(h.Live(), before);
      if (c.array != &notArray) {
        EXPECT_EQ(h.UBound(*c.array), bound);
      }
    } else {
      EXPECT_TRUE(h.Faults().empty());
      EXPECT_EQ(h.UBound(*c.array), bound + 1);
      const Value stored = h.ArrayElement(*c.array, c.index);
      EXPECT_EQ(stored.kind() == Value::Kind::String ? static_cast<void*>(stored.string())
                                                     : static_cast<void*>(stored.object()),
                c.element);
    }
  }
  h.ClearFaults();
  unlock(date);
  unlockString(text);
  notArray = Value();
  objects = Value();
  strings = Value();
  EXPECT_EQ(h.Live(), start);
  EXPECT_TRUE(h.Faults().empty());
}

// ---------------------------------------------------------------------------------------
// Dictionary, Date, MemoryBlock: the host's own classes, reached as a plug-in reaches them.

TEST(Builtins, DictionaryThroughItsLoadedMethods) {
  Host h;
  Value dict = h.NewInstance("Dictionary");
  auto load = Entry<REALLoadObjectMethodProc>("REALLoadObjectMethod");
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
    Value s = Value::AdoptString(build(keys[i], static_cast<int32_t>(std::strlen(keys[i]))));
    REALobject k = str(s.string());
    REALobject v = Entry<Int32ToVariantProc>("Int32ToVariant")(i * 100);
    setter(dict.object(), k, v);
    unlock(k);
    unlock(v);
  }
  int32_t count = 0;
  EXPECT_TRUE(Entry<REALGetPropValueIntProc>("REALGetPropValueInt")(dict.object(), "Count", &count));
  EXPECT_EQ(count, 2);
  REALobject first = keyAt(dict.object(), 0);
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
  host::CallResult beyond = h.Call(dict, "Key", {Value::Int(2)});
  ASSERT_TRUE(beyond.exception.has_value());
  EXPECT_EQ(beyond.exception->className, "OutOfBoundsException");
  dict = Value();
  missing = beyond = {};
  EXPECT_EQ(h.Live().objects, 0);
  EXPECT_EQ(h.Live().strings, 0);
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
    ASSERT_TRUE(h.Call(dict, "Value", {stored[i], Value::Int(static_cast<int32_t>(i))}).ok()) << i;
  }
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
    host::CallResult r = h.Call(dict, "Lookup", {c.key, Value::Int(-1)});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(h.Unbox(r.value).AsInt(), c.found);
  }
  EXPECT_EQ(h.Get(dict, "Count").value.AsInt(), 4);
}

// A key of any length is found by its text in the other case, and only by that: the hash
// reads a name a word at a time, so every length leaves a different tail.
TEST(Builtins, DictionaryKeysOfEveryLengthMatchInEitherCase) {
  Host h;
  Value dict = h.New("Dictionary").value;
  const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
  auto swapped = [](std::string s) {
    for (char& c : s)
      c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return s;
  };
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
  for (int32_t i = 0; i < n; i += 3)
    ASSERT_TRUE(h.Call(dict, "Remove", {Value::Str("K" + std::to_string(i))}).ok());
  ASSERT_TRUE(h.Call(dict, "Value", {Value::Str("k0"), Value::Int(-5)}).ok());  // back, at the end
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 3) expected.push_back(i);
  }
  expected.push_back(0);
  ASSERT_EQ(h.Get(dict, "Count").value.AsInt(), static_cast<int32_t>(expected.size()));
  for (size_t at = 0; at < expected.size(); ++at) {
    Value key = h.Call(dict, "Key", {Value::Int(static_cast<int32_t>(at))}).value;
    ASSERT_EQ(h.Unbox(key).AsString(), "k" + std::to_string(expected[at])) << at;
    int32_t want = expected[at] == 0 ? -5 : expected[at];
    ASSERT_EQ(h.Unbox(h.Call(dict, "Value", {h.Unbox(key)}).value).AsInt(), want) << at;
  }
  host::CallResult gone = h.Call(dict, "Remove", {Value::Str("k3")});
  ASSERT_TRUE(gone.exception.has_value());
  EXPECT_EQ(gone.exception->className, "KeyNotFoundException");
  EXPECT_FALSE(h.Call(dict, "HasKey", {Value::Str("k3")}).value.AsBool());
  ASSERT_TRUE(h.Call(dict, "Clear").ok());
  EXPECT_EQ(h.Get(dict, "Count").value.AsInt(), 0);
  EXPECT_FALSE(h.Call(dict, "HasKey", {Value::Str("k1")}).value.AsBool());
}

// A key read back by Key(index) and handed to a look-up, as a plug-in walks the pairs, finds
// its own value however the Dictionary changed between the two: pairs removed before it move
// it down, and a key removed is found no more, even at the place it was read from.
TEST(Builtins, DictionaryKeyReadBackFindsItsValueAfterChanges) {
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
    Value key = Value::AdoptObject(keyAt(dict.object(), c.read));
    ASSERT_EQ(h.Unbox(key).AsString(), "k" + std::to_string(c.read));
    for (const std::string& k : c.gone) ASSERT_TRUE(h.Call(dict, "Remove", {Value::Str(k)}).ok());
    for (const std::string& k : c.set)
      ASSERT_TRUE(h.Call(dict, "Value", {Value::Str(k), Value::Int(-1)}).ok());
    Value fallback = Value::AdoptObject(Entry<Int32ToVariantProc>("Int32ToVariant")(-2));
    Value found = Value::AdoptObject(lookup(dict.object(), key.object(), fallback.object()));
    EXPECT_EQ(h.Unbox(found).AsInt(), c.found);
    EXPECT_EQ(hasKey(dict.object(), key.object()) != 0, c.found != -2);
    // Every key left, read back in turn, finds its own value.
    const int32_t count = h.Get(dict, "Count").value.AsInt();
    for (int32_t i = 0; i < count; ++i) {
      Value k = Value::AdoptObject(keyAt(dict.object(), i));
      Value v = Value::AdoptObject(lookup(dict.object(), k.object(), fallback.object()));
      const std::string text = h.Unbox(k).AsString();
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
    EXPECT_TRUE(Entry<REALSetPropValueIntProc>("REALSetPropValueInt")(date.object(), fields[i], 2001 + i));
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.Get(date, fields[i]).value.AsInt(), 2001 + i) << fields[i];

  host::CallResult made = h.New("MemoryBlock", {Value::Int(10)});
  ASSERT_TRUE(made.ok()) << made.error;
  Value block = made.value;
  EXPECT_EQ(Entry<memoryBlockGetSizeProc>("memoryBlockGetSize")(block.object()), 10);
  auto* bytes =
      static_cast<unsigned char*>(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(block.object()));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(h.Call(block, "Byte", {Value::Int(3), Value::Int(0x1AB)}).ok());  // Assigns form
  EXPECT_EQ(bytes[3], 0xAB);
  EXPECT_TRUE(h.Call(block, "SingleValue", {Value::Int(4), Value::Single(0.5f)}).ok());
  EXPECT_EQ(h.Call(block, "SingleValue", {Value::Int(4)}).value.AsDouble(), 0.5);
  host::CallResult past = h.Call(block, "SingleValue", {Value::Int(8)});
  ASSERT_TRUE(past.exception.has_value());
  EXPECT_EQ(past.exception->className, "OutOfBoundsException");
  EXPECT_EQ(h.Get(block, "Size").value.AsInt(), 10);
  // Made by the plug-in's way, a MemoryBlock has no bytes at all.
  Value empty = h.NewInstance("MemoryBlock");
  EXPECT_EQ(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(empty.object()), nullptr);
  EXPECT_EQ(Entry<memoryBlockGetPtrProc>("memoryBlockGetPtr")(date.object()), nullptr);  // not a MemoryBlock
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
    EXPECT_TRUE(Entry<REALSetPropValueStringProc>("REALSetPropValueString")(e.object(), "Message",
                                                                            Value::Str(name).string()));
    EXPECT_TRUE(h.Set(e, "ErrorNumber", Value::Int(3)).ok());
    REALstring message = nullptr;
    EXPECT_TRUE(Entry<REALGetPropValueStringProc>("REALGetPropValueString")(e.object(), "Message", &message));
    EXPECT_EQ(Value::AdoptString(message).AsString(), name);
    EXPECT_EQ(h.Get(e, "ErrorNumber").value.AsInt(), 3);
  }
  EXPECT_TRUE(h.NewInstance("NoSuchException").IsNil());
  EXPECT_EQ(h.Live().strings, 0);
}

}  // namespace

namespace {

// A string the host has no memory for is no string (nil), never a crash; the host goes on.
TEST(HostMemory, AStringTheHostCannotHoldIsNil) {
  Host h;
  auto build = Entry<REALBuildStringProc>("REALBuildString");
  static const char kByte = 'x';
  for (int32_t length : {INT32_MAX, INT32_MAX - 8, 0x7FFFFFF0}) {
    SCOPED_TRACE(length);
    // The bytes are never read: there is no block to copy them into.
    EXPECT_EQ(build(&kByte, length), nullptr);
  }
  Value fine = Value::Str("still here");
  EXPECT_EQ(fine.AsString(), "still here");
  EXPECT_EQ(h.Live().strings, 1);
}

// Letting go of the head of a long chain of Dictionaries, each holding the next, frees the
// whole chain one link after another, in constant stack.
TEST(HostMemory, ALongChainOfDictionariesIsFreedWithoutRecursion) {
  Host h;
  const long before = h.Live().objects;
  {
    Value head = h.New("Dictionary").value;
    Value at = head;
    for (int i = 0; i < 200000; ++i) {
      Value next = h.New("Dictionary").value;
      ASSERT_TRUE(h.Call(at, "Value", {Value::Str("next"), next}).ok());
      at = next;
    }
    at = Value();
    EXPECT_GT(h.Live().objects, before + 200000);
  }
  EXPECT_EQ(h.Live().objects, before);
  EXPECT_TRUE(h.Faults().empty());
}

// Handlers let go of are freed: adding and removing one again and again keeps the heap where
// it was (each one kept took some 440 bytes), and a handler that removes itself while it runs
// still runs to its end.
TEST(HostMemory, HandlersLetGoOfAreFreed) {
  Host h;
  h.RegisterClass(&gEmitter);
  Value emitter = h.NewInstance("EmitterQVJ");
  auto churn = [&](int pairs) {
    for (int i = 0; i < pairs; ++i) {
      ASSERT_TRUE(h.AddHandler(emitter, "Changed", [](const std::vector<Value>&) {}));
      h.RemoveHandler(emitter, "Changed");
    }
  };
  churn(1000);  // the heap takes its working shape
  const size_t before = mallinfo2().uordblks;
  churn(20000);
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 64 * 1024) << "20,000 handlers let go of took " << after - before << " bytes";

  int heard = 0;
  ASSERT_TRUE(h.AddHandler(emitter, "Changed", [&](const std::vector<Value>& args) {
    h.RemoveHandler(emitter, "Changed");
    ++heard;
    EXPECT_EQ(args.at(0).AsInt(), 5);  // the arguments outlive the removal
  }));
  EXPECT_TRUE(h.Call(emitter, "Fire", {Value::Int(5)}).ok());
  EXPECT_TRUE(h.Call(emitter, "Fire", {Value::Int(6)}).ok());
  EXPECT_EQ(heard, 1);
}

}  // namespace
