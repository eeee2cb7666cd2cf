// Listing displays and the related-display methods, through the host.
#include <ApplicationServices/ApplicationServices.h>

#include <cstring>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

// Drives the plug-in's display-listing methods from script level inside a simulated host, over a
// simulated Quartz. A test puts up a world of displays where the default will not do, loads the
// plug-in, calls a shared method, and compares the handles in the returned array with what the
// world holds or what Quartz answers when asked directly. The log of simulated calls shows which
// arguments reached Quartz, so tests that count calls take care over what else was logged.
// Failures are injected either in Quartz or by withholding a host function, which separates an
// empty array from nil.
class DisplayListTest : public PluginTest {};

// Gives the IDs in the world's own order, cut off after `limit` entries: a world of 33 with limit
// 32 drops only the last display, and an empty world gives an empty vector.
std::vector<uint32_t> WorldIDs(const sim::World& world, size_t limit) {
  std::vector<uint32_t> ids;
  for (const sim::Display& d : world.displays) {
    if (ids.size() < limit) ids.push_back(d.id);
  }
  return ids;
}

TEST_F(DisplayListTest, OnlineListFollowsQuartzUpToThirtyTwo) {
  // No displays, an ordinary pair, and one more than the 32 the list can carry. For 33 the
  // expected list is the first 32 IDs.
  for (int count : {0, 2, 33}) {
    SCOPED_TRACE(count);
    sim::SetWorld(sim::MakeWorld(count));
    Load();
    Value list = Shared("GetOnlineDisplayList");
    ASSERT_FALSE(list.IsNil());
    EXPECT_EQ(Handles(list), WorldIDs(sim::GetWorld(), 32));
    // The array has to be released before the host is checked and ended; left to its scope, `list`
    // would be destroyed only after CheckAndEndHost had run.
    list = Value();
    CheckAndEndHost();
  }
}

TEST_F(DisplayListTest, ActiveListMatchesQuartzOrder) {
  Load();
  Value list = Shared("GetActiveDisplayList");
  // The log is copied before the test makes its own CGGetActiveDisplayList call below. Direct
  // calls are logged as well, so a later copy would hold two entries.
  std::vector<sim::Call> calls = sim::CallsTo("CGGetActiveDisplayList");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], sim::LogValue(uint64_t{32})) << "capacity";

  // Ask Quartz directly for what it lists and compare element by element.
  CGDirectDisplayID ids[32];
  CGDisplayCount count = 0;
  ASSERT_EQ(CGGetActiveDisplayList(32, ids, &count), kCGErrorSuccess);
  // With a single display the comparison could not tell one order from another.
  ASSERT_GT(count, 1u);
  EXPECT_EQ(Handles(list), std::vector<uint32_t>(ids, ids + count));
}

TEST_F(DisplayListTest, EveryListIsEmptyNotNilWhenQuartzFails) {
  Load();
  // Each method is paired with arguments of the right number and type, so that the call gets as
  // far as its Quartz function and the failure set below is what it meets.
  const std::vector<std::pair<std::string, std::vector<Arg>>> calls = {
      {"GetActiveDisplayList", {}},
      {"GetOnlineDisplayList", {}},
      {"GetDisplaysWithPoint", {Value::Double(1), Value::Double(1)}},
      {"GetDisplaysWithRect", {Value::Double(0), Value::Double(0), Value::Double(10), Value::Double(10)}},
      {"GetDisplaysWithOpenGLDisplayMask", {Value::Int(-1)}},
  };
  for (const char* fn : {"CGGetActiveDisplayList", "CGGetOnlineDisplayList", "CGGetDisplaysWithPoint",
                         "CGGetDisplaysWithRect", "CGGetDisplaysWithOpenGLDisplayMask"}) {
    sim::FailCall(fn, kCGErrorFailure);
  }
  for (const auto& [method, args] : calls) {
    SCOPED_TRACE(method);
    Value list = Shared(method, args);
    // Script code can take the bound of an empty array but not of nil, so the two results are told
    // apart: an upper bound of -1 means an array with no elements.
    ASSERT_FALSE(list.IsNil());
    EXPECT_EQ(h().UBound(list), -1);
  }
}

TEST_F(DisplayListTest, PointOutsideEveryDisplayGivesEmptyArray) {
  Load();
  // No Quartz call is made to fail here. A point that lies on no display has to look the same to
  // script code as a failed look-up: an array, with no elements.
  Value list = Shared("GetDisplaysWithPoint", {Value::Double(-100000), Value::Double(-100000)});
  ASSERT_FALSE(list.IsNil());
  EXPECT_EQ(h().UBound(list), -1);
}

TEST_F(DisplayListTest, PointsAndRectanglesReachQuartzAsNearestFloats) {
  Load();
  Shared("GetDisplaysWithPoint", {Value::Double(0.1), Value::Double(0.1)});
  // The four values cover different roundings: 0.1 has no exact float, 2.5 has one, 1e-50 is
  // smaller than the smallest float, and -3.3 is a negative height.
  Shared("GetDisplaysWithRect",
         {Value::Double(0.1), Value::Double(2.5), Value::Double(1e-50), Value::Double(-3.3)});
  std::vector<sim::Call> point = sim::CallsTo("CGGetDisplaysWithPoint");
  std::vector<sim::Call> rect = sim::CallsTo("CGGetDisplaysWithRect");
  ASSERT_EQ(point.size(), 1u);
  ASSERT_EQ(rect.size(), 1u);
  // The expected values are floats, so a logged double 0.1, which differs from 0.1f, would not
  // match.
  EXPECT_EQ(point[0].args[0], sim::LogValue(0.1f));
  EXPECT_EQ(point[0].args[1], sim::LogValue(0.1f));
  EXPECT_EQ(rect[0].args[0], sim::LogValue(0.1f));
  EXPECT_EQ(rect[0].args[1], sim::LogValue(2.5f));
  // 1e-50 underflows to zero when it is narrowed.
  EXPECT_EQ(rect[0].args[2], sim::LogValue(0.0f));
  // The negative height arrives with its sign; the rectangle is not normalised on the way.
  EXPECT_EQ(rect[0].args[3], sim::LogValue(-3.3f));
}

TEST_F(DisplayListTest, NilPointAndRectangleAskAtTheOrigin) {
  Load();
  Value atOrigin = Shared("GetDisplaysWithPoint", {Value::Double(0), Value::Double(0)});
  // Drops the call made with explicit zeros, so that the log below holds only the one made for the
  // nil point.
  sim::ClearCalls();
  // One argument selects the form that takes a point object, here nil; the call above passes two
  // coordinates.
  Value nilPoint = Shared("GetDisplaysWithPoint", {Value::AdoptObject(nullptr)});
  std::vector<sim::Call> point = sim::CallsTo("CGGetDisplaysWithPoint");
  ASSERT_EQ(point.size(), 1u);
  EXPECT_EQ(point[0].args[0], sim::LogValue(0.0f));
  EXPECT_EQ(point[0].args[1], sim::LogValue(0.0f));
  Shared("GetDisplaysWithRect", {Value::AdoptObject(nullptr)});
  EXPECT_EQ(Handles(nilPoint), Handles(atOrigin));
  // Two empty lists would also be equal, so the origin must really lie on a display for the
  // comparison to mean anything.
  EXPECT_FALSE(Handles(atOrigin).empty());
  std::vector<sim::Call> rect = sim::CallsTo("CGGetDisplaysWithRect");
  ASSERT_EQ(rect.size(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[0].args[i], sim::LogValue(0.0f)) << i;
}

// A sibling point or rectangle is read from its doubles, narrowed to floats.
TEST_F(DisplayListTest, SiblingPointAndRectangleAreRead) {
  Load();
  // The second display is used because a point wrongly read as (0, 0) would then give a different
  // answer.
  const sim::Display& second = sim::GetWorld().displays.at(1);
  Value point = h().NewInstance("CGPointQVJ");
  ASSERT_FALSE(point.IsNil());
  // The fractions would expose coordinates cut down to whole numbers on their way to Quartz.
  double xy[2] = {second.x + 1.1, second.y + 1.9};
  // The point's instance data begins with x and y as two doubles, 16 bytes in all, and the test
  // fills them in directly.
  std::memcpy(host::Host::InstanceData(point.object()), xy, sizeof xy);
  Value list = Shared("GetDisplaysWithPoint", {point});
  CGDirectDisplayID ids[32];
  CGDisplayCount count = 0;
  CGGetDisplaysWithPoint(CGPointMake(static_cast<CGFloat>(xy[0]), static_cast<CGFloat>(xy[1])), 32, ids,
                         &count);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(Handles(list), std::vector<uint32_t>(ids, ids + count));
  EXPECT_EQ(Handles(list)[0], second.id);
  std::vector<sim::Call> call = sim::CallsTo("CGGetDisplaysWithPoint");
  // The first entry is the plug-in's call and the second is the test's own, made above to get the
  // expected IDs. Only the first is examined.
  ASSERT_EQ(call.size(), 2u);
  EXPECT_EQ(call.at(0).args[0], sim::LogValue(static_cast<float>(xy[0])));
  EXPECT_EQ(call.at(0).args[1], sim::LogValue(static_cast<float>(xy[1])));

  Value rect = h().NewInstance("CGRectQVJ");
  // Four doubles in the order x, y, width, height. All of them are exact as floats, so narrowing
  // changes no value.
  double r[4] = {0.5, 0.25, 1e6, 1e6};
  std::memcpy(host::Host::InstanceData(rect.object()), r, sizeof r);
  Shared("GetDisplaysWithRect", {rect});
  std::vector<sim::Call> rc = sim::CallsTo("CGGetDisplaysWithRect");
  ASSERT_EQ(rc.size(), 1u);
  EXPECT_EQ(rc[0].args[0], sim::LogValue(0.5f));
  EXPECT_EQ(rc[0].args[1], sim::LogValue(0.25f));
  EXPECT_EQ(rc[0].args[2], sim::LogValue(1e6f));
  EXPECT_EQ(rc[0].args[3], sim::LogValue(1e6f));
}

TEST_F(DisplayListTest, OpenGLMaskPassesItsThirtyTwoBits) {
  Load();
  const sim::Display& first = sim::GetWorld().displays.at(0);
  // The mask is unsigned but the script method takes a signed Integer. The cast keeps the bits, so
  // a mask with the top bit set would travel as a negative number.
  Value list =
      Shared("GetDisplaysWithOpenGLDisplayMask", {Value::Int(static_cast<int32_t>(first.openGLMask))});
  EXPECT_EQ(Handles(list), std::vector<uint32_t>{first.id});
  Shared("GetDisplaysWithOpenGLDisplayMask", {Value::Int(-1)});
  std::vector<sim::Call> calls = sim::CallsTo("CGGetDisplaysWithOpenGLDisplayMask");
  ASSERT_EQ(calls.size(), 2u);
  // -1 has to arrive as 32 set bits. Sign extension to 64 bits would have been logged as
  // 0xFFFFFFFFFFFFFFFF instead.
  EXPECT_EQ(calls[1].args[0], sim::LogValue(uint64_t{0xFFFFFFFF}));
}

TEST_F(DisplayListTest, MainPrimaryAndMirrors) {
  Load();
  Value main = Shared("MainDisplay");
  EXPECT_EQ(Handle(main), CGMainDisplayID());

  // The unmirrored main display mirrors nothing: an object with Handle 0, not nil.
  Value mirrors = Call(main, "MirrorsDisplay");
  ASSERT_FALSE(mirrors.IsNil());
  EXPECT_EQ(Handle(mirrors), 0);
  // A display that mirrors nothing is its own primary display.
  EXPECT_EQ(Handle(Call(main, "PrimaryDisplay")), CGMainDisplayID());

  // Two calls make two distinct objects for one display.
  Value again = Shared("MainDisplay");
  EXPECT_NE(again.object(), main.object());
  EXPECT_EQ(Handle(again), Handle(main));

  // Only displays that mirror another are looked at. Each gets a fresh object with the ID written
  // into the first four bytes of its instance data, and Quartz itself supplies the expected
  // answers.
  for (const sim::Display& d : sim::GetWorld().displays) {
    if (d.mirrorOf == 0) continue;
    SCOPED_TRACE(d.id);
    Value display = h().NewInstance("CGDisplayQVJ");
    *reinterpret_cast<uint32_t*>(host::Host::InstanceData(display.object())) = d.id;
    EXPECT_EQ(Handle(Call(display, "MirrorsDisplay")), CGDisplayMirrorsDisplay(d.id));
    EXPECT_EQ(Handle(Call(display, "PrimaryDisplay")), CGDisplayPrimaryDisplay(d.id));
  }
}

// The display class is console-safe, as the other classes with methods are; its methods,
// shared methods included, carry no flags.
TEST_F(DisplayListTest, ClassAndMethodFlags) {
  Load();
  const host::ClassInfo* info = h().FindClass("CGDisplayQVJ");
  ASSERT_NE(info, nullptr);
  ExpectHandleClass(*info);
  // The totals are exact, so adding or removing a method, shared method or constant means changing
  // the number here too.
  EXPECT_EQ(info->methods.size(), 58u);  // 56, then UUID and AllDisplayModes(includeDuplicateLowResolution)
  for (const host::MethodInfo& m : info->methods) EXPECT_EQ(m.flags, 0u) << m.declaration;
  EXPECT_EQ(info->sharedMethods.size(), 15u);  // 14, then DisplayWithUUID
  for (const host::MethodInfo& m : info->sharedMethods) EXPECT_EQ(m.flags, 0u) << m.declaration;
  EXPECT_EQ(info->constants.size(), 17u);
  EXPECT_TRUE(info->events.empty());
}

TEST_F(DisplayListTest, HandleIsReadOnly) {
  Load();
  Value main = Shared("MainDisplay");
  // The assignment must be reported as an error, and the handle read back must be unchanged by the
  // 7.
  EXPECT_FALSE(h().Set(main, "Handle", Value::Int(7)).ok());
  EXPECT_EQ(Handle(main), CGMainDisplayID());
}

TEST_F(DisplayListTest, WithoutNewInstanceListsAreEmptyAndMainIsNil) {
  // The second argument names host functions this host does not offer. The array can still be
  // made, but no display object can, so a list comes back empty while MainDisplay has nothing to
  // return but nil.
  Load({}, {"PluginNewInstance"});
  Value list = Shared("GetOnlineDisplayList");
  ASSERT_FALSE(list.IsNil());
  EXPECT_EQ(h().UBound(list), -1);
  EXPECT_TRUE(Shared("MainDisplay").IsNil());
}

TEST_F(DisplayListTest, WithoutArrayCreationListsAreNil) {
  // Here the array itself cannot be made, so the result is nil, unlike a Quartz failure, which
  // gives an empty array.
  Load({}, {"RuntimeArrayCreateSingleDimBoundedArray"});
  EXPECT_TRUE(Shared("GetOnlineDisplayList").IsNil());
  EXPECT_TRUE(Shared("GetDisplaysWithPoint", {Value::Double(0), Value::Double(0)}).IsNil());
}

// Without an insert procedure the objects are made and given up again: nothing leaks.
TEST_F(DisplayListTest, WithoutInsertProcedureTheArrayStaysEmpty) {
  Load({}, {"RuntimeArrayDirectGetInsertProc"});
  Value list = Shared("GetOnlineDisplayList");
  ASSERT_FALSE(list.IsNil());
  EXPECT_EQ(h().UBound(list), -1);
}

// Quartz counts every display that matches, even more than the 32 the plug-in's buffer holds;
// the plug-in lists the 32 it was given, in Quartz's order, and reads no further. Forty in a
// row, and forty in one software mirror set, which share every point.
TEST_F(DisplayListTest, FortyMatchingDisplaysGiveTheFirstThirtyTwo) {
  sim::World row = sim::MakeWorld(40);
  sim::World mirrored = sim::MakeWorld(40);
  // Every display moves to the same left edge and all but display 1 become mirrors of it, so one
  // point or a small rectangle matches all forty.
  for (sim::Display& d : mirrored.displays) {
    d.x = 0;
    if (d.id != 1) d.mirrorOf = 1;  // software mirrors: all drawn, all active
  }
  struct Case {
    const char* world;
    const sim::World* displays;
    const char* method;
    std::vector<Arg> args;
  };
  // In the row, the rectangle is 40 * 1024 = 40960 wide and one high, so it runs along the whole
  // row. In the mirror set a single point, or a 5 by 5 rectangle, is enough.
  const Case cases[] = {
      {"row", &row, "GetActiveDisplayList", {}},
      {"row", &row, "GetOnlineDisplayList", {}},
      {"row",
       &row,
       "GetDisplaysWithRect",
       {Value::Double(0), Value::Double(0), Value::Double(40 * 1024), Value::Double(1)}},
      {"mirror set", &mirrored, "GetDisplaysWithPoint", {Value::Double(10), Value::Double(10)}},
      {"mirror set",
       &mirrored,
       "GetDisplaysWithRect",
       {Value::Double(0), Value::Double(0), Value::Double(5), Value::Double(5)}},
      {"mirror set", &mirrored, "GetActiveDisplayList", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.world) + ": " + c.method);
    sim::SetWorld(*c.displays);
    Load();
    uint32_t matching = 0;
    // A capacity of 0 with no buffer asks Quartz for the count alone.
    ASSERT_EQ(CGGetActiveDisplayList(0, nullptr, &matching), kCGErrorSuccess);
    // This is what gives the case its point: a method that trusted the reported count would read 8
    // entries past its buffer of 32.
    ASSERT_EQ(matching, 40u) << "Quartz reports more than the buffer holds";
    Value list = Shared(c.method, c.args);
    EXPECT_EQ(Handles(list), WorldIDs(sim::GetWorld(), 32));
    list = Value();
    CheckAndEndHost();
  }
}

}  // namespace
}  // namespace qvj::test
