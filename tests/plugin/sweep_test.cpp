// Sweeps over every member of the plug-in's classes, as a hostile host and a hostile platform
// would run them: each host entry the plug-in resolves withdrawn in turn (in both record
// layouts), and each platform function the plug-in imports made to fail, always and on its
// first, second and third call. Every case must end without a host fault, with every
// CoreFoundation object, host object, string and lock given back (but where the withdrawn
// entry is itself a release), and with no failure reported as success.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "display_test_support.h"
#include "support_values.h"

namespace qvj::test {
namespace {

using host::Arg;
using host::Value;

const char* const kClasses[] = {"CGDisplayTransferFormulaQVJ", "CGDisplayQVJ", "CGDisplayConfigQVJ",
                                "CGDisplayModeQVJ", "CGDisplayReconfigurationEventQVJ"};

// A distinctive failure code, so a member that hands Quartz's answer on can be told from one
// that makes up its own.
constexpr int32_t kInjected = kCGErrorCannotComplete;

// The names the bundle imports: what the plug-in reaches of the platform, read from the
// dynamic symbol table of its executable.
std::vector<std::string> BundleImports() {
  std::ifstream in(BundlePath("CGDisplay") + "/Contents/MacOS/CGDisplay", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  if (image.size() < sizeof(Elf32_Ehdr)) return names;
  Elf32_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  auto section = [&](size_t i) {
    Elf32_Shdr sh{};
    size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= image.size()) std::memcpy(&sh, image.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf32_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM) continue;
    Elf32_Shdr strings = section(sh.sh_link);
    for (size_t at = sh.sh_offset; at + sizeof(Elf32_Sym) <= sh.sh_offset + sh.sh_size;
         at += sizeof(Elf32_Sym)) {
      Elf32_Sym sym;
      std::memcpy(&sym, image.data() + at, sizeof sym);
      if (sym.st_shndx != SHN_UNDEF || sym.st_name == 0) continue;
      names.emplace_back(image.c_str() + strings.sh_offset + sym.st_name);
    }
  }
  return names;
}

// Imported functions that have no failing answer of their own: type identifiers, retains
// and releases, and readers of objects already in hand.
bool CannotFail(const std::string& name) {
  static const std::set<std::string> kNever = {"CFRelease",
                                               "CFRetain",
                                               "CFGetTypeID",
                                               "CFArrayGetCount",
                                               "CFArrayGetValueAtIndex",
                                               "CFArrayAppendValue",
                                               "CFDictionarySetValue",
                                               "CFDictionaryApplyFunction",
                                               "CFStringGetLength",
                                               "CFStringGetCharacters",
                                               "CFStringNormalize",
                                               "CFDataGetLength",
                                               "CFDataGetBytePtr",
                                               "CFNumberGetByteSize",
                                               "CFNumberIsFloatType",
                                               "CFNumberGetValue",
                                               "CFBooleanGetValue",
                                               "CFDateGetAbsoluteTime",
                                               "CFAbsoluteTimeGetGregorianDate",
                                               "CFGregorianDateGetAbsoluteTime",
                                               "CFURLGetString",
                                               "__CFStringMakeConstantString",
                                               "CFRunLoopGetCurrent",
                                               "CFRunLoopGetMain",
                                               "CFRunLoopAddSource",
                                               "CFRunLoopSourceSignal",
                                               "CFRunLoopSourceInvalidate",
                                               "CFRunLoopWakeUp"};
  auto endsWith = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return kNever.count(name) || endsWith("GetTypeID") || endsWith("Retain") ||
         (endsWith("Release") && name != "CGDisplayRelease");
}

// The platform functions the plug-in imports that can answer a failure.
std::vector<std::string> FailableImports() {
  std::vector<std::string> out;
  for (const std::string& name : BundleImports()) {
    bool platform = name.rfind("CF", 0) == 0 || name.rfind("CG", 0) == 0 || name.rfind("CT", 0) == 0 ||
                    name.rfind("IO", 0) == 0 || name.rfind("FS", 0) == 0;
    if (platform && !CannotFail(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One thing script code can do with the plug-in: a method, shared method, property read or
// write, or the delivery of a reconfiguration event to a handler.
struct Member {
  enum Kind { kMethod, kShared, kGet, kSet, kEvent } kind;
  std::string className;
  std::string name;
  host::Signature signature;  // methods; a property's type in returnType
  std::string Label() const {
    static const char* const kKinds[] = {"", "shared ", "get ", "set ", "event "};
    return std::string(kKinds[kind]) + className + "." + name + "/" + std::to_string(signature.params.size());
  }
};

std::vector<Member> Members(host::Host& h) {
  std::vector<Member> out;
  for (const char* name : kClasses) {
    const host::ClassInfo* c = h.FindClass(name);
    if (!c) continue;
    for (const host::MethodInfo& m : c->methods) {
      if (m.signature.name != "Constructor")
        out.push_back({Member::kMethod, name, m.signature.name, m.signature});
    }
    for (const host::MethodInfo& m : c->sharedMethods)
      out.push_back({Member::kShared, name, m.signature.name, m.signature});
    for (const host::PropertyInfo& p : c->properties) {
      host::Signature s;
      s.name = p.name;
      s.returnType = p.type;
      if (p.getter) out.push_back({Member::kGet, name, p.name, s});
      if (p.setter) out.push_back({Member::kSet, name, p.name, s});
    }
    if (!c->events.empty())
      out.push_back({Member::kEvent, name, c->events[0].signature.name, c->events[0].signature});
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// What one member answered: its value, and what script code reads as its result code.
struct Outcome {
  bool ok = false;
  std::optional<int64_t> code;
  std::vector<sim::Call> calls;  // the Quartz calls the member itself made
  std::string refused;           // why the host would not make the call at all
};

// Runs members with arguments of the kinds their declarations name, made fresh for each call.
// Three sets of arguments: values as a careful script passes them; the awkward ones (Nil for
// every object, strings in Mac Roman with a byte beyond ASCII); and the rich ones (strings in
// UTF-16, a Dictionary holding a value of every kind the bridge converts).
enum class Arguments { kPlain, kAwkward, kRich };

class Runner {
 public:
  Runner(host::Host& h, Arguments kind)
      : h_(h), awkward_(kind == Arguments::kAwkward), rich_(kind == Arguments::kRich) {}

  Outcome Run(const Member& m) {
    Outcome out;
    if (m.kind == Member::kEvent) return RunEvent();
    Value self = Subject(m.className);
    std::vector<Value> vars(m.signature.params.size());
    std::vector<Arg> args;
    for (size_t i = 0; i < m.signature.params.size(); ++i) {
      const host::Param& p = m.signature.params[i];
      vars[i] = Argument(p);
      args.push_back(p.byRef ? Arg::ByRef(vars[i]) : Arg(vars[i]));
    }
    sim::ClearCalls();
    host::CallResult r;
    switch (m.kind) {
      case Member::kMethod:
        r = h_.Call(self, m.name, std::move(args));
        break;
      case Member::kShared:
        r = h_.CallShared(m.className, m.name, std::move(args));
        break;
      case Member::kGet:
        r = h_.Get(self, m.name);
        break;
      case Member::kSet:
        r = h_.Set(self, m.name, Argument({"value", m.signature.returnType}));
        break;
      case Member::kEvent:
        break;
    }
    out.calls = sim::Calls();
    out.ok = r.ok();
    out.refused = r.error;
    std::string type = Lower(m.signature.returnType);
    if (r.ok() && m.kind != Member::kSet && (type == "integer" || type == "int32"))
      out.code = r.value.AsInt64();
    // A transaction keeps its codes in Lasterror.
    if (r.ok() && m.className == "CGDisplayConfigQVJ" && m.kind == Member::kMethod) {
      host::CallResult last = h_.Get(self, "Lasterror");
      if (last.ok()) out.code = last.value.AsInt64();
    }
    return out;
  }

 private:
  Outcome RunEvent() {
    host::CallResult made = h_.New("CGDisplayReconfigurationEventQVJ");
    if (!made.ok() || made.value.IsNil()) return {};
    int heard = 0;
    h_.AddHandler(made.value, "DisplayReconfiguration", [&](const std::vector<Value>&) { ++heard; });
    uint32_t external = sim::GetWorld().displays.size() > 1 ? sim::GetWorld().displays[1].id : 0;
    sim::SetDisplayAsleep(external, true);
    sim::SetDisplayAsleep(external, false);
    h_.RemoveHandler(made.value, "DisplayReconfiguration");
    return {true, std::nullopt, {}, {}};
  }

  Value Subject(const std::string& className) {
    if (className == "CGDisplayQVJ") return DisplayObject(h_, CGMainDisplayID());
    if (className == "CGDisplayModeQVJ") {
      Value mode = h_.NewInstance("CGDisplayModeQVJ");
      CGDisplayModeRef ref =
          CGDisplayCopyDisplayMode != nullptr ? CGDisplayCopyDisplayMode(CGMainDisplayID()) : nullptr;
      if (!mode.IsNil())
        std::memcpy(host::Host::InstanceData(mode.object()), &ref, sizeof ref);
      else if (ref)
        CGDisplayModeRelease(ref);
      return mode;
    }
    if (className == "CGDisplayTransferFormulaQVJ") {
      Value f = h_.New(className).value;
      for (const char* c : {"Red", "Green", "Blue"}) {
        h_.Set(f, std::string(c) + "Max", Value::Double(1));
        h_.Set(f, std::string(c) + "Gamma", Value::Double(1));
      }
      return f;
    }
    return h_.New(className).value;  // a transaction, an event object
  }

  Value Argument(const host::Param& p) {
    std::string type = Lower(p.type), name = Lower(p.name);
    if (p.isArray) {
      Value a = h_.NewArray(type == "string" ? host::kArrayString : host::kArrayInt32, 0);
      h_.SetArrayElement(a, 0, type == "string" ? Value::Str("Width") : Value::Int(1));
      return a;
    }
    if (type == "integer" || type == "int32" || type == "uint32") {
      if (name == "count" || name == "capacity") return Value::Int(256);
      if (name == "angle") return Value::Int(90);
      if (name == "bitsperpixel") return Value::Int(32);
      if (name == "width") return Value::Int(1440);
      if (name == "height") return Value::Int(900);
      if (name == "refreshrate") return Value::Int(60);
      if (name == "mask") return Value::Int(1);
      if (name == "x" || name == "y") return Value::Int(0);
      return Value::Int(0);
    }
    if (type == "double" || type == "single") return Value::Double(name == "w" || name == "h" ? 100 : 10);
    if (type == "boolean" && name == "includeduplicatelowresolution") return Value::Bool(true);
    if (type == "boolean") return Value::Bool(false);
    if (type == "string" && awkward_) return Value::Bytes("Widt\x8e", 0);                       // Mac Roman
    if (type == "string" && rich_) return Value::Bytes(std::string("W\0i\0\xe9\0", 6), 0x100);  // UTF-16
    if (type == "string" && name == "uuid") return Value::Str(DisplayUUID());
    if (type == "string")
      return Value::Str(name == "propertyname" ? "kCGDisplayModeIsSafeForHardware" : "Width");
    if (type == "ptr") return Value::Ptr(nullptr);
    if (type == "color") return Value::Color(0x336699);
    const bool basic = type == "integer" || type == "int32" || type == "uint32" || type == "double" ||
                       type == "single" || type == "boolean" || type == "string" || type == "ptr" ||
                       type == "color";
    if (awkward_ && !basic) return Value();
    if (type == "memoryblock") return h_.New("MemoryBlock", {Value::Int(256 * 4)}).value;
    if (type == "dictionary") {
      // A mode dictionary as script code writes one, with a value of every kind the bridge
      // converts beside it.
      Value d = h_.New("Dictionary").value;
      Value names = h_.NewArray(host::kArrayString, 1);
      h_.SetArrayElement(names, 0, Value::Str("a"));
      h_.SetArrayElement(names, 1, Value::Str("b"));
      Value inner = h_.New("Dictionary").value;
      h_.Call(inner, "Value", {Value::Str("k"), Value::Int(7)});
      if (!rich_) {
        for (const auto& [key, v] : {std::pair{"Width", 1440}, {"Height", 900}, {"Mode", 0}})
          h_.Call(d, "Value", {Value::Str(key), Value::Int(v)});
        return d;
      }
      const std::pair<const char*, Value> entries[] = {
          {"Width", Value::Int(1440)},
          {"Height", Value::Int(900)},
          {"Mode", Value::Int(0)},
          {"Name", Value::Str("x")},
          {"RefreshRate", Value::Double(60)},
          {"Flag", Value::Bool(true)},
          {"Names", names},
          {"Inner", inner},
          {"Block", h_.New("MemoryBlock", {Value::Int(4)}).value},
          {"Folder", h_.NewFolderItem(testing::TempDir())},
          {"Single", Value::Single(0.5f)},
          {"When", Date()},
          {"Colour", Value::Color(0x336699)},
          {"Missing", h_.NewFolderItem(testing::TempDir() + "/no such file")}};
      for (const auto& [key, value] : entries) h_.Call(d, "Value", {Value::Str(key), value});
      return d;
    }
    if (type == "cgpointqvj") return h_.New("CGPointQVJ", {Value::Double(10), Value::Double(10)}).value;
    if (type == "cgrectqvj")
      return h_.New("CGRectQVJ", {Value::Double(0), Value::Double(0), Value::Double(100), Value::Double(100)})
          .value;
    if (type == "cgdisplayqvj") return Subject("CGDisplayQVJ");
    if (type == "cgdisplaymodeqvj") return Subject("CGDisplayModeQVJ");
    if (type == "cgdisplaytransferformulaqvj") return Subject("CGDisplayTransferFormulaQVJ");
    return Value();  // any other class: Nil, as script code may well pass
  }

  // The UUID of a display of the world (read from the world, not asked of Quartz, which may
  // be failing), so that DisplayWithUUID goes all the way to Quartz.
  static std::string DisplayUUID() { return sim::DisplayUUID(sim::GetWorld().displays.at(0)); }

  Value Date() {
    Value date = h_.NewInstance("Date");
    for (const auto& [field, v] : {std::pair{"Year", 2001}, {"Month", 1}, {"Day", 1}, {"Second", 30}})
      h_.Set(date, field, Value::Int(v));
    return date;
  }

  host::Host& h_;
  bool awkward_, rich_;
};

// Each case starts with no display captured: a capture left by a case whose release failed
// would otherwise lend the next one a drawing context of Quartz's.
void Settle() {
  sim::ClearFailures();
  CGReleaseAllDisplays();
}

struct Balance {
  long cf;
  host::Counts host;
};
Balance Take(host::Host& h) { return {sim::LiveObjects(), h.Live()}; }

// How much of the balance a case must keep: all of it; with the release of host objects
// missing, none; with the release of strings missing, the locks still (a lock that cannot be
// given back is not taken).
enum class Keep { kAll, kNone, kLocks };

// What one case left wrong, empty when nothing.
std::string Check(host::Host& h, const Balance& before, Keep keep) {
  std::ostringstream out;
  for (const std::string& fault : h.Faults()) out << " host fault: " << fault << ";";
  h.ClearFaults();
  Balance after = Take(h);
  if (keep == Keep::kLocks && after.host.stringLocks != before.host.stringLocks)
    out << " string locks " << before.host.stringLocks << " -> " << after.host.stringLocks << ";";
  if (keep != Keep::kAll) return out.str();
  if (after.cf != before.cf) out << " CF objects " << before.cf << " -> " << after.cf << ";";
  if (after.host.objects != before.host.objects)
    out << " host objects " << before.host.objects << " -> " << after.host.objects << ";";
  if (after.host.strings != before.host.strings)
    out << " strings " << before.host.strings << " -> " << after.host.strings << ";";
  if (after.host.stringLocks != before.host.stringLocks)
    out << " string locks " << before.host.stringLocks << " -> " << after.host.stringLocks << ";";
  if (after.host.stringData != before.host.stringData)
    out << " string data " << before.host.stringData << " -> " << after.host.stringData << ";";
  return out.str();
}

// The hosts and systems that change which paths the plug-in takes.
struct Layout {
  const char* label;
  host::Options options;
  int minor = 14;  // the simulated system, 10.minor
  std::vector<std::string> withdrawn = {};
};
std::vector<Layout> Layouts() {
  return {{"current host", HostVersion(2013.03)},
          {"version-9 host", HostVersion(2011.4)},
          {"built application", BuiltApp()},
          {"10.5", HostVersion(2013.03), 5},
          {"host with FolderItems by FSSpec only", HostVersion(2013.03), 14, {"REALFSRefFromFolderItem"}}};
}

void Start(const Layout& layout) {
  sim::Reset();
  sim::SetSystemVersion(10, layout.minor);
}

class SweepTest : public PluginTest {
 protected:
  // Values Quartz never answers on its own, in the main display's information dictionary, so
  // that Info takes every path from CoreFoundation to the host.
  void Enrich() {
    std::string dir = testing::TempDir();
    CFStringRef path = Str(dir.c_str());
    CFStringRef missingPath = Str((dir + "/no such file").c_str());
    CFURLRef folder = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    CFURLRef missing = CFURLCreateWithFileSystemPath(nullptr, missingPath, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFRelease(missingPath);
    const UInt8 bytes[] = {1, 2, 3};
    CFURLRef web = CFURLCreateWithString(nullptr, CFSTR("http://example.com/a%20b"), nullptr);
    // Each URL makes its string once and keeps it.
    for (CFURLRef url : {folder, missing, web}) CFURLGetString(url);
    CFHolder extras(Dict({{"folder", folder},
                          {"missing", missing},
                          {"web", web},
                          {"colour", CGColorCreateGenericRGB(1, 0.5f, 0, 1)},
                          {"text", Str("Widt\xc3\xa9")},
                          {"when", CFDateCreate(nullptr, 30)},
                          {"data", CFDataCreate(nullptr, bytes, sizeof bytes)},
                          {"nested", Dict({{"n", Num(kCFNumberSInt64Type, int64_t{1} << 40)}})}}));
    sim::SetInfoExtras(CGMainDisplayID(), static_cast<CFDictionaryRef>(extras.get()));
    Rebaseline();
  }

  // Runs every member on the loaded host, one case each: `arm` prepares the case, and what
  // the case left wrong is reported with `what` naming it.
  void Sweep(const std::string& what, Keep keep, const std::function<void(const Member&)>& arm,
             const std::function<std::string(const Member&, const Outcome&)>& judge = nullptr) {
    for (Arguments kind : {Arguments::kPlain, Arguments::kAwkward, Arguments::kRich}) {
      Runner run(h(), kind);
      for (const Member& m : Members(h())) {
        Settle();
        if (arm) arm(m);
        Balance before = Take(h());
        Outcome o = run.Run(m);
        std::string wrong = judge ? judge(m, o) : "";
        sim::ClearFailures();
        wrong += Check(h(), before, keep);
        ++cases_;
        if (!wrong.empty()) {
          ++failed_;
          static const char* const kKind[] = {"", " (awkward)", " (rich)"};
          ADD_FAILURE() << what << ", " << m.Label() << kKind[static_cast<int>(kind)] << ":" << wrong;
        }
      }
    }
    Rebaseline();
  }

  long cases_ = 0, failed_ = 0;
};

// Entries the plug-in asks the resolver for, at load and across every member.
std::vector<std::string> EntriesAskedFor(host::Host& h) {
  std::set<std::string> names(h.Lookups().begin(), h.Lookups().end());
  return {names.begin(), names.end()};
}

TEST_F(SweepTest, EveryHostEntryWithdrawnInTurnAcrossEveryMember) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    Start(layout);
    Load(layout.options, layout.withdrawn);
    Enrich();
    // Every member takes the arguments made for it, so no case below is empty.
    Sweep(std::string(layout.label) + ", nothing withdrawn", Keep::kAll, nullptr,
          [](const Member&, const Outcome& o) { return o.refused.empty() ? "" : " refused: " + o.refused; });
    std::vector<std::string> entries = EntriesAskedFor(h());
    ASSERT_GT(entries.size(), 30u);
    for (const std::string& entry : entries) {
      // Without its release entry the host cannot be given back what it lent: a leak is the
      // most a plug-in can make of that.
      const Keep keep = entry == "REALUnlockString"                                         ? Keep::kLocks
                        : entry == "REALUnlockObject" || entry == "PluginDisposeStringData" ? Keep::kNone
                                                                                            : Keep::kAll;
      Start(layout);
      std::vector<std::string> withdrawn = layout.withdrawn;
      withdrawn.push_back(entry);
      Load(layout.options, withdrawn);
      Enrich();
      Sweep(std::string(layout.label) + ", " + entry + " withdrawn", keep, nullptr);
    }
  }
  std::printf("[ sweep    ] %ld cases with a host entry withdrawn, %ld failed\n", cases_, failed_);
  EXPECT_GT(cases_, 10000);
}

// Present entries that fail: each entry the plug-in asks for answering its empty value (nil,
// 0 or false, doing nothing: a lock or unlock that has no effect), or raising a
// RuntimeException and then answering its empty value. The stand-ins go in before the bundles
// load, since the plug-in keeps an entry once the host has answered it.
enum class EntryFault { kNothing, kRaise };

uintptr_t AnswerNothing() { return 0; }
double AnswerNoVersion() { return 0; }

REALobject (*gRealNewInstance)(const char*) = nullptr;
void (*gRealRaise)(REALobject) = nullptr;
void (*gRealUnlockObject)(REALobject) = nullptr;
void RaiseRuntimeException() {
  if (!gRealNewInstance || !gRealRaise) return;
  if (REALobject e = gRealNewInstance("RuntimeException")) {
    gRealRaise(e);
    if (gRealUnlockObject) gRealUnlockObject(e);
  }
}
// Whether the raising stand-ins raise: not while a reconfiguration event is delivered, which
// runs outside any call, where the host would keep the exception for no one.
bool gRaising = true;
uintptr_t RaiseAndAnswerNothing() {
  if (gRaising) RaiseRuntimeException();
  return 0;
}
double RaiseAndAnswerNoVersion() {
  if (gRaising) RaiseRuntimeException();
  return 0;
}

void* FailingEntry(const std::string& entry, EntryFault fault) {
  const bool version = entry == "REALGetRBVersion";  // the one entry that answers a double
  if (fault == EntryFault::kNothing)
    return version ? reinterpret_cast<void*>(AnswerNoVersion) : reinterpret_cast<void*>(AnswerNothing);
  return version ? reinterpret_cast<void*>(RaiseAndAnswerNoVersion)
                 : reinterpret_cast<void*>(RaiseAndAnswerNothing);
}

class FailingEntrySweepTest : public SweepTest, public ::testing::WithParamInterface<EntryFault> {
 protected:
  // A fresh host whose `entry` fails as `fault` says, with the bundles loaded into it.
  void LoadFailing(const Layout& layout, const std::string& entry, EntryFault fault) {
    NewHost(layout.options);
    for (const std::string& name : layout.withdrawn) host_->Withdraw(name);
    gRealNewInstance =
        reinterpret_cast<REALobject (*)(const char*)>(host::Host::Resolve("PluginNewInstance"));
    gRealRaise = reinterpret_cast<void (*)(REALobject)>(host::Host::Resolve("RuntimeRaiseException"));
    gRealUnlockObject = reinterpret_cast<void (*)(REALobject)>(host::Host::Resolve("REALUnlockObject"));
    host_->Replace(entry, FailingEntry(entry, fault));
    std::string error;
    host_->LoadBundle(BundlePath("CGSiblings"), &error);
    host_->LoadBundle(BundlePath("CGDisplay"), &error);
    host_->ClearFaults();
    Rebaseline();
  }
};

TEST_P(FailingEntrySweepTest, EveryHostEntryFailingInTurnAcrossEveryMember) {
  const EntryFault fault = GetParam();
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    Start(layout);
    Load(layout.options, layout.withdrawn);
    Enrich();
    // Which members answer Quartz's own code: those must never answer 0 for a call Quartz
    // did not make.
    std::map<std::string, bool> quartzCode;
    Sweep(std::string(layout.label) + ", nothing failing", Keep::kAll, nullptr,
          [&](const Member& m, const Outcome& o) {
            bool own = o.ok && o.code && !o.calls.empty() &&
                       o.calls.back().result == sim::LogValue(int64_t{*o.code});
            quartzCode[m.Label()] = quartzCode[m.Label()] || own;
            return std::string();
          });
    std::vector<std::string> entries = EntriesAskedFor(h());
    ASSERT_GT(entries.size(), 30u);
    // The lock entries fail too, whether or not the plug-in asks for them: a host whose lock
    // takes nothing while its unlock still releases must lose nothing the plug-in converts.
    for (const char* lock : {"REALLockObject", "REALLockString"}) {
      if (std::find(entries.begin(), entries.end(), lock) == entries.end()) entries.push_back(lock);
    }
    for (const std::string& entry : entries) {
      if (fault == EntryFault::kRaise && (entry == "RuntimeRaiseException" || entry == "PluginNewInstance"))
        continue;  // the raise itself needs them
      // An unlock or release that does nothing leaves what it should have given back.
      const Keep keep = entry == "REALUnlockString"                                         ? Keep::kLocks
                        : entry == "REALUnlockObject" || entry == "PluginDisposeStringData" ? Keep::kNone
                                                                                            : Keep::kAll;
      Start(layout);
      LoadFailing(layout, entry, fault);
      Enrich();
      Sweep(
          std::string(layout.label) + ", " + entry + (fault == EntryFault::kRaise ? " raising" : " failing"),
          keep, [](const Member& m) { gRaising = m.kind != Member::kEvent; },
          [&](const Member& m, const Outcome& o) -> std::string {
            if (!quartzCode[m.Label()] || !o.ok || !o.code || *o.code != 0) return "";
            for (const sim::Call& c : o.calls)
              if (c.result == sim::LogValue(int64_t{0})) return "";
            return " answered 0 with no call of the platform that answered 0";
          });
    }
  }
  std::printf("[ sweep    ] %ld cases with a host entry %s, %ld failed\n", cases_,
              fault == EntryFault::kRaise ? "raising" : "answering nothing", failed_);
  EXPECT_GT(cases_, 10000);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingEntrySweepTest,
                         ::testing::Values(EntryFault::kNothing, EntryFault::kRaise),
                         [](const testing::TestParamInfo<EntryFault>& info) {
                           return info.param == EntryFault::kNothing ? std::string("AnsweringNothing")
                                                                     : std::string("Raising");
                         });

// Whether a failure answered by `function` reached script code as a success: a result code
// (a method's integer answer, or a transaction's Lasterror) of 0 after Quartz answered its
// failure code. Functions that answer no code fail with null or 0, which a member may
// rightly turn into a Nil, an empty array or a zero.
std::string FalseSuccess(const std::string& function, const Outcome& o) {
  bool codeFailed = false;
  for (const sim::Call& c : o.calls) {
    if (c.function == function && c.result == sim::LogValue(int64_t{kInjected})) codeFailed = true;
  }
  if (codeFailed && o.ok && o.code && *o.code == 0) return " answered 0 after " + function + " failed";
  return "";
}

// The functions are dealt out to shards, which the test command runs side by side. Each
// case loads the bundle afresh, and under an emulator the address space a loaded bundle
// leaves behind is not always reused: a process's share of loads is kept small enough that
// the sanitizer build's bundles never reach the top of the guest's address space.
constexpr int kShards = 12;
class FailingSweepTest : public SweepTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailingSweepTest, EveryImportedPlatformFunctionFailingAcrossEveryMember) {
  const std::vector<std::string> all = FailableImports();
  ASSERT_GT(all.size(), 80u);
  std::vector<std::string> failable;
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % kShards) == GetParam()) failable.push_back(all[i]);
  std::map<std::string, long> answered;
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.label);
    for (const std::string& f : failable) {
      // At start-up: the bundle loads with the function failing.
      for (int skip = -1; skip < 3; ++skip) {
        Start(layout);
        NewHost(layout.options);
        sim::FailCall(f, kInjected, skip < 0 ? -1 : 1, skip < 0 ? 0 : skip);
        Load(layout.options, layout.withdrawn);
        answered[f] += sim::FailuresAnswered(f);
        sim::ClearFailures();
        ++cases_;
        if (!host_->Faults().empty()) {
          ++failed_;
          ADD_FAILURE() << f << " failing at load: host fault " << host_->Faults()[0];
        }
      }
      // Every member: failing always, then on its first, second and third call where the
      // member reaches it at all.
      Start(layout);
      Load(layout.options, layout.withdrawn);
      Enrich();
      std::set<std::string> reaching;
      Sweep(
          f + " failing always", Keep::kAll,
          [&](const Member&) {
            sim::ClearCalls();
            sim::FailCall(f, kInjected);
          },
          [&](const Member& m, const Outcome& o) {
            long n = sim::FailuresAnswered(f);
            if (n > 0) reaching.insert(m.Label());
            answered[f] += n;
            return FalseSuccess(f, o);
          });
      for (int skip = 0; skip < 3; ++skip) {
        Runner run(h(), Arguments::kPlain);
        for (const Member& m : Members(h())) {
          if (!reaching.count(m.Label())) continue;
          Settle();
          sim::ClearCalls();
          sim::FailCall(f, kInjected, 1, skip);
          Balance before = Take(h());
          Outcome o = run.Run(m);
          std::string wrong = Check(h(), before, Keep::kAll) + FalseSuccess(f, o);
          sim::ClearFailures();
          ++cases_;
          if (!wrong.empty()) {
            ++failed_;
            ADD_FAILURE() << f << " failing on call " << skip + 1 << ", " << m.Label() << ":" << wrong;
          }
        }
      }
    }
  }
  // FailCall reaches every function the plug-in imports that can fail.
  for (const std::string& f : failable) EXPECT_GT(answered[f], 0) << f << " could not be made to fail";
  std::printf(
      "[ sweep    ] shard %d: %zu functions, %ld cases with a platform function failing, %ld failed\n",
      GetParam(), failable.size(), cases_, failed_);
  EXPECT_GT(cases_, 2000);
}

INSTANTIATE_TEST_SUITE_P(Shards, FailingSweepTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace qvj::test
