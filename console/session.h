// Loading the family's bundles into a host, as the console does.
#pragma once

#include <host/host.h>

#include <string>
#include <vector>

namespace console {

// ../bundles beside the running program (found through /proc/self/exe).
std::string DefaultBundleDir();

// Loads CGSiblings.bundle, then CGDisplay.bundle, from `dir`. False, with the reason in
// `error`, when either does not load.
bool LoadBundles(host::Host& host, const std::string& dir, std::string* error);

// The classes the CGDisplay bundle registered: neither the host's own nor the siblings'.
// Valid after LoadBundles.
std::vector<const host::ClassInfo*> PluginClasses(const host::Host& host);

}  // namespace console
