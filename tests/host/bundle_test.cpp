// Loading bundles: a fresh copy of the executable each time, and the sibling classes.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <host/host.h>
#include <sim/sim.h>

#include <filesystem>

namespace {

using host::Host;
using host::Value;

// QVJ_BUNDLE_DIR is a string literal supplied by the build, so the tests depend on the bundle
// having been built there.
const std::string kSiblings = std::string(QVJ_BUNDLE_DIR) + "/CGSiblings.bundle";

TEST(Bundles, EachLoadIsAFreshCopy) {
  Host h;
  std::string error;
  ASSERT_TRUE(h.LoadBundle(kSiblings, &error)) << error;
  // The record is the class definition inside the loaded executable's own memory, so its address
  // tells one loaded copy from another.
  const void* first = h.FindClass("CGRectQVJ")->record;
  ASSERT_TRUE(h.LoadBundle(kSiblings, &error)) << error;
  const void* second = h.FindClass("CGRectQVJ")->record;
  EXPECT_NE(first, second);  // the second copy has records of its own

  Host other;  // a later host's load is fresh too, and still works
  ASSERT_TRUE(other.LoadBundle(kSiblings, &error)) << error;
  EXPECT_TRUE(other.New("CGPointQVJ").ok());
}

TEST(Bundles, MissingBundleIsAnError) {
  Host h;
  std::string error;
  EXPECT_FALSE(h.LoadBundle("/nonexistent/Nothing.bundle", &error));
  EXPECT_NE(error.find("Nothing.bundle"), std::string::npos);
}

TEST(Siblings, EveryClassAndItsLayout) {
  Host h;
  ASSERT_TRUE(h.LoadBundle(kSiblings));
  size_t siblings = 0;
  // The host's built-in classes are left out, so adding one to the host does not upset the count.
  for (const host::ClassInfo* c : h.Classes()) siblings += c->builtin ? 0 : 1;
  EXPECT_EQ(siblings, 42u);  // beside the host's own classes, however many it has
  for (const host::ClassInfo* c : h.Classes()) {
    if (c->builtin) continue;
    EXPECT_EQ(c->dataSize % 16, 0u) << c->name;
    // 24 is where the data starts when no superclass has put data before it.
    EXPECT_EQ(c->dataOffset, 24u) << c->name;
  }

  Value rect =
      h.New("CGRectQVJ", {Value::Double(1), Value::Double(2), Value::Double(3), Value::Double(4)}).value;
  const double* fields = reinterpret_cast<const double*>(Host::InstanceData(rect.object()));
  // Gives each field its own decimal place: 1 + 20 + 300 + 4000 = 4321. Two fields swapped would
  // give another sum.
  EXPECT_EQ(fields[0] + fields[1] * 10 + fields[2] * 100 + fields[3] * 1000, 4321.0);
  EXPECT_TRUE(h.Set(rect, "Height", Value::Double(0.5)).ok());
  // fields points into the live instance, so the write made by Set shows here without fetching it
  // again.
  EXPECT_EQ(fields[3], 0.5);
  EXPECT_EQ(h.Get(rect, "Width").value.AsDouble(), 3.0);
  Value point = h.New("CGPointQVJ", {Value::Double(-1), Value::Double(7)}).value;
  EXPECT_EQ(h.Get(point, "Y").value.AsDouble(), 7.0);
  Value size = h.New("CGSizeQVJ").value;
  EXPECT_EQ(h.Get(size, "Height").value.AsDouble(), 0.0);
}

TEST(Siblings, WrappersAreTaggedAndReleaseTheirReference) {
  Host h;
  ASSERT_TRUE(h.LoadBundle(kSiblings));
  // Taken after the load, so that objects made while loading do not count as leaks.
  long baseline = sim::LiveObjects();
  for (const char* name : {"CFObjectQVJ", "CGColorSpaceQVJ", "CFErrorQVJ", "CTRunQVJ"}) {
    SCOPED_TRACE(name);
    Value w = h.NewInstance(name);
    ASSERT_FALSE(w.IsNil());
    unsigned char* data = Host::InstanceData(w.object());
    // The wrapper's data holds its reference at byte 0 and the tag at byte 8.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(data + 8), 0x52424346u);
    *reinterpret_cast<CFStringRef*>(data) =
        CFStringCreateWithCString(nullptr, "held", kCFStringEncodingASCII);
    // The string planted in the wrapper is the one extra object. w dies at the end of the loop
    // body and must release it, or the next class would start above the baseline.
    EXPECT_EQ(sim::LiveObjects(), baseline + 1);
  }
  EXPECT_EQ(sim::LiveObjects(), baseline);
  Value keychain = h.NewInstance("KeychainQVJ");
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(Host::InstanceData(keychain.object()) + 8), 0u);  // no tag
  *reinterpret_cast<CFStringRef*>(Host::InstanceData(keychain.object())) =
      CFStringCreateWithCString(nullptr, "held", kCFStringEncodingASCII);
  // Dropping the last handle destroys the instance, which must release the planted string though
  // this class carries no tag.
  keychain = Value();
  EXPECT_EQ(sim::LiveObjects(), baseline);
  Value image = h.NewInstance("CGImageQVJ");
  EXPECT_EQ(h.Get(image, "Width").value.AsInt(), 0);  // no image yet: nothing to ask
  EXPECT_TRUE(h.Faults().empty());
}

}  // namespace
