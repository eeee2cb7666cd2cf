// What one reconfiguration costs in the stand-in: a completed transaction that puts a display
// far from the others, so that the arrangement is closed up again, with both rounds of
// callbacks (none registered here), for a few displays and for more than a list holds.
#include <ApplicationServices/ApplicationServices.h>
#include <benchmark/benchmark.h>
#include <sim/sim.h>

namespace {

void BM_CompleteTransaction(benchmark::State& state) {
  sim::Reset();
  const int n = static_cast<int>(state.range(0));
  sim::SetWorld(sim::MakeWorld(n));
  const CGDirectDisplayID moved = static_cast<CGDirectDisplayID>(n / 2 + 1);
  int32_t y = 0;
  for (auto _ : state) {
    sim::ClearCalls();  // the call log would otherwise grow with every iteration
    CGDisplayConfigRef config = nullptr;
    CGBeginDisplayConfiguration(&config);
    y = y ? 0 : 100000;  // far below, then back: closed up each time
    CGConfigureDisplayOrigin(config, moved, 0, y);
    benchmark::DoNotOptimize(CGCompleteDisplayConfiguration(config, kCGConfigureForAppOnly));
  }
}
BENCHMARK(BM_CompleteTransaction)->Arg(3)->Arg(40);

}  // namespace
