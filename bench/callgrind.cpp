// Instructions under callgrind: each case's calls counted between two client requests, and
// where the instructions of a dump go (self cost split by area), from callgrind's own format.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QVJ_HAVE_CALLGRIND 1
#endif

namespace bench {
namespace {

enum Area { kPlugin, kHost, kStandIn, kLibraries, kOther, kAreas };
const char* const kAreaNames[kAreas] = {"plug-in", "host", "stand-in", "libraries", "other"};

struct Dump {
  double total = -1;  // the dump's summary: line (instructions)
  // Its totals: line, the sum of its cost lines, when it has one (with the cache simulated
  // the summary also counts a few instructions of the dump's own trigger, in no cost line).
  double lines = -1;
  double areas[kAreas] = {};
  std::map<std::string, double> functions;  // self cost by "file:function", as callgrind_annotate keys it
  // Calls into the stand-in's library from code outside it, by the function called: what a
  // member asks of the platform, which its platform floor must ask too.
  std::map<std::string, double> standInCalls;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The plug-in's own sources; its headers, as code elsewhere includes them, have paths in the
// build tree's plugin-include.
bool PluginOwnSource(const std::string& file) {
  for (const char* folder : {"plugin/", "display/", "modes/", "config/", "events/", "bridge/", "bundle/"}) {
    if (StartsWith(file, std::string(QVJ_SOURCE_DIR) + "/" + folder)) return true;
  }
  return false;
}
bool PluginSource(const std::string& file) {
  return PluginOwnSource(file) || file.find("/plugin-include/") != std::string::npos;
}

// By source file: known, or kAreas when the file says nothing (no debug information).
Area AreaOfFile(const std::string& file) {
  const std::string root = std::string(QVJ_SOURCE_DIR) + "/";
  if (PluginSource(file)) return kPlugin;
  if (StartsWith(file, root + "host/")) return kHost;
  if (StartsWith(file, root + "platform/")) return kStandIn;
  if (StartsWith(file, root)) return kOther;  // the benchmarks, the sibling bundle, ...
  if (StartsWith(file, "/usr/include/") || StartsWith(file, "/usr/lib/gcc/")) return kLibraries;
  return kAreas;
}

Area AreaOfObject(const std::string& object) {
  const std::string name = BaseName(object);
  if (StartsWith(name, "libplatform") || object.find("/ApplicationServices.framework/") != std::string::npos)
    return kStandIn;
  for (const char* library :
       {"libc.so", "libc-", "libm.so", "libm-", "libstdc++", "libgcc_s", "ld-linux", "libffi"}) {
    if (StartsWith(name, library)) return kLibraries;
  }
  return kOther;
}

// Code counts in the area of the function it was compiled into (inlined code too), except
// that the plug-in's headers count as the plug-in wherever they are inlined; code whose file
// says nothing counts by its object. All of the plug-in's bundle (a temporary copy, known by
// the plug-in's sources in it) counts as the plug-in, at the end of the dump.
Area AreaOf(const std::string& object, const std::string& functionFile, const std::string& file) {
  if (PluginSource(file)) return kPlugin;
  Area a = AreaOfFile(functionFile);
  return a != kAreas ? a : AreaOfObject(object);
}

// Reads a dump in callgrind's format: names may be compressed ("(id) name" once, "(id)"
// after); fl= sets the function's file, fi=/fe= the file of inlined lines; a calls= line is
// followed by the call's inclusive cost, which is not self cost; positions may be relative.
bool ReadDump(const std::string& path, Dump* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, std::map<long, std::string>> names;  // by kind: "ob", "fl", "fn"
  auto name = [&names](const char* kind, const std::string& text) {
    if (text.empty() || text[0] != '(') return text;
    char* end = nullptr;
    long id = std::strtol(text.c_str() + 1, &end, 10);
    if (*end == ')' && end[1] == ' ') names[kind][id] = end + 2;
    return names[kind][id];
  };
  size_t positions = 1, instructions = 0;  // positions per cost line; index of Ir among the events
  std::string object, functionFile, file, function;
  std::string calleeObject, callee;  // of the next call; the object is the caller's unless cob= names one
  Area area = kOther;
  bool callCost = false;
  std::map<std::string, std::array<double, kAreas>> byObject;
  std::set<std::string> pluginObjects;
  auto update = [&] { area = AreaOf(object, functionFile, file); };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const char first = line[0];
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
      if (callCost) {
        callCost = false;
        calleeObject.clear();
        continue;
      }
      std::istringstream tokens(line);
      std::string token;
      for (size_t i = 0; i < positions && tokens >> token; ++i) {
      }
      double cost = 0;
      for (size_t i = 0; i <= instructions && tokens >> token; ++i) {
        if (i == instructions) cost = std::strtod(token.c_str(), nullptr);
      }
      byObject[object][area] += cost;
      out->functions[file + ":" + function] += cost;
      continue;
    }
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "ob") {
      object = name("ob", value);
      update();
    } else if (key == "fl" || key == "fi" || key == "fe") {
      file = name("fl", value);
      if (key == "fl") functionFile = file;
      if (PluginOwnSource(file)) pluginObjects.insert(object);
      update();
    } else if (key == "fn") {
      function = name("fn", value);
      functionFile = file;  // callgrind names a function's file (fl=) before it when it changes
      update();
    } else if (key == "cob") {
      calleeObject = name("ob", value);
    } else if (key == "cfi" || key == "cfl") {
      name("fl", value);
    } else if (key == "cfn") {
      callee = name("fn", value);
    } else if (key == "calls") {
      callCost = true;
      const std::string& to = calleeObject.empty() ? object : calleeObject;
      if (AreaOfObject(to) == kStandIn && AreaOfObject(object) != kStandIn)
        out->standInCalls[callee] += std::strtod(value.c_str(), nullptr);
    } else if (StartsWith(line, "positions:")) {
      std::istringstream kinds(line.substr(10));
      std::string kind;
      positions = 0;
      while (kinds >> kind) ++positions;
    } else if (StartsWith(line, "events:")) {
      std::istringstream events(line.substr(7));
      std::string event;
      for (size_t i = 0; events >> event; ++i) {
        if (event == "Ir") instructions = i;
      }
    } else if (StartsWith(line, "summary:") || StartsWith(line, "totals:")) {
      const bool summary = line[0] == 's';
      std::istringstream costs(line.substr(summary ? 8 : 7));
      double& to = summary ? out->total : out->lines;
      for (size_t i = 0; i <= instructions && costs >> to; ++i) {
      }
    }
  }
  for (auto& [o, areas] : byObject) {
    for (int a = 0; a < kAreas; ++a) out->areas[pluginObjects.count(o) ? kPlugin : a] += areas[a];
  }
  if (out->lines < 0) out->lines = out->total;
  return out->total >= 0;
}

// The sum of the areas, which must be the sum of the dump's cost lines.
double Sum(const Dump& d) {
  double sum = 0;
  for (double a : d.areas) sum += a;
  return sum;
}

}  // namespace

// One dump's self cost by function (to hold against callgrind_annotate --inclusive=no), then
// by area.
int PrintDump(const std::string& path) {
  Dump d;
  if (!ReadDump(path, &d)) {
    std::fprintf(stderr, "%s: not a callgrind dump\n", path.c_str());
    return 2;
  }
  for (auto& [function, cost] : d.functions) {
    if (cost != 0) std::printf("%.0f %s\n", cost, function.c_str());
  }
  for (int a = 0; a < kAreas; ++a) std::printf("%s: %.0f\n", kAreaNames[a], d.areas[a]);
  std::printf("sum %.0f, totals %.0f, summary %.0f\n", Sum(d), d.lines, d.total);
  return Sum(d) == d.lines ? 0 : 1;
}

namespace {

// Whether a platform floor called every stand-in function as often as its member did (the
// logged calls say nothing of the functions that are not logged, such as the type IDs);
// prints the difference when not. The counts are callgrind's, of the whole measured run.
bool SameStandInCalls(const Case& c, const std::map<std::string, double>& whole,
                      const std::map<std::string, double>& direct) {
  std::set<std::string> functions;
  for (auto& [f, n] : whole) functions.insert(f);
  for (auto& [f, n] : direct) functions.insert(f);
  bool same = true;
  for (const std::string& f : functions) {
    auto w = whole.find(f), d = direct.find(f);
    const double nw = w == whole.end() ? 0 : w->second, nd = d == direct.end() ? 0 : d->second;
    if (nw == nd) continue;
    if (same)
      std::fprintf(stderr, "%s/%s: stand-in calls differ from its member's:", c.member.c_str(),
                   c.figure.c_str());
    same = false;
    std::fprintf(stderr, " %s %.0f (member) %.0f (floor);", f.c_str(), nw, nd);
  }
  if (!same) std::fprintf(stderr, "\n");
  return same;
}

}  // namespace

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
  std::map<std::string, std::array<double, kAreas>> areas;  // the "a" figures, by member
  std::vector<std::string> areaOrder;
  std::map<const Case*, std::map<std::string, double>> standInCalls;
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
    Finish(c);
    const std::string path = dir + "/cg." + std::to_string(getpid()) + "." + std::to_string(++dump);
    Dump d;
    if (!ReadDump(path, &d)) {
      std::fprintf(stderr, "no callgrind figures for %s in %s\n", label.c_str(), dir.c_str());
      return 2;
    }
    if (Sum(d) != d.lines) {
      std::fprintf(stderr, "%s: the areas add up to %.0f, not to the dump's %.0f\n", path.c_str(), Sum(d),
                   d.lines);
      return 2;
    }
    figures.push_back({&c, d.total / static_cast<double>(calls)});
    standInCalls[&c] = d.standInCalls;
    if (c.figure == "a") {
      for (int a = 0; a < kAreas; ++a) areas[c.member][a] = d.areas[a] / static_cast<double>(calls);
      areaOrder.push_back(c.member);
    }
  }
  for (auto& [c, made] : standInCalls) {
    const Case* reference = CallsReference(*c);
    auto whole = reference ? standInCalls.find(reference) : standInCalls.end();
    if (whole != standInCalls.end() && !SameStandInCalls(*c, whole->second, made))
      mismatched.insert(c->member);
  }
  std::map<std::string, double> ownPlugin;
  for (const std::string& m : areaOrder) ownPlugin[m] = areas[m][kPlugin];
  PrintTables(figures, "instructions", mismatched, ownPlugin);
  if (!areaOrder.empty()) {
    std::printf("\n| member |");
    for (const char* a : kAreaNames) std::printf(" %s |", a);
    std::printf("\n|---|");
    for (int a = 0; a < kAreas; ++a) std::printf("---:|");
    std::printf("\n");
    for (const std::string& m : areaOrder) {
      std::printf("| %s |", m.c_str());
      for (double v : areas[m]) std::printf(" %.0f |", v);
      std::printf("\n");
    }
    std::printf("\n(a: the whole host call, its own instructions per call by area)\n");
  }
  return 0;
#else
  (void)dir;
  (void)filter;
  std::fprintf(stderr, "--instructions: built without valgrind/callgrind.h\n");
  return 2;
#endif
}

}  // namespace bench
