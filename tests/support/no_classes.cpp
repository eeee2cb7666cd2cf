// The frame's internals are tested with classes the tests register themselves; the
// bundle's own classes are tested through the bundle.
#include "plugin/classes.h"

void RegisterPluginClasses() {}
