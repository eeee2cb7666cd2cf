// Gamma transfer through the host: the formula class, the formula methods and the three
// table methods with their MemoryBlocks.
#include <climits>
#include <cmath>

#include "display_test_support.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// The order is shared by the class's properties, its stored doubles and Quartz's arguments, so one
// index serves all three. RedGamma is index 2: its double starts 16 bytes into the data and it is
// argument 3 of the Quartz call, after the display ID.
const char* const kFields[9] = {"RedMin",     "RedMax",  "RedGamma", "GreenMin", "GreenMax",
                                "GreenGamma", "BlueMin", "BlueMax",  "BlueGamma"};

// A host that starts the formula's data right after the object header, and one that starts
// it further in: the plug-in finds it by the host data offset the host wrote, not by the
// header's size.
std::vector<host::Options> FormulaHosts() {
  // The offset of 40 differs from the default of 24 checked below, so code that assumed the data
  // follows the header would read the wrong bytes on this host.
  host::Options shifted;
  shifted.dataOffsets = {{"CGDisplayTransferFormulaQVJ", 40}};
  return {host::Options{}, shifted};
}

std::string Describe(const host::Options& options) {
  return options.dataOffsets.empty() ? "data after the header" : "data at 40";
}

// Gives the tests two views of a formula, through the host's properties and through the raw bytes,
// and builds the MemoryBlocks for the table methods. Comparing the two views shows whether the
// plug-in and the host agree on where the data lies.
class GammaTest : public PluginTest {
 protected:
  // Returns a reference into the simulated world, so a test can both prepare the display's gamma
  // state and see what a call did to it.
  sim::Display& Target() { return sim::GetWorld().displays.at(1); }
  Value TargetObject() { return DisplayObject(h(), Target().id); }

  // Fills the object through the property setters, so the plug-in's own code decides where each
  // double is written.
  Value Formula(const double (&values)[9]) {
    Value f = h().NewInstance("CGDisplayTransferFormulaQVJ");
    EXPECT_FALSE(f.IsNil());
    for (int i = 0; i < 9; ++i)
      EXPECT_TRUE(h().Set(f, kFields[i], Value::Double(values[i])).ok()) << kFields[i];
    return f;
  }
  // Reads through the property getter, the counterpart of Stored, which bypasses it.
  double Field(const Value& formula, int i) {
    host::CallResult r = h().Get(formula, kFields[i]);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.AsDouble();
  }
  // The double of field i where the host placed the formula's data.
  double Stored(const Value& formula, int i) {
    // Each field is 8 bytes wide: on the shifted host, field 2 is read at 40 + 16 = 56 bytes from
    // the start of the object. The copy avoids reading a double through a pointer to bytes.
    const uint32_t offset = h().FindClass("CGDisplayTransferFormulaQVJ")->dataOffset;
    double stored;
    std::memcpy(&stored, reinterpret_cast<unsigned char*>(formula.object()) + offset + 8 * i, sizeof stored);
    return stored;
  }

  // Three blocks of `bytes` bytes each.
  std::vector<Value> Blocks(int32_t bytes) {
    // Sizes are in bytes, not samples: 256 floats per channel need 1024, while 256 byte samples
    // need 256.
    return {NewBlock(h(), bytes), NewBlock(h(), bytes), NewBlock(h(), bytes)};
  }
  // A view of the block's own memory, not a copy: what a test writes here is what the plug-in
  // reads. The block must stay alive while the pointer is used.
  float* Floats(const Value& block) { return reinterpret_cast<float*>(BlockBytes(block)); }
};

// First checks the data offset on both hosts, then the class's shape once on a default host, since
// the shape does not depend on the offset.
TEST_F(GammaTest, FormulaClassIsRegisteredAsNineDoubles) {
  for (const host::Options& options : FormulaHosts()) {
    SCOPED_TRACE(Describe(options));
    Load(options);
    const host::ClassInfo* c = h().FindClass("CGDisplayTransferFormulaQVJ");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dataOffset, options.dataOffsets.empty() ? 24u : 40u);
    // The offset in the class record must match the host's own, because the record is where the
    // plug-in can find it.
    EXPECT_EQ(static_cast<const REALclassDefinition*>(c->record)->forSystemUse, c->dataOffset);
    CheckAndEndHost();
  }
  Load();
  const host::ClassInfo* c = h().FindClass("CGDisplayTransferFormulaQVJ");
  ASSERT_NE(c, nullptr);
  // The nine doubles take 9 x 8 = 72 of these 80 bytes.
  EXPECT_EQ(c->dataSize, 80u);
  EXPECT_EQ(c->flags, 0u);
  EXPECT_EQ(c->constructor, nullptr);
  EXPECT_EQ(c->destructor, nullptr);
  ASSERT_EQ(c->properties.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c->properties[i].name, kFields[i]);
    EXPECT_EQ(c->properties[i].type, "Double");
  }
  EXPECT_TRUE(c->methods.empty());
  // The first class registered; the others follow.
  ASSERT_FALSE(h().Classes().empty());
  // Compares positions in the list of classes, so the formula class must come before CGDisplayQVJ.
  std::vector<const host::ClassInfo*> all = h().Classes();
  auto formula = std::find(all.begin(), all.end(), c);
  auto display = std::find(all.begin(), all.end(), h().FindClass("CGDisplayQVJ"));
  EXPECT_LT(formula, display);
}

// The properties store the doubles unchanged at their bytes; only Quartz gets floats.
TEST_F(GammaTest, SetFormulaHandsQuartzTheNearestFloatsInOrder) {
  for (const host::Options& options : FormulaHosts()) {
    SCOPED_TRACE(Describe(options));
    Load(options);
    // None of these has an exact float form, so a value that had been narrowed to float on its way
    // into the object would fail the exact comparisons below.
    const double values[9] = {0.01, 0.99, 1.1, 0.02, 0.98, 1.2, 0.03, 0.97, 1.3};
    Value f = Formula(values);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(Field(f, i), values[i]) << kFields[i];
      EXPECT_EQ(Stored(f, i), values[i]) << kFields[i];
    }
    // Drops the calls logged while the host loaded and the formula was built, so the log starts
    // with the call under test.
    sim::ClearCalls();
    EXPECT_EQ(Call(TargetObject(), "SetDisplayTransferFormula", {f}).AsInt(), 0);
    std::vector<sim::LogValue> args = OnlyCall("CGSetDisplayTransferByFormula");
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[0], sim::LogValue(uint64_t{Target().id}));
    // Argument 0 is the display, so field i is argument 1 + i.
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(args[1 + i], sim::LogValue(static_cast<float>(values[i]))) << kFields[i];
    // The float nearest to 1.1, widened back to double, is 1.100000023841858. Quartz's side holds
    // that value, while the object still returns 1.1.
    EXPECT_EQ(static_cast<double>(Target().gammaFormula[2]), 1.100000023841858);
    EXPECT_EQ(Field(f, 2), 1.1) << "the object keeps its double";
    // The formula must be let go before the host is checked, or it would be reported as a leaked
    // host object.
    f = Value();
    CheckAndEndHost();
  }
}

// A formula the host made and script code filled is read where the host put its data.
TEST_F(GammaTest, SetFormulaReadsTheDataWhereTheHostPutIt) {
  for (const host::Options& options : FormulaHosts()) {
    SCOPED_TRACE(Describe(options));
    Load(options);
    Value f = h().NewInstance("CGDisplayTransferFormulaQVJ");
    // Written below as raw bytes, so the property setters play no part and the method's own
    // reading of the data is what is tested.
    const double values[9] = {0.05, 0.95, 1.5, 0.1, 0.9, 1.6, 0.15, 0.85, 1.7};
    const uint32_t offset = h().FindClass("CGDisplayTransferFormulaQVJ")->dataOffset;
    std::memcpy(reinterpret_cast<unsigned char*>(f.object()) + offset, values, sizeof values);
    sim::ClearCalls();
    EXPECT_EQ(Call(TargetObject(), "SetDisplayTransferFormula", {f}).AsInt(), 0);
    std::vector<sim::LogValue> args = OnlyCall("CGSetDisplayTransferByFormula");
    ASSERT_EQ(args.size(), 10u);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(args[1 + i], sim::LogValue(static_cast<float>(values[i]))) << kFields[i];
    f = Value();
    CheckAndEndHost();
  }
}

// A nil formula is answered with -1 and no exception, unlike a nil table block, which raises one.
TEST_F(GammaTest, SetFormulaOfNilIsMinusOneAndChangesNothing) {
  Load();
  // A copy, not a reference: it has to keep the state from before the call for the comparison at
  // the end.
  const std::array<float, 9> before = Target().gammaFormula;
  sim::ClearCalls();
  host::CallResult r = h().Call(TargetObject(), "SetDisplayTransferFormula", {Value::AdoptObject(nullptr)});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value.AsInt(), -1);
  EXPECT_TRUE(sim::Calls().empty());
  EXPECT_EQ(Target().gammaFormula, before);
}

// The variable gets a new object in every case; the object it held is left as it was.
TEST_F(GammaTest, GetFormulaReplacesTheVariablesObject) {
  for (const host::Options& options : FormulaHosts()) {
    SCOPED_TRACE(Describe(options));
    Load(options);
    Target().gammaFormula = {0.1f, 0.9f, 2.2f, 0.2f, 0.8f, 1.8f, 0.3f, 0.7f, 1.4f};
    const double old[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Both variables refer to one object at first. Keeping held alive lets the test read the old
    // object afterwards, and rules out that the new one is placed at the same address.
    Value held = Formula(old);
    Value var = held;
    EXPECT_EQ(Call(TargetObject(), "GetDisplayTransferFormula", {Arg::ByRef(var)}).AsInt(), 0);
    ASSERT_FALSE(var.IsNil());
    EXPECT_NE(var.object(), held.object());
    for (int i = 0; i < 9; ++i) {
      // Quartz's floats are widened without rounding: 0.1f is stored as about 0.10000000149, not
      // as 0.1.
      EXPECT_EQ(Field(var, i), static_cast<double>(Target().gammaFormula[i])) << kFields[i];
      EXPECT_EQ(Stored(var, i), static_cast<double>(Target().gammaFormula[i])) << kFields[i];
      EXPECT_EQ(Field(held, i), old[i]) << kFields[i];
      EXPECT_EQ(Stored(held, i), old[i]) << kFields[i];
    }
    // Both the old object and the new one must go before the leak check.
    held = Value();
    var = Value();
    CheckAndEndHost();
  }
  Load();
  Target().gammaFormula = {0.1f, 0.9f, 2.2f, 0.2f, 0.8f, 1.8f, 0.3f, 0.7f, 1.4f};
  Value var;
  EXPECT_EQ(Call(TargetObject(), "GetDisplayTransferFormula", {Arg::ByRef(var)}).AsInt(), 0);

  // A failing Quartz still delivers a formula, of zeros, beside its code.
  sim::FailCall("CGGetDisplayTransferByFormula", kCGErrorIllegalArgument);
  // Holds the formula from the successful call, so that a different address proves a new object
  // even when Quartz fails.
  Value previous = var;
  EXPECT_EQ(Call(TargetObject(), "GetDisplayTransferFormula", {Arg::ByRef(var)}).AsInt(),
            kCGErrorIllegalArgument);
  ASSERT_FALSE(var.IsNil());
  EXPECT_NE(var.object(), previous.object());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Field(var, i), 0.0) << kFields[i];

  // An empty variable is filled too.
  Value empty;
  // The result code is ignored: whatever Quartz says of display 0, the variable must end up with
  // an object.
  Call(DisplayObject(h(), 0), "GetDisplayTransferFormula", {Arg::ByRef(empty)});
  EXPECT_FALSE(empty.IsNil());
}

// The plug-in cannot create a formula here, yet Quartz's code is still returned. The variable
// loses its old object, so script code cannot take old values for the answer.
TEST_F(GammaTest, GetFormulaWithoutNewInstanceLeavesTheVariableNil) {
  // Withdraws the entry from the plug-in; the host's own NewInstance still works, so Formula can
  // build the old object.
  Load({}, {"PluginNewInstance"});
  const double old[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Value var = Formula(old);
  sim::FailCall("CGGetDisplayTransferByFormula", kCGErrorRangeCheck);
  EXPECT_EQ(Call(TargetObject(), "GetDisplayTransferFormula", {Arg::ByRef(var)}).AsInt(), kCGErrorRangeCheck);
  EXPECT_TRUE(var.IsNil());
}

// The first missing block in the order red, green, blue is the one reported; a block
// without bytes counts as missing. Nothing reaches Quartz.
TEST_F(GammaTest, MissingBlocksRaiseInChannelOrder) {
  struct Case {
    bool red, green, blue;  // present
    const char* message;
  };
  // Rows with several blocks missing fix the order: with green and blue absent, green is the one
  // named.
  const Case cases[] = {
      {false, true, true, "redTable memoryblock is nil"},
      {true, false, true, "greenTable memoryblock is nil"},
      {true, true, false, "blueTable memoryblock is nil"},
      {false, true, false, "redTable memoryblock is nil"},
      {true, false, false, "greenTable memoryblock is nil"},
      {false, false, false, "redTable memoryblock is nil"},
  };
  Load();
  Value display = TargetObject();
  for (bool bytesMissing : {false, true}) {
    for (const Case& c : cases) {
      for (const char* method :
           {"SetDisplayTransferByTable", "SetDisplayTransferByByteTable", "GetDisplayTransferByTable"}) {
        SCOPED_TRACE(testing::Message()
                     << method << " " << c.message << (bytesMissing ? " (no bytes)" : " (nil)"));
        // A missing block is nil, or a MemoryBlock that has no bytes at all.
        auto block = [&](bool present) {
          // 16 bytes hold the 4 floats that the count of 4 asks for, so the blocks that are
          // present pass the size check and the missing one alone causes the refusal.
          return present        ? NewBlock(h(), 16)
                 : bytesMissing ? h().NewInstance("MemoryBlock")
                                : Value::AdoptObject(nullptr);
        };
        std::vector<Arg> args = {Value::Int(4), block(c.red), block(c.green), block(c.blue)};
        // 77 is a marker: it shows whether the method wrote to the variable before it gave up.
        Value samplecount = Value::Int(77);
        const bool get = std::string(method) == "GetDisplayTransferByTable";
        if (get) args.push_back(Arg::ByRef(samplecount));
        sim::ClearCalls();
        host::CallResult r = h().Call(display, method, std::move(args));
        ASSERT_TRUE(r.error.empty()) << r.error;
        // The result is checked as well as the exception, since script code that catches the
        // exception could otherwise read a 0 as success.
        EXPECT_EQ(r.value.AsInt(), -1) << "no call made, never Quartz's success";
        ASSERT_TRUE(r.exception.has_value());
        EXPECT_EQ(r.exception->className, "NilObjectException");
        EXPECT_EQ(r.exception->message, c.message);
        // A nil block is found before samplecount is touched; a block without bytes after.
        if (get) {
          EXPECT_EQ(samplecount.AsInt(), bytesMissing ? 0 : 77);
        }
        EXPECT_TRUE(sim::Calls().empty());
      }
    }
  }
}

// A host that cannot raise the exception (no object to raise, or no entry to raise it with):
// the table methods answer -1, "no call made", as they do after raising, and never 0, which
// reads as Quartz's success.
TEST_F(GammaTest, AMissingBlockThatCannotBeRaisedIsNoCallNotSuccess) {
  // Either entry is enough to stop the raise: one makes the exception object, the other raises it.
  for (const char* withdrawn : {"PluginNewInstance", "RuntimeRaiseException"}) {
    for (bool bytesMissing : {false, true}) {
      Load({}, {withdrawn});
      for (const char* method :
           {"SetDisplayTransferByTable", "SetDisplayTransferByByteTable", "GetDisplayTransferByTable"}) {
        SCOPED_TRACE(testing::Message() << method << " without " << withdrawn
                                        << (bytesMissing ? ", a block without bytes" : ", a nil block"));
        // Green alone is missing, between two good blocks, so the method has to get past red
        // before it refuses.
        Value green = bytesMissing ? h().NewInstance("MemoryBlock") : Value::AdoptObject(nullptr);
        if (bytesMissing) {
          // Without this check a failed creation would leave a nil block, and the case would
          // repeat the other one unnoticed.
          ASSERT_FALSE(green.IsNil()) << "MemoryBlock is the host's own class";
        }
        std::vector<Arg> args = {Value::Int(4), NewBlock(h(), 16), green, NewBlock(h(), 16)};
        Value samplecount = Value::Int(77);
        if (std::string(method) == "GetDisplayTransferByTable") args.push_back(Arg::ByRef(samplecount));
        sim::ClearCalls();
        host::CallResult r = h().Call(TargetObject(), method, std::move(args));
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_FALSE(r.exception.has_value());
        EXPECT_EQ(r.value.AsInt(), -1);
        EXPECT_TRUE(sim::Calls().empty());
      }
      CheckAndEndHost();
      SetUp();
    }
  }
}

// The blocks do hold 1024 bytes, but without the entry the plug-in cannot reach them, so it treats
// them like blocks without bytes and names red first.
TEST_F(GammaTest, WithoutTheBytesEntryEveryBlockIsMissing) {
  Load({}, {"memoryBlockGetPtr"});
  std::vector<Value> b = Blocks(1024);
  host::CallResult r =
      h().Call(TargetObject(), "SetDisplayTransferByTable", {Value::Int(256), b[0], b[1], b[2]});
  ASSERT_TRUE(r.exception.has_value());
  EXPECT_EQ(r.exception->message, "redTable memoryblock is nil");
}

TEST_F(GammaTest, FloatTablesRoundTripThroughTheWorld) {
  Load();
  std::vector<Value> in = Blocks(1024);
  // The exponents are 1, 1.5 and 2 for red, green and blue, so each channel has its own curve and
  // swapped tables would show.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) Floats(in[c])[i] = static_cast<float>(std::pow(i / 255.0, 1.0 + c * 0.5));
  Value display = TargetObject();
  sim::ClearCalls();
  EXPECT_EQ(Call(display, "SetDisplayTransferByTable", {Value::Int(256), in[0], in[1], in[2]}).AsInt(), 0);
  std::vector<sim::LogValue> args = OnlyCall("CGSetDisplayTransferByTable");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[1], sim::LogValue(uint64_t{256}));
  // Matching addresses show that Quartz reads the MemoryBlock directly, without a copy in between.
  EXPECT_EQ(args[2], sim::LogValue(static_cast<const void*>(BlockBytes(in[0])))) << "the block's own bytes";
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(Target().gammaTables[c], std::vector<float>(Floats(in[c]), Floats(in[c]) + 256)) << c;

  // Room for 2048 / 4 = 512 floats, twice what was set, so the count returned has to come from
  // Quartz and not from the capacity asked for.
  std::vector<Value> out = Blocks(2048);
  // A value that no call could return as a count, so leaving the variable alone would fail the
  // check for 256.
  Value samplecount = Value::Int(-5);
  EXPECT_EQ(Call(display, "GetDisplayTransferByTable",
                 {Value::Int(512), out[0], out[1], out[2], Arg::ByRef(samplecount)})
                .AsInt(),
            0);
  EXPECT_EQ(samplecount.AsInt(), 256);
  // Compares the first 1024 bytes, which are the 256 floats that were returned; the rest of each
  // output block is not looked at.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(std::memcmp(Floats(out[c]), Floats(in[c]), 1024), 0) << c;
}

TEST_F(GammaTest, ByteTablesReachTheWorld) {
  Load();
  std::vector<Value> in = Blocks(256);
  // Green runs downwards from 255 to 0 while red and blue run upwards, so a mix-up of green with a
  // neighbour is visible at both ends.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) BlockBytes(in[c])[i] = static_cast<unsigned char>(c == 1 ? 255 - i : i);
  EXPECT_EQ(
      Call(TargetObject(), "SetDisplayTransferByByteTable", {Value::Int(256), in[0], in[1], in[2]}).AsInt(),
      0);
  ASSERT_EQ(Target().gammaTables[1].size(), 256u);
  // A byte becomes its value divided by 255: 255 gives 1.0, 0 gives 0.0 and 51 gives 0.2.
  EXPECT_EQ(Target().gammaTables[0][255], 1.0f);
  EXPECT_EQ(Target().gammaTables[1][0], 1.0f);
  EXPECT_EQ(Target().gammaTables[1][255], 0.0f);
  EXPECT_EQ(Target().gammaTables[2][51], 51 / 255.0f);
}

TEST_F(GammaTest, QuartzErrorsComeBackAsTheyAre) {
  Load();
  std::vector<Value> b = Blocks(1024);
  // Starts at 9 so that the zero expected after the failure must have been written by the method.
  Value samplecount = Value::Int(9);
  sim::FailCall("CGGetDisplayTransferByTable", kCGErrorRangeCheck);
  EXPECT_EQ(Call(TargetObject(), "GetDisplayTransferByTable",
                 {Value::Int(256), b[0], b[1], b[2], Arg::ByRef(samplecount)})
                .AsInt(),
            kCGErrorRangeCheck);
  EXPECT_EQ(samplecount.AsInt(), 0) << "zeroed before Quartz was asked";
  // Quartz's own refusal: a formula outside its ranges (here an inverted green channel).
  const std::array<float, 9> before = Target().gammaFormula;
  // Green's minimum of 0.9 lies above its maximum of 0.1. The plug-in passes it on, and the error
  // that comes back is Quartz's, not the plug-in's -1.
  const double inverted[9] = {0, 1, 1, 0.9, 0.1, 1, 0, 1, 1};
  EXPECT_EQ(Call(TargetObject(), "SetDisplayTransferFormula", {Formula(inverted)}).AsInt(),
            kCGErrorRangeCheck);
  EXPECT_EQ(Target().gammaFormula, before);
}

// Tables longer or shorter than the hardware's are Quartz's to resample: the plug-in hands
// the count on, and Quartz takes it.
TEST_F(GammaTest, TablesOfAnyLengthAreTaken) {
  Load();
  // Makes the simulated hardware table 128 entries long, so none of the counts below matches it:
  // two are longer and one is shorter.
  Target().gammaCapacity = 128;
  for (int32_t count : {256, 2, 129}) {
    SCOPED_TRACE(count);
    std::vector<Value> b = Blocks(4 * count);
    // A straight ramp from 0 to 1 at any length, so resampling must give the same line each time.
    // The smallest count, 2, gives just the entries 0 and 1 and still divides by 1, not 0.
    for (int i = 0; i < count; ++i) Floats(b[1])[i] = static_cast<float>(i) / (count - 1);
    EXPECT_EQ(
        Call(TargetObject(), "SetDisplayTransferByTable", {Value::Int(count), b[0], b[1], b[2]}).AsInt(), 0);
    ASSERT_EQ(Target().gammaTables[1].size(), 128u);
    // Entry 64 of 128 lies 64/127 of the way along the ramp. The interpolated entry is compared
    // with a tolerance for rounding, while the last one must be exactly 1.
    EXPECT_FLOAT_EQ(Target().gammaTables[1][64], 64 / 127.0f);
    EXPECT_EQ(Target().gammaTables[1][127], 1.0f);
  }
}

// A count the blocks cannot hold is refused with -1 ("no call made"): Quartz never sees it.
TEST_F(GammaTest, CountsTheBlocksCannotHoldAreRefusedBeforeQuartz) {
  // One call with its block sizes, and whether the count fits. A refused row expects -1, an empty
  // call log and, for the get method, a samplecount of 0.
  struct Case {
    const char* method;
    int32_t count;
    int32_t red, green, blue;  // block sizes in bytes
    bool reachesQuartz;
  };
  // A float table needs 4 bytes per sample: 256 fit exactly in 1024, while 257 need 1028. One byte
  // too few in a single channel is enough to refuse the call. Byte tables need 1 byte per sample.
  // A count of 0 fits even blocks of size 0, which here count as present, not missing.
  const Case cases[] = {
      {"SetDisplayTransferByTable", 256, 1024, 1024, 1024, true},
      {"SetDisplayTransferByTable", 257, 1024, 1024, 1024, false},
      {"SetDisplayTransferByTable", 256, 1024, 1023, 1024, false},
      {"SetDisplayTransferByTable", 256, 1024, 1024, 1020, false},
      {"SetDisplayTransferByTable", -1, 1024, 1024, 1024, false},
      {"SetDisplayTransferByTable", INT_MIN, 1024, 1024, 1024, false},
      {"SetDisplayTransferByTable", INT_MAX, 1024, 1024, 1024, false},
      {"SetDisplayTransferByTable", 0x40000001, 4, 4, 4, false},  // 4 x count wraps to 4 in 32 bits
      {"SetDisplayTransferByTable", 0, 0, 0, 0, true},
      {"SetDisplayTransferByByteTable", 256, 256, 256, 256, true},
      {"SetDisplayTransferByByteTable", 257, 256, 256, 256, false},
      {"SetDisplayTransferByByteTable", 256, 256, 256, 255, false},
      {"SetDisplayTransferByByteTable", -256, 256, 256, 256, false},
      {"GetDisplayTransferByTable", 256, 1024, 1024, 1024, true},
      {"GetDisplayTransferByTable", 300, 1024, 1024, 1024, false},
      {"GetDisplayTransferByTable", 256, 1023, 1024, 1024, false},
      {"GetDisplayTransferByTable", -1, 1024, 1024, 1024, false},
  };
  Load();
  Value display = TargetObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << "(" << c.count << ") " << c.red << "/" << c.green << "/"
                                    << c.blue);
    std::vector<Arg> args = {Value::Int(c.count), NewBlock(h(), c.red), NewBlock(h(), c.green),
                             NewBlock(h(), c.blue)};
    // The marker 55 must become 0 when a get is refused for its count, unlike with a nil block,
    // where the variable keeps its value.
    Value samplecount = Value::Int(55);
    const bool get = std::string(c.method) == "GetDisplayTransferByTable";
    if (get) args.push_back(Arg::ByRef(samplecount));
    sim::ClearCalls();
    host::CallResult r = h().Call(display, c.method, std::move(args));
    ASSERT_TRUE(r.ok()) << r.error;
    // The method's name selects the Quartz function expected in the log.
    const std::string quartz = get ? "CGGetDisplayTransferByTable"
                               : std::string(c.method) == "SetDisplayTransferByTable"
                                   ? "CGSetDisplayTransferByTable"
                                   : "CGSetDisplayTransferByByteTable";
    if (c.reachesQuartz) {
      // Argument 1 is the sample count. It is widened as an unsigned number, the form in which the
      // log holds it.
      EXPECT_EQ(OnlyCall(quartz.c_str()).at(1), sim::LogValue(uint64_t(static_cast<uint32_t>(c.count))));
    } else {
      EXPECT_EQ(r.value.AsInt(), -1);
      EXPECT_TRUE(sim::Calls().empty());
      if (get) {
        EXPECT_EQ(samplecount.AsInt(), 0);
      }
    }
  }
}

// Without the size entry no block is known to hold anything: only a count of 0 passes.
TEST_F(GammaTest, WithoutTheSizeEntryOnlyAnEmptyTablePasses) {
  // The bytes can still be reached, so the blocks are not missing and nothing is raised. Their
  // size is unknown, so a single sample, which needs 4 bytes, is refused although each block holds
  // 1024.
  Load({}, {"memoryBlockGetSize"});
  std::vector<Value> b = Blocks(1024);
  sim::ClearCalls();
  EXPECT_EQ(Call(TargetObject(), "SetDisplayTransferByTable", {Value::Int(1), b[0], b[1], b[2]}).AsInt(), -1);
  EXPECT_TRUE(sim::Calls().empty());
  // The log is not cleared again: the refused call left nothing in it, so the one entry counted
  // next belongs to this call.
  Call(TargetObject(), "SetDisplayTransferByTable", {Value::Int(0), b[0], b[1], b[2]});
  EXPECT_EQ(sim::CallsTo("CGSetDisplayTransferByTable").size(), 1u);
}

// Changes one display by formula and another by table, then restores with one shared call that
// names no display, so both must return to their ColorSync state.
TEST_F(GammaTest, RestoreColorSyncSettingsUndoesFormulaAndTables) {
  Load();
  const std::array<float, 9> profile = Target().colorSyncFormula;
  const double values[9] = {0.5, 0.6, 3, 0.5, 0.6, 3, 0.5, 0.6, 3};
  Call(TargetObject(), "SetDisplayTransferFormula", {Formula(values)});
  // 8 bytes hold the two floats per channel that the count of 2 asks for.
  std::vector<Value> b = Blocks(8);
  Call(DisplayObject(h(), sim::GetWorld().displays.at(0).id), "SetDisplayTransferByTable",
       {Value::Int(2), b[0], b[1], b[2]});
  // Both changes must have taken effect first, or the checks after the restore would pass without
  // anything having been undone.
  ASSERT_NE(Target().gammaFormula, profile);
  ASSERT_FALSE(sim::GetWorld().displays.at(0).gammaTables[0].empty());

  Shared("RestoreColorSyncSettings");
  EXPECT_EQ(Target().gammaFormula, profile);
  // An empty table means that the display no longer uses tables set by a caller.
  EXPECT_TRUE(sim::GetWorld().displays.at(0).gammaTables[0].empty());
  EXPECT_EQ(sim::CallsTo("CGDisplayRestoreColorSyncSettings").size(), 1u);
}

}  // namespace
}  // namespace qvj::test
