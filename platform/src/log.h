// The one-line wrapper every stand-in entry point goes through: it asks whether the call is
// to fail, runs the body otherwise, and records the call with its arguments and answer.
//
//   return Logged<CGDirectDisplayID>("CGMainDisplayID", {}, [&] { ... });
//   return LoggedCode("CGDisplayCapture", {Arg(display)}, [&] { ... return kCGErrorSuccess; });
//
// Logged fails with the zero value of its result (null, 0, false); LoggedCode, for functions
// answering a result code (CGError, OSErr, kern_return_t), fails with the code FailCall gave.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/sim.h"

namespace platform {

using Args = std::vector<sim::LogValue>;

template <class T>
sim::LogValue Arg(T v) {
  if constexpr (std::is_same_v<T, bool>) return v;
  else if constexpr (std::is_same_v<T, float>) return v;
  else if constexpr (std::is_same_v<T, double>) return v;
  else if constexpr (std::is_enum_v<T>) return static_cast<int64_t>(v);
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return static_cast<int64_t>(v);
  else if constexpr (std::is_integral_v<T>) return static_cast<uint64_t>(v);
  else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
    return reinterpret_cast<const void*>(v);
  else if constexpr (std::is_pointer_v<T>) return static_cast<const void*>(v);
  else return std::monostate{};
}
sim::LogValue Arg(CFStringRef s);  // the text, so a name looked up can be read in the log
sim::LogValue Arg(const char* s);
sim::LogValue Arg(CGRect r);  // "{x, y, w, h}" with exact floats
sim::LogValue Arg(CGSize s);
sim::LogValue Arg(CGPoint p);

// Consumes one of the failures set for the function; the code, or nothing.
std::optional<int32_t> TakeFailure(const char* function);
void Record(const char* function, Args args, sim::LogValue result);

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
inline bool Fails(const char* function) { return tInsideEntryPoint == 0 && TakeFailure(function).has_value(); }

template <class R, class Body>
R Logged(const char* function, Args args, Body&& body) {
  R r{};
  if (!TakeFailure(function)) {
    InsideEntryPoint inside;
    r = body();
  }
  Record(function, std::move(args), Arg(r));
  return r;
}

template <class Body>
void LoggedVoid(const char* function, Args args, Body&& body) {
  if (!TakeFailure(function)) {
    InsideEntryPoint inside;
    body();
  }
  Record(function, std::move(args), std::monostate{});
}

template <class Body>
auto LoggedCode(const char* function, Args args, Body&& body) -> decltype(body()) {
  using R = decltype(body());
  R r;
  if (auto code = TakeFailure(function)) r = static_cast<R>(*code);
  else {
    InsideEntryPoint inside;
    r = body();
  }
  Record(function, std::move(args), Arg(r));
  return r;
}

}  // namespace platform
