// The interpreter against the plug-in and the console's SimulatedMac (so that scripts change
// the machine, from handlers too): any script that compiles runs to its end, to an exception
// or to the time limit, and gives back everything it took from the host and from
// CoreFoundation once its variables are gone. scripts/fuzz runs it under a memory limit,
// which a script's own demand meets as an OutOfMemoryException.
//
// A script's time is cut short by a watchdog thread, not by a signal: under qemu-user for
// i386 a signal spoils the thread it interrupts. The x87 registers come back from the
// handler wrong (every later floating-point sum may be off: the stand-in's gamma resampling
// then reads a table at 3.4e38), and once another thread has been made the thread pointer
// too (the emulated threads share one descriptor table, so the handler's return loads the
// last-made thread's, and the host takes the script's own calls for calls from another
// thread). So there libFuzzer's -timeout, a periodic SIGALRM, must be 0 (scripts/fuzz sees
// to it), and the watchdog stands in for it.
#include <host/host.h>
#include <pthread.h>
#include <sim/sim.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "interpreter.h"
#include "parser.h"
#include "simulated_mac.h"

namespace {

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "interpreter: %s\n", why);
  std::abort();
}

// Read by the interpreter between statements, set by the watchdog. A volatile flag, as for a
// signal handler: a plain store and load on the machines this runs on.
volatile std::sig_atomic_t gStop = 0;

// Cuts a script short after 20 ms of the main thread's processor time: loops that never end
// are easy to write, and each would otherwise hold up the search. Processor time, so that a
// busy machine does not cut scripts shorter. A script (or what it calls) still running after
// 20 s of real time has hung, and fails the run.
class Watchdog {
 public:
  Watchdog() {
    if (pthread_getcpuclockid(pthread_self(), &cpu_) != 0) Fail("no processor clock for the main thread");
    std::thread([this] { Watch(); }).detach();
  }
  void Arm() {
    gStop = 0;
    cpuStart_ = Now(cpu_);
    realStart_ = Now(CLOCK_MONOTONIC);
    armed_ = true;
  }
  void Disarm() { armed_ = false; }

 private:
  static int64_t Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  void Watch() {
    for (;;) {
      usleep(1000);
      if (!armed_) continue;
      if (Now(cpu_) - cpuStart_ > 20 * 1000000) gStop = 1;
      if (Now(CLOCK_MONOTONIC) - realStart_ > int64_t{20} * 1000000000) Fail("a script ran for 20 s");
    }
  }
  clockid_t cpu_{};
  std::atomic<int64_t> cpuStart_{0}, realStart_{0};
  std::atomic<bool> armed_{false};
};

// How many values the x87 register stack holds: none between calls, unless a call was made
// with a return type other than its function's (a float result left behind, or one taken
// that was never pushed), after which every later floating-point sum may come out wrong.
int X87Depth() {
#if defined(__i386__)
  struct {
    uint16_t control, r1, status, r2, tags, r3;
    uint32_t rest[4];
  } env{};
  asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
  int used = 0;
  for (int r = 0; r < 8; ++r) used += ((env.tags >> (2 * r)) & 3) != 3;
  return used;
#else
  return 0;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::Host* host = [] {
    auto* h = new host::Host();
    for (const char* name : {"CGSiblings", "CGDisplay"}) {
      if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle")) std::abort();
    }
    console::RegisterSimulatedMac(*h);
    return h;
  }();
  static Watchdog* watchdog = new Watchdog;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Scripts that would touch files or wait are not this target's business.
  for (const char* skip : {"FolderItem", "GetFolderItem", "SpecialFolder"}) {
    if (text.find(skip) != std::string_view::npos) return 0;
  }
  // The language's Sleep waits; SimulatedMac.Sleep puts a display to sleep.
  for (size_t at = text.find("Sleep"); at != std::string_view::npos; at = text.find("Sleep", at + 1)) {
    if (at == 0 || text[at - 1] != '.') return 0;
  }
  sim::Reset();
  const long cfBefore = sim::LiveObjects();
  const host::Counts hostBefore = host->Live();
  {
    std::ostringstream out;
    script::Interpreter interpreter(*host, out, &out);
    interpreter.SetInterruptFlag(&gStop);
    watchdog->Arm();
    try {
      interpreter.Run(text);
    } catch (const script::SyntaxError&) {
    } catch (const script::CompileErrors&) {
    } catch (const script::RuntimeError&) {
    } catch (const script::Thrown&) {
    } catch (const script::Interrupted&) {
    } catch (const std::bad_alloc&) {
      Fail("a script's demand for memory escaped as bad_alloc");
    }
    watchdog->Disarm();
    interpreter.ClearVariables();
  }
  if (!host->Faults().empty()) Fail(host->Faults()[0].c_str());
  if (X87Depth() != 0) Fail("a call left values on the x87 register stack");
  // What Quartz keeps for a display until it is released (a drawing context) goes with the
  // release; then every object the script made must be gone.
  sim::Reset();
  if (sim::LiveObjects() != cfBefore) Fail("CoreFoundation objects leaked or over-released");
  if (!(host->Live() == hostBefore)) Fail("host objects, strings or locks left unbalanced");
  return 0;
}
