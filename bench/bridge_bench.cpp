// The value bridge at growing sizes, both ways, flat and nested: a display's information
// dictionary carrying n extra entries (CoreFoundation to host values), and SwitchToMode
// handed a Dictionary of n entries (host values to CoreFoundation). Nested cases hold the
// entries in dictionaries of ten. Beside each, its platform floor: the same stand-in work with
// no host in between.
#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/graphics/IOGraphicsLib.h>
#include <sim/info.h>

#include <cstdio>
#include <string>

#include "frame.h"
#include "harness.h"
#include "walk.h"

namespace bench {
namespace {

using host::Value;

constexpr long kSizes[] = {0, 10, 100, 1000, 10000, 100000};

struct State {
  Value display;
  CGDirectDisplayID id = 0;
  Value dictionary;  // the host Dictionary handed to SwitchToMode
  Pairs pairs;       // the same entries as plain data, for the floor of SwitchToMode
};
State& S() {
  static State* s = new State;
  return *s;
}

// Keys of one length at every size, so that a larger dictionary is only more entries.
std::string Key(const char* stem, long i) {
  char text[24];
  std::snprintf(text, sizeof text, "%s%06ld", stem, i);
  return text;
}

CFNumberRef Number(long i) {
  int32_t v = static_cast<int32_t>(i);
  return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
}

void SetCF(CFMutableDictionaryRef d, const std::string& key, CFTypeRef value) {
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
  CFRelease(value);
}

CFMutableDictionaryRef NewCF() {
  return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

// n entries, flat or in dictionaries of ten.
CFDictionaryRef CFEntries(long n, bool nested) {
  CFMutableDictionaryRef outer = NewCF();
  for (long i = 0; i < n; i += nested ? 10 : 1) {
    if (!nested) {
      SetCF(outer, Key("key", i), Number(i));
      continue;
    }
    CFMutableDictionaryRef inner = NewCF();
    for (long j = i; j < i + 10 && j < n; ++j) SetCF(inner, Key("key", j), Number(j));
    SetCF(outer, Key("group", i), inner);
  }
  return outer;
}

Value HostEntries(long n, bool nested) {
  host::Host& h = TheHost();
  auto dictionary = [&h] { return Must(h.New("Dictionary"), "New Dictionary"); };
  auto set = [&h](const Value& d, const std::string& key, Value v) {
    Must(h.Call(d, "Value", {Value::Str(key), std::move(v)}), "Dictionary.Value");
  };
  Value outer = dictionary();
  for (long i = 0; i < n; i += nested ? 10 : 1) {
    if (!nested) {
      set(outer, Key("key", i), Value::Int(static_cast<int32_t>(i)));
      continue;
    }
    Value inner = dictionary();
    for (long j = i; j < i + 10 && j < n; ++j) set(inner, Key("key", j), Value::Int(static_cast<int32_t>(j)));
    set(outer, Key("group", i), inner);
  }
  return outer;
}

// The entries of HostEntries, in the order the host Dictionary keeps them.
Pairs PairsFor(long n, bool nested) {
  auto integer = [](long i) {
    Pair p;
    p.key = Key("key", i);
    p.number = static_cast<double>(i);
    return p;
  };
  Pairs outer;
  for (long i = 0; i < n; i += nested ? 10 : 1) {
    if (!nested) {
      outer.push_back(integer(i));
      continue;
    }
    Pair group;
    group.key = Key("group", i);
    group.kind = Pair::Dictionary;
    for (long j = i; j < i + 10 && j < n; ++j) group.nested.push_back(integer(j));
    outer.push_back(std::move(group));
  }
  return outer;
}

void Reset() {
  S() = State{};
  sim::SetWorld(sim::MakeWorld(2));
  sim::ClearInfoExtras();
  S().display = Must(TheHost().CallShared("CGDisplayQVJ", "MainDisplay"), "MainDisplay");
  S().id = CGMainDisplayID();
}

void PrepareToHost(long n, bool nested) {
  Reset();
  CFDictionaryRef extras = CFEntries(n, nested);
  sim::SetInfoExtras(CGMainDisplayID(), extras);
  CFRelease(extras);
}

void PrepareToCF(long n, bool nested) {
  Reset();
  S().dictionary = HostEntries(n, nested);
}

void PrepareFloorToCF(long n, bool nested) {
  Reset();
  S().pairs = PairsFor(n, nested);
}

void ToHost() { Must(TheHost().Call(S().display, "Info"), "Info"); }
void ToCF() { Must(TheHost().Call(S().display, "SwitchToMode", {S().dictionary}), "SwitchToMode"); }

// What Info asks of the stand-in (all keys), read as the bridge reads it.
void FloorToHost() {
  CFDictionaryRef info = IODisplayCreateInfoDictionary(CGDisplayIOServicePort(S().id), 0);
  WalkDictionaryAsBridge(info);
  CFRelease(info);
}
void FloorToCF() {
  CFDictionaryRef mode = MakeAsBridge(S().pairs);
  CGDisplaySwitchToMode(S().id, mode);
  CFRelease(mode);
}

[[maybe_unused]] const bool registered = [] {
  for (bool nested : {false, true}) {
    const char* shape = nested ? "nested" : "flat";
    const std::string toHost = std::string("CF to host, ") + shape,
                      toCF = std::string("host to CF, ") + shape;
    for (long n : kSizes) {
      auto prepare = [n, nested] { PrepareToHost(n, nested); };
      Add({toHost, std::to_string(n), n, prepare, ToHost});
      Add({toHost + kFloorSuffix, std::to_string(n), n, prepare, FloorToHost, true, toHost});
    }
    for (long n : kSizes) {
      Add({toCF, std::to_string(n), n, [n, nested] { PrepareToCF(n, nested); }, ToCF});
      Add({toCF + kFloorSuffix, std::to_string(n), n, [n, nested] { PrepareFloorToCF(n, nested); }, FloorToCF,
           true, toCF});
    }
  }
  return true;
}();

}  // namespace

// Memory of one conversion of 100,000 flat entries each way, and the page faults of one made
// after two others. The host Dictionary a conversion makes stays alive and is measured as
// heap in use; the CFDictionary handed to Quartz lives only inside the call and is measured as
// the growth of the peak (the host side is made first, so that growth is the conversion's
// own).
int MemoryFigures() {
  const long n = 100000;
  std::printf("| conversion of %ld flat entries | bytes per entry |\n|---|---:|\n", n);
  InChild([n] {
    PrepareToHost(n, false);
    long before = HeapInUse();
    Value info = Must(TheHost().Call(S().display, "Info"), "Info");
    long hostBytes = HeapInUse() - before;
    std::printf("| CF to host (the host Dictionary made, kept) | %.0f |\n",
                static_cast<double>(hostBytes) / n);
  });
  InChild([n] {
    PrepareToCF(n, false);
    long peak = PeakKB();
    ToCF();
    long cfBytes = (PeakKB() - peak) * 1024;
    std::printf("| host to CF (peak growth during the call) | %.0f |\n", static_cast<double>(cfBytes) / n);
  });
  // What earlier conversions freed is there for the next, as in a script that converts such a
  // dictionary again and again: once two have run, the pages the system has to map anew for
  // the next.
  std::printf("\n| conversion of %ld flat entries, after two | page faults |\n|---|---:|\n", n);
  auto faults = [](const char* row, void (*convert)()) {
    convert();
    convert();
    long before = PageFaults();
    convert();
    std::printf("| %s | %ld |\n", row, PageFaults() - before);
  };
  InChild([n, faults] {
    PrepareToHost(n, false);
    faults("CF to host", ToHost);
  });
  InChild([n, faults] {
    PrepareToCF(n, false);
    faults("host to CF", ToCF);
  });
  return 0;
}

}  // namespace bench
