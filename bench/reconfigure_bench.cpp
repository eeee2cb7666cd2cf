// What one reconfiguration costs in the stand-in: a completed transaction that puts a display
// far from the others, so that the arrangement is closed up again, with both rounds of
// callbacks (none registered here), for a few displays and for more than a list holds.
//
// Then how the arrangement grows with the desktop: a row of n displays, each with a larger
// second mode, through a mode switch of the main display (which pushes every other display
// along, or draws them all back) and a transaction that switches every display (each pushes
// the next, or each leaves a gap to close). The per_display counter is the time of one
// change over n; flat from 2 to 1,024 displays when the arrangement is linear in them.
#include <ApplicationServices/ApplicationServices.h>
#include <benchmark/benchmark.h>
#include <sim/sim.h>

#include <vector>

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

// A row of n 1024 x 768 displays, each with a 1280 x 1024 mode too; the modes of each
// display, as mode objects (the caller releases them).
std::vector<std::vector<CGDisplayModeRef>> RowWithTwoModes(int n) {
  sim::Reset();
  sim::World w = sim::MakeWorld(n);
  for (sim::Display& d : w.displays) {
    sim::Mode large = d.modes[0];
    large.width = large.pixelWidth = 1280;
    large.height = large.pixelHeight = 1024;
    large.ioModeID += 0x10000;
    d.modes.push_back(large);
  }
  sim::SetWorld(w);
  std::vector<std::vector<CGDisplayModeRef>> modes;
  for (const sim::Display& d : sim::GetWorld().displays) {
    CFArrayRef all = CGDisplayCopyAllDisplayModes(d.id, nullptr);
    modes.emplace_back();
    for (CFIndex i = 0; i < CFArrayGetCount(all); ++i)
      modes.back().push_back(CGDisplayModeRetain((CGDisplayModeRef)CFArrayGetValueAtIndex(all, i)));
    CFRelease(all);
  }
  return modes;
}

void Release(std::vector<std::vector<CGDisplayModeRef>>& modes) {
  for (auto& of : modes)
    for (CGDisplayModeRef m : of) CGDisplayModeRelease(m);
  sim::Reset();
}

void PerDisplay(benchmark::State& state, int n) {
  state.counters["per_display"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each iteration switches to the other mode: the figure is the mean of growing and shrinking.
void BM_ModeSwitchOfTheMainDisplay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto modes = RowWithTwoModes(n);
  const CGDirectDisplayID main = sim::GetWorld().displays[0].id;
  size_t next = 1;
  for (auto _ : state) {
    sim::ClearCalls();
    benchmark::DoNotOptimize(CGDisplaySetDisplayMode(main, modes[0][next], nullptr));
    next ^= 1;
  }
  PerDisplay(state, n);
  Release(modes);
}

void BM_TransactionOverEveryDisplay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto modes = RowWithTwoModes(n);
  std::vector<CGDirectDisplayID> ids;
  for (const sim::Display& d : sim::GetWorld().displays) ids.push_back(d.id);
  size_t next = 1;
  for (auto _ : state) {
    sim::ClearCalls();
    CGDisplayConfigRef config = nullptr;
    CGBeginDisplayConfiguration(&config);
    for (size_t i = 0; i < ids.size(); ++i)
      CGConfigureDisplayWithDisplayMode(config, ids[i], modes[i][next], nullptr);
    benchmark::DoNotOptimize(CGCompleteDisplayConfiguration(config, kCGConfigureForAppOnly));
    next ^= 1;
  }
  PerDisplay(state, n);
  Release(modes);
}

// The recording alone, cancelled: what the transaction above spends before it is applied.
void BM_RecordingOverEveryDisplay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto modes = RowWithTwoModes(n);
  std::vector<CGDirectDisplayID> ids;
  for (const sim::Display& d : sim::GetWorld().displays) ids.push_back(d.id);
  for (auto _ : state) {
    sim::ClearCalls();
    CGDisplayConfigRef config = nullptr;
    CGBeginDisplayConfiguration(&config);
    for (size_t i = 0; i < ids.size(); ++i)
      CGConfigureDisplayWithDisplayMode(config, ids[i], modes[i][1], nullptr);
    benchmark::DoNotOptimize(CGCancelDisplayConfiguration(config));
  }
  PerDisplay(state, n);
  Release(modes);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {2, 8, 32, 128, 512, 1024}) b->Arg(n);
}
BENCHMARK(BM_ModeSwitchOfTheMainDisplay)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransactionOverEveryDisplay)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordingOverEveryDisplay)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
