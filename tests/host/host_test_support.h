// What the host's own tests share: the resolver's entries, typed as a plug-in types them,
// and the check that a host's handles are back where they were.
#pragma once

#include <REALplugin.h>
#include <host/host.h>

#include "host_balance.h"

namespace host_test {

using host::Arg;
using host::Host;
using host::Value;

// The current host's entry of that name, as the plug-in's typed wrapper would hold it.
template <typename F>
F Entry(const char* name) {
  return reinterpret_cast<F>(Host::Resolve(name));
}

using qvj::test::ExpectBalanced;

}  // namespace host_test
