// The benchmarks' frame. Each member of the plug-in is measured three ways in one run:
//   a  the whole host call, as script code makes it;
//   b  the same call into a class with the same tables whose functions do nothing (what the
//      host itself costs);
//   c  the stand-in calls the member makes, made directly (what the platform costs);
// and a / (b + c) says how much the plug-in adds over its floors. Bridge cases convert
// dictionaries of n entries and report the cost per entry, each beside its platform floor
// (the same stand-in work with no host in between).
//
// Figures are wall-clock times under Google Benchmark, or, with --instructions=DIR under
// callgrind, instructions counted per call (steady on a busy machine).
#pragma once

#include <host/host.h>
#include <sim/sim.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// One host with the sibling bundle and the plug-in loaded, for the whole run.
host::Host& TheHost();

// Registers (once) a class with the tables of `className` whose functions do nothing, and
// answers its name. A method that answers a list of objects of a class makes as many
// objects of that class through the host as SetListFloorLength says, as the plug-in makes
// its answer, and nothing else: the host's part of a list member.
std::string FloorOf(const std::string& className);
void SetListFloorLength(long objects);

// A call that must succeed; aborts the run otherwise, so no figure measures a refusal.
host::Value Must(host::CallResult r, const char* what);

struct Case {
  std::string member;             // "GetOnlineDisplayList/32", or for the bridge "CF to host, flat"
  std::string figure;             // "a", "b", "c"; for the bridge the entry count
  long entries = 0;               // bridge cases: entries per conversion
  std::function<void()> prepare;  // the world and objects the call needs; run before timing
  std::function<void()> run;      // one call
  // Whether a and c make the same logged stand-in calls (checked once, before timing); for a
  // bridge floor, whether it makes those of its bridge case of the same size.
  bool checkCalls = true;
  // A bridge case's platform floor: the bridge member it is the floor of.
  std::string floorOf = {};
  // Undoes, after the case's figures, what its preparation left that would reach other
  // cases (such as a reconfiguration callback, which every later change would call).
  std::function<void()> finish = {};
};
// The member of the case that measures the harness alone: a call of a case that does
// nothing, part of every b and every c.
inline const std::string kHarness = "(harness)";
// What a bridge floor's member adds to the name of its bridge member.
inline const std::string kFloorSuffix = " (platform floor)";
void Add(Case c);
std::vector<Case>& Cases();

// The stand-in calls that one run of `run` makes, by name, in order.
std::vector<std::string> LoggedCalls(const std::function<void()>& run);

}  // namespace bench
