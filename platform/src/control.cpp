// The control side of the stand-in: system version, injected failures, the call log.
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "cf/string.h"
#include "log.h"
#include "quartz/quartz.h"
#include "quartz/reconfigure.h"
#include "sim/info.h"

namespace {

// The settings and logs behind the sim functions, shared by all threads. The mutex guards the
// plain members; the atomics can be read without it, so that a call with no failure set and nobody
// watching stays cheap.
struct Control {
  std::mutex mutex;
  // The minor part of the system version; the major part is fixed at 10. SetSystemVersion keeps
  // this between 5 and 14.
  int minor = 14;
  struct Failure {
    int32_t code;
    int times;  // -1: for good
    int skip;   // calls that still succeed before the first failure
  };
  std::map<std::string, Failure, std::less<>> failures;
  std::atomic<size_t> failureCount{0};  // failures.size(), read without the lock
  std::deque<sim::Call> calls;          // the latest `capacity` calls, while recording
  size_t capacity = sim::kDefaultCallLogCapacity;
  std::atomic<bool> recording{false};
  std::atomic<bool> tracing{false};
  std::map<std::string, long, std::less<>> failed;  // failures answered, by function
  std::function<void(const sim::Call&)> sink;
};

Control& State() {
  static Control* c = new Control;  // reachable from callbacks that run during exit
  return *c;
}

// Gives the shortest digits that read back as the same float: 0.1f prints as "0.1", where widening
// it to double first would print 0.10000000149011612. to_chars writes no terminating zero, so the
// end comes from r.ptr.
std::string FloatText(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

std::string DoubleText(double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string ValueText(const sim::LogValue& v) {
  struct {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t u) const { return std::to_string(u); }
    std::string operator()(float f) const { return FloatText(f); }
    std::string operator()(double d) const { return DoubleText(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    // Strings pass through unchanged; the LogValueOf functions have already put quotes around text
    // and braces around geometry.
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const void* p) const {
      if (!p) return "NULL";
      char buf[24];
      std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
      return buf;
    }
  } visit;
  return std::visit(visit, v);
}

}  // namespace

namespace platform {

// A null reference logs as NULL without quotes, which keeps it apart from a string whose text is
// NULL.
sim::LogValue LogValueOf(CFStringRef s) { return s ? "\"" + cf::ToUTF8(s) + "\"" : std::string("NULL"); }
sim::LogValue LogValueOf(const char* s) { return s ? "\"" + std::string(s) + "\"" : std::string("NULL"); }
sim::LogValue LogValueOf(CGRect r) {
  return "{" + FloatText(r.origin.x) + ", " + FloatText(r.origin.y) + ", " + FloatText(r.size.width) + ", " +
         FloatText(r.size.height) + "}";
}
sim::LogValue LogValueOf(CGSize s) { return "{" + FloatText(s.width) + ", " + FloatText(s.height) + "}"; }
sim::LogValue LogValueOf(CGPoint p) { return "{" + FloatText(p.x) + ", " + FloatText(p.y) + "}"; }

// Takes no lock, so a switch made on another thread may be noticed slightly late.
bool Observed() {
  auto& c = State();
  return c.recording.load(std::memory_order_relaxed) || c.tracing.load(std::memory_order_relaxed);
}

// Decides whether this call fails and uses up one step of the plan. With times 2 and skip 1, the
// first call succeeds, the second and third get the code, and the entry is then gone, so the
// fourth succeeds.
std::optional<int32_t> TakeFailure(const char* function) {
  auto& c = State();
  // The usual case, no failures set, ends here without touching the mutex.
  if (c.failureCount.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard lock(c.mutex);
  auto it = c.failures.find(std::string_view(function));
  if (it == c.failures.end()) return std::nullopt;
  if (it->second.skip > 0) {
    --it->second.skip;
    return std::nullopt;
  }
  int32_t code = it->second.code;
  // Counted before the erase below, which destroys the key that it->first refers to. Skipped calls
  // returned earlier and are not counted.
  ++c.failed[it->first];
  // A permanent failure has times at -1, so it fails the first test and is never counted down.
  if (it->second.times > 0 && --it->second.times == 0) {
    c.failures.erase(it);
    c.failureCount.store(c.failures.size(), std::memory_order_release);
  }
  return code;
}

void Record(const char* function, std::vector<sim::LogValue> args, sim::LogValue result) {
  auto& c = State();
  sim::Call call{function, std::move(args), std::move(result)};
  std::function<void(const sim::Call&)> sink;
  {
    std::lock_guard lock(c.mutex);
    // The capacity test keeps pop_front from running on an empty log when the capacity is 0. With
    // room for 3 calls, the fourth pushes out the first.
    if (c.recording.load(std::memory_order_relaxed) && c.capacity > 0) {
      if (c.calls.size() >= c.capacity) c.calls.pop_front();
      c.calls.push_back(call);
    }
    // The copy keeps the function alive while it runs, even if SetTraceSink replaces it meanwhile.
    // It also means that an old sink may still get a call just after being replaced.
    sink = c.sink;
  }
  if (sink) sink(call);  // outside the lock: a sink may well read the log
}

}  // namespace platform

namespace sim {

void SetSystemVersion(int major, int minor) {
  // A version outside 10.5 to 10.14 is ignored without notice, and the current one stays.
  if (major != 10 || minor < 5 || minor > 14) return;
  {
    std::lock_guard lock(State().mutex);
    State().minor = minor;
  }
  // Called after the lock is released: the mutex is not recursive, and SystemVersion takes it too.
  platform::quartz::UpdateWeakImports();
}

bool WithdrawSystemFunction(std::string_view symbol, bool withdrawn) {
  return platform::quartz::WithdrawSystemFunction(std::string(symbol).c_str(), withdrawn);
}

std::pair<int, int> SystemVersion() {
  std::lock_guard lock(State().mutex);
  return {10, State().minor};
}

// Accepts exactly two numbers around a dot, in the range SetSystemVersion takes. "10.9" gives 10
// and 9; "10.9.5" fails because parsing stops at the second dot, before the end of the text. The
// outputs are written only on success, and either may be null.
bool ParseSystemVersion(std::string_view text, int* major, int* minor) {
  int a = 0, b = 0;
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  auto ra = std::from_chars(text.data(), text.data() + dot, a);
  auto rb = std::from_chars(text.data() + dot + 1, text.data() + text.size(), b);
  if (ra.ec != std::errc() || ra.ptr != text.data() + dot) return false;
  if (rb.ec != std::errc() || rb.ptr != text.data() + text.size()) return false;
  if (a != 10 || b < 5 || b > 14) return false;
  if (major) *major = a;
  if (minor) *minor = b;
  return true;
}

// A new plan for a function replaces its old one, along with whatever counts were left. Any
// negative times means for good, and a negative skip means none; times 0 does nothing and does not
// cancel an existing plan.
void FailCall(std::string_view function, int32_t code, int times, int skip) {
  if (times == 0) return;
  std::lock_guard lock(State().mutex);
  State().failures.insert_or_assign(std::string(function),
                                    Control::Failure{code, times < 0 ? -1 : times, skip < 0 ? 0 : skip});
  // Updated under the same lock as the map, since TakeFailure relies on a zero here to mean that
  // the map is empty.
  State().failureCount.store(State().failures.size(), std::memory_order_release);
}

// Also resets the counts that FailuresAnswered reports, not just the plans still waiting.
void ClearFailures() {
  std::lock_guard lock(State().mutex);
  State().failures.clear();
  State().failureCount.store(0, std::memory_order_release);
  State().failed.clear();
}

// The count outlives its plan: it stays after the last planned failure is used up. A function that
// has not failed gives 0.
long FailuresAnswered(std::string_view function) {
  std::lock_guard lock(State().mutex);
  auto it = State().failed.find(function);
  return it == State().failed.end() ? 0 : it->second;
}

void RecordCalls(bool on) { State().recording.store(on, std::memory_order_relaxed); }
bool RecordingCalls() { return State().recording.load(std::memory_order_relaxed); }

// Shrinking drops the oldest calls at once, and 0 empties the log and keeps it empty.
void SetCallLogCapacity(size_t calls) {
  std::lock_guard lock(State().mutex);
  State().capacity = calls;
  while (State().calls.size() > calls) State().calls.pop_front();
}

// Returns a copy, oldest first, so the caller can walk it while other threads go on logging.
std::vector<Call> Calls() {
  std::lock_guard lock(State().mutex);
  return std::vector<Call>(State().calls.begin(), State().calls.end());
}

std::vector<Call> CallsTo(std::string_view function) {
  std::lock_guard lock(State().mutex);
  std::vector<Call> out;
  for (auto& c : State().calls)
    if (c.function == function) out.push_back(c);
  return out;
}

void ClearCalls() {
  std::lock_guard lock(State().mutex);
  State().calls.clear();
}

// Gives "F(3, true) = 0.5" for a call with a result; one without a result ends at the closing
// bracket.
std::string Format(const Call& call) {
  std::string s = call.function + "(";
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i) s += ", ";
    s += ValueText(call.args[i]);
  }
  s += ")";
  if (!std::holds_alternative<std::monostate>(call.result)) s += " = " + ValueText(call.result);
  return s;
}

void SetTraceSink(std::function<void(const Call&)> sink) {
  std::lock_guard lock(State().mutex);
  // Read before the move below, which leaves sink in an unspecified state. An empty function turns
  // tracing off.
  State().tracing.store(static_cast<bool>(sink), std::memory_order_relaxed);
  State().sink = std::move(sink);
}

}  // namespace sim

namespace sim {

void Reset() {
  platform::quartz::ForgetDrawingContexts();
  SetWorld(DefaultWorld());
  SetSystemVersion(10, 14);
  platform::quartz::RestoreSystemFunctions();
  ClearFailures();
  ClearCalls();
  SetFrameworksFolder("");
  platform::quartz::ResetReconfiguration();
  ClearInfoExtras();
}

}  // namespace sim
