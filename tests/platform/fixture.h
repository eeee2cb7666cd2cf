// Every platform test starts from the default world, with the call log kept, and ends
// without leaked CF objects.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <gtest/gtest.h>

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
