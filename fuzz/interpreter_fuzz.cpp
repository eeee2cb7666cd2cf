// The interpreter against the plug-in and the console's SimulatedMac (so that scripts change
// the machine, from handlers too): any script that compiles runs to its end, to an exception
// or to the time limit, and gives back everything it took from the host and from
// CoreFoundation once its variables are gone. scripts/fuzz runs it under a memory limit,
// which a script's own demand meets as an OutOfMemoryException.
#include <host/host.h>
#include <sim/sim.h>
#include <sys/time.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::Host* host = [] {
    auto* h = new host::Host();
    for (const char* name : {"CGSiblings", "CGDisplay"}) {
      if (!h->LoadBundle(std::string(QVJ_BUNDLE_DIR) + "/" + name + ".bundle")) std::abort();
    }
    console::RegisterSimulatedMac(*h);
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
