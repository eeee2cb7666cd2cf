// Class records in both layouts: what the host reads from them and what it writes back.
#include <gtest/gtest.h>
#include <host/host.h>

#include <algorithm>
#include <cstring>

namespace {

using host::Host;
using host::Value;

// Seven serves both the public and the private method in the records below, so only the
// declaration and the flags tell those two apart.
int32_t Seven(REALobject) { return 7; }
int32_t Eight() { return 8; }
double Half(REALobject, uintptr_t) { return 0.5; }

// The same class in the version 9 layout, every member array in its short records.
struct OldClass {
  REALproperty9 properties[2] = {
      {nullptr, "Ratio", "Double", 0, reinterpret_cast<void*>(Half), nullptr, 0, nullptr, 0, nullptr},
      {nullptr, "Word", "Integer", 0, REALstandardGetter, nullptr, 4, nullptr, 0, nullptr},
  };
  // These short records end at the flags, without the two attribute fields of the current layout.
  // Reading them with the current size would step past the second entry.
  REALmethodDefinition9 methods[2] = {
      {reinterpret_cast<void*>(Seven), nullptr, "Seven as integer", 0},
      {reinterpret_cast<void*>(Seven), nullptr, "Hidden as integer", REALScopePrivate},
  };
  // The trailing 0 is the field where registration stores the token of the event.
  REALevent9 events[2] = {{"Ping(a as integer)", 0}, {"Pong", 0}};
  // Three ways to write a constant: a bare number, quoted text with a space in it, and a value
  // with a declared type.
  REALconstant9 constants[3] = {
      {"kOne = 1", 0, 0}, {"kName = \"x y\"", 0, 0}, {"kBig as Double = 2.5", 0, 0}};
  REALmethodDefinition9 sharedMethods[1] = {{reinterpret_cast<void*>(Eight), nullptr, "Eight as integer", 0}};
  // Zeroed first, so that members the constructor does not set, such as the superclass, are null
  // or 0.
  REALclassDefinition9 def{};
  OldClass() {
    def.version = 9;
    def.name = "OldQVJ";
    def.dataSize = 16;
    def.properties = properties;
    def.propertyCount = 2;
    def.methods = methods;
    def.methodCount = 2;
    def.events = events;
    def.eventCount = 2;
    def.constants = constants;
    def.constantCount = 3;
    def.mFlags = 4;
    def.sharedMethods = sharedMethods;
    def.sharedMethodCount = 1;
  }
};

// The current layout, with attribute words filled so a short stride would misread them.
struct NewClass {
  // 0x99 here and 0x33 below are not addresses of anything, so the host must not follow the
  // attribute pointers.
  REALproperty properties[2] = {
      {nullptr, "Ratio", "Double", 0, reinterpret_cast<void*>(Half), nullptr, 0, nullptr, 0, nullptr, 9,
       reinterpret_cast<void*>(0x99)},
      {nullptr, "Word", "Integer", 0, REALstandardGetter, nullptr, 4, nullptr, 0, nullptr, 9, nullptr},
  };
  REALmethodDefinition methods[2] = {
      {reinterpret_cast<void*>(Seven), nullptr, "Seven as integer", 0, 3, reinterpret_cast<void*>(0x33)},
      {reinterpret_cast<void*>(Seven), nullptr, "Hidden as integer", REALScopePrivate, 3, nullptr},
  };
  REALevent events[2] = {{"Ping(a as integer)", 0, 5, nullptr}, {"Pong", 0, 5, nullptr}};
  REALconstant constants[3] = {{"kOne = 1", 0, 0, 7, nullptr},
                               {"kName = \"x y\"", 0, 0, 7, nullptr},
                               {"kBig as Double = 2.5", 0, 0, 7, nullptr}};
  REALmethodDefinition sharedMethods[1] = {
      {reinterpret_cast<void*>(Eight), nullptr, "Eight as integer", 0, 1, nullptr}};
  REALclassDefinition def{};
  NewClass() {
    def.version = 12;
    def.name = "NewQVJ";
    def.dataSize = 16;
    def.properties = properties;
    def.propertyCount = 2;
    def.methods = methods;
    def.methodCount = 2;
    def.events = events;
    def.eventCount = 2;
    def.constants = constants;
    def.constantCount = 3;
    def.mFlags = 4;
    def.sharedMethods = sharedMethods;
    def.sharedMethodCount = 1;
  }
};

// A template because the two record types share their member names but not their layout. The
// ASSERT lines leave just this function, not the test that calls it.
template <typename Rec>
void ExpectRead(Host& h, Rec& rec, const char* name, int32_t version) {
  SCOPED_TRACE(name);
  const host::ClassInfo* info = h.FindClass(name);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->version, version);
  EXPECT_EQ(info->dataSize, 16u);
  EXPECT_EQ(info->flags, 4u);
  // Registration writes the offset of the instance data back into the record, and it must agree
  // with the host's own copy.
  EXPECT_EQ(rec.def.forSystemUse, 24u);
  EXPECT_EQ(info->dataOffset, 24u);
  ASSERT_EQ(info->properties.size(), 2u);
  // Looks at the second entry because the first would read correctly even with the wrong record
  // size.
  EXPECT_EQ(info->properties[1].name, "Word");
  EXPECT_EQ(info->properties[1].param, 4u);
  ASSERT_EQ(info->methods.size(), 2u);
  EXPECT_EQ(info->methods[1].declaration, "Hidden as integer");
  EXPECT_EQ(info->methods[1].flags, static_cast<uint32_t>(REALScopePrivate));
  ASSERT_EQ(info->constants.size(), 3u);
  EXPECT_EQ(info->constants[1].name, "kName");
  ASSERT_EQ(info->events.size(), 2u);
  EXPECT_EQ(info->events[0].signature.params.size(), 1u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(rec.events[i].forSystemUse, 0u);
    // The token is written into the plug-in's own array as well as the host's copy, and both must
    // name the same event.
    EXPECT_EQ(rec.events[i].forSystemUse, info->events[i].token);
  }
  EXPECT_NE(info->events[0].token, info->events[1].token);

  // Read right, the members work.
  Value o = h.NewInstance(name);
  // Word's record gives offset 4, so this byte is the low one of that Integer on a little-endian
  // machine. The other three are still 0, which makes the value 42.
  host::Host::InstanceData(o.object())[4] = 42;
  EXPECT_EQ(h.Call(o, "Seven").value.AsInt(), 7);
  EXPECT_EQ(h.Get(o, "Word").value.AsInt(), 42);
  EXPECT_EQ(h.Get(o, "Ratio").value.AsDouble(), 0.5);
  EXPECT_EQ(h.CallShared(name, "Eight").value.AsInt(), 8);
  EXPECT_EQ(h.Constant(name, "kOne")->AsInt(), 1);
  // Asked in other letter case than it was declared: constant names match as class names do.
  EXPECT_EQ(h.Constant(name, "kname")->AsString(), "x y");
  EXPECT_EQ(h.Constant(name, "kBig")->AsDouble(), 2.5);
}

TEST(Registration, BothLayoutsReadTheSame) {
  Host h;
  auto old = std::make_unique<OldClass>();
  auto current = std::make_unique<NewClass>();
  // Registration takes a single pointer type for both layouts, so the host has to tell them apart
  // by the version number, here 9.
  h.RegisterClass(reinterpret_cast<REALclassDefinition*>(&old->def));
  h.RegisterClass(&current->def);
  ExpectRead(h, *old, "OldQVJ", 9);
  ExpectRead(h, *current, "NewQVJ", 12);
  EXPECT_TRUE(h.Faults().empty());
}

TEST(Registration, ThroughTheResolverAndRecordedLookups) {
  Host h;
  // Must come before Resolve, so that the lookup is recorded.
  h.RecordLookups(true);
  NewClass rec;
  auto reg = reinterpret_cast<PluginRegisterClassProc>(Host::Resolve("PluginRegisterClass"));
  ASSERT_NE(reg, nullptr);
  // No host is passed here or to Resolve, yet the class ends up in h: the entry reaches the live
  // host by itself.
  reg(&rec.def);
  EXPECT_NE(h.FindClass("newqvj"), nullptr);
  // The host keeps the address of the caller's record rather than of a copy, so the record must
  // stay alive while the class is in use.
  EXPECT_EQ(h.FindClass("NewQVJ")->record, &rec.def);
  ASSERT_FALSE(h.Lookups().empty());
  EXPECT_EQ(h.Lookups().back(), "PluginRegisterClass");
}

TEST(Registration, SubclassDataFollowsItsSuperclass) {
  Host h;
  REALclassDefinition base{};
  base.version = 12;
  base.name = "BaseQVJ";
  base.dataSize = 16;
  // Copied before base is registered, so the copy does not start with an offset already written
  // into it.
  REALclassDefinition derived = base;
  derived.name = "DerivedQVJ";
  derived.superName = "BaseQVJ";
  derived.dataSize = 32;
  h.RegisterClass(&base);
  h.RegisterClass(&derived);
  EXPECT_EQ(base.forSystemUse, 24u);
  // The superclass data starts at 24 and takes 16 bytes, so the subclass data starts at 24 + 16 =
  // 40.
  EXPECT_EQ(derived.forSystemUse, 40u);
  Value o = h.NewInstance("DerivedQVJ");
  EXPECT_TRUE(h.IsA(o.object(), "BaseQVJ"));
  // The relation runs one way: an instance of the superclass is not one of the subclass.
  EXPECT_FALSE(h.IsA(h.NewInstance("BaseQVJ").object(), "DerivedQVJ"));
  EXPECT_TRUE(h.IsA(h.NewInstance("NilObjectException").object(), "RuntimeException"));
}

// A name registered again names the new class from then on, in any spelling; objects made
// before keep their class; constructors run from the root class down.
int gConstructed[4];
int gConstructions = 0;
void BaseConstructor(REALobject) { gConstructed[gConstructions++] = 1; }
void DerivedConstructor(REALobject) { gConstructed[gConstructions++] = 2; }
TEST(Registration, ANameRegisteredAgainFindsTheNewClass) {
  Host h;
  REALclassDefinition first{};
  first.version = 12;
  first.name = "AgainQVJ";
  first.dataSize = 4;
  first.constructor = reinterpret_cast<void*>(BaseConstructor);
  REALclassDefinition second = first;
  second.dataSize = 8;
  // The class names its own name as its superclass. This works because the name is looked up
  // during registration, while it still means the first class.
  second.superName = "AgainQVJ";
  second.constructor = reinterpret_cast<void*>(DerivedConstructor);
  h.RegisterClass(&first);
  Value old = h.NewInstance("againqvj");
  ASSERT_EQ(h.FindClass("AGAINQVJ")->dataSize, 4u);
  h.RegisterClass(&second);  // its superclass is the first registration
  // dataSize is the class's own 8 bytes and does not include the 4 of its superclass.
  EXPECT_EQ(h.FindClass("AGAINQVJ")->dataSize, 8u);
  EXPECT_EQ(h.FindClass("againQVJ")->record, &second);
  // The first class stays in use by the older object although its name now leads elsewhere.
  EXPECT_EQ(h.ClassOf(old.object())->record, &first);
  // Making the old object has already run BaseConstructor, so the count starts again here.
  gConstructions = 0;
  Value fresh = h.NewInstance("AgainQVJ");
  ASSERT_EQ(gConstructions, 2);
  EXPECT_EQ(gConstructed[0], 1);
  EXPECT_EQ(gConstructed[1], 2);
  // One letter too many: a name must match to its end, not just at its start.
  EXPECT_EQ(h.FindClass("AgainQVJs"), nullptr);
  std::vector<const host::ClassInfo*> classes = h.Classes();
  // Classes gives one entry per name, although both registrations are still in use.
  EXPECT_EQ(std::count_if(classes.begin(), classes.end(),
                          [](const host::ClassInfo* c) { return c->name == "AgainQVJ"; }),
            1);
}

// A plug-in names classes by literals, but also from buffers it writes over: each name is read
// afresh, whatever the same address spelt before, in any spelling, and a name registered again
// names the new class from then on.
TEST(Registration, ClassNamesAskedFromTheSameBufferAreReadAfresh) {
  Host h;
  REALclassDefinition shortName{}, longName{}, again{};
  shortName.version = longName.version = again.version = 12;
  shortName.name = "BufQVJ";
  longName.name = "BufQVJLonger";
  again.name = "BufQVJ";
  again.dataSize = 12;
  h.RegisterClass(&shortName);
  h.RegisterClass(&longName);
  auto make = reinterpret_cast<PluginNewInstanceProc>(Host::Resolve("PluginNewInstance"));
  auto type = reinterpret_cast<pluginObjectTypeProc>(Host::Resolve("pluginObjectType"));
  auto unlock = reinterpret_cast<REALUnlockObjectProc>(Host::Resolve("REALUnlockObject"));
  ASSERT_NE(make, nullptr);
  ASSERT_NE(type, nullptr);
  char name[32];
  struct Case {
    const char* text;
    const REALclassDefinition* found;  // null: no class
  };
  // Names alternate in one buffer, so an answer remembered by address would be wrong at the third
  // case. The near misses are one letter short (BufQV), cut off inside the longer name (BufQVJL)
  // and of equal length with another last letter (BufQVK).
  const Case cases[] = {
      {"BufQVJ", &shortName}, {"BufQVJ", &shortName}, {"BufQVJLonger", &longName}, {"BufQVJ", &shortName},
      {"BufQV", nullptr},     {"BufQVJL", nullptr},   {"bufqvjLONGER", &longName}, {"BUFQVJ", &shortName},
      {"BufQVK", nullptr},    {"", nullptr},          {"BufQVJ", &shortName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::memset(name, 'J', sizeof name);  // what follows the name is no terminator
    std::strcpy(name, c.text);
    // An unknown name gives null, and the check at the end of the test shows that this is not
    // recorded as a fault.
    REALobject o = make(name);
    const host::ClassInfo* made = o ? h.ClassOf(o) : nullptr;
    EXPECT_EQ(made ? made->record : nullptr, c.found);
    // The literals lie at other addresses than the buffer, so equal results show that a reference
    // stands for the class and not for the place its name was read from.
    const REALclassRef expected = c.found == &shortName  ? type("BufQVJ")
                                  : c.found == &longName ? type("BufQVJLonger")
                                                         : nullptr;
    EXPECT_EQ(type(name), expected);
    // The new instance's reference belongs to the test, so it is given up before the next case.
    if (o) unlock(o);
  }
  std::strcpy(name, "BufQVJ");
  // The buffer still holds the same text at the same address, so an answer kept from before this
  // registration would give the old class.
  h.RegisterClass(&again);
  REALobject o = make(name);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(h.ClassOf(o)->record, &again);
  unlock(o);
  EXPECT_TRUE(h.Faults().empty());
}

// Class names match as the language compares them: letters in either case, every other byte
// as it is (a byte 0x20 from another is no other case of it), wherever in the name it stands.
TEST(Registration, NamesMatchWithoutRegardToTheCaseOfLettersOnly) {
  Host h;
  REALclassDefinition def{};
  def.version = 12;
  def.name = "Case@QVJ[Name]1";
  h.RegisterClass(&def);
  struct Case {
    const char* asked;
    bool found;
  };
  // Ignoring the 0x20 bit in all bytes would make '@' (0x40) equal '`' (0x60), and '1' (0x31)
  // equal 0x11. The differences stand at the start, in the middle and at the end of the name, so a
  // comparison done in blocks is tested in different positions.
  const Case cases[] = {
      {"Case@QVJ[Name]1", true},  {"case@qvj[name]1", true},  {"CASE@QVJ[NAME]1", true},
      {"cASE@qvj[nAME]1", true},  {"Case`QVJ[Name]1", false}, {"Case@QVJ{Name]1", false},
      {"Case@QVJ[Name}1", false}, {"Case@QVJ[Name]", false},  {"Case@QVJ[Name]12", false},
      {"Case@QVJ[Name]2", false}, {"Dase@QVJ[Name]1", false}, {"Case@QVJ[Name]\x11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const host::ClassInfo* found = h.FindClass(c.asked);
    EXPECT_EQ(found ? found->record : nullptr, c.found ? &def : nullptr);
  }
}

TEST(Registration, DeclarationsParse) {
  struct Case {
    const char* text;
    const char* name;
    size_t params;
    const char* returnType;
    bool returnsArray;
  };
  // A missing return type reads as an empty string. Type names keep the spelling of the text, as
  // in "integer" and "double". The Assigns parameter counts like the others, so Value has two.
  const Case cases[] = {
      {"ShieldingWindowLevel as Int32", "ShieldingWindowLevel", 0, "Int32", false},
      {"GetDisplaysWithPoint(x as double, y as double) as CGDisplayQVJ()", "GetDisplaysWithPoint", 2,
       "CGDisplayQVJ", true},
      {"GetLastMouseDelta(byref deltax as integer, BYREF deltay as integer)", "GetLastMouseDelta", 2, "",
       false},
      {"Value(key As Variant, Assigns _value As Variant)", "Value", 2, "", false},
      {"LenB( s as string ) as integer", "LenB", 1, "integer", false},
      {"Sum(values() as Double) AS double", "Sum", 1, "double", false},
      {"Restore", "Restore", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto sig = host::ParseDeclaration(c.text);
    // Stops before sig is used, since reading an empty optional is undefined.
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->name, c.name);
    EXPECT_EQ(sig->params.size(), c.params);
    EXPECT_EQ(sig->returnType, c.returnType);
    EXPECT_EQ(sig->returnsArray, c.returnsArray);
  }
  auto byref = host::ParseDeclaration("F(byref a as integer, Assigns b as string)");
  // The two markers belong to single parameters: byref is read for the first and Assigns for the
  // second.
  EXPECT_TRUE(byref->params[0].byRef);
  EXPECT_TRUE(byref->params[1].assigns);
  EXPECT_TRUE(host::ParseDeclaration("Sum(values() as Double)")->params[0].isArray);
  // Besides empty text, these lack a name, the "as" between parameter and type, the closing
  // bracket, or the type after "as". They give no result at all rather than a partly filled one.
  for (const char* bad : {"", "(x as integer)", "F(x integer)", "F(x as integer", "F as"}) {
    EXPECT_FALSE(host::ParseDeclaration(bad).has_value()) << bad;
  }
}

}  // namespace
