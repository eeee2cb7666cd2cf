// Events as a plug-in raises them: handlers found by token, called as (instance, args...),
// and freed once let go of.
#include <gtest/gtest.h>
#include <host/host.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace host_test;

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
