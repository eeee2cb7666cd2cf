// A small class registered in the host from C++, so that the language can be tested against
// the host's declarations without the plug-in: properties, methods with and without
// arguments, byref, shared methods giving an object and an array, constants, an event, a
// method that raises; a subclass (Gizmo) that inherits all it has; and a class whose
// constructor is private.
#pragma once

#include <host/host.h>

namespace qvj::test {

void RegisterGadget(host::Host& h);

}  // namespace qvj::test
