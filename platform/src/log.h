// The one-line wrapper every stand-in entry point goes through: it asks whether the call is
// to fail, runs the body otherwise, and records the call with its arguments and answer.
//
//   return Logged<CGDirectDisplayID>("CGMainDisplayID", {}, [&] { ... });
//   return LoggedCode("CGDisplayCapture", {Arg(display)}, [&] { ... return kCGErrorSuccess; });
//
// Logged fails with the zero value of its result (null, 0, false); LoggedCode, for functions
// answering a result code (CGError, OSErr, kern_return_t), fails with the code FailCall gave.
//
// Arguments are kept as they came and turned into log values only while someone listens (the
// call log is on or a trace sink is set), so an unobserved call costs no allocation.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/sim.h"

namespace platform {

sim::LogValue LogValueOf(CFStringRef s);  // the text, so a name looked up can be read in the log
sim::LogValue LogValueOf(const char* s);
sim::LogValue LogValueOf(CGRect r);  // "{x, y, w, h}" with exact floats
sim::LogValue LogValueOf(CGSize s);
sim::LogValue LogValueOf(CGPoint p);

template <class T>
sim::LogValue LogValueOf(T v) {
  if constexpr (std::is_same_v<T, bool>)
    return v;
  else if constexpr (std::is_same_v<T, float>)
    return v;
  else if constexpr (std::is_same_v<T, double>)
    return v;
  else if constexpr (std::is_enum_v<T>)
    return static_cast<int64_t>(v);
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
    return static_cast<int64_t>(v);
  else if constexpr (std::is_integral_v<T>)
    return static_cast<uint64_t>(v);
  else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
    return reinterpret_cast<const void*>(v);
  else if constexpr (std::is_pointer_v<T>)
    return static_cast<const void*>(v);
  else
    return std::monostate{};
}

// One argument as it came: its bytes and how to make its log value.
class LazyArg {
 public:
  LazyArg() = default;
  template <class T>
  explicit LazyArg(T v) {
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof bytes_) {
      std::memcpy(bytes_, &v, sizeof v);
      make_ = [](const unsigned char* b) {
        T x;
        std::memcpy(&x, b, sizeof x);
        return LogValueOf(x);
      };
    }
  }
  sim::LogValue Value() const { return make_ ? make_(bytes_) : sim::LogValue{}; }

 private:
  alignas(8) unsigned char bytes_[sizeof(CGRect) > 8 ? sizeof(CGRect) : 8];
  sim::LogValue (*make_)(const unsigned char*) = nullptr;
};

template <class T>
LazyArg Arg(T v) {
  return LazyArg(v);
}

// A call's arguments, held without allocating.
class Args {
 public:
  Args() = default;
  Args(std::initializer_list<LazyArg> args) {
    if (args.size() > kMax) {
      std::fprintf(stderr, "call log: %zu arguments, more than %zu\n", args.size(), kMax);
      std::abort();
    }
    for (const LazyArg& a : args) items_[count_++] = a;
  }
  std::vector<sim::LogValue> Values() const {
    std::vector<sim::LogValue> out;
    out.reserve(count_);
    for (size_t i = 0; i < count_; ++i) out.push_back(items_[i].Value());
    return out;
  }

 private:
  static constexpr size_t kMax = 12;  // CGSetDisplayTransferByFormula takes 10
  LazyArg items_[kMax];
  size_t count_ = 0;
};

// Whether anyone listens: the call log is on or a trace sink is set.
bool Observed();
// Consumes one of the failures set for the function; the code, or nothing.
std::optional<int32_t> TakeFailure(const char* function);
void Record(const char* function, std::vector<sim::LogValue> args, sim::LogValue result);

// Stand-in entry points running on this thread. The CoreFoundation objects a Quartz function
// makes for its answer are its own business: an injected CoreFoundation failure is answered
// to the caller's own calls only.
inline thread_local int tInsideEntryPoint = 0;
struct InsideEntryPoint {
  InsideEntryPoint() { ++tInsideEntryPoint; }
  ~InsideEntryPoint() { --tInsideEntryPoint; }
  InsideEntryPoint(const InsideEntryPoint&) = delete;
  InsideEntryPoint& operator=(const InsideEntryPoint&) = delete;
};

// For CoreFoundation's creators and converters, which are not logged: whether this call is
// to answer as it does when it fails (NULL, false).
inline bool Fails(const char* function) {
  return tInsideEntryPoint == 0 && TakeFailure(function).has_value();
}

template <class R, class Body>
R Logged(const char* function, const Args& args, Body&& body) {
  // Arguments are read before the body runs, as the call handed them over (a body may free
  // what an argument points at).
  const bool observed = Observed();
  std::vector<sim::LogValue> values;
  if (observed) values = args.Values();
  R r{};
  if (!TakeFailure(function)) {
    InsideEntryPoint inside;
    r = body();
  }
  if (observed) Record(function, std::move(values), LogValueOf(r));
  return r;
}

template <class Body>
void LoggedVoid(const char* function, const Args& args, Body&& body) {
  const bool observed = Observed();
  std::vector<sim::LogValue> values;
  if (observed) values = args.Values();
  if (!TakeFailure(function)) {
    InsideEntryPoint inside;
    body();
  }
  if (observed) Record(function, std::move(values), std::monostate{});
}

template <class Body>
auto LoggedCode(const char* function, const Args& args, Body&& body) -> decltype(body()) {
  using R = decltype(body());
  const bool observed = Observed();
  std::vector<sim::LogValue> values;
  if (observed) values = args.Values();
  R r;
  if (auto code = TakeFailure(function))
    r = static_cast<R>(*code);
  else {
    InsideEntryPoint inside;
    r = body();
  }
  if (observed) Record(function, std::move(values), LogValueOf(r));
  return r;
}

}  // namespace platform
