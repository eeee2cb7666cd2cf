// Every platform test starts from the default world, with the call log kept, and ends
// without leaked CF objects.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/sim.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    sim::RecordCalls(true);
    baseline_ = sim::LiveObjects();
  }
  void TearDown() override {
    EXPECT_EQ(sim::LiveObjects(), baseline_) << "CoreFoundation objects leaked";
    sim::Reset();
  }
  long baseline_ = 0;
};

// A CFString's UTF-16 units.
inline std::u16string CharsOf(CFStringRef s) {
  std::u16string chars(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(chars.data()));
  return chars;
}
