// SimulatedMac: a script class of the console, not of the plug-in, through which a script
// changes the simulated machine under it (hot-plug, sleep, failing calls, the system
// version) to rehearse what a real Mac does to displays.
#pragma once

#include <host/host.h>

#include "descriptions.h"

namespace console {

// Registers the class in the host, as the host's own classes are registered.
void RegisterSimulatedMac(host::Host& host);

// What each of its members does, as the reference tells it.
const reference::Class& SimulatedMacDescription();

}  // namespace console
