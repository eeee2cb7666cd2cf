// Loading the plug-in: version negotiation, the ApplicationServices look-up, registration
// in both record layouts.
#include <cstring>

#include "plugin/classes.h"
#include "plugin/host.h"
#include "plugin/state.h"
#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;

// Checks what the plug-in does while it is being loaded, under hosts of different versions, with
// host functions withheld, and with system calls made to fail. The earlier tests load the whole
// bundle and look at the records the host received, the look-up calls in the log, and the objects
// left alive. The last three skip the bundle: they create a host, set the resolver and the control
// version themselves, and hand records straight to MyREALRegisterClass. That order matters, since
// registration reads both globals. Registered records must outlive the host they were given to, so
// loops end each host before starting the next.
class EntryTest : public PluginTest {};

// Returns the very record the host was handed, not a copy, viewed in the current layout. For a
// class registered as version 9, only the words before the delegates belong to that layout.
const REALclassDefinition& Record(host::Host& h, const char* name) {
  const host::ClassInfo* info = h.FindClass(name);
  EXPECT_NE(info, nullptr) << name;
  return *static_cast<const REALclassDefinition*>(info->record);
}

TEST_F(EntryTest, ClassDefinitionVersionFollowsTheHostVersion) {
  struct Case {
    std::optional<double> hostVersion;
    int32_t expected;
  };
  // The values sit on both sides of each step: 2013.03 is enough for 12 while 2013.02 still gets
  // 11, any 2012 host here gets 10, and an older host, or one that gives no version, gets 9.
  const Case cases[] = {{2013.03, 12}, {2013.9, 12}, {2013.02, 11}, {2013.0, 11},
                        {2012.5, 10},  {2012.0, 10}, {2011.4, 9},   {std::nullopt, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostVersion ? std::to_string(*c.hostVersion) : "no version entry");
    Load(HostVersion(c.hostVersion));
    EXPECT_EQ(h().PluginVersion(), c.expected);
    const host::ClassInfo* display = h().FindClass("CGDisplayQVJ");
    ASSERT_NE(display, nullptr);
    // The version has to agree in three places: what the plug-in reports, what the host read at
    // registration, and what stands in the record.
    EXPECT_EQ(display->version, c.expected);
    EXPECT_EQ(Record(h(), "CGDisplayQVJ").version, static_cast<uint32_t>(c.expected));
    // Registered in either layout, the class works the same.
    EXPECT_EQ(Handle(Shared("MainDisplay")), CGMainDisplayID());
    CheckAndEndHost();
  }
}

TEST_F(EntryTest, ClassesAreRegisteredInOrderWithRoundedSizes) {
  // The order is part of the expectation, as the names are compared by position. The sizes are
  // multiples of 16, and a class without instance data stays at 0 instead of being rounded up.
  const std::pair<const char*, uint32_t> expected[] = {{"CGDisplayTransferFormulaQVJ", 80},
                                                       {"CGDisplayQVJ", 16},
                                                       {"CGDisplayConfigQVJ", 16},
                                                       {"CGDisplayModeQVJ", 16},
                                                       {"CGDisplayReconfigurationEventQVJ", 0}};
  // One host for each record layout: 2013.03 leads to version 12 and 2011.4 to version 9.
  for (std::optional<double> version : {std::optional<double>(2013.03), std::optional<double>(2011.4)}) {
    SCOPED_TRACE(*version);
    Load(HostVersion(version));
    std::vector<std::string> plugin;
    for (const host::ClassInfo* c : h().Classes()) {
      // Keeps the names that begin with CGDisplay, so other classes the host lists do not disturb
      // the positions.
      if (c->name.rfind("CGDisplay", 0) == 0) plugin.push_back(c->name);
    }
    // The loop below indexes `expected` by the position in `plugin`, so a surplus class must stop
    // the test here.
    ASSERT_EQ(plugin.size(), std::size(expected));
    for (size_t i = 0; i < plugin.size(); ++i) {
      EXPECT_EQ(plugin[i], expected[i].first) << i;
      EXPECT_EQ(h().FindClass(expected[i].first)->dataSize, expected[i].second) << expected[i].first;
      EXPECT_EQ(Record(h(), expected[i].first).dataSize, expected[i].second) << expected[i].first;
    }
    CheckAndEndHost();
  }
}

// Every count beside a table says how many records the table holds: 0 beside a null table,
// whose records a host would otherwise go looking for.
TEST_F(EntryTest, EveryCountMatchesItsTable) {
  const char* const classes[] = {"CGDisplayTransferFormulaQVJ", "CGDisplayQVJ", "CGDisplayConfigQVJ",
                                 "CGDisplayModeQVJ", "CGDisplayReconfigurationEventQVJ"};
  // One table of a class record with the count beside it; `what` names it in a failure message.
  struct Table {
    const char* what;
    const void* records;
    uint32_t count;
  };
  for (double version : {2013.03, 2011.4}) {
    SCOPED_TRACE(version);
    Load(HostVersion(version));
    for (const char* name : classes) {
      SCOPED_TRACE(name);
      const host::ClassInfo* info = h().FindClass(name);
      ASSERT_NE(info, nullptr);
      // The version 9 layout is the leading words of the current one.
      const auto& d = *static_cast<const REALclassDefinition*>(info->record);
      std::vector<Table> tables = {
          {"properties", d.properties, d.propertyCount},
          {"methods", d.methods, d.methodCount},
          {"events", d.events, d.eventCount},
          {"event instances", d.eventInstances, d.eventInstanceCount},
          {"bindings", d.bindDescriptions, d.bindDescriptionCount},
          {"constants", d.constants, d.constantCount},
          {"shared properties", d.sharedProperties, d.sharedPropertyCount},
          {"shared methods", d.sharedMethods, d.sharedMethodCount},
      };
      // The version 9 layout ends before the delegates and enumerations, so those four words say
      // nothing about a class registered that way and are left out.
      if (info->version != 9) {
        tables.push_back({"delegates", d.delegates, d.delegateCount});
        tables.push_back({"enumerations", d.enums, d.enumCount});
      }
      // This catches both mistakes: a count with no table behind it, and a table whose count is 0.
      for (const Table& t : tables)
        EXPECT_EQ(t.records == nullptr, t.count == 0) << t.what << ": " << t.count;
      // The host's own lists, built from the record at registration, must come out as long as the
      // counts claim.
      EXPECT_EQ(d.propertyCount, info->properties.size());
      EXPECT_EQ(d.methodCount, info->methods.size());
      EXPECT_EQ(d.eventCount, info->events.size());
      EXPECT_EQ(d.constantCount, info->constants.size());
      EXPECT_EQ(d.sharedPropertyCount, info->sharedProperties.size());
      EXPECT_EQ(d.sharedMethodCount, info->sharedMethods.size());
    }
    CheckAndEndHost();
  }
}

TEST_F(EntryTest, PixelSizeFunctionsAreLookedUpOnlyInABuiltApplication) {
  struct Case {
    bool inRuntime;
    int minor;
    bool found;
  };
  // Outside a built application nothing is looked up, even on 10.14. Inside one, both functions
  // are asked for whatever the system version, but they are found only from 10.8 on.
  for (const Case& c :
       {Case{false, 14, false}, Case{true, 7, false}, Case{true, 8, true}, Case{true, 14, true}}) {
    SCOPED_TRACE(testing::Message() << "inRuntime " << c.inRuntime << ", 10." << c.minor);
    // The system version must be in place before Load, because the look-up happens during loading.
    // Clearing the log first makes the counts below cover this load only.
    sim::SetSystemVersion(10, c.minor);
    sim::ClearCalls();
    Load(BuiltApp(c.inRuntime));
    std::vector<sim::Call> folders = sim::CallsTo("FSFindFolder");
    ASSERT_EQ(folders.size(), c.inRuntime ? 1u : 0u);
    if (c.inRuntime) {
      // kOnAppropriateDisk, kFrameworksFolderType, kCreateFolder.
      ASSERT_EQ(folders[0].args.size(), 4u);
      EXPECT_EQ(folders[0].args[0], sim::LogValue(int64_t{-32767}));
      EXPECT_EQ(folders[0].args[1], sim::LogValue(uint64_t{0x6672616D}));
      EXPECT_EQ(folders[0].args[2], sim::LogValue(uint64_t{1}));
    }
    std::vector<sim::Call> lookups = sim::CallsTo("CFBundleGetFunctionPointerForName");
    ASSERT_EQ(lookups.size(), c.inRuntime ? 2u : 0u);
    for (const sim::Call& call : lookups) {
      // The logged result is the pointer the look-up returned; null means the bundle has no such
      // function.
      EXPECT_EQ(std::get<const void*>(call.result) != nullptr, c.found) << sim::Format(call);
    }
    CheckAndEndHost();
  }
}

// Start-up in a built application leaves alive only the framework bundle it keeps: both URLs
// it makes on the way are released, and a bundle that does not load is too.
TEST_F(EntryTest, StartUpKeepsOnlyTheFrameworkBundle) {
  // One way start-up can go, with the number of objects it should leave alive.
  struct Case {
    const char* what;
    bool inRuntime;
    const char* failing;  // a call made to fail, or null
    long kept;
  };
  // Only the row where every step succeeds keeps an object. The failing rows break the chain at
  // successively earlier steps, from loading the bundle back to making the folder URL, and each
  // must release what had been made by then.
  const Case cases[] = {{"development environment", false, nullptr, 0},
                        {"built application", true, nullptr, 1},
                        {"framework does not load", true, "CFBundleLoadExecutable", 0},
                        {"no bundle", true, "CFBundleCreate", 0},
                        {"no framework URL", true, "CFURLCreateCopyAppendingPathComponent", 0},
                        {"no folder URL", true, "CFURLCreateFromFSRef", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failing) sim::FailCall(c.failing);
    // The host is made and the bundle loaded in two steps, so that the live objects can be counted
    // in between and the host's own are not charged to the plug-in.
    NewHost(BuiltApp(c.inRuntime));
    const long before = sim::LiveObjects();
    std::string error;
    ASSERT_TRUE(h().LoadBundle(BundlePath("CGDisplay"), &error)) << error;
    EXPECT_EQ(sim::LiveObjects() - before, c.kept);
    // The folder URL is the first object made in the chain, so it is asked for once in every
    // built-application row, including those that fail later.
    EXPECT_EQ(sim::CallsTo("CFURLCreateFromFSRef").size(), c.inRuntime ? 1u : 0u);
    // A failure left in place would carry over into the next row.
    sim::ClearFailures();
    sim::ClearCalls();
    host_.reset();  // the kept bundle stays, as in a real process
    // Takes the bundle that was kept into the new baseline, so that it does not count as a leak
    // later.
    Rebaseline();
  }
}

TEST_F(EntryTest, MissingFrameworksFolderLeavesThePointersNull) {
  sim::FailCall("FSFindFolder", -43 /* fnfErr */);
  Load(BuiltApp());
  // With no folder there is no framework to ask, so no look-up is attempted, yet loading goes on
  // and the classes are still registered.
  EXPECT_TRUE(sim::CallsTo("CFBundleGetFunctionPointerForName").empty());
  EXPECT_NE(h().FindClass("CGDisplayQVJ"), nullptr);
}

TEST_F(EntryTest, WithoutRegisterClassNothingIsRegistered) {
  Load({}, {"PluginRegisterClass"});
  // With no registration function to call, the host simply does not know the class.
  EXPECT_EQ(h().FindClass("CGDisplayQVJ"), nullptr);
}

// ---------------------------------------------------------------------------------------
// The version 9 conversion, on a record that has every kind of member.

int32_t DummyMethod(REALobject) { return 1; }
// These functions only lend their addresses to the record below; the tests compare the pointers
// and do not call through them.
double DummyGetter(REALobject, uintptr_t) { return 2.5; }
void DummySetter(REALobject, uintptr_t, double) {}

// A class definition together with the tables it points to. The initialiser of `def` takes the
// addresses of this object's own arrays, so in a copy `def` still points into the object it was
// copied from. Objects are therefore kept on the heap, where their address does not change.
struct RichClass {
  // The values 0xAAAA and 0xBBBB fill the last two fields, which lie beyond the part the version 9
  // layout copies. The other tables carry similar markers in their trailing fields.
  REALproperty properties[2] = {
      {nullptr, "Alpha", "Double", 0, reinterpret_cast<void*>(DummyGetter),
       reinterpret_cast<void*>(DummySetter), 0, nullptr, 0, nullptr, 0xAAAA, reinterpret_cast<void*>(0xBBBB)},
      {nullptr, "Beta", "Integer", 0, REALstandardGetter, nullptr, 4, nullptr, 0, nullptr, 0, nullptr},
  };
  REALmethodDefinition methods[2] = {
      {reinterpret_cast<void*>(DummyMethod), nullptr, "One as integer", 4, 0xCCCC,
       reinterpret_cast<void*>(0xDDDD)},
      {reinterpret_cast<void*>(DummyMethod), nullptr, "Two as integer", 0, 0, nullptr},
  };
  // The second field starts at 0 and is filled in by registration: with the host's token in the
  // current layout, or with the address of the converted copy in version 9.
  REALevent events[2] = {{"Changed(a as integer)", 0, 0x1111, nullptr}, {"Gone", 0, 0, nullptr}};
  REALconstant constants[2] = {{"kOne = 1", 0, 0, 0x2222, nullptr}, {"kName = \"x\"", 0, 0, 0, nullptr}};
  REALproperty sharedProperties[1] = {{nullptr, "Shared", "Double", 0, reinterpret_cast<void*>(DummyGetter),
                                       nullptr, 0, nullptr, 0, nullptr, 0, nullptr}};
  REALmethodDefinition sharedMethods[1] = {
      {reinterpret_cast<void*>(DummyMethod), nullptr, "Make as integer", 0, 0, nullptr}};
  // The size of 8 is chosen so that rounding shows. The bindings, delegates and enumerations are
  // marker addresses with made-up counts, there to show which words registration keeps and which
  // it clears.
  REALclassDefinition def = {12,
                             "RichQVJ",
                             nullptr,
                             8,
                             0,
                             nullptr,
                             nullptr,
                             properties,
                             2,
                             methods,
                             2,
                             events,
                             2,
                             nullptr,
                             0,
                             nullptr,
                             reinterpret_cast<void*>(0x5555),
                             3,
                             constants,
                             2,
                             4,
                             sharedProperties,
                             1,
                             sharedMethods,
                             1,
                             reinterpret_cast<void*>(0x6666),
                             7,
                             reinterpret_cast<void*>(0x7777),
                             9};
};

TEST_F(EntryTest, VersionNineRecordsAreTheLeadingWords) {
  NewHost(HostVersion(2011.4));
  // No bundle is loaded here, so the test itself sets the resolver and the version that
  // registration depends on. Version 9 selects the conversion.
  gResolver = &host::Host::Resolve;
  CurrentREALControlVersion = 9;
  auto rich = std::make_unique<RichClass>();
  // Taken before registration, which rewrites the record in place. The comparisons below use the
  // arrays of `original` directly, because the pointers in its `def` lead to the arrays of `rich`.
  const RichClass original = *rich;
  MyREALRegisterClass(&rich->def);
  Rebaseline();  // the host keeps the class's constants

  REALclassDefinition9 old;
  // After the conversion the same memory holds the older layout. Copying the bytes out reads it as
  // that type without casting the pointer.
  std::memcpy(&old, &rich->def, sizeof old);
  EXPECT_EQ(old.version, 9u);
  EXPECT_STREQ(old.name, "RichQVJ");
  // 8 rounded up to the next multiple of 16.
  EXPECT_EQ(old.dataSize, 16u);
  // The source had a marker address and a count of 3; the conversion clears both words.
  EXPECT_EQ(old.bindDescriptions, nullptr);
  EXPECT_EQ(old.bindDescriptionCount, 0u);
  EXPECT_EQ(old.mFlags, 4u);
  // The four words the old layout lacks stay as they were.
  EXPECT_EQ(rich->def.delegates, original.def.delegates);
  EXPECT_EQ(rich->def.delegateCount, 7u);
  EXPECT_EQ(rich->def.enums, original.def.enums);
  EXPECT_EQ(rich->def.enumCount, 9u);

  auto leading = [](const void* copy, const void* source, size_t bytes) {
    return std::memcmp(copy, source, bytes) == 0;
  };
  ASSERT_EQ(old.propertyCount, 2u);
  // 40 bytes are the ten leading four-byte words of a property, up to the field before 0xAAAA.
  // Likewise a method keeps four words, 16 bytes, and a constant three, 12 bytes.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(leading(&old.properties[i], &original.properties[i], 40)) << i;
  ASSERT_EQ(old.methodCount, 2u);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(leading(&old.methods[i], &original.methods[i], 16)) << i;
  ASSERT_EQ(old.constantCount, 2u);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(leading(&old.constants[i], &original.constants[i], 12)) << i;
  ASSERT_EQ(old.sharedPropertyCount, 1u);
  EXPECT_TRUE(leading(&old.sharedProperties[0], &original.sharedProperties[0], 40));
  ASSERT_EQ(old.sharedMethodCount, 1u);
  EXPECT_TRUE(leading(&old.sharedMethods[0], &original.sharedMethods[0], 16));

  // Each source event now points at its copy, whose token the host wrote.
  const host::ClassInfo* info = h().FindClass("RichQVJ");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(old.eventCount, 2u);
  ASSERT_EQ(info->events.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Code that holds a source event reaches the host's token in two steps: the source record
    // gives the address of its copy, and the copy holds the token.
    EXPECT_EQ(rich->events[i].forSystemUse, reinterpret_cast<uintptr_t>(&old.events[i]));
    // The pointers are compared, not the text: the copy shares the declaration string with its
    // source.
    EXPECT_EQ(old.events[i].declaration, original.events[i].declaration);
    EXPECT_NE(old.events[i].forSystemUse, 0u);
    EXPECT_EQ(old.events[i].forSystemUse, info->events[i].token);
  }
  EXPECT_EQ(info->version, 9);
  EXPECT_EQ(info->properties.size(), 2u);
  EXPECT_EQ(info->sharedMethods.size(), 1u);
  CheckAndEndHost();  // the host goes before the record it was handed
}

TEST_F(EntryTest, VersionNineLeavesAbsentArraysNullWithTheirCounts) {
  NewHost(HostVersion(2011.4));
  gResolver = &host::Host::Resolve;
  CurrentREALControlVersion = 9;
  REALclassDefinition def = {};
  def.version = 12;
  def.name = "EmptyQVJ";
  def.dataSize = 0;
  def.methodCount = 3;  // no records behind the counts
  def.propertyCount = 2;
  def.sharedPropertyCount = 4;
  MyREALRegisterClass(&def);
  REALclassDefinition9 old;
  std::memcpy(&old, &def, sizeof old);
  EXPECT_EQ(old.version, 9u) << "converted";
  EXPECT_EQ(old.dataSize, 0u);
  EXPECT_EQ(old.methods, nullptr);
  // The conversion carries a count over even when its table is null, and must not try to read
  // records for it. The properties and shared properties are treated alike.
  EXPECT_EQ(old.methodCount, 3u);
  EXPECT_EQ(old.properties, nullptr);
  EXPECT_EQ(old.propertyCount, 2u);
  EXPECT_EQ(old.sharedProperties, nullptr);
  EXPECT_EQ(old.sharedPropertyCount, 4u);
  const host::ClassInfo* info = h().FindClass("EmptyQVJ");
  ASSERT_NE(info, nullptr) << "registered";
  EXPECT_EQ(info->version, 9);
  // The helper returns null for a null table whatever the count says.
  EXPECT_EQ(FixProperties(nullptr, 4), nullptr);
}

TEST_F(EntryTest, CurrentLayoutKeepsTheRecordAndWritesTheVersion) {
  std::vector<std::unique_ptr<RichClass>> records;  // outlive every host they were handed to
  // The versions above 9 share one path: the record is registered as it stands, with only its
  // version and size rewritten.
  for (int32_t version : {10, 11, 12}) {
    SCOPED_TRACE(version);
    NewHost();
    gResolver = &host::Host::Resolve;
    CurrentREALControlVersion = version;
    for (const auto& [size, name] :
         {std::pair{0u, "Rich0"}, {4u, "Rich4"}, {8u, "Rich8"}, {16u, "Rich16"}, {72u, "Rich72"}}) {
      // The vector may move its pointers as it grows, but the records stay where they are on the
      // heap, so `rich` and the addresses the host holds remain valid.
      RichClass* rich = records.emplace_back(std::make_unique<RichClass>()).get();
      rich->def.dataSize = size;
      rich->def.name = name;
      MyREALRegisterClass(&rich->def);
      Rebaseline();  // the host keeps the class's constants
      // The record starts out saying 12, so the versions 10 and 11 show that the field is really
      // overwritten.
      EXPECT_EQ(rich->def.version, static_cast<uint32_t>(version));
      // Rounds up to a multiple of 16: 0 stays 0, while 4, 8 and 16 all give 16, and 72 gives 87 /
      // 16 = 5, times 16 = 80.
      EXPECT_EQ(rich->def.dataSize, (size + 15) / 16 * 16);
      EXPECT_EQ(h().FindClass(name)->dataSize, rich->def.dataSize);
      // The record still points at its own table, so nothing was copied, and the binding count
      // that version 9 clears is kept here.
      EXPECT_EQ(rich->def.methods, rich->methods);
      EXPECT_EQ(rich->def.bindDescriptionCount, 3u);
      const host::ClassInfo* info = h().FindClass(name);
      ASSERT_NE(info, nullptr);
      // The host writes its tokens into the plug-in's own event records.
      EXPECT_EQ(rich->events[0].forSystemUse, info->events[0].token);
      EXPECT_NE(info->events[0].token, 0u);
    }
    CheckAndEndHost();
  }
}

}  // namespace
}  // namespace qvj::test
