// The benchmarks' frame: the host, the case list and the check of each case's calls, the wall
// clock under Google Benchmark, and the program's options (the floor classes, the tables,
// callgrind and the memory figures are in sources of their own).
#include "harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "frame.h"

namespace bench {

host::Host& TheHost() {
  static host::Host* h = [] {
    sim::Reset();
    auto* made = new host::Host();  // lives for the run: the plug-in keeps pointers into it
    for (const char* name : {"CGSiblings", "CGDisplay"}) {
      std::string error;
      if (!made->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle", &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", name, error.c_str());
        std::exit(2);
      }
    }
    return made;
  }();
  return *h;
}

host::Value Must(host::CallResult r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s%s\n", what, r.error.c_str(),
                 r.exception ? (" raised " + r.exception->className).c_str() : "");
    std::exit(2);
  }
  return r.value;
}

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}
void Add(Case c) { Cases().push_back(std::move(c)); }

std::vector<std::string> LoggedCalls(const std::function<void()>& run) {
  bool was = sim::RecordingCalls();
  sim::ClearCalls();
  sim::RecordCalls(true);
  run();
  sim::RecordCalls(was);
  std::vector<std::string> names;
  for (const sim::Call& c : sim::Calls()) names.push_back(c.function);
  sim::ClearCalls();
  return names;
}

// Other benchmarks in this program make hosts of their own, so each case makes ours current
// before it prepares.
void Prepare(const Case& c) {
  TheHost().MakeCurrent();
  SetListFloorLength(0);
  c.prepare();
}
void Finish(const Case& c) {
  if (c.finish) c.finish();
}

const Case* CallsReference(const Case& c) {
  if (!c.checkCalls) return nullptr;
  const std::string member = c.figure == "c" ? c.member : c.floorOf;
  const std::string figure = c.figure == "c" ? "a" : c.figure;
  if (member.empty()) return nullptr;
  for (const Case& other : Cases()) {
    if (other.member == member && other.figure == figure) return &other;
  }
  return nullptr;
}

std::set<std::string> CheckCalls() {
  std::set<std::string> mismatched;
  for (const Case& c : Cases()) {
    const Case* reference = CallsReference(c);
    if (!reference) continue;
    Prepare(*reference);
    std::vector<std::string> whole = LoggedCalls(reference->run);
    Finish(*reference);
    Prepare(c);
    std::vector<std::string> direct = LoggedCalls(c.run);
    Finish(c);
    if (whole != direct) {
      mismatched.insert(c.member);
      std::fprintf(stderr, "%s/%s: the member makes", c.member.c_str(), c.figure.c_str());
      for (auto& n : whole) std::fprintf(stderr, " %s", n.c_str());
      std::fprintf(stderr, "; its platform floor makes");
      for (auto& n : direct) std::fprintf(stderr, " %s", n.c_str());
      std::fprintf(stderr, "\n");
    }
  }
  return mismatched;
}

bool Selected(const Case& c, const std::string& filter) {
  return filter.empty() || (c.member + "/" + c.figure).find(filter) != std::string::npos;
}

namespace {

// Wall clock under Google Benchmark.

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // With --benchmark_repetitions=N, the best of the N: the noise of a shared machine
      // only ever adds time.
      auto [at, fresh] = ns.emplace(r.benchmark_name(), r.GetAdjustedRealTime());
      if (!fresh) at->second = std::min(at->second, r.GetAdjustedRealTime());
    }
  }
};

int Time(int argc, char** argv) {
  std::set<std::string> mismatched = CheckCalls();
  for (const Case& c : Cases()) {
    const Case* at = &c;
    benchmark::RegisterBenchmark((c.member + "/" + c.figure).c_str(), [at](benchmark::State& state) {
      Prepare(*at);
      for (auto _ : state) at->run();
      Finish(*at);
    })->Unit(benchmark::kNanosecond);
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::vector<Figure> figures;
  for (const Case& c : Cases()) {
    auto it = collector.ns.find(c.member + "/" + c.figure);
    if (it != collector.ns.end()) figures.push_back({&c, it->second});
  }
  PrintTables(figures, "ns", mismatched);
  benchmark::Shutdown();
  return 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  host::KeepFreedMemory();  // as the console runs
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--filter=", 9) == 0) filter = argv[i] + 9;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--instructions=", 15) == 0)
      return bench::CountInstructions(argv[i] + 15, filter);
    if (std::strncmp(argv[i], "--dump-areas=", 13) == 0) return bench::PrintDump(argv[i] + 13);
    if (std::strcmp(argv[i], "--memory") == 0) return bench::MemoryFigures();
    if (std::strcmp(argv[i], "--peak-rss") == 0 && i + 1 < argc) return bench::PeakRss(argv + i + 1);
  }
  return bench::Time(argc, argv);
}
