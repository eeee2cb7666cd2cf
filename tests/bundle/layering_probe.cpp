// Compiled with each plug-in target's own command line: plug-in code reaches the framework
// headers, the host-interface header and the plug-in's folders (CASE 1), and nothing of the
// host's, the stand-in's, the tests' or the console's (every other case fails to compile).
#if CASE == 1
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <IOKit/graphics/IOGraphicsLib.h>
#include <REALplugin.h>

#include "bridge/values.h"
#include "display/display.h"
#include "plugin/host.h"
#elif CASE == 2
#include <host/host.h>
#elif CASE == 3
#include "host/src/internal.h"
#elif CASE == 4
#include "sim/sim.h"
#elif CASE == 5
#include "platform/src/log.h"
#elif CASE == 6
#include "tests/support/plugin_fixture.h"
#elif CASE == 7
#include "console/session.h"
#endif
