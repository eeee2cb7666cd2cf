// Calls by declaration into a class of the test's own: every boundary type, byref, arrays,
// overloads, shared methods, privacy, properties and exceptions.
#include <gtest/gtest.h>
#include <host/host.h>

#include <cstring>
#include <string>

#include "host_test_support.h"

namespace {

using namespace host_test;
// Defines a plug-in class whose methods take and return the types that cross the boundary, then
// has a host call them by their declaration text and checks what comes back. The functions come
// first, then the tables that pair each with its declaration, then the class definitions built on
// those tables. The fixture registers both classes with a new host, makes one instance and notes
// the live handle counts, which are compared again after each test. A function that returns or
// replaces a handle must therefore leave the reference counts right, or the test fails even when
// its values agree.
int32_t& Word(REALobject o, size_t offset = 0) {
  return *reinterpret_cast<int32_t*>(Host::InstanceData(o) + offset);
}
// The size is passed explicitly, so zero bytes inside the text survive. The caller owns the
// reference that comes with the new string.
REALstring Build(const std::string& text) {
  return Entry<REALBuildStringProc>("REALBuildString")(text.data(), static_cast<int32_t>(text.size()));
}
// Copies by the record's length rather than up to a terminator. A nil string gives length 0, so
// nothing is read through it.
std::string Text(REALstring s) {
  return std::string(Entry<StringGetCStringProc>("StringGetCString")(s),
                     s ? reinterpret_cast<REALstringStruct*>(s)->length : 0);
}

// The probe class. Word 0 of its data is a marker the instance methods add in, so a call
// that passed no instance (or the wrong one) shows.
int32_t AddInt(REALobject self, int32_t a, int32_t b) { return a * 10 + b + Word(self); }
// Each argument has its own power of ten, so a swapped or misread one shows in its digit: 1, 2, 3,
// 4, true and 5 give 514321.
double Mix(REALobject, int32_t a, double b, int64_t c, float d, RBBoolean e, uint32_t f) {
  return a + b * 10 + static_cast<double>(c) * 100 + d * 1000 + e * 10000 + f * 100000.0;
}
template <typename V>
V Echo(REALobject, V v) {
  return v;
}
// 0x100 has a zero low byte, so read as a Boolean it is false, though the whole int32_t is not
// zero.
int32_t Wide(REALobject) { return 0x100; }  // declared Boolean: only the low byte counts
// The name stays the caller's and is not unlocked here; the new string's reference goes out with
// the return value.
REALstring Greet(REALobject, REALstring name) { return Build("hello, " + Text(name)); }
// The marker is one more than self's, so a result of 1001 proves that the probe, at 1000, was the
// instance passed.
REALobject Twin(REALobject self) {
  REALobject o = Entry<PluginNewInstanceProc>("PluginNewInstance")("ProbeQVJ");
  Word(o) = Word(self) + 1;
  return o;
}
void Swap(REALobject, int32_t* a, double* b) {
  *a *= 2;
  *b += 0.5;
}
// The variable's reference belongs to the method while it runs. The text is copied out before the
// unlock, which may free the string, and the new string's reference is left in its place.
void Replace(REALobject, REALstring* s) {
  std::string old = Text(*s);
  Entry<REALUnlockStringProc>("REALUnlockString")(*s);
  *s = Build(old + "!");
}
// Leaves the variable alone, so the reference that went in must still be good when the call
// returns.
void Keep(REALobject, REALstring*) {}
// Reads the old marker before letting go of the old object, since its data may go with it. A nil
// variable counts as 0, so 5 becomes 105 and nil becomes 100.
void Renew(REALobject, REALobject* o) {
  int32_t old = *o ? Word(*o) : 0;
  if (*o) Entry<REALUnlockObjectProc>("REALUnlockObject")(*o);
  *o = Entry<PluginNewInstanceProc>("PluginNewInstance")("ProbeQVJ");
  Word(*o) = old + 100;
}
double Total(REALobject, REALarray values) {
  // The getter's real signature depends on the element type; this cast is right only for an array
  // of Double.
  auto get = reinterpret_cast<double (*)(REALarray, int32_t)>(
      Entry<RuntimeArrayDirectGetGetProcProc>("RuntimeArrayDirectGetGetProc")(values));
  double sum = 0;
  // The bound is the last index, not the count, hence the <=. An empty array has bound -1 and the
  // loop does not run.
  for (int32_t i = 0; i <= Entry<RuntimeUBoundProc>("RuntimeUBound")(values); ++i) sum += get(values, i);
  return sum;
}
// Starts empty, with bound -1, and inserts each element at the current end: n = 4 gives 0, 1, 4,
// 9. The caller receives the array's reference.
REALarray Range(REALobject, int32_t n) {
  REALarray a = Entry<RuntimeArrayCreateSingleDimBoundedArrayProc>("RuntimeArrayCreateSingleDimBoundedArray")(
      host::kArrayInt32, -1);
  // The entry is typed for inserting objects, so it is cast by way of void* to the form that takes
  // an int32_t, matching kArrayInt32.
  auto insert = reinterpret_cast<void (*)(REALarray, int32_t, int32_t)>(reinterpret_cast<void*>(
      Entry<RuntimeArrayDirectGetInsertProcProc>("RuntimeArrayDirectGetInsertProc")(a)));
  for (int32_t i = 0; i < n; ++i) insert(a, i, i * i);
  return a;
}
int32_t PickPoint(double, double) { return 1; }
// The object here is the declared argument, not an instance: the Pick functions are shared
// methods. Each returns a different number, which tells the test which overload ran.
int32_t PickObject(REALobject) { return 2; }
int32_t PickNumber(int32_t) { return 4; }
int32_t Triple(int32_t v) { return v * 3; }
int32_t Secret(REALobject) { return 99; }
void Fail(REALobject, REALstring message) {
  REALobject e = Entry<PluginNewInstanceProc>("PluginNewInstance")("NilObjectException");
  Entry<REALSetPropValueStringProc>("REALSetPropValueString")(e, "Message", message);
  Entry<REALSetPropValueIntProc>("REALSetPropValueInt")(e, "ErrorNumber", 12);
  // The raise has to return to this function, because the unlock after it gives up the reference
  // that came with the new exception.
  Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(e);
  Entry<REALUnlockObjectProc>("REALUnlockObject")(e);
}
void Start(REALobject self, int32_t start) { Word(self) = start; }
// The offset is the number given in the property's table entry, 8 for Scale. Copying the bytes
// avoids any demand on their alignment.
double GetDouble(REALobject o, uintptr_t at) {
  double d;
  std::memcpy(&d, Host::InstanceData(o) + at, sizeof d);
  return d;
}
void SetDouble(REALobject o, uintptr_t at, double d) {
  std::memcpy(Host::InstanceData(o) + at, &d, sizeof d);
}

void* F(auto* f) { return reinterpret_cast<void*>(f); }

// The cast to void* drops the C++ signature, so the compiler cannot check an entry against its
// text. Change a function's parameters or result and its declaration together; the instance comes
// first in C++ and is not declared.
REALmethodDefinition gMethods[] = {
    {F(AddInt), nullptr, "AddInt(a as Int32, b as Int32) as Int32", 0, 0, nullptr},
    {F(Mix), nullptr,
     "Mix(a as Integer, b as Double, c as Int64, d as Single, e as Boolean, f as UInt32) as Double", 0, 0,
     nullptr},
    {F(Echo<int64_t>), nullptr, "Echo64(v as Int64) as Int64", 0, 0, nullptr},
    {F(Echo<uint32_t>), nullptr, "EchoU(v as UInt32) as UInt32", 0, 0, nullptr},
    {F(Echo<float>), nullptr, "EchoSingle(v as Single) as Single", 0, 0, nullptr},
    {F(Echo<double>), nullptr, "EchoDouble(v as double) as double", 0, 0, nullptr},
    {F(Echo<RBBoolean>), nullptr, "EchoBool(v as boolean) as boolean", 0, 0, nullptr},
    {F(Echo<uint32_t>), nullptr, "EchoColor(v as Color) as Color", 0, 0, nullptr},
    {F(Echo<void*>), nullptr, "EchoPtr(v as Ptr) as Ptr", 0, 0, nullptr},
    {F(Wide), nullptr, "Wide as Boolean", 0, 0, nullptr},
    {F(Greet), nullptr, "Greet(name as String) as String", 0, 0, nullptr},
    {F(Twin), nullptr, "Twin as ProbeQVJ", 0, 0, nullptr},
    {F(Swap), nullptr, "Swap(byref a as Integer, ByRef b as Double)", 0, 0, nullptr},
    {F(Replace), nullptr, "Replace(byref s as String)", 0, 0, nullptr},
    {F(Keep), nullptr, "Keep(byref s as String)", 0, 0, nullptr},
    {F(Renew), nullptr, "Renew(byref o as ProbeQVJ)", 0, 0, nullptr},
    {F(Total), nullptr, "Total(values() as Double) as Double", 0, 0, nullptr},
    {F(Range), nullptr, "Range(n as Integer) as Int32()", 0, 0, nullptr},
    {F(Secret), nullptr, "Secret as Integer", REALScopePrivate, 0, nullptr},
    {F(Fail), nullptr, "Fail(message as String)", 0, 0, nullptr},
    {F(Start), nullptr, "Constructor(start as Integer)", 0, 0, nullptr},
};
// These functions take just their declared arguments. The three Pick entries share a name and
// differ in the number or kind of parameters.
REALmethodDefinition gShared[] = {
    {F(PickPoint), nullptr, "Pick(x as Double, y as Double) as Integer", 0, 0, nullptr},
    {F(PickObject), nullptr, "Pick(p as ProbeQVJ) as Integer", 0, 0, nullptr},
    {F(PickNumber), nullptr, "Pick(n as Integer) as Integer", 0, 0, nullptr},
    {F(Triple), nullptr, "Triple(v as Integer) as Integer", 0, 0, nullptr},
};
// Marker has a getter and a null setter, which makes it read-only. Scale's two accessors both
// receive the 8.
REALproperty gProperties[] = {
    {nullptr, "Marker", "Integer", 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Scale", "Double", 0, F(GetDouble), F(SetDouble), 8, nullptr, 0, nullptr, 0, nullptr},
};
REALclassDefinition Probe() {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "ProbeQVJ";
  // The marker takes bytes 0 to 3 and Scale's double bytes 8 to 15. A new field needs a free
  // offset or a larger size.
  d.dataSize = 16;
  d.properties = gProperties;
  // Counted by hand, unlike the method tables: it must change along with gProperties.
  d.propertyCount = 2;
  d.methods = gMethods;
  d.methodCount = std::size(gMethods);
  d.sharedMethods = gShared;
  d.sharedMethodCount = std::size(gShared);
  return d;
}
REALclassDefinition gProbe = Probe();

void SealedConstructor(REALobject) {}
// The private flag is combined with another, so the host has to test for its bit rather than
// compare the whole value.
REALmethodDefinition gSealedMethods[] = {
    {F(SealedConstructor), nullptr, "Constructor", REALconsoleSafe | REALScopePrivate, 0, nullptr}};
REALclassDefinition gSealed = [] {
  REALclassDefinition d{};
  d.version = 12;
  d.name = "SealedQVJ";
  d.methods = gSealedMethods;
  d.methodCount = 1;
  return d;
}();

// Members are destroyed in reverse order, so h must stay declared first: probe then lets go of its
// object while the host still exists.
class Calls : public ::testing::Test {
 protected:
  void SetUp() override {
    h.RegisterClass(&gProbe);
    h.RegisterClass(&gSealed);
    probe = h.NewInstance("ProbeQVJ");
    Word(probe.object()) = 1000;
    // Taken after the probe is made, so the probe is part of the baseline and a test answers just
    // for what it adds.
    baseline = h.Live();
  }
  void TearDown() override { ExpectBalanced(h, baseline); }
  // Reports a failed call without ending the test and still returns its value. Calls that are
  // meant to fail keep the whole CallResult instead.
  Value Ok(host::CallResult r) {
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
  }
  Host h;
  Value probe;
  host::Counts baseline;
};

TEST_F(Calls, ScalarsCrossWithTheirDeclaredTypes) {
  EXPECT_EQ(Ok(h.Call(probe, "addint", {Value::Int(3), Value::Int(4)})).AsInt(), 1034);
  Value mixed = Ok(h.Call(probe, "Mix",
                          {Value::Int(1), Value::Double(2), Value::Int64(3), Value::Single(4),
                           Value::Bool(true), Value::UInt(5)}));
  EXPECT_EQ(mixed.kind(), Value::Kind::Double);
  EXPECT_EQ(mixed.AsDouble(), 1 + 20 + 300 + 4000 + 10000 + 500000);

  int marker = 0;
  struct Case {
    const char* method;
    Value in;
    Value::Kind kind;
  };
  // The values are chosen to show damage: the Int64 needs more than 32 bits, the UInt32 would turn
  // negative if read as signed, and the fractions are exact in binary. Color and UInt32 share one
  // C++ function, so just the declaration can tell their kinds apart.
  const Case cases[] = {
      {"Echo64", Value::Int64(int64_t{1} << 40 | 5), Value::Kind::Int64},
      {"EchoU", Value::UInt(0xFFFFFFF0u), Value::Kind::UInt32},
      {"EchoSingle", Value::Single(1.25f), Value::Kind::Single},
      {"EchoDouble", Value::Double(-2.0625), Value::Kind::Double},
      {"EchoBool", Value::Bool(true), Value::Kind::Boolean},
      {"EchoColor", Value::Color(0xFF8000), Value::Kind::Color},
      {"EchoPtr", Value::Ptr(&marker), Value::Kind::Ptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Value out = Ok(h.Call(probe, c.method, {c.in}));
    EXPECT_EQ(out.kind(), c.kind);
    EXPECT_EQ(out.AsInt64(), c.in.AsInt64());
    EXPECT_EQ(out.AsDouble(), c.in.AsDouble());
  }
  EXPECT_FALSE(Ok(h.Call(probe, "Wide")).AsBool());
}

TEST_F(Calls, StringsAndObjectsAreHandedOver) {
  Value greeting = Ok(h.Call(probe, "Greet", {Value::Str("you")}));
  EXPECT_EQ(greeting.AsString(), "hello, you");
  EXPECT_EQ(h.Live().strings, baseline.strings + 1);
  // Lets the greeting go now rather than at the end of the test.
  greeting = Value();
  Value twin = Ok(h.Call(probe, "Twin"));
  EXPECT_EQ(h.ClassOf(twin.object())->name, "ProbeQVJ");
  EXPECT_EQ(Ok(h.Get(twin, "Marker")).AsInt(), 1001);
  EXPECT_EQ(h.Live().objects, baseline.objects + 1);
}

TEST_F(Calls, ByRefVariablesTakeWhatTheMethodLeft) {
  Value a = Value::Int(21), b = Value::Double(1.0);
  Ok(h.Call(probe, "Swap", {Arg::ByRef(a), Arg::ByRef(b)}));
  EXPECT_EQ(a.AsInt(), 42);
  EXPECT_EQ(b.AsDouble(), 1.5);

  Value s = Value::Str("wow");
  Ok(h.Call(probe, "Replace", {Arg::ByRef(s)}));
  EXPECT_EQ(s.AsString(), "wow!");
  Ok(h.Call(probe, "Keep", {Arg::ByRef(s)}));
  EXPECT_EQ(s.AsString(), "wow!");

  Value o = h.NewInstance("ProbeQVJ");
  Word(o.object()) = 5;
  Ok(h.Call(probe, "Renew", {Arg::ByRef(o)}));
  EXPECT_EQ(Ok(h.Get(o, "Marker")).AsInt(), 105);
  Value none;
  Ok(h.Call(probe, "Renew", {Arg::ByRef(none)}));
  EXPECT_EQ(Ok(h.Get(none, "Marker")).AsInt(), 100);
}

TEST_F(Calls, ArraysInAndOut) {
  // A bound of -1 makes an empty array, so the three appended values are its whole content and add
  // up to 7.75.
  Value values = h.NewArray(host::kArrayDouble, -1);
  for (double d : {1.5, 2.25, 4.0}) h.AppendArrayElement(values, Value::Double(d));
  EXPECT_EQ(Ok(h.Call(probe, "Total", {values})).AsDouble(), 7.75);
  Value squares = Ok(h.Call(probe, "Range", {Value::Int(4)}));
  ASSERT_EQ(h.UBound(squares), 3);
  EXPECT_EQ(h.ArrayElement(squares, 3).AsInt(), 9);
  EXPECT_EQ(h.VarType(squares), kVarArray | kVarInt32);
}

TEST_F(Calls, OverloadsFollowArgumentCountAndKinds) {
  EXPECT_EQ(Ok(h.CallShared("ProbeQVJ", "Pick", {Value::Double(1), Value::Double(2)})).AsInt(), 1);
  EXPECT_EQ(Ok(h.CallShared("ProbeQVJ", "Pick", {probe})).AsInt(), 2);
  // Nil fits the overload that takes an object.
  EXPECT_EQ(Ok(h.CallShared("ProbeQVJ", "Pick", {Value()})).AsInt(), 2);
  EXPECT_EQ(Ok(h.CallShared("ProbeQVJ", "Pick", {Value::Int(7)})).AsInt(), 4);
  EXPECT_FALSE(h.CallShared("ProbeQVJ", "Pick", {Value::Str("x")}).ok());
  EXPECT_FALSE(h.CallShared("ProbeQVJ", "Pick", {Value::Int(1), Value::Int(2), Value::Int(3)}).ok());
  // A shared method gets no instance: the argument is the first thing it sees.
  EXPECT_EQ(Ok(h.CallShared("ProbeQVJ", "Triple", {Value::Int(5)})).AsInt(), 15);
}

TEST_F(Calls, PrivateMembersRefuseScriptCalls) {
  host::CallResult secret = h.Call(probe, "Secret");
  EXPECT_FALSE(secret.error.empty());
  EXPECT_TRUE(secret.value.IsNil());

  host::CallResult sealed = h.New("SealedQVJ");
  EXPECT_EQ(sealed.error, "Cannot create an instance of SealedQVJ: its constructor is private");
  EXPECT_TRUE(sealed.value.IsNil());
  // NewInstance succeeds where New is refused.
  EXPECT_FALSE(h.NewInstance("SealedQVJ").IsNil());  // the plug-in itself may

  Value started = Ok(h.New("ProbeQVJ", {Value::Int(77)}));
  EXPECT_EQ(Ok(h.Get(started, "Marker")).AsInt(), 77);
  // No constructor without parameters is declared, yet New with no arguments succeeds and the
  // marker reads 0.
  EXPECT_EQ(Ok(h.Get(Ok(h.New("ProbeQVJ")), "Marker")).AsInt(), 0);
}

TEST_F(Calls, PropertiesThroughAccessorsAndTheStandardGetter) {
  Ok(h.Set(probe, "Scale", Value::Double(2.5)));
  EXPECT_EQ(Ok(h.Get(probe, "scale")).AsDouble(), 2.5);
  // Reads the instance data directly, proving that the setter was handed offset 8.
  EXPECT_EQ(GetDouble(probe.object(), 8), 2.5);
  EXPECT_EQ(Ok(h.Get(probe, "Marker")).AsInt(), 1000);
  EXPECT_FALSE(h.Set(probe, "Marker", Value::Int(1)).ok());  // no setter: read-only
  EXPECT_FALSE(h.Get(probe, "NoSuchThing").ok());

  int32_t value = 0;
  EXPECT_TRUE(Entry<REALGetPropValueIntProc>("REALGetPropValueInt")(probe.object(), "Marker", &value));
  EXPECT_EQ(value, 1000);
  double scale = 0;
  EXPECT_TRUE(Entry<REALGetPropValueDoubleProc>("REALGetPropValueDouble")(probe.object(), "Scale", &scale));
  EXPECT_EQ(scale, 2.5);
  EXPECT_FALSE(Entry<REALGetPropValueIntProc>("REALGetPropValueInt")(probe.object(), "Nope", &value));
}

// A raised exception and a refused call are reported apart: here error stays empty and exception
// is filled.
TEST_F(Calls, ExceptionsLandOnTheCallResult) {
  host::CallResult r = h.Call(probe, "Fail", {Value::Str("went wrong")});
  EXPECT_TRUE(r.error.empty());
  ASSERT_TRUE(r.exception.has_value());
  EXPECT_EQ(r.exception->className, "NilObjectException");
  EXPECT_EQ(r.exception->message, "went wrong");
  EXPECT_EQ(r.exception->errorNumber, 12);
  EXPECT_TRUE(h.IsA(r.exception->object.object(), "RuntimeException"));
  // The next call starts clean.
  EXPECT_TRUE(h.Call(probe, "AddInt", {Value::Int(0), Value::Int(0)}).ok());
  // A nil instance raises as script code would see it.
  host::CallResult nil = h.Call(Value(), "AddInt", {Value::Int(0), Value::Int(0)});
  ASSERT_TRUE(nil.exception.has_value());
  EXPECT_EQ(nil.exception->className, "NilObjectException");
}

// The pointer returned is the plug-in's own function. Case and spacing in the declaration do not
// matter but the parameters do, and a nil object finds nothing. Triple is found through an
// instance too, though it must be called without one.
TEST_F(Calls, ObjectMethodsLoadByDeclaration) {
  auto load = Entry<REALLoadObjectMethodProc>("REALLoadObjectMethod");
  EXPECT_EQ(load(probe.object(), "AddInt(a as Int32, b as Int32) as Int32"), F(AddInt));
  EXPECT_EQ(load(probe.object(), "  addint( A AS int32 ,b as INT32 )   as int32"), F(AddInt));
  EXPECT_EQ(load(probe.object(), "AddInt(a as Int32) as Int32"), nullptr);
  EXPECT_EQ(load(nullptr, "AddInt(a as Int32, b as Int32) as Int32"), nullptr);
  EXPECT_EQ(load(probe.object(), "Triple(v as Integer) as Integer"), F(Triple));
}

}  // namespace
