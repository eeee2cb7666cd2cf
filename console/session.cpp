#include "session.h"

#include <unistd.h>

#include <algorithm>
#include <map>

namespace console {
namespace {

// Class names registered before the plug-in, per host.
std::map<const host::Host*, std::vector<std::string>>& EarlierClasses() {
  static std::map<const host::Host*, std::vector<std::string>> names;
  return names;
}

}  // namespace

std::string DefaultBundleDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "bundles";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/')) + "/../bundles";
}

bool LoadBundles(host::Host& host, const std::string& dir, std::string* error) {
  std::string path = dir + "/CGSiblings.bundle";
  if (!host.LoadBundle(path, error)) return false;
  std::vector<std::string>& earlier = EarlierClasses()[&host];
  earlier.clear();
  for (const host::ClassInfo* c : host.Classes()) earlier.push_back(c->name);
  return host.LoadBundle(dir + "/CGDisplay.bundle", error);
}

std::vector<const host::ClassInfo*> PluginClasses(const host::Host& host) {
  const std::vector<std::string>& earlier = EarlierClasses()[&host];
  std::vector<const host::ClassInfo*> own;
  for (const host::ClassInfo* c : host.Classes())
    if (!c->builtin && std::find(earlier.begin(), earlier.end(), c->name) == earlier.end()) own.push_back(c);
  return own;
}

}  // namespace console
