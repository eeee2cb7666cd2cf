// The interpreter against the plug-in and the console's SimulatedMac (so that scripts change
// the machine, from handlers too): any script that compiles runs to its end, to an exception
// or to the time limit, and gives back everything it took from the host and from
// CoreFoundation once its variables are gone. scripts/fuzz runs it under a memory limit,
// which a script's own demand meets as an OutOfMemoryException.
//
// A script's time is cut short by a signal. Under qemu-user for i386 a thread's own data
// does not survive a signal once another thread has been made: the emulated threads share
// one descriptor table, so returning from the handler reloads the thread pointer of the
// last thread made, and the main thread runs on, on that thread's thread-local storage (its
// pthread_self, errno, every thread_local; the simulated host then takes the script's own
// calls for calls from another thread). The stand-in puts the caller's pointer back after a
// delivery on a thread of its own (SimulatedMac.DeliverReconfiguration); a thread that
// stays, such as libFuzzer's memory watcher, cannot be undone, so where that is so this
// target refuses to run beside one (-rss_limit_mb=0 turns the watcher off).
#include <host/host.h>
#include <pthread.h>
#include <sim/sim.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "interpreter.h"
#include "parser.h"
#include "simulated_mac.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnAlarm(int) { gStop = 1; }

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "interpreter: %s\n", why);
  std::abort();
}

// Whether the thread pointer survives a signal after another thread has run; tried in a
// child, which the trial spoils where it does not.
bool ThreadDataSurvivesSignals() {
  const pid_t child = fork();
  if (child == 0) {
    const pthread_t self = pthread_self();
    std::thread([] {}).join();
    std::signal(SIGUSR1, [](int) {});
    std::raise(SIGUSR1);
    _exit(pthread_equal(self, pthread_self()) ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long ThreadsNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  return 1;
}

// Fails where a signal would move this thread onto another's data and another thread runs.
void CheckThreads() {
  static const bool checked = [] {
    if (!ThreadDataSurvivesSignals() && ThreadsNow() != 1)
      Fail("here a signal moves the main thread onto another thread's data: run with -rss_limit_mb=0");
    return true;
  }();
  (void)checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::Host* host = [] {
    auto* h = new host::Host();
    for (const char* name : {"CGSiblings", "CGDisplay"}) {
      if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle")) std::abort();
    }
    console::RegisterSimulatedMac(*h);
    CheckThreads();
    std::signal(SIGVTALRM, OnAlarm);
    return h;
  }();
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
    gStop = 0;
    interpreter.SetInterruptFlag(&gStop);
    itimerval limit{};
    // A script gets 20 ms of processor time: loops that never end are easy to write, and
    // each would otherwise hold up the search for as long as the limit allows. Processor
    // time, so that a busy machine does not cut scripts shorter; and not the real-time
    // timer, which libFuzzer keeps for its own -timeout.
    limit.it_value.tv_usec = 20 * 1000;
    setitimer(ITIMER_VIRTUAL, &limit, nullptr);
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
    itimerval off{};
    setitimer(ITIMER_VIRTUAL, &off, nullptr);
    interpreter.ClearVariables();
  }
  if (!host->Faults().empty()) Fail(host->Faults()[0].c_str());
  // What Quartz keeps for a display until it is released (a drawing context) goes with the
  // release; then every object the script made must be gone.
  sim::Reset();
  if (sim::LiveObjects() != cfBefore) Fail("CoreFoundation objects leaked or over-released");
  if (!(host->Live() == hostBefore)) Fail("host objects, strings or locks left unbalanced");
  return 0;
}
