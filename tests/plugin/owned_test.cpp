// The owner types: every reference an owner holds is given up exactly once, on its way out,
// unless it was handed on. The fixture's leak and lock checks at the end of each test are
// part of every case here. Hosts without a lock or unlock entry are reached through the
// bundle, whose entry cache starts empty with each load (see the value bridge tests).
#include "plugin/owned.h"

#include <utility>

#include "plugin/host.h"
#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using host::Value;

CFStringRef NewString() { return CFStringCreateWithCString(nullptr, "owned", kCFStringEncodingUTF8); }

TEST(CFRefTest, TheCreateRuleAdoptsAndTheGetRuleRetains) {
  const long live = sim::LiveObjects();
  CFStringRef string = NewString();
  ASSERT_EQ(CFGetRetainCount(string), 1);
  {
    CFRef<CFStringRef> borrowed = CFRef<CFStringRef>::Retain(string);
    EXPECT_EQ(borrowed.Get(), string);
    EXPECT_EQ(CFGetRetainCount(string), 2);
  }
  EXPECT_EQ(CFGetRetainCount(string), 1);
  { CFRef<CFStringRef> made = CFRef<CFStringRef>::Adopt(string); }
  EXPECT_EQ(sim::LiveObjects(), live);
  EXPECT_FALSE(CFRef<CFStringRef>::Retain(nullptr));
  EXPECT_FALSE(CFRef<CFStringRef>::Adopt(nullptr));
}

TEST(CFRefTest, AMoveHandsTheReferenceOnAndTakeHandsItAway) {
  const long live = sim::LiveObjects();
  CFStringRef first = NewString();
  CFStringRef second = NewString();
  {
    CFRef<CFStringRef> a = CFRef<CFStringRef>::Adopt(first);
    CFRef<CFStringRef> b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), first);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    CFRef<CFStringRef> c = CFRef<CFStringRef>::Adopt(second);
    c = std::move(b);  // gives up `second`, takes `first`
    EXPECT_EQ(sim::LiveObjects(), live + 1);
    EXPECT_EQ(c.Get(), first);
    c = std::move(c);
    EXPECT_EQ(c.Get(), first);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    CFStringRef handed = c.Take();
    EXPECT_FALSE(c);
    EXPECT_EQ(handed, first);
  }
  EXPECT_EQ(CFGetRetainCount(first), 1) << "a reference taken is the caller's";
  CFRelease(first);
  EXPECT_EQ(sim::LiveObjects(), live);
}

class HostRefTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    NewHost();
    gResolver = &host::Host::Resolve;
  }
};

TEST_F(HostRefTest, AnAdoptedReferenceIsGivenUpOrHandedOn) {
  const long objects = h().Live().objects;
  {
    HostObject made = HostObject::Adopt(entry::PluginNewInstance("Dictionary"));
    ASSERT_TRUE(made);
    EXPECT_EQ(h().Live().objects, objects + 1);
  }
  EXPECT_EQ(h().Live().objects, objects);

  HostObject made = HostObject::Adopt(entry::PluginNewInstance("Dictionary"));
  HostObject moved = std::move(made);
  EXPECT_FALSE(made);
  Value kept = Value::AdoptObject(moved.Take());
  EXPECT_FALSE(moved);
  EXPECT_EQ(h().Live().objects, objects + 1) << "the handed-on reference is the test's now";
  kept = Value();
  EXPECT_EQ(h().Live().objects, objects);
}

}  // namespace
}  // namespace qvj::test
