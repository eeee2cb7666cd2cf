// The host's accounting: locks, live handles and the faults of bad ones, the host's end,
// its memory bounds, and the resolver.
#include <gtest/gtest.h>
#include <host/host.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace host_test;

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

}  // namespace
