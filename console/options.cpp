#include "options.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace console {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
bool StartsWith(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }
bool EndsWith(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}

// What an address handed to or answered by `function` is, from the function's name: the
// result of a Copy or Create call is the object it names, and the first argument of a
// mode, configuration or release call is that object; a callback is registered with a
// function and an object. Anything else is a buffer Quartz writes its answers into.
std::string KindOf(std::string_view function, int argument) {
  auto named = [](std::string_view f) -> std::string {
    if (Contains(f, "Modes") || Contains(f, "List") || Contains(f, "Array")) return "array";
    if (Contains(f, "Mode"))
      return Contains(f, "Dictionary") || StartsWith(f, "CGDisplayBestMode") || EndsWith(f, "CurrentMode")
                 ? "dictionary"
                 : "mode";
    if (Contains(f, "Info") || Contains(f, "Dictionary")) return "dictionary";
    if (Contains(f, "Image")) return "image";
    if (Contains(f, "ColorSpace")) return "colorspace";
    if (Contains(f, "Context")) return "context";
    if (Contains(f, "Configur") || Contains(f, "Config")) return "config";
    if (Contains(f, "String")) return "string";
    return "object";
  };
  if (argument < 0) return named(function);
  if (argument == 0) {
    if (StartsWith(function, "CGDisplayMode")) return "mode";
    if (StartsWith(function, "CGConfigure") || StartsWith(function, "CGCompleteDisplayConfiguration") ||
        StartsWith(function, "CGCancelDisplayConfiguration"))
      return "config";
    if (EndsWith(function, "Release") || StartsWith(function, "CFRelease") ||
        StartsWith(function, "CFRetain"))
      return named(function.substr(0, function.size() - 7));
    if (Contains(function, "Callback")) return "function";
  }
  if (argument == 1 && Contains(function, "Callback")) return "object";  // the user info
  return "buffer";
}

}  // namespace

std::string TraceNames::Name(const void* address, const std::string& kind) {
  auto it = names_.find(address);
  if (it != names_.end()) return it->second;
  std::string name = kind + "#" + std::to_string(++next_);
  names_.emplace(address, name);
  return name;
}

std::string TraceNames::Line(const sim::Call& call) {
  // Addresses become names; everything else is written as the log writes it.
  // A name stays with its address for the whole run: a release need not free the object
  // (others may hold it), and the log does not say when it is freed.
  sim::Call shown = call;
  auto rename = [&](sim::LogValue& v, int argument) {
    const void* const* p = std::get_if<const void*>(&v);
    if (p && *p) v = Name(*p, KindOf(call.function, argument));
  };
  for (size_t i = 0; i < shown.args.size(); ++i) rename(shown.args[i], static_cast<int>(i));
  rename(shown.result, -1);
  return sim::Format(shown);
}

std::optional<std::string> PictureProblem(const std::string& path) {
  if (!EndsWith(path, ".svg") || path.size() == 4 || EndsWith(path, "/.svg"))
    return path + " is no .svg file; the picture is an SVG drawing";
  if (access(path.c_str(), F_OK) == 0) {
    if (access(path.c_str(), W_OK) != 0) return path + " cannot be written";
    return std::nullopt;
  }
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(folder.c_str(), F_OK) != 0) return path + " cannot be written: there is no folder " + folder;
  if (access(folder.c_str(), W_OK) != 0)
    return path + " cannot be written: the folder " + folder + " is not writable";
  return std::nullopt;
}

std::string BundleVersion(const std::string& bundleDir) {
  std::ifstream in(bundleDir + "/CGDisplay.bundle/Contents/Info.plist");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string plist = ss.str();
  const std::string key = "<key>CFBundleShortVersionString</key>";
  size_t at = plist.find(key);
  if (at == std::string::npos) return "";
  size_t open = plist.find("<string>", at + key.size());
  size_t close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return plist.substr(open + 8, close - open - 8);
}

std::string HostVersionPaths(std::optional<double> version, int classRecordVersion) {
  // The host versions at which the plug-in changes its way, as it documents them.
  const double v = version.value_or(0);
  std::ostringstream o;
  char shown[32];
  std::snprintf(shown, sizeof shown, v == std::trunc(v) ? "%.1f" : "%g", v);
  o << "host " << (version ? shown : "without a version entry (taken as 0)") << ":\n";
  o << "  class records: version " << classRecordVersion
    << (classRecordVersion == 9 ? " (the old layout; event tokens read from its copy of the event record)"
                                : "")
    << "\n";
  o << "  strings to CoreFoundation: "
    << (v >= 2012.0 ? "REALCopyStringCFString first" : "REALGetStringCFString first, no copy entry")
    << "; text read " << (v > 2013.0 ? "through REALGetStringData" : "locked, from the string's own storage")
    << "\n";
  o << "  arrays: elements read "
    << (v > 2013.9 ? "through the host's array entries" : "from the array's storage where the host shows it")
    << "\n";
  return o.str();
}

}  // namespace console
