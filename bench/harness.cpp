// The benchmarks' frame: the host, the floor classes, the case list, and the two ways of
// measuring the cases (wall clock, or instructions under callgrind), each ending in the same
// tables.
#include "harness.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QVJ_HAVE_CALLGRIND 1
#endif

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

namespace {

// Functions that do nothing, for any argument list: on i386 the caller clears the stack.
// One answers zero in the integer registers (every integer, pointer and handle result), the
// other on the floating-point stack (single and double results).
uint64_t NopWord() { return 0; }
double NopFloat() { return 0; }

void* NopFor(std::string_view type) {
  std::string t(type);
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t == "double" || t == "single" ? reinterpret_cast<void*>(&NopFloat)
                                        : reinterpret_cast<void*>(&NopWord);
}

// Storage that stays where it is for the life of the run (the host keeps the records).
template <class T>
T* Keep(std::vector<T> items) {
  static std::deque<std::vector<char>> store;
  store.emplace_back(sizeof(T) * (items.size() + 1));
  T* at = reinterpret_cast<T*>(store.back().data());
  std::copy(items.begin(), items.end(), at);
  return at;
}
const char* KeepText(const std::string& s) {
  static std::deque<std::string> texts;
  return texts.emplace_back(s).c_str();
}

std::vector<REALmethodDefinition> NopMethods(const std::vector<host::MethodInfo>& methods) {
  std::vector<REALmethodDefinition> out;
  for (const host::MethodInfo& m : methods) {
    REALmethodDefinition d{};
    d.function = NopFor(m.signature.returnType);
    d.declaration = KeepText(m.declaration);
    d.mFlags = m.flags;
    out.push_back(d);
  }
  return out;
}

std::vector<REALproperty> NopProperties(const std::vector<host::PropertyInfo>& properties) {
  std::vector<REALproperty> out;
  for (const host::PropertyInfo& p : properties) {
    REALproperty d{};
    d.name = KeepText(p.name);
    d.type = KeepText(p.type);
    // The host's standard accessor is the host's own work: kept as it is.
    d.getter = p.getter == REALstandardGetter ? p.getter : p.getter ? NopFor(p.type) : nullptr;
    d.setter = p.setter == REALstandardGetter ? p.setter
               : p.setter                     ? reinterpret_cast<void*>(&NopWord)
                                              : nullptr;
    d.param = p.param;
    out.push_back(d);
  }
  return out;
}

}  // namespace

std::string FloorOf(const std::string& className) {
  static std::map<std::string, std::string> made;
  if (auto it = made.find(className); it != made.end()) return it->second;
  host::Host& h = TheHost();
  const host::ClassInfo* info = h.FindClass(className);
  if (!info) {
    std::fprintf(stderr, "no class %s\n", className.c_str());
    std::exit(2);
  }
  std::string name = className + "Floor";
  auto methods = NopMethods(info->methods), shared = NopMethods(info->sharedMethods);
  auto properties = NopProperties(info->properties), sharedProperties = NopProperties(info->sharedProperties);
  REALclassDefinition def{};
  def.version = 12;
  def.name = KeepText(name);
  def.dataSize = info->dataSize;
  def.mFlags = info->flags;
  def.constructor = info->constructor ? reinterpret_cast<void*>(&NopWord) : nullptr;
  def.destructor = info->destructor ? reinterpret_cast<void*>(&NopWord) : nullptr;
  def.methods = Keep(methods);
  def.methodCount = static_cast<uint32_t>(methods.size());
  def.sharedMethods = Keep(shared);
  def.sharedMethodCount = static_cast<uint32_t>(shared.size());
  def.properties = Keep(properties);
  def.propertyCount = static_cast<uint32_t>(properties.size());
  def.sharedProperties = Keep(sharedProperties);
  def.sharedPropertyCount = static_cast<uint32_t>(sharedProperties.size());
  h.RegisterClass(Keep(std::vector<REALclassDefinition>{def}));
  made[className] = name;
  return name;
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

namespace {

// Other benchmarks in this program make hosts of their own, so each case makes ours current
// before it prepares.
void Prepare(const Case& c) {
  TheHost().MakeCurrent();
  c.prepare();
}

// ---------------------------------------------------------------------------------------
// The tables, from one figure per case.

struct Figure {
  const Case* c;
  double value;  // ns or instructions per call
};

void PrintTables(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched) {
  std::map<std::string, std::map<std::string, double>> members;
  std::map<std::string, std::map<long, double>> bridge;
  std::vector<std::string> order, bridgeOrder;
  for (const Figure& f : figures) {
    if (f.c->figure == "a" || f.c->figure == "b" || f.c->figure == "c") {
      if (!members.count(f.c->member)) order.push_back(f.c->member);
      members[f.c->member][f.c->figure] = f.value;
    } else {
      if (!bridge.count(f.c->member)) bridgeOrder.push_back(f.c->member);
      bridge[f.c->member][f.c->entries] = f.value;
    }
  }
  if (!order.empty()) {
    std::printf("\n| member | a: host call | b: harness floor | c: platform floor | a / (b + c) |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const std::string& m : order) {
      auto& v = members[m];
      double floor = v["b"] + v["c"];
      std::printf("| %s%s | %.0f | %.0f | %.0f | %.2f |\n", m.c_str(),
                  mismatched.count(m) ? " (calls differ)" : "", v["a"], v["b"], v["c"],
                  floor > 0 ? v["a"] / floor : 0.0);
    }
    std::printf("\n(%s per call)\n", unit);
  }
  if (!bridgeOrder.empty()) {
    std::set<long> sizes;
    for (auto& [m, bySize] : bridge) {
      for (auto& [n, v] : bySize) {
        if (n > 0) sizes.insert(n);
      }
    }
    std::printf("\n| conversion |");
    for (long n : sizes) std::printf(" %ld |", n);
    std::printf(" spread |\n|---|");
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
    std::printf("---:|\n");
    for (const std::string& m : bridgeOrder) {
      auto& bySize = bridge[m];
      double empty = bySize.count(0) ? bySize[0] : 0;
      double lo = 0, hi = 0;
      bool first = true;
      std::printf("| %s |", m.c_str());
      for (long n : sizes) {
        if (!bySize.count(n)) {
          std::printf(" |");
          continue;
        }
        double per = (bySize[n] - empty) / static_cast<double>(n);
        lo = first ? per : std::min(lo, per);
        hi = first ? per : std::max(hi, per);
        first = false;
        std::printf(" %.0f |", per);
      }
      std::printf(" %+.0f%% |\n", lo > 0 ? (hi / lo - 1) * 100 : 0.0);
    }
    std::printf(
        "\n(%s per entry, over the same call with no entries; spread: the largest over the smallest)\n",
        unit);
  }
}

std::set<std::string> CheckCalls() {
  std::set<std::string> mismatched;
  std::map<std::string, const Case*> a;
  for (const Case& c : Cases()) {
    if (c.figure == "a") a[c.member] = &c;
  }
  for (const Case& c : Cases()) {
    if (c.figure != "c" || !c.checkCalls || !a.count(c.member)) continue;
    Prepare(*a[c.member]);
    std::vector<std::string> whole = LoggedCalls(a[c.member]->run);
    Prepare(c);
    std::vector<std::string> direct = LoggedCalls(c.run);
    if (whole != direct) {
      mismatched.insert(c.member);
      std::fprintf(stderr, "%s: the member makes", c.member.c_str());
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

// ---------------------------------------------------------------------------------------
// Instructions under callgrind: each case's calls counted between two client requests.

int CountInstructions(const std::string& dir, const std::string& filter) {
#ifdef QVJ_HAVE_CALLGRIND
  if (!RUNNING_ON_VALGRIND) {
    std::fprintf(stderr,
                 "--instructions: run under valgrind --tool=callgrind --collect-atstart=no "
                 "--instr-atstart=no --callgrind-out-file=DIR/cg.%%p\n");
    return 2;
  }
  std::set<std::string> mismatched = CheckCalls();
  std::vector<Figure> figures;
  int dump = 0;
  for (const Case& c : Cases()) {
    if (!Selected(c, filter)) continue;
    Prepare(c);
    // Counts are exact, so a few calls do; the big conversions take one.
    const long calls = c.entries >= 10000 ? 1 : c.entries >= 1000 ? 3 : 10;
    CALLGRIND_START_INSTRUMENTATION;  // preparations run uninstrumented, which is faster
    for (int i = 0, warm = c.entries >= 10000 ? 1 : 3; i < warm; ++i) c.run();  // first-call work left out
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < calls; ++i) c.run();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label = c.member + "/" + c.figure;
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
    std::ifstream in(dir + "/cg." + std::to_string(getpid()) + "." + std::to_string(++dump));
    std::string line;
    double total = -1;
    while (std::getline(in, line)) {
      if (line.rfind("summary:", 0) == 0) total = std::strtod(line.c_str() + 8, nullptr);
    }
    if (total < 0) {
      std::fprintf(stderr, "no callgrind figures for %s in %s\n", c.member.c_str(), dir.c_str());
      return 2;
    }
    figures.push_back({&c, total / static_cast<double>(calls)});
  }
  PrintTables(figures, "instructions", mismatched);
  return 0;
#else
  (void)dir;
  (void)filter;
  std::fprintf(stderr, "--instructions: built without valgrind/callgrind.h\n");
  return 2;
#endif
}

// ---------------------------------------------------------------------------------------
// Wall clock under Google Benchmark.

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      ns[r.benchmark_name()] = r.GetAdjustedRealTime();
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

// ---------------------------------------------------------------------------------------
// Peak resident memory of another program, run to its end.

int PeakRss(char** command) {
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return 2;
  std::printf("%ld\n", usage.ru_maxrss);  // kilobytes
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

// Defined beside the bridge cases: the memory figures of one 100k conversion each way.
int MemoryFigures();

}  // namespace bench

int main(int argc, char** argv) {
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--filter=", 9) == 0) filter = argv[i] + 9;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--instructions=", 15) == 0)
      return bench::CountInstructions(argv[i] + 15, filter);
    if (std::strcmp(argv[i], "--memory") == 0) return bench::MemoryFigures();
    if (std::strcmp(argv[i], "--peak-rss") == 0 && i + 1 < argc) return bench::PeakRss(argv + i + 1);
  }
  return bench::Time(argc, argv);
}
