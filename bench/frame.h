// What the benchmarks' frame shares between its sources (harness.cpp: the case list and the
// wall clock; floors.cpp: the classes whose functions do nothing; tables.cpp: the Markdown
// tables; callgrind.cpp: instructions counted under callgrind, and where they go; memory.cpp:
// what the memory figures read). The cases themselves see harness.h only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace bench {

// Each case makes the benchmarks' host current before it prepares, and undoes after its
// figures what would reach other cases.
void Prepare(const Case& c);
void Finish(const Case& c);

// The case whose logged stand-in calls `c` must make: a member's "a" for its "c", a bridge
// case of the same size for its floor; null when there is none to check.
const Case* CallsReference(const Case& c);
// Checks every case's logged stand-in calls against its reference's (once, before any
// figure); the members whose calls differ, each difference told on standard error.
std::set<std::string> CheckCalls();
// Whether a case is among those --filter=TEXT names (all when it is empty).
bool Selected(const Case& c, const std::string& filter);

// One figure per case: ns or instructions per call.
struct Figure {
  const Case* c;
  double value;
};
// The members' table, then the bridge's, in `unit`. `ownPlugin`: each member's instructions
// executed in the plug-in's own code (the first column of the area split), when counted: what
// a user of the real host pays for it.
void PrintTables(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched,
                 const std::map<std::string, double>& ownPlugin = {});

// --instructions=DIR: every selected case counted under callgrind, with the area split.
int CountInstructions(const std::string& dir, const std::string& filter);
// --dump-areas=FILE: one dump's self cost by function, then by area.
int PrintDump(const std::string& path);

// The heap in use (bytes), the peak resident size (kB) and the page faults so far, of this
// process.
long HeapInUse();
long PeakKB();
long PageFaults();
// Runs `f` in a child process of its own, so that what one measurement frees (and the C
// library keeps) is not there for the next to reuse unseen.
template <class F>
void InChild(F f) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    f();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}
// --peak-rss PROGRAM...: the peak resident size (kB) of another program, run to its end.
int PeakRss(char** command);
// --memory: the memory figures of one 100k conversion each way (beside the bridge cases).
int MemoryFigures();

}  // namespace bench
