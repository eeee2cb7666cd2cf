// What a script call into the plug-in costs, end to end: the host's call by declaration,
// the plug-in's Quartz call and the objects it makes.
#include <benchmark/benchmark.h>
#include <host/host.h>
#include <sim/sim.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<host::Host> LoadedHost() {
  sim::Reset();
  auto h = std::make_unique<host::Host>();
  for (const char* name : {"CGSiblings", "CGDisplay"}) {
    std::string error;
    if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle", &error)) {
      std::fprintf(stderr, "cannot load %s: %s\n", name, error.c_str());
      std::abort();
    }
  }
  return h;
}

void BM_MainDisplay(benchmark::State& state) {
  auto h = LoadedHost();
  for (auto _ : state) {
    host::CallResult r = h->CallShared("CGDisplayQVJ", "MainDisplay");
    benchmark::DoNotOptimize(r.value.object());
  }
}
BENCHMARK(BM_MainDisplay);

// A list of n displays: one array, n objects, n insertions.
void BM_OnlineDisplayList(benchmark::State& state) {
  auto h = LoadedHost();
  sim::SetWorld(sim::MakeWorld(static_cast<int>(state.range(0))));
  sim::SetTraceSink(nullptr);
  for (auto _ : state) {
    sim::ClearCalls();  // the call log would otherwise grow with every iteration
    host::CallResult r = h->CallShared("CGDisplayQVJ", "GetOnlineDisplayList");
    benchmark::DoNotOptimize(r.value.object());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OnlineDisplayList)->Arg(2)->Arg(32);

}  // namespace
