// Event handlers: a C-callable function made from an event's declaration, which hands the
// arguments it is called with to a handler of script code.
#pragma once

#include <ffi.h>
#include <host/host.h>

#include <cstddef>
#include <vector>

#include "declarations.h"

namespace host {

struct Closure {
  Closure() = default;
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  ~Closure();

  ffi_closure* closure = nullptr;
  void* code = nullptr;
  ffi_cif cif{};
  std::vector<ffi_type*> types;
  std::vector<TypeSpec> params;  // each parameter's type, as its value is read
  std::vector<bool> byRef;       // whether the parameter comes by reference
  std::vector<size_t> sizes;     // the bytes of each parameter's value
  TypeSpec result;
  Host::Handler handler;
};

}  // namespace host
