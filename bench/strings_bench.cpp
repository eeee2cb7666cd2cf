// What text conversion costs inside members that convert strings: a mode's pixel encoding
// (one CFString to a UTF-8 host string), the current mode dictionary (a host string for each
// CFString key) and that dictionary handed back (a CFString for each host string key), and
// the bridge's two string operations alone, through the string probe bundle.
#include <CoreFoundation/CoreFoundation.h>
#include <benchmark/benchmark.h>
#include <host/host.h>
#include <sim/sim.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<host::Host> LoadedHost(std::initializer_list<const char*> bundles) {
  sim::Reset();
  sim::SetTraceSink(nullptr);
  auto h = std::make_unique<host::Host>();
  for (const char* name : bundles) {
    std::string error;
    if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle", &error)) {
      std::fprintf(stderr, "cannot load %s: %s\n", name, error.c_str());
      std::abort();
    }
  }
  return h;
}

host::Value MainDisplay(host::Host& h) {
  host::CallResult r = h.CallShared("CGDisplayQVJ", "MainDisplay");
  if (!r.ok()) std::abort();
  return r.value;
}

void BM_PixelEncoding(benchmark::State& state) {
  auto h = LoadedHost({"CGSiblings", "CGDisplay"});
  host::CallResult mode = h->Call(MainDisplay(*h), "DisplayMode");
  if (!mode.ok()) std::abort();
  for (auto _ : state) {
    sim::ClearCalls();  // the call log would otherwise grow with every iteration
    host::CallResult r = h->Call(mode.value, "PixelEncoding");
    benchmark::DoNotOptimize(r.value.string());
  }
}
BENCHMARK(BM_PixelEncoding);

void BM_CurrentMode(benchmark::State& state) {
  auto h = LoadedHost({"CGSiblings", "CGDisplay"});
  host::Value display = MainDisplay(*h);
  for (auto _ : state) {
    sim::ClearCalls();
    host::CallResult r = h->Call(display, "CurrentMode");
    benchmark::DoNotOptimize(r.value.object());
  }
}
BENCHMARK(BM_CurrentMode);

// The current mode's dictionary handed back: every key a host string made a CFString.
void BM_SwitchToCurrentMode(benchmark::State& state) {
  auto h = LoadedHost({"CGSiblings", "CGDisplay"});
  host::Value display = MainDisplay(*h);
  host::CallResult mode = h->Call(display, "CurrentMode");
  if (!mode.ok() || mode.value.IsNil()) std::abort();
  for (auto _ : state) {
    sim::ClearCalls();
    host::CallResult r = h->Call(display, "SwitchToMode", {mode.value});
    if (r.value.AsInt() != 0) std::abort();
  }
}
BENCHMARK(BM_SwitchToCurrentMode);

// The bridge alone: a host string of `range(0)` bytes in `range(1)`'s encoding to a CFString.
void BM_HostStringToCF(benchmark::State& state) {
  auto h = LoadedHost({"StringProbe"});
  const bool macRoman = state.range(1) == 0;
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0)))
    text += macRoman ? "Caf\x8E \xC6x " : "Caf\xC3\xA9 x ";
  text.resize(static_cast<size_t>(state.range(0)));
  if (!macRoman) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  }
  host::Value s = host::Value::Bytes(text, macRoman ? 0 : 0x08000100);
  for (auto _ : state) {
    host::CallResult r = h->CallShared("StringProbeQVJ", "ToCF", {s});
    auto cf = static_cast<CFStringRef>(r.value.AsPtr());
    if (cf == nullptr) std::abort();
    CFRelease(cf);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HostStringToCF)
    ->ArgNames({"bytes", "utf8"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({4096, 0})
    ->Args({4096, 1});

// A CFString of `range(0)` units back to a UTF-8 host string.
void BM_CFToHostString(benchmark::State& state) {
  auto h = LoadedHost({"StringProbe"});
  std::u16string chars;
  while (chars.size() < static_cast<size_t>(state.range(0))) chars += u"Caf\u00E9 \u2206x ";
  chars.resize(static_cast<size_t>(state.range(0)));
  CFStringRef cf = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(chars.data()),
                                                static_cast<CFIndex>(chars.size()));
  host::Value p = host::Value::Ptr(const_cast<void*>(static_cast<const void*>(cf)));
  for (auto _ : state) {
    host::CallResult r = h->CallShared("StringProbeQVJ", "FromCF", {p});
    benchmark::DoNotOptimize(r.value.string());
  }
  CFRelease(cf);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CFToHostString)->Arg(16)->Arg(4096);

}  // namespace
