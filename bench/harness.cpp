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
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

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

// The floor of a member that answers a list of objects of a class: the host's part of the
// answer, the same number of objects (SetListFloorLength) made through the host as the
// plug-in makes them: an array, then for each object PluginNewInstance with the class's
// name from the plug-in's own record, the insert and the unlock. Nothing of the platform.
long gListLength = 0;
constexpr int kListClasses = 4;
std::string gListClass[kListClasses];
template <int K>
REALarray ObjectListFloor() {
  static auto create = reinterpret_cast<REALarray (*)(int32_t, int32_t)>(
      host::Host::Resolve("RuntimeArrayCreateSingleDimBoundedArray"));
  static auto insertProc = reinterpret_cast<RuntimeArrayInsertProc (*)(REALarray)>(
      host::Host::Resolve("RuntimeArrayDirectGetInsertProc"));
  static auto newInstance =
      reinterpret_cast<REALobject (*)(const char*)>(host::Host::Resolve("PluginNewInstance"));
  static auto unlock = reinterpret_cast<void (*)(REALobject)>(host::Host::Resolve("REALUnlockObject"));
  REALarray array = create(REALArrayObjects, -1);
  RuntimeArrayInsertProc insert = insertProc(array);
  for (long i = 0; i < gListLength; ++i) {
    REALobject object = newInstance(gListClass[K].c_str());
    insert(array, static_cast<int32_t>(i), object);
    unlock(object);
  }
  return array;
}
template <int... K>
void* ListFloorFor(const std::string& className, std::integer_sequence<int, K...>) {
  void* const floors[] = {reinterpret_cast<void*>(&ObjectListFloor<K>)...};
  for (int k = 0; k < kListClasses; ++k) {
    if (gListClass[k] == className) return floors[k];
    if (gListClass[k].empty()) {
      gListClass[k] = className;
      return floors[k];
    }
  }
  std::fprintf(stderr, "more than %d classes of object lists\n", kListClasses);
  std::exit(2);
}

void* FloorFor(const host::Signature& signature) {
  if (signature.returnsArray) {
    if (const host::ClassInfo* listed = TheHost().FindClass(signature.returnType))
      return ListFloorFor(listed->name, std::make_integer_sequence<int, kListClasses>{});
  }
  return NopFor(signature.returnType);
}

std::vector<REALmethodDefinition> NopMethods(const std::vector<host::MethodInfo>& methods) {
  std::vector<REALmethodDefinition> out;
  for (const host::MethodInfo& m : methods) {
    REALmethodDefinition d{};
    d.function = FloorFor(m.signature);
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

void SetListFloorLength(long objects) { gListLength = objects; }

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
  SetListFloorLength(0);
  c.prepare();
}
void Finish(const Case& c) {
  if (c.finish) c.finish();
}

// ---------------------------------------------------------------------------------------
// The tables, from one figure per case.

struct Figure {
  const Case* c;
  double value;  // ns or instructions per call
};

// Per entry, over the same call with no entries.
using BySize = std::map<long, double>;
BySize PerEntry(const BySize& bySize) {
  BySize out;
  auto empty = bySize.find(0);
  for (auto& [n, v] : bySize) {
    if (n > 0) out[n] = (v - (empty == bySize.end() ? 0 : empty->second)) / static_cast<double>(n);
  }
  return out;
}

void PrintRow(const std::string& name, const BySize& perEntry, const std::set<long>& sizes) {
  double lo = 0, hi = 0;
  bool first = true;
  std::printf("| %s |", name.c_str());
  for (long n : sizes) {
    auto it = perEntry.find(n);
    if (it == perEntry.end()) {
      std::printf(" |");
      continue;
    }
    lo = first ? it->second : std::min(lo, it->second);
    hi = first ? it->second : std::max(hi, it->second);
    first = false;
    std::printf(" %.0f |", it->second);
  }
  if (lo > 0)
    std::printf(" %+.0f%% |\n", (hi / lo - 1) * 100);
  else
    std::printf(" n/a |\n");  // a figure at or below zero: noise larger than the entries' cost
}

// Each conversion's row, then its platform floor's and what the bridge adds to that floor.
void PrintBridge(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched) {
  std::map<std::string, BySize> bridge;
  std::vector<std::string> order;
  std::map<std::string, std::string> floorOf;  // bridge member -> its floor's member
  std::set<long> sizes;
  for (const Figure& f : figures) {
    const Case& c = *f.c;
    if (c.figure == "a" || c.figure == "b" || c.figure == "c" || c.member == kHarness) continue;
    if (c.floorOf.empty() && !bridge.count(c.member)) order.push_back(c.member);
    if (!c.floorOf.empty()) floorOf[c.floorOf] = c.member;
    bridge[c.member][c.entries] = f.value;
    if (c.entries > 0) sizes.insert(c.entries);
  }
  std::printf("\n| conversion |");
  for (long n : sizes) std::printf(" %ld |", n);
  std::printf(" spread |\n|---|");
  for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
  std::printf("---:|\n");
  for (const std::string& m : order) {
    BySize whole = PerEntry(bridge[m]);
    PrintRow(m, whole, sizes);
    auto f = floorOf.find(m);
    if (f == floorOf.end()) continue;
    BySize floor = PerEntry(bridge[f->second]), own;
    for (auto& [n, v] : whole) {
      if (floor.count(n)) own[n] = v - floor[n];
    }
    PrintRow(f->second + (mismatched.count(f->second) ? " (calls differ)" : ""), floor, sizes);
    PrintRow(m + " (the bridge's own part)", own, sizes);
  }
  for (auto& [of, floor] : floorOf) {  // floors measured without their conversion
    if (!bridge.count(of)) PrintRow(floor, PerEntry(bridge[floor]), sizes);
  }
  std::printf(
      "\n(%s per entry, over the same call with no entries; the bridge's own part: the conversion "
      "less its platform floor; spread: the largest over the smallest)\n",
      unit);
}

// `ownPlugin`: each member's instructions executed in the plug-in's own code (the first
// column of the area split), when counted: what a user of the real host pays for it.
void PrintTables(const std::vector<Figure>& figures, const char* unit,
                 const std::set<std::string>& mismatched,
                 const std::map<std::string, double>& ownPlugin = {}) {
  std::map<std::string, std::map<std::string, double>> members;
  std::vector<std::string> order;
  bool anyBridge = false;
  double harness = 0;
  for (const Figure& f : figures) {
    if (f.c->member == kHarness) {
      harness = f.value;
    } else if (f.c->figure == "a" || f.c->figure == "b" || f.c->figure == "c") {
      if (!members.count(f.c->member)) order.push_back(f.c->member);
      members[f.c->member][f.c->figure] = f.value;
    } else {
      anyBridge = true;
    }
  }
  if (!order.empty()) {
    const bool own = !ownPlugin.empty();
    std::printf("\n| member |%s a: host call | b: harness floor | c: platform floor | a / (b + c - h) |\n",
                own ? " plug-in's own |" : "");
    std::printf("|---|%s---:|---:|---:|---:|\n", own ? "---:|" : "");
    for (const std::string& m : order) {
      auto& v = members[m];
      const double floor = v["b"] + v["c"] - harness;
      std::printf("| %s%s |", m.c_str(), mismatched.count(m) ? " (calls differ)" : "");
      if (own) {
        auto it = ownPlugin.find(m);
        std::printf(" %.0f |", it == ownPlugin.end() ? 0.0 : it->second);
      }
      std::printf(" %.0f | %.0f | %.0f | %.2f |\n", v["a"], v["b"], v["c"], floor > 0 ? v["a"] / floor : 0.0);
    }
    std::printf(
        "\n(%s per call; h = %.0f, the harness's own part of one call (its loop and the call of the case), "
        "which b and c both hold, is counted once)\n",
        unit, harness);
  }
  if (anyBridge) PrintBridge(figures, unit, mismatched);
}

// The case whose logged stand-in calls `c` must make: a member's "a" for its "c", a bridge
// case of the same size for its floor.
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

// ---------------------------------------------------------------------------------------
// Where the instructions of one callgrind dump go: self cost split by area.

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

// ---------------------------------------------------------------------------------------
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
