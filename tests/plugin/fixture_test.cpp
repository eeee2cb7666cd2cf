// The shared fixture's own check: whatever a test leaves behind is reported, once, and the
// check of one host does not report again what the check of an earlier one reported.
#include <gtest/gtest-spi.h>

#include "plugin_fixture.h"

namespace qvj::test {
namespace {

using FixtureTest = PluginTest;

TEST_F(FixtureTest, EachLeakIsReportedOnce) {
  Load();
  h().NewInstance("Date").Detach();  // a host object nobody lets go of
  EXPECT_NONFATAL_FAILURE(CheckAndEndHost(), "host objects leaked");

  Load();
  {
    auto copy = reinterpret_cast<PluginGetStringDataProc>(host::Host::Resolve("PluginGetStringData"));
    host::Value text = host::Value::Str("copied");
    REALstringData data{};
    ASSERT_TRUE(copy(text.string(), kCFStringEncodingUTF8, &data));  // a copy never disposed of
  }
  EXPECT_NONFATAL_FAILURE(CheckAndEndHost(), "string data copies not disposed of");

  Load();
  CFStringRef kept = CFStringCreateWithCString(nullptr, "kept", kCFStringEncodingUTF8);
  EXPECT_NONFATAL_FAILURE(CheckAndEndHost(), "CoreFoundation objects leaked");
  CFRelease(kept);
  Rebaseline();
  // The end of the test checks once more, and finds nothing left to report.
}

}  // namespace
}  // namespace qvj::test
