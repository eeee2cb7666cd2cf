// The check every host test ends with: the host's handles, string locks and string data
// copies back where they were, and no faults.
#pragma once

#include <gtest/gtest.h>
#include <host/host.h>

#include <string>

namespace qvj::test {

// Each count of `h` back at `baseline`, each reported once under its own name, and every
// fault the host saw reported.
inline void ExpectBalanced(const host::Host& h, const host::Counts& baseline) {
  static_assert(sizeof(host::Counts) == 4 * sizeof(long), "a new count needs its own check here");
  const host::Counts now = h.Live();
  EXPECT_EQ(now.objects, baseline.objects) << "host objects leaked or over-released";
  EXPECT_EQ(now.strings, baseline.strings) << "host strings leaked or over-released";
  EXPECT_EQ(now.stringLocks, baseline.stringLocks) << "string locks unbalanced";
  EXPECT_EQ(now.stringData, baseline.stringData) << "string data copies not disposed of";
  for (const std::string& fault : h.Faults()) ADD_FAILURE() << "host fault: " << fault;
}

}  // namespace qvj::test
